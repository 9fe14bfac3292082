/*
 * Turns parser actions into event records that own their text, and keeps them in a ring.
 * handleActionManually numbers an action, drops excluded ones and has build format a description
 * through Text and describe, plus details through oscMetadata for OSC commands. passes then runs
 * the text filter over the finished strings, and store appends the event, growing the ring or
 * evicting its oldest entry. VTEvent has no destructor, so ownership is kept by hand: until store
 * succeeds the handler must call deinit, and afterwards the ring's copy owns the strings.
 */
#include "inspector/vt_event.h"

#include <imgui.h>

#include <cstring>

namespace nuvix::inspector::termio {

namespace {

using Action = terminal::vt::Parser::Action;
using Tag = Action::Tag;
using Osc = terminal::vt::OscCommand;

// The description as it grows; failing to allocate leaves it marked as failed.
class Text {
 public:
  explicit Text(Allocator alloc) : alloc_(alloc) {}
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { alloc_.free(data_, cap_, 1); }

  void put(std::string_view s) {
    // The extra byte leaves room for the NUL, so take has to grow the buffer only when nothing was
    // put. Once failed_ is set every later put returns here, so a text with a gap in it is never
    // handed out.
    if (failed_ || !reserve(len_ + s.size() + 1)) return;
    std::memcpy(data_ + len_, s.data(), s.size());
    len_ += s.size();
  }
  void putChar(char c) { put(std::string_view(&c, 1)); }
  void putNumber(uint64_t v) {
    // 20 digits hold the largest uint64_t, 18446744073709551615. Digits come out lowest first and
    // are reversed below: 105 gives '5', '0', '1', then "105". The do-while turns 0 into "0".
    char tmp[20];
    size_t n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    char out[20];
    for (size_t i = 0; i < n; ++i)
      out[i] = tmp[n - 1 - i];
    put(std::string_view(out, n));
  }
  void putHex(uint32_t v) {
    char tmp[8];
    size_t n = 0;
    do {
      tmp[n++] = "0123456789ABCDEF"[v & 0xf];
      v >>= 4;
    } while (v != 0);
    char out[8];
    for (size_t i = 0; i < n; ++i)
      out[i] = tmp[n - 1 - i];
    put(std::string_view(out, n));
  }
  // Hands the NUL-terminated text over; nothing when an allocation failed.
  Result<char*, AllocError> take(size_t& len) {
    // For an empty text this reserve makes the first allocation, so the caller gets an owned empty
    // string, not null.
    if (failed_ || !reserve(len_ + 1)) return Err(AllocError::OutOfMemory);
    data_[len_] = 0;
    len = len_;
    // The allocation is exactly the text and its NUL, as its owner frees it.
    if (cap_ != len_ + 1) {
      // "1;31 m" has 6 characters in a 32-byte buffer, so a 7-byte block replaces it. If this
      // allocation fails, data_ is untouched and the destructor frees it.
      auto* exact = static_cast<char*>(alloc_.alloc(len_ + 1, 1));
      if (exact == nullptr) return Err(AllocError::OutOfMemory);
      std::memcpy(exact, data_, len_ + 1);
      alloc_.free(data_, cap_, 1);
      data_ = exact;
    }
    char* out = data_;
    data_ = nullptr;
    cap_ = len_ = 0;
    return out;
  }

 private:
  bool reserve(size_t n) {
    if (n <= cap_) return true;
    // Capacity starts at 32 and doubles: 70 bytes asked of an empty buffer go through 32 and 64 to
    // 128.
    size_t cap = cap_ == 0 ? 32 : cap_;
    while (cap < n)
      cap *= 2;
    auto* grown = static_cast<char*>(alloc_.alloc(cap, 1));
    if (grown == nullptr) {
      failed_ = true;
      return false;
    }
    if (len_ > 0) std::memcpy(grown, data_, len_);
    alloc_.free(data_, cap_, 1);
    data_ = grown;
    cap_ = cap;
    return true;
  }

