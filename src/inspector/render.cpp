// The frame's windows and their layout, and the "Screen" and "Modes" windows.
//
// The windows are laid out once per frame over the whole view: "Surface Info" on the
// right (0.3 of the width), the other five as tabs of one window on the left, "Screen"
// selected at first. Their contents read the terminal under the renderer-state lock,
// which the whole frame holds.
#include <mutex>

#include "inspector/inspector.h"
#include "inspector/widgets.h"

namespace nuvix::inspector {

namespace {

using widgets::row;
using widgets::rowf;

// One line of the "Modes" table. `ansi` separates the two number spaces: the same number can mean
// one thing as an ANSI mode and another as a DEC private mode.
struct ModeRow {
  terminal::ansi::Mode mode;
  const char* name;
  uint16_t number;
  bool ansi;
};

// Built at compile time from the terminal's own mode list, so a mode added there appears in the
// window by itself, in list order. The default value is part of the list but is not used here.
constexpr ModeRow kModeRows[] = {
#define NUVIX_INSPECTOR_MODE_ROW(mode_name, mode_number, mode_ansi, mode_default) \
  {terminal::ansi::Mode::mode_name, #mode_name, mode_number, mode_ansi},
    NUVIX_TERMINAL_MODES(NUVIX_INSPECTOR_MODE_ROW)
#undef NUVIX_INSPECTOR_MODE_ROW
};

// The mode's name as the window shows it (the enumerator cannot start with a digit).
const char* modeName(const ModeRow& m) {
  return m.mode == terminal::ansi::Mode::column_132 ? "132_column" : m.name;
}

const char* shapeName(terminal::Screen::CursorShape s) {
  switch (s) {
    case terminal::Screen::CursorShape::bar:
      return "bar";
    case terminal::Screen::CursorShape::block:
      return "block";
    case terminal::Screen::CursorShape::underline:
      return "underline";
    case terminal::Screen::CursorShape::block_hollow:
      return "block_hollow";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so compilers can
  // warn when a new shape is not handled.
  return "block";
}

// "%d bytes (%d KiB)".
void bytesRow(const char* label, size_t bytes) {
  // The KiB figure is rounded down: 1536 bytes show as "1536 bytes (1 KiB)", and anything below
  // 1024 as 0 KiB.
  rowf(label, "%zu bytes (%zu KiB)", bytes, bytes / 1024);
}

}  // namespace

namespace widgets {

// Adds a row with the colour's source and, where there is a concrete RGB value, a swatch. `id`
// names the swatch for ImGui and has to differ between the colour rows of one table.
void colorRow(const char* label, const char* id, const terminal::page::Color& color,
              const terminal::Terminal& terminal) {
  using Tag = terminal::page::Color::Tag;
  row(label);
  terminal::ansi::RGB rgb{};
  switch (color.tag) {
    case Tag::none:
      // A default colour has no RGB value of its own, so the row ends here without a swatch.
      ImGui::TextUnformatted("default");
      return;
    case Tag::palette:
      ImGui::Text("Palette %d", color.index);
      // The lookup uses the palette as it is now. For a colour recorded earlier, the swatch
      // follows later palette changes while the index stays the same.
      rgb = terminal.colors().palette.current[color.index];
      break;
    case Tag::rgb:
      rgb = color.rgb;
      break;
  }
  // ImGui wants floats from 0 to 1, so 255 becomes 1.0 and 51 becomes 0.2. The widget works on
  // this local array, so nothing done in it reaches the terminal.
  float copy[3] = {rgb.r / 255.0f, rgb.g / 255.0f, rgb.b / 255.0f};
  ImGui::ColorEdit3(id, copy, kColorFlags);
}

// Adds a row for each set flag and nothing for clear ones, which is why the callers' windows say
// that styles not shown are not set.
void styleFlagRows(uint16_t flags) {
  using S = terminal::page::Style;
  constexpr struct {
    uint16_t bit;
    const char* name;
  } kFlags[] = {{S::kBold, "bold"},
                {S::kItalic, "italic"},
                {S::kFaint, "faint"},
                {S::kBlink, "blink"},
                {S::kInverse, "inverse"},
                {S::kInvisible, "invisible"},
                {S::kStrikethrough, "strikethrough"}};
  for (const auto& f : kFlags)
    if ((flags & f.bit) != 0) rowf(f.name, "true");
}

// Shared by the "Screen" window, which passes the live cursor, and the details of a recorded VT
// event, which pass the cursor stored with it. The caller must have a two-column table open, as
// the rows go straight into it.
void cursorRows(const terminal::Terminal& terminal, const termio::CursorCopy& cursor) {
  rowf("Position (x, y)", "(%d, %d)", cursor.x, cursor.y);
  rowf("Style", "%s", shapeName(cursor.shape));
  if (cursor.pending_wrap) rowf("Pending Wrap", "true");
  colorRow("Foreground Color", "color_fg", cursor.style.fg_color, terminal);
  colorRow("Background Color", "color_bg", cursor.style.bg_color, terminal);
  styleFlagRows(cursor.style.flags);
}

}  // namespace widgets

// Only stores the request. The next render() selects the tab of that name and then drops the
// request; a name that matches no tab has no effect.
void Inspector::selectWindow(std::string_view name) {
  select_window_ = name;
}

void Inspector::render() {
  const ImGuiViewport* view = ImGui::GetMainViewport();
  // The rest of the width goes to "Surface Info": a work area 1000 wide gives 700 on the left and
  // 300 on the right.
  const float left_width = view->WorkSize.x * 0.7f;
  const bool first = layout_pending_;
  // On the first frame this replaces any request made through selectWindow() before it.
  if (first) select_window_ = "Screen";
  {
    // The draw methods called below use terminalLocked() without taking the lock themselves, so
    // they have to stay inside this block.
    std::lock_guard lock(surface_.lock());
    constexpr ImGuiWindowFlags kFixed = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::SetNextWindowPos(view->WorkPos);
    ImGui::SetNextWindowSize(ImVec2(left_width, view->WorkSize.y));
    // BeginTabBar() runs only if the window is visible, and EndTabBar() only if the bar was
    // opened. End() is different: ImGui requires it after every Begin(), whatever that returned,
    // so it stands outside the branch here and for "Surface Info".
    if (ImGui::Begin("Inspector", nullptr,
                     widgets::kWindowFlags | kFixed | ImGuiWindowFlags_NoTitleBar) &&
        ImGui::BeginTabBar("##inspector_windows", ImGuiTabBarFlags_Reorderable)) {
      struct Tab {
        const char* name;
        void (Inspector::*draw)();
      };
      constexpr Tab kTabs[] = {{"Cell", &Inspector::renderCell},
                               {"Modes", &Inspector::renderModes},
                               {"Keyboard", &Inspector::renderKeyboard},
                               {"Terminal IO", &Inspector::renderTerminalIO},
                               {"Screen", &Inspector::renderScreen}};
      for (const Tab& tab : kTabs) {
        // SetSelected is passed only in the frame that serves a request. If the request were not
        // cleared at the end of render(), the tab would be forced again each frame and the user
        // could not switch away.
        const ImGuiTabItemFlags flags =
            select_window_ == tab.name ? ImGuiTabItemFlags_SetSelected : ImGuiTabItemFlags_None;
        // True only for the tab being shown, so a single draw method normally runs per frame.
        if (ImGui::BeginTabItem(tab.name, nullptr, flags)) {
          (this->*tab.draw)();
          ImGui::EndTabItem();
        }
      }
      ImGui::EndTabBar();
    }
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(view->WorkPos.x + left_width, view->WorkPos.y));
    ImGui::SetNextWindowSize(ImVec2(view->WorkSize.x - left_width, view->WorkSize.y));
    if (ImGui::Begin("Surface Info", nullptr, widgets::kWindowFlags | kFixed)) renderSurfaceInfo();
    ImGui::End();
  }
  select_window_.clear();
  layout_pending_ = false;
}

void Inspector::renderScreen() {
  const terminal::Terminal& t = surface_.terminalLocked();
  const terminal::Screen& screen = t.screen();
  if (ImGui::BeginTable("table_screen", 2)) {
    rowf("Active Screen", "%s", t.isAlternateActive() ? "alternate" : "primary");
    ImGui::EndTable();
  }

  if (ImGui::CollapsingHeader("Cursor", widgets::kHeaderFlags)) {
    if (ImGui::BeginTable("table_cursor", 2)) {
      // CursorCopy::of() brings the live cursor into the form recorded events carry, which lets
      // cursorRows() serve both.
      widgets::cursorRows(t, termio::CursorCopy::of(screen.cursor()));
      ImGui::EndTable();
    }
    ImGui::TextDisabled("(Any styles not shown are not currently set)");
  }

  if (ImGui::CollapsingHeader("Keyboard", widgets::kHeaderFlags) &&
      ImGui::BeginTable("table_keyboard", 2)) {
    // Keeps the five low bits, one for each name in the list below. With none of them set the
    // keyboard is in legacy mode.
    const uint8_t flags = t.kittyKeyboardCurrent() & 0x1f;
    if (flags == 0) {
      rowf("Mode", "legacy");
      rowf("Xterm modify keys", "%s",
           t.flags().get(terminal::Terminal::Flags::kModifyOtherKeys2) ? "true" : "false");
    } else {
      rowf("Mode", "kitty");
      constexpr const char* kNames[] = {"disambiguate", "report_events", "report_alternates",
                                        "report_all", "report_associated"};
      // Flags of 5 (binary 00101) show "disambiguate" and "report_alternates" as true and the
      // other three as false.
      for (unsigned bit = 0; bit < 5; ++bit)
        rowf(kNames[bit], "%s", (flags >> bit) & 1 ? "true" : "false");
    }
    ImGui::EndTable();
  }

  if (ImGui::CollapsingHeader("Kitty Graphics", widgets::kHeaderFlags)) {
    const auto& images = screen.kitty_images;
    // A limit of 0 stands for the feature being off, so usage figures are left out altogether.
    if (images.total_limit == 0) {
      ImGui::TextDisabled("(Kitty graphics are disabled)");
    } else if (ImGui::BeginTable("##kitty_graphics", 2)) {
      bytesRow("Memory Usage", images.total_bytes);
      bytesRow("Memory Limit", images.total_limit);
      rowf("Image Count", "%zu", images.images.size());
      rowf("Placement Count", "%zu", images.placements.size());
      rowf("Image Loading", "%s", images.loading ? "true" : "false");
      ImGui::EndTable();
    }
  }

  if (ImGui::CollapsingHeader("Internal Terminal State", widgets::kHeaderFlags)) {
    const terminal::page::PageList& pages = screen.pages();
    if (ImGui::BeginTable("##terminal_state", 2)) {
      bytesRow("Memory Usage", pages.pageSize());
      bytesRow("Memory Limit", pages.maxSize());
      rowf("Viewport Location", "%s", enumName(pages.viewport()).data());
      ImGui::EndTable();
    }
    const terminal::page::PageList::Node* last = pages.last();
    if (last != nullptr) {
      // Scopes the widget IDs to this page node, so the open or closed state of "Active Page"
      // belongs to the node and is not carried over when another page becomes the last.
      ImGui::PushID(last);
      if (ImGui::CollapsingHeader("Active Page", widgets::kHeaderFlags) &&
          ImGui::BeginTable("##page_state", 2)) {
        const terminal::page::Page& page = last->data;
        row("Memory Size");
        ImGui::Text("%zu bytes (%zu KiB)", page.memory_len, page.memory_len / 1024);
        ImGui::Text("%zu VM pages", page.memory_len / 16384);
        rowf("Unique Styles", "%llu", static_cast<unsigned long long>(page.styles.count()));
        rowf("Grapheme Entries", "%u", page.grapheme_map.count(page.memory));
        row("Capacity");
        // A table nested in the value cell of the "Capacity" row. It has to be ended before the
        // outer table gets its next row, and only if it was opened.
        if (ImGui::BeginTable("##capacity", 2)) {
          rowf("Columns", "%d", page.capacity.cols);
          rowf("Rows", "%d", page.capacity.rows);
          rowf("Unique Styles", "%zu", page.capacity.styles);
          rowf("Grapheme Bytes", "%zu", page.capacity.grapheme_bytes);
          ImGui::EndTable();
        }
        row("Size");
        if (ImGui::BeginTable("##size", 2)) {
          rowf("Columns", "%d", page.size.cols);
          rowf("Rows", "%d", page.size.rows);
          ImGui::EndTable();
        }
        ImGui::EndTable();
      }
      // Outside the branch above, because the ID was pushed whether or not the header is open.
      ImGui::PopID();
    }
  }
}

void Inspector::renderModes() {
  constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg;
  // EndTable() may only follow a BeginTable() that returned true, so a clipped table leaves at
  // once.
  if (!ImGui::BeginTable("table_modes", 3, kFlags)) return;
  ImGui::TableSetupColumn("", ImGuiTableColumnFlags_NoResize);
  ImGui::TableSetupColumn("Number", ImGuiTableColumnFlags_PreferSortAscending);
  ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableHeadersRow();
  const terminal::ansi::ModeState& modes = surface_.terminalLocked().modes();
  for (const ModeRow& m : kModeRows) {
    // All checkboxes below have an empty label, so without an ID per mode ImGui would treat them
    // as one and the same widget.
    ImGui::PushID(static_cast<int>(m.mode));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    bool value = modes.get(m.mode);  // a copy: the box changes nothing
    ImGui::Checkbox("", &value);
    ImGui::TableSetColumnIndex(1);
    // DEC private modes are written with a question mark, as in their escape sequences: private
    // mode 25 shows as "?25", ANSI mode 4 as "4".
    ImGui::Text("%s%d", m.ansi ? "" : "?", m.number);
    ImGui::TableSetColumnIndex(2);
    ImGui::TextUnformatted(modeName(m));
    ImGui::PopID();
  }
  ImGui::EndTable();
}

}  // namespace nuvix::inspector
