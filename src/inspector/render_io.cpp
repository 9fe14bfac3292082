// The "Keyboard" window (recorded key events) and the "Terminal IO" window (recorded VT
// events with their filter).
#include <cstdio>

#include "inspector/inspector.h"
#include "inspector/key_format.h"
#include "inspector/widgets.h"
#include "unicode/utf8.h"

namespace nuvix::inspector {

namespace key {

namespace {

// Appends to a fixed buffer; `ok` turns false once something did not fit (with room
// kept for the terminating NUL).
struct Writer {
  // Borrows the buffer and does not copy it, so the view returned by done() is good only while the
  // caller's buffer lives and is not written again.
  explicit Writer(std::span<char> b) : buf(b) {}
  std::span<char> buf;
  size_t len = 0;
  bool ok = true;
  void put(std::string_view s) {
    // A piece goes in whole or not at all, and after one failure all later ones are refused, so a
    // text with a gap is never returned. The extra 1 is for the NUL: a buffer of 8 takes 7
    // characters.
    if (!ok || len + s.size() + 1 > buf.size()) {
      ok = false;
      return;
    }
    for (char c : s)
      buf[len++] = c;
    // Terminated after each piece, so the buffer can be handed to ImGui as a C string at any
    // point.
    buf[len] = 0;
  }
  void hex(uint32_t v) {
    // A 32-bit value has at most 8 hex digits, so 12 bytes hold it with its NUL.
    char tmp[12];
    std::snprintf(tmp, sizeof tmp, "%X", v);
    put(tmp);
  }
  std::optional<std::string_view> done() const {
    if (!ok) return std::nullopt;
    return std::string_view(buf.data(), len);
  }
};

}  // namespace

// Builds the one-line title of a key event, made of the action, the modifiers and the key, as in
// "Press: Ctrl+" followed by the key's name. Empty if it does not fit the buffer.
std::optional<std::string_view> label(const surface::InspectorKeyEvent& e, std::span<char> buf) {
  Writer w(buf);
  // Writes the terminator even if nothing else follows, and makes an empty buffer fail right away.
  w.put("");
  switch (e.action) {
    case input::KeyEvent::Action::release:
      w.put("Release: ");
      break;
    case input::KeyEvent::Action::press:
      w.put("Press: ");
      break;
    case input::KeyEvent::Action::repeat:
      w.put("Repeat: ");
      break;
  }
  constexpr std::string_view kMods[] = {"Shift+", "Ctrl+", "Alt+", "Super+"};
  // Bits 0 to 3 follow the order of the table, so mods of 3 give "Shift+Ctrl+". Higher bits are
  // ignored.
  for (unsigned bit = 0; bit < 4; ++bit)
    if ((e.mods >> bit) & 1) w.put(kMods[bit]);
  // The key's name is preferred; the text it produced stands in only when the key is unidentified.
  if (e.key != input::key::Key::unidentified)
    w.put(input::key::name(e.key));
  else if (e.utf8_len > 0)
    w.put(e.text());
  else
    w.put("unidentified");
  if (e.composing) w.put(" (composing)");
  return w.done();
}

// Makes the bytes sent to the pty readable: the bytes 1B 5B 41 become "ESC [A". Space, control
// bytes and everything from 0x7F up appear in hex, so a space reads "0x20 ".
std::optional<std::string_view> ptyText(std::string_view bytes, std::span<char> buf) {
  Writer w(buf);
  w.put("");
  for (const char c : bytes) {
    // `char` may be signed; without the cast, bytes from 0x80 up could turn negative.
    const auto b = static_cast<uint8_t>(c);
    if (b == 0x1b) {
      w.put("ESC ");
    } else if (b >= 0x21 && b <= 0x7e) {
      w.put(std::string_view(&c, 1));
    } else {
      w.put("0x");
      w.hex(b);
      w.put(" ");
    }
  }
  return w.done();
}

// Lists the text's code points, so "a" gives "U+61 ".
std::optional<std::string_view> utf8Text(std::string_view text, std::span<char> buf) {
  Writer w(buf);
  w.put("");
  while (!text.empty()) {
    const std::optional<unicode::Decoded> d = unicode::decodeUtf8(text);
    if (!d) {
      // Starts over at the front of the same buffer, so the message replaces the code points
      // written so far. It counts as a normal result; an empty one is left for text that does not
      // fit.
      Writer invalid(buf);
      invalid.put("(invalid utf-8)");
      return invalid.done();
    }
    w.put("U+");
    w.hex(d->cp);
    w.put(" ");
    text.remove_prefix(d->len);
  }
  return w.done();
}

}  // namespace key

namespace {

using widgets::row;
using widgets::rowf;

void keyEventDetails(const key::Event& e) {
  if (!ImGui::BeginTable("##event", 2)) return;
  if (e.has_binding) {
    row("Triggered Binding");
    widgets::text(input::Binding::Action::name(e.binding));
  }
  row("Encoding to Pty");
  // Used for the pty text first and for the UTF-8 text afterwards, each time filled just before
  // its widget is drawn. A byte in hex takes 5 characters, so 204 such bytes still fit and 205 end
  // in the error text.
  char buf[1024];
  if (e.pty_len == 0) {
    ImGui::TextDisabled("(no data)");
  } else if (auto text = key::ptyText(e.ptyBytes(), buf)) {
    // The size passed includes the NUL that Writer keeps behind the text.
    ImGui::InputText("##pty", buf, text->size() + 1, ImGuiInputTextFlags_ReadOnly);
  } else {
    ImGui::TextDisabled("(error rendering pty data)");
  }
  constexpr const char* kActions[] = {"release", "press", "repeat"};
  // The modulo keeps the index inside the three names whatever the value.
  rowf("Action", "%s", kActions[static_cast<uint32_t>(e.action) % 3]);
  row("Key");
  widgets::text(input::key::name(e.key));
  if (e.mods != 0) {
    row("Mods");
    constexpr const char* kMods[] = {"shift ", "ctrl ", "alt ", "super "};
    for (unsigned bit = 0; bit < 4; ++bit)
      if ((e.mods >> bit) & 1) ImGui::TextUnformatted(kMods[bit]);
  }
  if (e.composing) rowf("Composing", "true");
  row("UTF-8");
  if (e.utf8_len == 0) {
    ImGui::TextDisabled("(empty)");
  } else if (auto text = key::utf8Text(e.text(), buf)) {
    ImGui::InputText("##utf8", buf, text->size() + 1, ImGuiInputTextFlags_ReadOnly);
  } else {
    ImGui::TextDisabled("(error rendering utf-8)");
  }
  ImGui::EndTable();
}

}  // namespace

void Inspector::renderKeyboard() {
  assertKeyThread();
  if (key_events_.empty()) {
    ImGui::TextUnformatted(
        "No recorded key events. Press a key with the terminal focused to record it.");
    return;
  }
  if (ImGui::Button("Clear")) {
    clearKeyEvents();
    // Ends the frame's drawing here, so nothing below touches the events just cleared; the hint
    // about an empty list follows in the next frame.
    return;
  }
  ImGui::Separator();
  constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders;
  if (!ImGui::BeginTable("table_key_events", 1, kFlags)) return;
  auto it = key_events_.iterator(key::Ring::Direction::reverse);
  while (key::Event* e = it.next()) {
    // Pressing the same key twice gives two equal labels, so the event's address is what keeps the
    // rows apart for ImGui.
    ImGui::PushID(e);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    char buf[1024];
    const std::optional<std::string_view> label = key::label(*e, buf);
    // ImGui flips `expanded` in the event itself when the row is clicked, so the open state stays
    // with the event between frames. `buf` holds the label's text, already terminated.
    ImGui::Selectable(label ? buf : "Key Event", &e->expanded);
    if (e->expanded) keyEventDetails(*e);
    ImGui::PopID();
  }
  ImGui::EndTable();
}

void Inspector::renderTerminalIO() {
  termio::VTHandler& h = recorder();
  if (ImGui::Button(h.recording ? "Pause##pause_play" : "Resume##pause_play"))
    h.recording = !h.recording;
  ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
  if (ImGui::Button("Filter")) ImGui::OpenPopup("Filter");
  if (!vt_events_.empty()) {
    ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
    if (ImGui::Button("Clear")) clearVTEvents();
  }
  renderFilterPopup();
  ImGui::Separator();
  // Asked again, because "Clear" may have emptied the list earlier in this same frame.
  if (vt_events_.empty()) {
    ImGui::TextUnformatted("Waiting for events...");
    return;
  }
  renderVTList();
}

// Handles the keyboard first and draws afterwards, so a selection moved by a key is already
// visible in the same frame. selected_sequence_ decides which row is selected; the flag in each
// event is brought in line with it while drawing.
void Inspector::renderVTList() {
  constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders;
  if (!ImGui::BeginTable("table_vt_events", 3, kFlags)) return;
  ImGui::TableSetupColumn("Seq", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("Kind", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("Description", ImGuiTableColumnFlags_WidthStretch);

  // J or down moves towards older events (the list runs newest first), K or up newer.
  if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) {
    using keys::ImKey;
    // ImGui looks keys up by the back end's numbers, which are the ImKey values. `false` turns key
    // repeat off, so holding a key moves one step only.
    const auto pressed = [](ImKey k) { return ImGui::IsKeyPressed(static_cast<int>(k), false); };
    const bool down = pressed(ImKey::J) || pressed(ImKey::DownArrow);
    const bool up = !down && (pressed(ImKey::K) || pressed(ImKey::UpArrow));
    if (down || up) {
      const termio::VTEvent* choice = nullptr;
      // With nothing selected, down starts at the newest event, the top row, and up at the oldest,
      // the bottom row.
      if (!selected_sequence_) {
        auto it = vt_events_.iterator(down ? termio::VTEventRing::Direction::reverse
                                           : termio::VTEventRing::Direction::forward);
        choice = it.next();
      } else {
        // Walk oldest to newest: down takes the one before the selection, up the one after.
        const termio::VTEvent* previous = nullptr;
        auto it = vt_events_.iterator(termio::VTEventRing::Direction::forward);
        while (const termio::VTEvent* e = it.next()) {
          if (static_cast<uint32_t>(e->seq) == *selected_sequence_) {
            // With events 5, 6 and 7 and 6 selected, down picks 5 and up picks 7. At either end,
            // or if the selected event is no longer in the ring, there is no choice and the
            // selection stays as it is.
            choice = down ? previous : it.next();
            break;
          }
          previous = e;
        }
      }
      if (choice != nullptr) selected_sequence_ = static_cast<uint32_t>(choice->seq);
      scroll_to_selected_ = true;
      keyboard_selection_ = true;
    }
  }

  auto it = vt_events_.iterator(termio::VTEventRing::Direction::reverse);
  while (termio::VTEvent* e = it.next()) {
    ImGui::PushID(e);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // A click on one row does not clear the flag of the row selected before; this line does so
    // when that row is next drawn.
    if (selected_sequence_) e->row_selected = static_cast<uint32_t>(e->seq) == *selected_sequence_;
    const bool was = e->row_selected;
    ImGui::Selectable("##select", &e->row_selected, ImGuiSelectableFlags_SpanAllColumns);
    // A change of the flag across the call means the row was clicked: a click on another row moves
    // the selection, one on the selected row removes it. Clearing keyboard_selection_ keeps the
    // list from scrolling under the mouse.
    if (e->row_selected != was) {
      if (e->row_selected)
        selected_sequence_ = static_cast<uint32_t>(e->seq);
      else
        selected_sequence_.reset();
      keyboard_selection_ = false;
    }
    ImGui::SameLine();
    ImGui::Text("%llu", static_cast<unsigned long long>(e->seq));
    ImGui::TableSetColumnIndex(1);
    widgets::text(termio::kindName(e->kind));
    ImGui::TableSetColumnIndex(2);
    widgets::text(e->descriptionText());

    // The details form an extra row below the event, in the wide third column, with a table of
    // their own inside it.
    if (e->row_selected) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(2);
      if (ImGui::BeginTable("details", 2)) {
        widgets::cursorRows(surface_.terminalLocked(), e->cursor);
        rowf("Scroll Region", "T=%d B=%d L=%d R=%d", e->scroll_region.top, e->scroll_region.bottom,
             e->scroll_region.left, e->scroll_region.right);
        for (size_t i = 0; i < e->metadata_len; ++i) {
          char key[256];
          const int n = std::snprintf(key, sizeof key, "%s", e->metadata[i].key);
          row(n >= 0 && static_cast<size_t>(n) < sizeof key ? key : "<internal error>");
          ImGui::TextUnformatted(e->metadata[i].value);
        }
        ImGui::EndTable();
      }
      // Scrolls once per key press, placing the selection in the middle of the view. Without
      // resetting the flag, the list would jump back each frame and could not be scrolled by hand.
      if (scroll_to_selected_ && keyboard_selection_) {
        ImGui::SetScrollHereY(0.5f);
        scroll_to_selected_ = false;
      }
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
}

void Inspector::renderFilterPopup() {
  if (!ImGui::BeginPopupModal("Filter", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted("Changed filter settings will only affect future events.");
  ImGui::Separator();
  using Tag = terminal::vt::Parser::Action::Tag;
  constexpr struct {
    const char* name;
    Tag tag;
  } kBoxes[] = {{"print", Tag::print},
                {"execute", Tag::execute},
                {"csi_dispatch", Tag::csi_dispatch},
                {"esc_dispatch", Tag::esc_dispatch},
                {"osc_dispatch", Tag::osc_dispatch},
                {"dcs_hook", Tag::dcs_hook},
                {"dcs_unhook", Tag::dcs_unhook},
                {"apc_start", Tag::apc_start},
                {"apc_end", Tag::apc_end}};
  termio::VTHandler& h = recorder();
  if (ImGui::BeginTable("table_filter_kind", 3)) {
    for (const auto& box : kBoxes) {
      ImGui::TableNextColumn();
      const uint16_t bit = termio::VTHandler::bit(box.tag);
      // The mask holds what is left out, so a ticked box means a clear bit.
      bool recorded = (h.excluded_actions & bit) == 0;
      if (ImGui::Checkbox(box.name, &recorded))
        h.excluded_actions =
            static_cast<uint16_t>(recorded ? h.excluded_actions & ~bit : h.excluded_actions | bit);
    }
    ImGui::EndTable();
  }
  ImGui::Separator();
  ImGui::TextUnformatted(
      "Filter by string. Empty displays all, \"abc\" finds lines\ncontaining \"abc\", "
      "\"abc,xyz\" finds lines containing \"abc\"\nor \"xyz\", \"-abc\" excludes lines "
      "containing \"abc\".");
  // Edits the recorder's own filter in place, so there is nothing to apply when the popup closes.
  h.textFilter().Draw("##filter_text");
  ImGui::Separator();
  if (ImGui::Button("Close")) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace nuvix::inspector
