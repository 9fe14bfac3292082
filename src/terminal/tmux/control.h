// The tmux control-mode parser. After DCS 1000 p a remote tmux in control mode writes
// lines: notifications that begin with "%", and the output of its commands between a
// %begin line and a line beginning with %end or %error. The parser splits the DCS data
// into lines, collects such blocks, and turns each line it knows into a Notification.
//
//   ControlParser p(alloc, 1 << 20);
//   if (!p.init()) …                         // the 128-byte line buffer
//   auto n = p.put(byte);                    // per data byte: an error, nothing, or one
//   if (n && *n) deliver(**n);               //   notification, valid until the next put
//   p.deinit();
//
// Byte strings of a notification are views into the parser's buffer. Identifiers travel
// without their sigils ("%3" is pane 3, "@1" window 1, "$0" session 0); `output` data is
// the line's rest exactly as sent, with tmux's octal escapes still in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/kitty/byte_buffer.h"
#include "terminal/vt/text_buffer.h"

namespace nuvix::terminal::tmux {

struct Notification {
  enum class Tag : uint8_t {
    enter,
    exit,
    block_end,
    block_err,
    output,
    session_changed,
    sessions_changed,
    layout_change,
    window_add,
    window_renamed,
    window_pane_changed,
    client_detached,
    client_session_changed,
    // %window-close, and %unlinked-window-close, which tmux writes instead when the
    // window has left the session before the line goes out (kill-window).
    window_close,
  };
  Tag tag = Tag::enter;
  // output: the pane; session_changed, window_add, window_renamed, window_close: the id;
  // layout_change, window_pane_changed: the window; client_session_changed: the session.
  uint64_t id = 0;
  uint64_t pane_id = 0;  // window_pane_changed
  // block_end, block_err: the block's data; output: the data; session_changed,
  // window_renamed: the name; layout_change: the layout; client_detached,
  // client_session_changed: the client.
  std::string_view text;
  // layout_change: the visible layout; client_session_changed: the session's name.
  std::string_view text2;
  std::string_view flags;  // layout_change: the window flags, possibly empty

  static Notification make(Tag tag) {
    Notification n;
    n.tag = tag;
    return n;
  }
};

std::string_view enumName(Notification::Tag tag);

// The text form log lines use, for example
//   terminal.tmux.control.Notification{ .window_add = .{ .id = 5 } }
// cut with "..." where it does not fit.
template <size_t N>
void formatNotification(vt::TextBuffer<N>& out, const Notification& n);

class ControlParser {
 public:
  enum class State : uint8_t { idle, broken, notification, block };
  enum class Error : uint8_t { OutOfMemory };
  static constexpr size_t kInitialCapacity = 128;

  ControlParser(Allocator alloc, size_t max_bytes) : buffer_(alloc), max_bytes_(max_bytes) {}
  ControlParser(ControlParser&&) noexcept = default;
  ControlParser(const ControlParser&) = delete;
  ControlParser& operator=(const ControlParser&) = delete;
  ~ControlParser() { deinit(); }

  // Takes the line buffer.
  Result<void, Error> init();
  // Releases the buffer (a broken parser has released it already).
  void deinit() { buffer_.clear(); }

  // Feeds one byte: OutOfMemory at the byte limit (the parser breaks) or when the buffer
  // cannot grow (the parser stays as it was); otherwise nothing or one notification.
  Result<std::optional<Notification>, Error> put(uint8_t byte);

  State state() const { return state_; }

 private:
  std::optional<Notification> endLine();
  std::optional<Notification> endBlock(bool& closed);

  kitty::ByteBuffer buffer_;
  size_t max_bytes_;
  size_t line_start_ = 0;  // block: where the line being collected starts
  State state_ = State::idle;
};

std::string_view errorName(ControlParser::Error e);

// ---- text form -------------------------------------------------------------------

namespace detail {
template <size_t N>
void putBytes(vt::TextBuffer<N>& out, std::string_view s) {
  out.put("{ ");
  for (size_t i = 0; i < s.size(); ++i) {
    if (i > 0) out.put(", ");
    out.putNumber(static_cast<uint8_t>(s[i]));
  }
  out.put(" }");
}
template <size_t N>
void putField(vt::TextBuffer<N>& out, bool& first, std::string_view name, uint64_t v) {
  out.put(first ? " ." : ", .");
  first = false;
  out.put(name);
  out.put(" = ");
  out.putNumber(v);
}
template <size_t N>
void putField(vt::TextBuffer<N>& out, bool& first, std::string_view name, std::string_view v) {
  out.put(first ? " ." : ", .");
  first = false;
  out.put(name);
  out.put(" = ");
  putBytes(out, v);
}
std::string_view trimSpace(std::string_view s);
}  // namespace detail

template <size_t N>
void formatNotification(vt::TextBuffer<N>& out, const Notification& n) {
  using T = Notification::Tag;
  out.put("terminal.tmux.control.Notification{ .");
  out.put(enumName(n.tag));
  out.put(" = ");
  bool first = true;
  switch (n.tag) {
    case T::enter:
    case T::exit:
    case T::sessions_changed:
      out.put("void");
      break;
    case T::block_end:
    case T::block_err:
      out.putChar('"');
      out.put(detail::trimSpace(n.text));
      out.putChar('"');
      break;
    default:
      out.put(".{");
      switch (n.tag) {
        case T::output:
          detail::putField(out, first, "pane_id", n.id);
          detail::putField(out, first, "data", n.text);
          break;
        case T::session_changed:
        case T::window_renamed:
          detail::putField(out, first, "id", n.id);
          detail::putField(out, first, "name", n.text);
          break;
        case T::layout_change:
          detail::putField(out, first, "window_id", n.id);
          detail::putField(out, first, "layout", n.text);
          detail::putField(out, first, "visible_layout", n.text2);
          detail::putField(out, first, "raw_flags", n.flags);
          break;
        case T::window_add:
        case T::window_close:
          detail::putField(out, first, "id", n.id);
          break;
        case T::window_pane_changed:
          detail::putField(out, first, "window_id", n.id);
          detail::putField(out, first, "pane_id", n.pane_id);
          break;
        case T::client_detached:
          detail::putField(out, first, "client", n.text);
          break;
        case T::client_session_changed:
          detail::putField(out, first, "client", n.text);
          detail::putField(out, first, "session_id", n.id);
          detail::putField(out, first, "name", n.text2);
          break;
        default:
          break;
      }
      out.put(" }");
      break;
  }
  out.put(" }");
}

}  // namespace nuvix::terminal::tmux
