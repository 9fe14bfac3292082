// The live stream handler: the handler of a surface's VT stream. It applies every action
// to the terminal (through the read-only handler, which holds the effects both share),
// and adds what only a live surface does: replies and requests for the I/O thread
// (answerback, size reports, synchronized output, line-feed mode, focus reports) and
// events for the host (bell, pointer shape, title report, colour-scheme report, command
// marks). It never writes to the remote side itself: every reply goes to its Host, which
// queues it for the I/O thread; the feed wakes that thread once when `replies_queued`.
//
//   LiveHandler h(&terminal, &host);
//   vt::Stream<LiveHandler> s(h);
//   s.nextSlice(bytes);                      // with the renderer-state lock held
//   if (std::exchange(s.handler().replies_queued, false)) mailbox.notify();
//
// It answers the queries of a real terminal: device attributes and status, mode
// reports, the version, the kitty keyboard flags, OSC colour queries, DECRQSS and
// XTGETTCAP, and kitty graphics commands; and forwards titles, clipboard requests, the
// working directory, notifications and progress reports to the host.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <array>
#include <memory>

#include "datastruct/allocator.h"
#include "datastruct/message_data.h"
#include "datastruct/result.h"
#include "terminal/handlers/apc.h"
#include "terminal/handlers/dcs.h"
#include "terminal/handlers/readonly.h"
#include "terminal/kitty/graphics_exec.h"
#include "terminal/kitty/graphics_image.h"
#include "terminal/terminal.h"
#include "terminal/tmux/viewer.h"
#include "terminal/vt/remote_log.h"
#include "terminal/vt/stream_action.h"

namespace nuvix::terminal::handlers {

// The size reports the I/O thread formats when it handles the request.
enum class SizeReport : uint8_t {
  in_band = 0,           // the in-band resize report of mode 2048
  text_area_pixels = 1,  // CSI 14 t
  cell_pixels = 2,       // CSI 16 t
  text_area_cells = 3,   // CSI 18 t
};

// A request to the I/O thread other than a write.
struct IoRequest {
  enum class Tag : uint8_t { size_report, start_synchronized_output, linefeed_mode, focused };
  Tag tag = Tag::start_synchronized_output;
  SizeReport style = SizeReport::in_band;  // size_report
  bool flag = false;                       // linefeed_mode, focused

  static IoRequest make(Tag tag, SizeReport style = SizeReport::in_band, bool flag = false) {
    IoRequest r;
    r.tag = tag;
    r.style = style;
    r.flag = flag;
    return r;
  }
};

// An event for the host, delivered on the host's thread by the surface.
struct SurfaceMessage {
  enum class Tag : uint8_t {
    ring_bell,
    report_title,
    set_mouse_shape,
    color_scheme_report,
    start_command,
    stop_command,
    selection_scroll_tick,
    password_input,
    set_title,
    clipboard_read,
    clipboard_write,
    pwd_change,
    desktop_notification,
    progress_report,
    color_change,
  };
  enum class Clipboard : uint8_t { standard = 0, selection = 1, primary = 2 };
  Tag tag = Tag::ring_bell;
  ansi::MouseShape shape = ansi::MouseShape::text;  // set_mouse_shape
  // color_scheme_report: forced; selection_scroll_tick: still active; password_input.
  bool flag = false;
  std::optional<uint8_t> exit_code;           // stop_command
  Clipboard clipboard = Clipboard::standard;  // clipboard_read, clipboard_write
  // clipboard_write (still base64), pwd_change. The consumer deinit's it once.
  datastruct::MessageData<> data;
  // set_title: the title; desktop_notification: the body. NUL-terminated.
  std::array<char, 256> text{};
  std::array<char, 64> notification_title{};  // desktop_notification; NUL-terminated
  vt::OscCommand::ProgressReport progress;    // progress_report
  vt::OscColorTarget color_target;            // color_change
  ansi::RGB color;                            // color_change

  std::string_view textView() const { return text.data(); }