  Allocator alloc_;
  char* data_ = nullptr;
  size_t cap_ = 0;
  size_t len_ = 0;
  bool failed_ = false;
};

// Indexed by the control byte itself, so the order is fixed and a caller must check that the byte
// is below 16.
constexpr std::string_view kControlNames[16] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ",
                                                "ACK", "BEL", "BS",  "HT",  "LF",  "VT",
                                                "FF",  "CR",  "SO",  "SI"};

constexpr std::string_view kUnset = "(unset)";

std::string_view boolText(bool v) {
  return v ? "true" : "false";
}

VTEvent::Kind kindOf(Tag tag) {
  switch (tag) {
    case Tag::print:
      return VTEvent::Kind::print;
    case Tag::execute:
      return VTEvent::Kind::execute;
    case Tag::csi_dispatch:
      return VTEvent::Kind::csi;
    case Tag::esc_dispatch:
      return VTEvent::Kind::esc;
    case Tag::osc_dispatch:
      return VTEvent::Kind::osc;
    case Tag::dcs_hook:
    case Tag::dcs_put:
    case Tag::dcs_unhook:
      return VTEvent::Kind::dcs;
    case Tag::apc_start:
    case Tag::apc_put:
    case Tag::apc_end:
      return VTEvent::Kind::apc;
  }
  return VTEvent::Kind::print;
}

// Allocation failures are not reported here; they stay recorded in `out` until take returns them.
void describe(const Action& a, Text& out) {
  switch (a.tag) {
    case Tag::print: {
      terminal::vt::TextBuffer<512> label;
      terminal::vt::formatCodepointLabel(label, a.codepoint);
      out.put(label.view());
      return;
    }
    case Tag::execute:
      // Byte 7 gives "BEL (0x7)"; byte 0x1B is past the table and gives "? (0x1B)".
      out.put(a.byte < 16 ? kControlNames[a.byte] : "?");
      out.put(" (0x");
      out.putHex(a.byte);
      out.putChar(')');
      return;
    case Tag::csi_dispatch:
      // Intermediate '?', parameter 25 and final 'h' give "? 25 h"; parameters 1 and 31 with final
      // 'm' give "1;31 m".
      for (const uint8_t i : a.csi.intermediates) {
        out.putChar(static_cast<char>(i));
        out.putChar(' ');
      }
      if (!a.csi.intermediates.empty() || !a.csi.params.empty()) {
        for (size_t k = 0; k < a.csi.params.size(); ++k) {
          if (k > 0) out.putChar(';');
          out.putNumber(a.csi.params[k]);
        }
        out.putChar(' ');
      }
      out.putChar(static_cast<char>(a.csi.final));
      return;
    case Tag::esc_dispatch:
      for (const uint8_t i : a.esc.intermediates) {
        out.putChar(static_cast<char>(i));
        out.putChar(' ');
      }
      out.putChar(static_cast<char>(a.esc.final));
      return;
    case Tag::osc_dispatch:
      out.put(terminal::vt::enumName(a.osc->tag));
      out.putChar(' ');
      return;
    case Tag::dcs_hook:
    case Tag::dcs_put:
    case Tag::dcs_unhook:
    case Tag::apc_start:
    case Tag::apc_put:
    case Tag::apc_end: {
      // put copies the text, so this local buffer has to last only until the end of the case.
      terminal::vt::TextBuffer<512> text;
      out.put(terminal::vt::formatParserAction(a, text));
      return;
    }
  }
}

// Keeps an absent value apart from an empty one. The result is a view, so `v` must outlive its
// use; putMetadata copies the bytes.
std::string_view optionalText(const std::optional<std::string_view>& v) {
  return v ? *v : kUnset;
}

// The details of an OSC command, by its tag.
Result<void, AllocError> oscMetadata(const Osc& c, Allocator alloc, VTEvent& e) {
  using T = Osc::Tag;
  // The entry keeps only the pointer to `key`, so the key must outlive the event; string literals
  // do.
  auto put = [&](const char* key, std::string_view value) {
    return e.putMetadata(alloc, key, value);
  };
  // Each put runs only while the earlier ones succeeded.
  Result<void, AllocError> r = ok();
  // The argument is evaluated before `then` is entered, so a later put would run even after a
  // failure. That is why each further put in a case is guarded by a test of `r` at the call, and a
  // new one needs the same guard.
  auto then = [&r](Result<void, AllocError> next) {
    if (r) r = next;
  };
  switch (c.tag) {
    case T::invalid:
    case T::prompt_end:
    case T::hyperlink_end:
    case T::conemu_wait_input:
      break;
    case T::change_window_title:
      then(put("data", c.title));
      break;
    case T::change_window_icon:
      then(put("data", c.icon));
      break;
    case T::prompt_start:
      // This case fills five entries, exactly kMaxEntries; a sixth would fail in putMetadata and
      // the whole event would be dropped.
      then(put("aid", optionalText(c.prompt_start.aid)));
      if (r) then(put("kind", terminal::vt::enumName(c.prompt_start.kind)));
      if (r) then(put("redraw", boolText(c.prompt_start.redraw)));
      if (r) then(put("special_key", boolText(c.prompt_start.special_key)));
      if (r) then(put("click_events", boolText(c.prompt_start.click_events)));
      break;
    case T::end_of_input:
      then(put("cmdline", optionalText(c.end_of_input.cmdline)));
      break;
    case T::end_of_command:
      if (c.end_of_command.exit_code)
        then(e.encodeMetadataSingle(alloc, "exit_code", *c.end_of_command.exit_code));
      else
        then(put("exit_code", kUnset));
      break;
    case T::clipboard_contents:
      then(e.encodeMetadataSingle(alloc, "kind", c.clipboard.kind));
      if (r) then(put("data", c.clipboard.data));
      break;
    case T::report_pwd:
      then(put("value", c.pwd));
      break;
    case T::mouse_shape:
      then(put("value", c.mouse_shape));
      break;
    case T::color_operation:
      then(put("op", terminal::vt::enumName(c.color_operation.op)));
      if (r) then(put("requests", "terminal.vt.OscColorRequestList"));
      if (r) then(put("terminator", terminal::vt::enumName(c.color_operation.terminator)));
      break;
    case T::kitty_color_protocol:
      then(put("list", "terminal.kitty.ColorRequestList"));
      if (r) then(put("terminator", terminal::vt::enumName(c.kitty_color.terminator)));
      break;
    case T::show_desktop_notification:
      then(put("title", c.notification.title));
      if (r) then(put("body", c.notification.body));
      break;
    case T::hyperlink_start:
      then(put("id", optionalText(c.hyperlink.id)));
      if (r) then(put("uri", c.hyperlink.uri));
      break;
    case T::conemu_sleep: {
      char digits[8];
      size_t n = 0;
      uint32_t v = c.sleep.duration_ms;
      do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v != 0);
      char text[8];
      for (size_t i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
      then(put("duration_ms", std::string_view(text, n)));
      break;
    }
    case T::conemu_show_message_box:
      then(put("data", c.message_box));
      break;
    case T::conemu_change_tab_title:
      // The two outcomes use different keys, so a tab title that reads "reset" is not mistaken for
      // a reset.
      if (c.tab_title.reset)
        then(put("data", "reset"));
      else
        then(put("value", c.tab_title.value));
      break;
    case T::conemu_progress_report:
      then(put("state", terminal::vt::enumName(c.progress.state)));
      if (!r) break;
      if (c.progress.progress)
        then(e.encodeMetadataSingle(alloc, "progress", *c.progress.progress));
      else
        then(put("progress", kUnset));
      break;
    case T::conemu_guimacro:
      then(put("data", c.guimacro));
      break;
  }
  // On failure the entries already put stay counted in `e`, and the caller frees them with deinit.
  return r;
}

}  // namespace

