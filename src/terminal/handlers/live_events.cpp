// The live handler's events for the host: title, clipboard requests and desktop
// notifications.
#include <algorithm>
#include <cstring>

#include "terminal/handlers/live.h"

namespace nuvix::terminal::handlers {

namespace {
constexpr vt::RemoteLog kLog{"io_handler"};

// The longest prefix of `text` of at most `max` bytes that does not end inside a
// UTF-8 sequence.
std::string_view cutUtf8(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  // text[n] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the cut
  // would split a character, so it moves back to the lead byte. With max 4, "abc" and a three-byte
  // character are cut to "abc".
  size_t n = max;
  while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80)
    --n;
  return text.substr(0, n);
}

template <size_t N>
void copyTerminated(std::array<char, N>& out, std::string_view text) {
  // One byte is held back for the terminator.
  const std::string_view cut = cutUtf8(text, N - 1);
  std::memcpy(out.data(), cut.data(), cut.size());
  out[cut.size()] = '\0';
}
}  // namespace

void LiveHandler::windowTitle(std::string_view title) {
  auto m = SurfaceMessage::make(SurfaceMessage::Tag::set_title);
  // A title as long as the buffer leaves no room for the terminator. It is dropped whole, and the
  // title in place and title_from_program stay as they were.
  if (title.size() >= m.text.size()) {
    kLog.warn("change title requested larger than our buffer size, ignoring");
    return;
  }
  if (!title.empty()) {
    copyTerminated(m.text, title);
    title_from_program = true;
    post(m);
    return;
  }
  // An empty title hands the title back to the working directory; clearing title_from_program
  // below lets reportPwd update it again.
  const std::string_view pwd = terminal_->pwd().view();
  if (!pwd.empty() && pwd.size() < m.text.size()) copyTerminated(m.text, pwd);
  post(m);
  title_from_program = false;
}

LiveHandler::Res LiveHandler::clipboardContents(const vt::OscCommand::ClipboardContents& c) {
  using Kind = SurfaceMessage::Clipboard;
  // Kinds other than p and s fall back to the standard clipboard.
  const Kind kind = c.kind == 'p'   ? Kind::primary
                    : c.kind == 's' ? Kind::selection
                                    : Kind::standard;
  if (c.data == "?") {
    auto m = SurfaceMessage::make(SurfaceMessage::Tag::clipboard_read);
    m.clipboard = kind;
    post(m);
    return ok();
  }
  auto data = datastruct::MessageData<>::init(
      host_->messageAllocator(), {reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size()});
  // Failing here means that no write message is posted.
  if (!data) return Err(Error::OutOfMemory);
  auto m = SurfaceMessage::make(SurfaceMessage::Tag::clipboard_write);
  m.clipboard = kind;
  m.data = *data;
  post(m);
  return ok();
}

void LiveHandler::showDesktopNotification(const vt::OscCommand::ShowDesktopNotification& n) {
  auto m = SurfaceMessage::make(SurfaceMessage::Tag::desktop_notification);
  // Unlike a window title, overlong notification texts are shortened rather than refused.
  copyTerminated(m.notification_title, n.title);
  copyTerminated(m.text, n.body);
  post(m);
}

}  // namespace nuvix::terminal::handlers