  static SurfaceMessage make(Tag tag, bool flag = false) {
    SurfaceMessage m;
    m.tag = tag;
    m.flag = flag;
    return m;
  }
};

class LiveHandler {
 public:
  using Error = Terminal::Error;
  using Res = Result<void, Error>;

  enum class CursorDefault : uint8_t { bar = 0, block = 1, underline = 2, block_hollow = 3 };
  enum class ColorReportFormat : uint8_t { none = 0, bits8 = 1, bits16 = 2 };
  enum class ClipboardWrite : uint8_t { allow = 0, deny = 1, ask = 2 };

  // Where the handler's output goes. Every call is made with the renderer-state lock
  // held; an implementation that must wait for room releases that lock while it waits,
  // and runUnlocked (a kitty image being decoded) runs its work without it.
  class Host : public kitty::LockRelease {
   public:
    // Queues a copy of `bytes` for the remote side (inline up to 38 bytes). OutOfMemory
    // when the copy cannot be made; nothing is queued then.
    virtual Res reply(std::span<const uint8_t> bytes) = 0;
    // Queues `bytes` that stay valid for the life of the program, without a copy.
    virtual Res replyStatic(std::span<const uint8_t> bytes) { return reply(bytes); }
    virtual void request(const IoRequest& request) = 0;
    // Delivers `message`; the copy its `data` carries becomes the receiver's to free.
    virtual void post(const SurfaceMessage& message) = 0;
    // The grid the surface's current size holds (at least 1 x 1).
    virtual void surfaceGrid(uint16_t& cols, uint16_t& rows) const = 0;
    // Where long payloads of surface messages are copied to.
    virtual Allocator messageAllocator() const { return Allocator::heap(); }
    // After a full reset (RIS) rebuilt the screens with their default settings: the
    // surface applies its own again (the image storage limit).
    virtual void fullResetDone() {}

   protected:
    ~Host() = default;
  };

  // The configuration values the handler copies.
  struct Defaults {
    std::string_view enquiry_response;  // borrowed; must outlive its use
    CursorDefault cursor_style = CursorDefault::block;
    std::optional<bool> cursor_blink;
    ColorReportFormat osc_color_report_format = ColorReportFormat::bits16;
    ClipboardWrite clipboard_write = ClipboardWrite::allow;
    std::string_view version;  // the core's version text; borrowed
    // Whether the remote side may enter tmux control mode (DCS 1000 p): the handler then
    // mirrors the session in a tmux viewer and writes its commands back. Off by default.
    bool tmux_control_mode = false;
  };

  LiveHandler(Terminal* terminal, Host* host) : terminal_(terminal), host_(host) {
    shared_.terminal = terminal;
  }

  // Copies the configuration values. While no program has set a cursor style (or the
  // last one asked for the default), the cursor takes the new default style and blinking.
  void applyDefaults(const Defaults& defaults);

  // Sets or resets one mode: the terminal's effects (Terminal::setMode), then the
  // surface's (pointer shape, resize to the surface, requests to the I/O thread). A
  // configured blinking preference wins over DEC 12.
  Res setMode(ansi::Mode mode, bool enabled);

  // A run of printable code points: printing has no surface effects.
  Res printRun(std::span<const uint32_t> cps) { return shared_.printRun(cps); }
  Res printAscii(std::span<const uint8_t> text) { return shared_.printAscii(text); }
  // A whole SGR sequence, as one set_attribute action per attribute (unknown ones
  // logged), with the resulting style interned once.
  Res setAttributes(ansi::SgrParser& attributes);

