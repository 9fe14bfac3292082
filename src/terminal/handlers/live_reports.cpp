// The live handler's answers to identity and state queries: DECRQM, DA1/DA2/DA3, DSR,
// XTVERSION and the kitty keyboard flags.
#include "terminal/handlers/live.h"
#include "terminal/handlers/reply_buffer.h"

namespace nuvix::terminal::handlers {

namespace {
constexpr vt::RemoteLog kLog{"io_handler"};
}  // namespace

// Sends back the mode number with the state that the caller looked up: DEC mode 2004 with value 1
// gives ESC [?2004;1$y. Without dec the question mark is left out.
LiveHandler::Res LiveHandler::requestMode(uint16_t number, bool dec, uint8_t value) {
  ReplyBuffer<38> out;
  out.put(dec ? "\x1b[?" : "\x1b[");
  out.putNumber(number);
  out.putChar(';');
  out.putNumber(value);
  out.put("$y");
  if (out.overflowed()) return Err(Error::OutOfMemory);
  return queueReply(out.view());
}

LiveHandler::Res LiveHandler::deviceAttributes(vt::DeviceAttributeReq req) {
  switch (req) {
    case vt::DeviceAttributeReq::primary:
      // The 52 announces clipboard writing, so it is left out when that is denied.
      return queueStaticReply(clipboard_write == ClipboardWrite::deny ? "\x1b[?62;22c"
                                                                      : "\x1b[?62;22;52c");
    case vt::DeviceAttributeReq::secondary:
      return queueStaticReply("\x1b[>1;10;0c");
    // Logged but not answered.
    case vt::DeviceAttributeReq::tertiary:
      kLog.warn("unimplemented device attributes req: {}", req);
      return ok();
  }
  return ok();
}

LiveHandler::Res LiveHandler::deviceStatus(vt::DeviceStatusReq req) {
  if (!req.question && req.value == 5) return queueStaticReply("\x1b[0n");
  if (!req.question && req.value == 6) {
    const Screen::Cursor& c = terminal_->screen().cursor();
    uint32_t row = c.y;
    uint32_t col = c.x;
    if (terminal_->modes().get(ansi::Mode::origin)) {
      const auto& region = terminal_->scrollingRegion();
      // In origin mode the position counts from the corner of the scrolling region. A cursor left
      // of or above it gives 0, as the unsigned subtraction would wrap. Row 7 with top 5 becomes 2
      // and is sent as 3, because the report counts from 1.
      row = row > region.top ? row - region.top : 0;
      col = col > region.left ? col - region.left : 0;
    }
    ReplyBuffer<38> out;
    out.put("\x1b[");
    out.putNumber(row + 1);
    out.putChar(';');
    out.putNumber(col + 1);
    out.putChar('R');
    return queueReply(out.view());
  }
  // No reply is queued here; the request goes to the surface as a message.
  if (req.question && req.value == 996) {
    auto m = SurfaceMessage::make(SurfaceMessage::Tag::color_scheme_report);
    m.flag = true;
    post(m);
  }
  return ok();
}

LiveHandler::Res LiveHandler::xtversion() {
  ReplyBuffer<288> out;
  out.put("\x1bP>|nuvix ");
  out.put(version);
  out.put("\x1b\\");
  // The fixed text takes 12 bytes, which leaves 276 for the version; a longer one is an error and
  // nothing is sent.
  if (out.overflowed()) return Err(Error::OutOfMemory);
  return queueReply(out.view());
}

LiveHandler::Res LiveHandler::kittyKeyboardQuery() {
  ReplyBuffer<38> out;
  out.put("\x1b[?");
  out.putNumber(terminal_->kittyKeyboardCurrent());
  out.putChar('u');
  return queueReply(out.view());
}

}  // namespace nuvix::terminal::handlers
