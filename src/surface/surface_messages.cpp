// The surface's side of the messages its I/O side, renderer and search send to the host
// thread: titles, clipboard requests, notifications and their limits, the bell, the end
// of the command, colour reports and the rest. Runs on the host thread only.
#include <cstring>

#include "config/c_handle.h"
#include "datastruct/wyhash.h"
#include "os/log.h"
#include "surface/surface.h"

namespace nuvix::surface {

namespace {

// Turns one message at a time into a host action, a change of the surface's own state, or a reply
// to the program. handleMessage is the entry point and hands the longer cases to
// desktopNotification and childExited. Bells and notifications are limited by comparing the
// service clock with the time of the last one let through. The renderer state lock is taken here
// just around the password flag and the terminal writes after an exit, and it is not held during
// the performAction calls.
constexpr log::Scoped kLog{"surface"};

// 100 ms. A bell closer than this to the last one rung is dropped.
constexpr uint64_t kBellIntervalNs = 100'000'000;
// One second between shown notifications, whatever their text.
constexpr uint64_t kNotificationIntervalNs = 1'000'000'000;
// Five seconds before the text shown last may be shown again.
constexpr uint64_t kIdenticalNotificationNs = 5'000'000'000;

// Bounded by the field size, so a field filled to the end without a NUL is not read past. The view
// points into the message and lives no longer than it.
std::string_view cString(const char* s, size_t max) {
  return {s, strnlen(s, max)};
}

void freeData(Message& m) {
  m.data.deinit();
}

}  // namespace

// Takes the message by mutable reference because the cases that carry `data` release it here.
// Errors come only from the clipboard, configuration and scroll-tick calls whose results are
// returned directly; a message that is ignored or refused still returns ok.
Result<void, Error> Surface::handleMessage(Message& m) {
  using Tag = Message::Tag;
  using HTag = HostAction::Tag;
  switch (m.tag) {
    case Tag::set_title:
      // A configured title wins, and the program's title is dropped.
      if (config_.title) return ok();
      performAction(HostAction::withText(HTag::set_title, cString(m.title, sizeof m.title)));
      return ok();
    case Tag::report_title: {
      if (!config_.title_report) {
        kLog.info("report_title requested, but disabled via config");
        return ok();
      }
      // Framed as ESC ] l, the title, then ESC \. For the title "sh" that makes 3 + 2 + 2 = 7
      // bytes.
      std::string reply = "\x1b]l";
      reply += title_;
      reply += "\x1b\\";
      queueWrite({reinterpret_cast<const uint8_t*>(reply.data()), reply.size()});
      return ok();
    }
    case Tag::set_mouse_shape:
      performAction(HostAction::withValue(HTag::mouse_shape, m.value));
      return ok();
    case Tag::clipboard_read: {
      if (config_.clipboard_read == config::ClipboardRead::deny) {
        kLog.info("application attempted to read clipboard, but 'clipboard-read' is set to deny");
        return ok();
      }
      // One program read at a time: while the host (or its user) has not answered one,
      // later reads are refused, so that a program cannot pile up requests. The refusal
      // is logged once per pending read.
      if (pendingProgramRead()) {
        if (!read_refusal_logged_)
          kLog.info("application attempted to read clipboard while a read is pending, refused");
        read_refusal_logged_ = true;
        return ok();
      }
      // A read that gets through rearms the log line, so the next pending read can report one
      // refusal again.
      read_refusal_logged_ = false;
      return startClipboardRequest(NUVIX_CLIPBOARD_REQUEST_OSC_52_READ,
                                   static_cast<uint8_t>(m.value));
    }
    case Tag::clipboard_write: {
      const std::span<const uint8_t> text = m.data.slice();
      clipboardWrite({reinterpret_cast<const char*>(text.data()), text.size()},
                     static_cast<uint8_t>(m.value));
      // `text` is a view of this payload, so it is released only after clipboardWrite returns.
      freeData(m);
      return ok();
    }
    case Tag::change_config:
      return updateConfig(config::fromHandle(m.config), m.config);
    case Tag::close:
      close();
      return ok();
    case Tag::child_exited:
      childExited(m.value, m.u64);
      return ok();
    case Tag::desktop_notification:
      desktopNotification(m);
      return ok();
    case Tag::renderer_health:
      kLog.warn("renderer health status change status={}",
                m.value == 0 ? ".healthy" : ".unhealthy");
      performAction(HostAction::withValue(HTag::renderer_health, m.value));
      return ok();
    case Tag::color_scheme_report:
      colorSchemeReport(m.flag);
      return ok();
    case Tag::present_surface:
      performAction(HostAction::of(HTag::present_surface));
      return ok();
    case Tag::password_input: {
      {
        // The compare and the store happen under one lock. The inner scope then ends it, so the
        // host callback runs unlocked, and an unchanged flag reaches neither host nor renderer.
        std::lock_guard lock(renderer_state_lock_);
        if (password_input_ == m.flag) return ok();
        password_input_ = m.flag;
      }
      performAction(HostAction::withValue(
          HTag::secure_input, static_cast<int64_t>(m.flag ? HostAction::SecureInput::on
                                                          : HostAction::SecureInput::off)));
      wakeRenderer();
      return ok();
    }
    case Tag::color_change: {
      // One number carries both kinds: palette entries keep their index from 0 up and dynamic
      // colours are negative, so they cannot collide.
      int32_t kind;
      if (m.color_kind == Message::ColorKind::palette) {
        kind = m.byte;
      } else if (m.color_kind == Message::ColorKind::dynamic && m.byte >= 10 && m.byte <= 12) {
        kind = 9 - m.byte;  // 10 → −1, 11 → −2, 12 → −3
      } else {
        return ok();
      }
      performAction(HostAction::colorChange(kind, m.r, m.g, m.b));
      return ok();
    }
    case Tag::selection_scroll_tick:
      return selectionScrollTick(m.flag);
    case Tag::pwd_change: {
      const std::span<const uint8_t> path = m.data.slice();
      // Copied because freeData releases the bytes that `path` views before the action uses the
      // text.
      const std::string copy(reinterpret_cast<const char*>(path.data()), path.size());
      freeData(m);
      performAction(HostAction::withText(HTag::pwd, copy));
      return ok();
    }
    case Tag::ring_bell: {
      const uint64_t now = services_.now_ns();
      // Only a bell that rings moves the time stamp. With bells at 0, 60 and 120 ms, the one at 60
      // is dropped and the one at 120 rings, so a steady stream is thinned out and not silenced.
      if (last_bell_ns_ && now - *last_bell_ns_ < kBellIntervalNs) return ok();
      last_bell_ns_ = now;
      performAction(HostAction::of(HTag::ring_bell));
      return ok();
    }
    case Tag::progress_report:
      // `flag` tells whether `byte` holds a value. The end of a command and the two search
      // messages use it the same way for their optional numbers.
      performAction(HostAction::progressReport(
          m.value, m.flag ? std::optional<uint8_t>(m.byte) : std::nullopt));
      return ok();
    case Tag::start_command:
      // A second start before a stop replaces the first, so the duration runs from the latest one.
      command_start_ns_ = services_.now_ns();
      return ok();
    case Tag::stop_command: {
      const uint64_t now = services_.now_ns();
      // A stop without a recorded start is ignored, and the reset below means each start is
      // reported at most once.
      if (!command_start_ns_) return ok();
      const uint64_t duration = now - *command_start_ns_;
      command_start_ns_.reset();
      performAction(HostAction::commandFinished(
          m.flag ? std::optional<uint8_t>(m.byte) : std::nullopt, duration));
      return ok();
    }
    case Tag::scrollbar:
      performAction(HostAction::scrollbar(m.u64, m.offset, m.len));
      return ok();
    case Tag::search_total:
      performAction(
          HostAction::searchTotal(m.flag ? std::optional<uint64_t>(m.u64) : std::nullopt));
      return ok();
    case Tag::search_selected:
      performAction(
          HostAction::searchSelected(m.flag ? std::optional<uint64_t>(m.u64) : std::nullopt));
      return ok();
  }
  return ok();
}

void Surface::desktopNotification(const Message& m) {
  if (!config_.desktop_notifications) {
    kLog.info(
        "application attempted to display a desktop notification, but 'desktop-notifications' is "
        "disabled");
    return;
  }
  const std::string title(cString(m.notification_title, sizeof m.notification_title));
  const std::string body(cString(m.notification_body, sizeof m.notification_body));
  // The limit lives behind the services pointer and not in the surface, so surfaces given the same
  // limit object share it.
  NotificationLimit& limit = *services_.notifications;
  const uint64_t now = services_.now_ns();
  // Shown at 0 s, the same text is rate limited at 0.5 s, suppressed as identical at 3 s and shown
  // again at 6 s. Other text would already pass at 3 s.
  if (limit.last_ns && now - *limit.last_ns < kNotificationIntervalNs) {
    kLog.warn("rate limiting desktop notifications");
    return;
  }
  const std::string both = title + body;
  const uint64_t digest = datastruct::Wyhash::hash(0, both);
  if (limit.last_ns && digest == limit.last_digest &&
      now - *limit.last_ns < kIdenticalNotificationNs) {
    kLog.warn("suppressing identical desktop notification");
    return;
  }
  // Reached only for a notification that is shown, so dropped ones do not extend either interval.
  limit.last_ns = now;
  limit.last_digest = digest;
  performAction(HostAction::desktopNotification(title, body));
}

void Surface::childExited(uint32_t code, uint64_t runtime_ms) {
  child_exited_ = true;
  // Strictly greater: with a limit of 250, a run of 250 ms counts as abnormal and one of 251 ms as
  // normal.
  if (runtime_ms > config_.abnormal_command_exit_runtime_ms) {
    // A true result means that the host presents the exit itself, and nothing is printed in the
    // terminal. The lock inside covers just the fallback text and is gone before close() runs.
    if (!performAction(HostAction::childExited(code, runtime_ms))) {
      std::lock_guard lock(renderer_state_lock_);
      terminal_.carriageReturn();
      (void)terminal_.linefeed();
      (void)terminal_.printString("Process exited. Press any key to close the terminal.");
      (void)terminal_.setMode(terminal::ansi::Mode::cursor_visible, false);
      (void)terminal_.setMode(terminal::ansi::Mode::disable_keyboard, false);
      // With the keyboard enabled and these flags at zero, modes left behind by the exited program
      // do not affect the key press the message asks for.
      terminal_.kittyKeyboardSet(terminal::Terminal::KittyKeyboardSetMode::set, 0);
    }
    if (!config_.wait_after_command) close();
    return;
  }
  kLog.warn("abnormal process exit detected, showing error message");
  // This path never calls close(), whatever wait_after_command says, so the error stays on screen
  // to be read.
  if (performAction(HostAction::childExited(code, runtime_ms))) return;
  // Without a local process there is no command line to show; the runtime is what
  // tells the user something went wrong.
  std::lock_guard lock(renderer_state_lock_);
  terminal_.carriageReturn();
  (void)terminal_.printString("\nNuvix failed to launch the requested command.\n\nRuntime: ");
  (void)terminal_.printString(std::to_string(runtime_ms) +
                              " ms\n\nPress any key to close the window.");
  (void)terminal_.setMode(terminal::ansi::Mode::cursor_visible, false);
}

}  // namespace nuvix::surface