  template <vt::Action A>
  Res vt(const vt::Payload<A>& p) {
    using vt::Action;
    if constexpr (A == Action::bell) {
      post(SurfaceMessage::make(SurfaceMessage::Tag::ring_bell));
    } else if constexpr (A == Action::linefeed) {
      // Line-feed mode converts what is sent; what arrives only moves down.
      return terminal_->index();
    } else if constexpr (A == Action::enquiry) {
      return queueReply(enquiry_response);
    } else if constexpr (A == Action::set_mode) {
      return setMode(p, true);
    } else if constexpr (A == Action::reset_mode) {
      return setMode(p, false);
    } else if constexpr (A == Action::restore_mode) {
      return setMode(p, terminal_->restoreModeValue(p));
    } else if constexpr (A == Action::erase_display) {
      if (p.mode == ansi::EraseDisplayMode::complete)
        terminal_->scrollViewport(Terminal::ScrollViewport::toBottom());
      return shared_.vt<A>(p);
    } else if constexpr (A == Action::set_attribute) {
      setAttribute(p);
    } else if constexpr (A == Action::cursor_style) {
      cursorStyle(p);
    } else if constexpr (A == Action::full_reset) {
      fullReset();
    } else if constexpr (A == Action::mouse_shape) {
      wantMouseShape(p);
    } else if constexpr (A == Action::size_report) {
      sizeReport(p);
    } else if constexpr (A == Action::end_of_input) {
      (void)shared_.vt<A>(p);
      post(SurfaceMessage::make(SurfaceMessage::Tag::start_command));
    } else if constexpr (A == Action::end_of_command) {
      auto m = SurfaceMessage::make(SurfaceMessage::Tag::stop_command);
      m.exit_code = p.exit_code;
      post(m);
    } else if constexpr (A == Action::request_mode) {
      return requestMode(ansi::number(p), !ansi::isAnsi(p), terminal_->modes().get(p) ? 1 : 2);
    } else if constexpr (A == Action::request_mode_unknown) {
      return requestMode(p.number, !p.ansi, 0);
    } else if constexpr (A == Action::device_attributes) {
      return deviceAttributes(p);
    } else if constexpr (A == Action::device_status) {
      return deviceStatus(p);
    } else if constexpr (A == Action::xtversion) {
      return xtversion();
    } else if constexpr (A == Action::kitty_keyboard_query) {
      return kittyKeyboardQuery();
    } else if constexpr (A == Action::change_window_title) {
      windowTitle(p.title);
    } else if constexpr (A == Action::clipboard_contents) {
      return clipboardContents(p);
    } else if constexpr (A == Action::report_pwd) {
      return reportPwd(p);
    } else if constexpr (A == Action::show_desktop_notification) {
      showDesktopNotification(p);
    } else if constexpr (A == Action::conemu_progress_report) {
      auto m = SurfaceMessage::make(SurfaceMessage::Tag::progress_report);
      m.progress = p;
      post(m);
    } else if constexpr (A == Action::color_operation) {
      return colorOperation(*p.requests, p.terminator);
    } else if constexpr (A == Action::kitty_color_protocol) {
      return kittyColorOperation(*p.requests, p.terminator);
    } else if constexpr (A == Action::dcs_hook) {
      return dcsCommand(dcs_.hook(p));
    } else if constexpr (A == Action::dcs_put) {
      return dcsCommand(dcs_.put(p));
    } else if constexpr (A == Action::dcs_unhook) {
      auto r = dcsCommand(dcs_.unhook());
      dcs_.release();
      return r;
    } else if constexpr (A == Action::apc_start) {
      apc_.start(kitty::maxPayloadFor(terminal_->screen().kitty_images.total_limit));
    } else if constexpr (A == Action::apc_put) {
      apc_.put(p);
    } else if constexpr (A == Action::apc_end) {
      return apcEnd();
    } else {
      return shared_.vt<A>(p);
    }
    return ok();
  }

