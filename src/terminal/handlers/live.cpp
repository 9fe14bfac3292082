/*
 * Applies modes, text attributes, cursor styles and resets to the terminal first, then tells the
 * host what follows from them, as surface messages, I/O requests or replies. Replies may gather in
 * a fixed batch; a request, or a reply that bypasses the batch, flushes it first so that the I/O
 * thread sees them in the order they were made. Surface messages take a separate path and flush
 * nothing.
 */
#include "terminal/handlers/live.h"

#include <algorithm>
#include <utility>

#include "terminal/vt/text_buffer.h"

namespace nuvix::terminal::handlers {

namespace {
constexpr vt::RemoteLog kLog{"io_handler"};
}  // namespace

void LiveHandler::applyDefaults(const Defaults& d) {
  enquiry_response = d.enquiry_response;
  default_cursor_style = d.cursor_style;
  default_cursor_blink = d.cursor_blink;
  osc_color_report_format = d.osc_color_report_format;
  clipboard_write = d.clipboard_write;
  version = d.version;
  dcs_.allow_tmux = d.tmux_control_mode;
  // Comes after the copies above because cursorStyle reads them; a style chosen by a program is
  // left alone.
  if (cursor_is_default) cursorStyle(ansi::CursorStyle::default_);
}

LiveHandler::Res LiveHandler::setMode(ansi::Mode mode, bool enabled) {
  using ansi::Mode;
  // Tests whether a preference is configured, not its value: a configured `false` also makes the
  // program's request a successful no-op.
  if (mode == Mode::cursor_blinking && default_cursor_blink) return ok();
  if (auto r = terminal_->setMode(mode, enabled); !r) return r;
  switch (mode) {
    case Mode::mouse_event_x10:
    case Mode::mouse_event_normal:
    case Mode::mouse_event_button:
    case Mode::mouse_event_any:
      wantMouseShape(enabled ? ansi::MouseShape::default_ : ansi::MouseShape::text);
      break;
    case Mode::enable_mode_3:
      resizeToSurface();
      break;
    case Mode::focus_event:
      if (enabled) {
        // The style argument only fills the place before the flag, which carries the current focus
        // state.
        request(IoRequest::make(IoRequest::Tag::focused, SizeReport::in_band,
                                terminal_->flags().get(Terminal::Flags::kFocused)));
      }
      break;
    case Mode::synchronized_output:
      if (enabled) request(IoRequest::make(IoRequest::Tag::start_synchronized_output));
      break;
    case Mode::in_band_size_reports:
      if (enabled) request(IoRequest::make(IoRequest::Tag::size_report, SizeReport::in_band));
      break;
    case Mode::linefeed:
      // Sent for both setting and resetting, unlike the requests above, with the new value in the
      // flag.
      request(IoRequest::make(IoRequest::Tag::linefeed_mode, SizeReport::in_band, enabled));
      break;
    default:
      break;
  }
  return ok();
}

LiveHandler::Res LiveHandler::queueReply(std::string_view bytes) {
  if (batch_replies && bytes.size() <= reply_batch_.size()) {
    // With 8000 of the 8192 bytes used, a 200-byte reply does not fit in the remaining 192, so the
    // 8000 go out and the new reply starts an empty batch. The subtraction cannot wrap, as the
    // gathered length never exceeds the array.
    if (bytes.size() > reply_batch_.size() - reply_batch_len_) {
      if (auto r = flushReplies(); !r) return Err(r.error());
    }
    std::copy(bytes.begin(), bytes.end(),
              reply_batch_.begin() + static_cast<ptrdiff_t>(reply_batch_len_));
    reply_batch_len_ += bytes.size();
    // replies_queued stays as it was: the host has nothing yet, and flushReplies sets the flag
    // when it hands the batch over.
    return ok();
  }
  if (auto r = flushReplies(); !r) return Err(r.error());
  auto r = host_->reply({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  if (!r) return r;
  replies_queued = true;
  return ok();
}

LiveHandler::Res LiveHandler::queueStaticReply(std::string_view bytes) {
  // Gathered like any other reply: a copy into the batch costs less than a message.
  if (batch_replies && bytes.size() <= reply_batch_.size()) return queueReply(bytes);
  if (auto r = flushReplies(); !r) return Err(r.error());
  auto r = host_->replyStatic({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  if (!r) return r;
  replies_queued = true;
  return ok();
}

void LiveHandler::request(const IoRequest& request) {
  // A failed flush loses the gathered replies but does not hold back the request.
  if (auto r = flushReplies(); !r) kLog.warn("error queueing replies: {}", r.error());
  host_->request(request);
  replies_queued = true;
}

Result<bool, LiveHandler::Error> LiveHandler::flushReplies() {
  if (reply_batch_len_ == 0) return false;
  // Emptied before the host is called, so a batch the host refuses is dropped and not sent again
  // by the next flush.
  const size_t len = std::exchange(reply_batch_len_, 0);
  if (auto r = host_->reply({reply_batch_.data(), len}); !r) return Err(r.error());
  replies_queued = true;
  return true;
}

namespace {
void warnUnknownAttribute(const ansi::SgrAttribute& attribute) {
  vt::TextBuffer<128> full;
  vt::TextBuffer<128> partial;
  full.putNumberList(attribute.unknown.full);
  partial.putNumberList(attribute.unknown.partial);
  kLog.warn("unimplemented or unknown SGR attribute: .{{ .full = {}, .partial = {} }}", full.view(),
            partial.view());
}
}  // namespace

void LiveHandler::setAttribute(const ansi::SgrAttribute& attribute) {
  if (attribute.tag == ansi::SgrAttribute::Tag::unknown) return warnUnknownAttribute(attribute);
  if (auto r = terminal_->setAttribute(attribute); !r) {
    kLog.warn("error setting attribute .{{ {} }}: {}", attribute.tag, r.error());
  }
}

LiveHandler::Res LiveHandler::setAttributes(ansi::SgrParser& attributes) {
  terminal_->screen().cursorEditStyle([&](page::Style& style) {
    bool changed = false;
    auto apply = [&](const ansi::SgrAttribute& a) __attribute__((always_inline)) {
      if (a.tag == ansi::SgrAttribute::Tag::unknown) return warnUnknownAttribute(a);
      Terminal::applyAttribute(style, a);
      changed = true;
    };
    while (attributes.nextTo(apply)) {
    }
    // False when the sequence held only unknown attributes, which leave the style untouched.
    return changed;
  });
  return ok();
}

// Calls the terminal's setMode directly, because this class's own setMode would ignore the blink
// change whenever a blinking preference is configured.
void LiveHandler::applyCursor(Screen::CursorShape shape, bool blinking) {
  terminal_->screen().cursorSetShape(shape);
  // Setting the blink mode has no effect that can fail.
  (void)terminal_->setMode(ansi::Mode::cursor_blinking, blinking);
}

void LiveHandler::cursorStyle(ansi::CursorStyle style) {
  using Shape = Screen::CursorShape;
  // Cleared for each style and set again only by the default case, so an explicit style stops
  // applyDefaults from replacing the cursor.
  cursor_is_default = false;
  switch (style) {
    case ansi::CursorStyle::default_: {
      cursor_is_default = true;
      const Shape shape = default_cursor_style == CursorDefault::bar         ? Shape::bar
                          : default_cursor_style == CursorDefault::underline ? Shape::underline
                          : default_cursor_style == CursorDefault::block_hollow
                              ? Shape::block_hollow
                              : Shape::block;
      applyCursor(shape, default_cursor_blink.value_or(true));
      return;
    }
    case ansi::CursorStyle::blinking_block:
      return applyCursor(Shape::block, true);
    case ansi::CursorStyle::steady_block:
      return applyCursor(Shape::block, false);
    case ansi::CursorStyle::blinking_underline:
      return applyCursor(Shape::underline, true);
    case ansi::CursorStyle::steady_underline:
      return applyCursor(Shape::underline, false);
    case ansi::CursorStyle::blinking_bar:
      return applyCursor(Shape::bar, true);
    case ansi::CursorStyle::steady_bar:
      return applyCursor(Shape::bar, false);
  }
}

void LiveHandler::fullReset() {
  terminal_->fullReset();
  // Follows the terminal's reset because the host puts its own settings back on the rebuilt
  // screens.
  host_->fullResetDone();
  wantMouseShape(ansi::MouseShape::text);
  auto m = SurfaceMessage::make(SurfaceMessage::Tag::color_scheme_report);
  m.flag = false;
  post(m);
}

void LiveHandler::wantMouseShape(ansi::MouseShape shape) {
  // The terminal's stored shape doubles as the record of what was last asked for: enabling button
  // tracking while normal tracking is on wants the same default shape, so no second message is
  // posted.
  if (terminal_->mouseShape() == shape) return;
  terminal_->setMouseShape(shape);
  auto m = SurfaceMessage::make(SurfaceMessage::Tag::set_mouse_shape);
  m.shape = shape;
  post(m);
}

void LiveHandler::sizeReport(vt::SizeReportStyle style) {
  using S = vt::SizeReportStyle;
  switch (style) {
    case S::csi_14_t:
      return request(IoRequest::make(IoRequest::Tag::size_report, SizeReport::text_area_pixels));
    case S::csi_16_t:
      return request(IoRequest::make(IoRequest::Tag::size_report, SizeReport::cell_pixels));
    case S::csi_18_t:
      return request(IoRequest::make(IoRequest::Tag::size_report, SizeReport::text_area_cells));
    case S::csi_21_t:
      return post(SurfaceMessage::make(SurfaceMessage::Tag::report_title));
  }
}

void LiveHandler::resizeToSurface() {
  uint16_t cols = 1;
  uint16_t rows = 1;
  host_->surfaceGrid(cols, rows);
  // The lower bound keeps a zero from the host out of resize: 0 by 24 becomes 1 by 24. A failed
  // resize is only logged, so the mode change that led here still reports success.
  if (auto r = terminal_->resize(std::max<uint16_t>(cols, 1), std::max<uint16_t>(rows, 1)); !r) {
    kLog.err("error updating terminal size: {}", r.error());
  }
}

}  // namespace nuvix::terminal::handlers