std::string_view kindName(VTEvent::Kind kind) {
  // The order must follow VTEvent::Kind, whose value is the index. The views point at string
  // literals, so they outlast this local array.
  constexpr std::string_view kNames[] = {"print", "execute", "csi", "esc", "osc", "dcs", "apc"};
  const auto i = static_cast<size_t>(kind);
  return i < std::size(kNames) ? kNames[i] : "?";
}

const char* VTEvent::find(std::string_view key) const {
  // Compares characters, not pointers. The returned value belongs to the event and is gone after
  // deinit.
  for (size_t i = 0; i < metadata_len; ++i)
    if (key == metadata[i].key) return metadata[i].value;
  return nullptr;
}

void VTEvent::deinit(Allocator alloc) {
  // Length plus one is the exact size that take and putMetadata allocated, and `alloc` must be the
  // allocator they used. Clearing the pointer and the count makes a second call free nothing.
  if (description != nullptr) alloc.free(description, description_len + 1, 1);
  description = nullptr;
  description_len = 0;
  for (size_t i = 0; i < metadata_len; ++i)
    alloc.free(metadata[i].value, metadata[i].value_len + 1, 1);
  metadata_len = 0;
}

Result<void, AllocError> VTEvent::putMetadata(Allocator alloc, const char* key,
                                              std::string_view value) {
  if (metadata_len >= kMaxEntries) return Err(AllocError::OutOfMemory);
  auto* copy = static_cast<char*>(alloc.alloc(value.size() + 1, 1));
  if (copy == nullptr) return Err(AllocError::OutOfMemory);
  if (!value.empty()) std::memcpy(copy, value.data(), value.size());
  copy[value.size()] = 0;
  // Counted only once the copy exists, so deinit meets no entry without a value.
  metadata[metadata_len++] = {key, copy, value.size()};
  return ok();
}