  // Configuration copies.
  std::string_view enquiry_response;
  bool cursor_is_default = true;
  CursorDefault default_cursor_style = CursorDefault::block;
  std::optional<bool> default_cursor_blink;
  ColorReportFormat osc_color_report_format = ColorReportFormat::bits16;
  ClipboardWrite clipboard_write = ClipboardWrite::allow;
  // Set whenever something was queued for the I/O thread; the feed clears it and wakes
  // the thread once.
  bool replies_queued = false;
  // With `batch_replies` the replies of a feed gather here and reach the host in few
  // pieces: when the batch is full, before any request to the I/O thread (so the order
  // stays), and when the feeding side calls flushReplies at the end of a feed (with the
  // renderer-state lock held, then waking the I/O thread when it returns true). A flood
  // of status queries then costs one write per batch, not one per reply.
  bool batch_replies = false;
  static constexpr size_t kReplyBatchBytes = 8 * 1024;
  // Hands the gathered replies to the host; true when something was queued. OutOfMemory
  // when the host could not copy them (they are dropped).
  Result<bool, Error> flushReplies();
  // A program has set a non-empty title (the working directory is not the title then).
  bool title_from_program = false;
  // Reads the machine's host name (OSC 7 accepts only local reports); replaceable in tests.
  using HostnameFn = int (*)(char* name, size_t len);
  HostnameFn hostname = &systemHostname;
  // The core's version text (XTVERSION).
  std::string_view version;
  // Which kitty graphics media this surface loads; remote-fed surfaces load only
  // direct (in-band) data.
  kitty::MediaPolicy kitty_media = kitty::MediaPolicy::direct_only;

  // Sets the title (empty: the working directory, or nothing). Titles of 256 bytes or
  // more are refused with a warning.
  void windowTitle(std::string_view title);

  // The mirror of the tmux session while the remote side is in control mode.
  const tmux::Viewer* tmuxViewer() const { return tmux_viewer_.get(); }
  // The stream asks whether the current DCS string takes raw escapes as data.
  bool dcsKeepsEscapes() const { return dcs_.keepsEscapes(); }

 private:
  Res queueReply(std::string_view bytes);
  // For replies in static storage (fixed answers, the capability table).
  Res queueStaticReply(std::string_view bytes);
  void request(const IoRequest& request);
  void post(const SurfaceMessage& message) { host_->post(message); }
  void setAttribute(const ansi::SgrAttribute& attribute);
  void cursorStyle(ansi::CursorStyle style);
  void applyCursor(Screen::CursorShape shape, bool blinking);
  void fullReset();
  // Stores `shape` and tells the host, unless it is the current shape already.
  void wantMouseShape(ansi::MouseShape shape);
  void sizeReport(vt::SizeReportStyle style);
  void resizeToSurface();
  static int systemHostname(char* name, size_t len);
  // Reports, in live_reports.cpp.
  Res requestMode(uint16_t number, bool dec, uint8_t value);
  Res deviceAttributes(vt::DeviceAttributeReq req);
  Res deviceStatus(vt::DeviceStatusReq req);
  Res xtversion();
  Res kittyKeyboardQuery();
  // Host events, in live_events.cpp.
  Res clipboardContents(const vt::OscCommand::ClipboardContents& c);
  void showDesktopNotification(const vt::OscCommand::ShowDesktopNotification& n);
  Res reportPwd(std::string_view url);  // live_pwd.cpp
  // Colours, in live_color.cpp.
  Res colorOperation(const vt::OscColorRequestList& requests, vt::OscTerminator terminator);
  Res kittyColorOperation(const kitty::ColorRequestList& requests, vt::OscTerminator terminator);
  // DCS and APC, in live_strings.cpp.
  Res dcsCommand(const DcsCommand& command);
  Res decrqss(DcsCommand::Decrqss kind);
  Res tmuxCommand(const tmux::Notification& n);
  Res apcEnd();

  Terminal* terminal_;
  Host* host_;
  std::array<uint8_t, kReplyBatchBytes> reply_batch_{};
  size_t reply_batch_len_ = 0;
  // The effects on the terminal shared with the read-only handler.
  ReadonlyHandler shared_;
  DcsHandler dcs_;
  ApcHandler apc_;
  std::unique_ptr<tmux::Viewer> tmux_viewer_;
};

}  // namespace nuvix::terminal::handlers