Result<void, AllocError> VTEvent::encodeMetadataSingle(Allocator alloc, const char* key,
                                                       uint8_t value) {
  char text[3];
  size_t n = 0;
  // The tests look at the whole value, not the digit, so inner zeros stay: 207 gives '2', then 20
  // % 10 = '0', then '7'. 255 fills all three characters.
  if (value >= 100) text[n++] = static_cast<char>('0' + value / 100);
  if (value >= 10) text[n++] = static_cast<char>('0' + value / 10 % 10);
  text[n++] = static_cast<char>('0' + value % 10);
  return putMetadata(alloc, key, std::string_view(text, n));
}

Result<bool, VTHandler::Error> VTHandler::handleActionManually(const Action& action) {
  // Every action offered consumes a sequence number, recorded or not.
  const uint64_t seq = next_seq++;
  // Skipped actions have already taken their number, so they leave gaps in `seq`. These tests come
  // before build so that a skipped action allocates nothing.
  if (!recording || action.tag == Tag::dcs_put || action.tag == Tag::apc_put) return true;
  if ((excluded_actions & bit(action.tag)) != 0) return true;

  VTEvent event;
  event.seq = seq;
  // build can fail with the description and some details already allocated; deinit frees whatever
  // is there.
  if (auto r = build(action, event); !r) {
    event.deinit(alloc_);
    return Err(r.error());
  }
  if (!passes(event)) {
    event.deinit(alloc_);
    return true;
  }
  // On success the ring holds a plain copy with the same pointers, so `event` must not be
  // deinitialised after this.
  if (auto r = store(event); !r) {
    event.deinit(alloc_);
    return Err(r.error());
  }
  return true;
}

VTHandler::Res VTHandler::build(const Action& action, VTEvent& event) {
  event.kind = kindOf(action.tag);
  // Copied now, because the terminal goes on changing while the event stays in the ring.
  event.cursor = CursorCopy::of(terminal_->screen().cursor());
  event.scroll_region = terminal_->scrollingRegion();
  Text text(alloc_);
  describe(action, text);
  auto description = text.take(event.description_len);
  // take may have set description_len by now, but `description` is still null, and deinit goes by
  // the pointer.
  if (!description) return Err(description.error());
  event.description = *description;
  if (action.tag == Tag::osc_dispatch) return oscMetadata(*action.osc, alloc_, event);
  return ok();
}

// Whether the filter passes the description, or else any key or value of the details.
bool VTHandler::passes(const VTEvent& event) const {
  // An empty ImGuiTextFilter passes everything, so with no filter text the details are not looked
  // at.
  if (filter_->PassFilter(event.description)) return true;
  for (size_t i = 0; i < event.metadata_len; ++i) {
    if (filter_->PassFilter(event.metadata[i].key)) return true;
    if (filter_->PassFilter(event.metadata[i].value)) return true;
  }
  return false;
}

VTHandler::Res VTHandler::store(const VTEvent& event) {
  VTEventRing& ring = *ring_;
  if (ring.full()) {
    if (ring.capacity() < kMaxVTEvents) {
      // Doubles up to the cap: 64 becomes 100, not 128. Nothing is evicted before the cap is
      // reached.
      const size_t grown = std::min(ring.capacity() * 2, kMaxVTEvents);
      if (auto r = ring.resize(grown); !r) return Err(r.error());
    } else {
      auto it = ring.iterator(VTEventRing::Direction::forward);
      // Removing a record does not free its strings, so deinit has to run before deleteOldest,
      // while the entry can still be reached.
      if (VTEvent* oldest = it.next()) oldest->deinit(alloc_);
      ring.deleteOldest(1);
    }
  }
  ring.append(event);
  return ok();
}

void clearEvents(VTEventRing& ring, Allocator alloc) {
  // Strings first, slots second, for the same reason as in store. `alloc` must be the allocator
  // the events were built with.
  auto it = ring.iterator(VTEventRing::Direction::forward);
  while (VTEvent* e = it.next())
    e->deinit(alloc);
  ring.deleteOldest(ring.len());
}

}  // namespace nuvix::inspector::termio
