/*
 * Acts on mailbox messages and timer expiries on the loop's thread, changing the terminal and
 * queueing bytes for the back end. enter() comes first; if it fails, showError() puts the reason
 * on the screen. Each wake-up first tries the waiting `input` entries, then hands queued messages
 * to perform() in order, and finally wakes the renderer once. The terminal is touched only under
 * the renderer state's mutex, and writes to the back end are made after that lock is released. The
 * thread's own flags are used without it.
 */
#include "termio/thread.h"

#include <cstdlib>
#include <string>

#include "os/log.h"

namespace nuvix::termio {

namespace {
constexpr log::Scoped kLog{"io_thread"};
constexpr log::Scoped kExecLog{"io_exec"};

// Logs before aborting, so the reason is on record. As it never returns, the crash case in
// perform() cannot fall into the next one.
[[noreturn]] void fatal(std::string_view message) {
  kLog.err("{}", message);
  std::abort();
}

// A view of the same memory, not a copy: it is valid only as long as the text behind `s`.
std::span<const uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

constexpr std::string_view kErrorTextTail =
    "\n\nThe underlying shell or command was unable to be started.\n"
    "This error is usually due to exhausting a system resource.\n"
    "If this looks like a bug, please report it.\n\n"
    "This terminal is non-functional. Please close it and try again.";
constexpr std::string_view kInputErrorText =
    "A configured `input` path was not found, was not readable,\n"
    "was too large, or the underlying pty failed to accept\n"
    "the write.\n\n"
    "Nuvix can't continue since it can't guarantee that\n"
    "initial terminal state will be as desired. Please review\n"
    "the value of `input` in your configuration file and\n"
    "ensure that all the path values exist and are readable.";
// A constant, so it can be shown when building the longer text has run out of memory.
constexpr std::string_view kOutOfMemoryText =
    "Out of memory. This terminal is non-functional. Please close it and try again.";
}  // namespace

Thread::Thread(Loop& loop, Termio& io) : loop_(loop), io_(io) {
  loop_.setHandler(this);
}

// The entries are opened before the back end starts, so an unreadable one fails before the poll
// timer is armed. On failure the entries are replaced by an empty set, and a later wake-up then
// finds nothing to write.
Result<void, IoError> Thread::enter() {
  InputEntries& input = io_.input();
  if (auto r = input.open(); !r) {
    input = InputEntries();
    return r;
  }
  auto result = enterBackend();
  if (result) result = writeInputWhenReceived();
  if (!result) input = InputEntries();
  return result;
}

// Runs from enter() and again on wake-ups until the entries are gone. Success can therefore also
// mean that there was nothing to write or that no receiver is installed yet; in the second case
// the entries are kept.
Result<void, IoError> Thread::writeInputWhenReceived() {
  InputEntries& input = io_.input();
  if (input.empty() || !io_.backend().receiverInstalled()) return ok();
  auto result = input.write(io_.backend());
  input = InputEntries();  // written (or failed): forgotten either way
  return result;
}

Result<void, IoError> Thread::enterBackend() {
  kExecLog.info("iOS threadEnter: starting subprocess...");
  kExecLog.info("iOS: skipping command spawn, PTY created for external data source");
  kExecLog.info("iOS: no process to watch, data fed from external source");
  kExecLog.info("iOS: PTY fds - read={}, write={}", 0, 0);
  // Read before any state changes: if the clock fails, the poll is neither marked running nor
  // armed.
  auto now = io_.clock().now();
  if (!now) return Err(IoError::from(now.error()));
  kExecLog.info("iOS: skipping read thread (data fed via nuvix_surface_write_pty_output)");
  start_ = *now;
  termios_running_ = true;
  termios_mode_ = kCanonicalEcho;
  loop_.arm(Timer::termios, kTermiosMs);
  return ok();
}

void Thread::showError(IoError error) {
  kLog.warn("error in io thread err={}", error);
  std::string text;
  // The fallback comes first. `shown` moves to the built text only after the appends succeeded, so
  // a bad_alloc on the way leaves this constant in place.
  std::string_view shown = kOutOfMemoryText;
  if (error.name == "InputNotFound" || error.name == "InputFailed") {
    shown = kInputErrorText;
  } else {
    try {
      text.reserve(255);
      text.append("error starting IO thread: error.").append(error.name).append(kErrorTextTail);
      shown = text;
    } catch (const std::bad_alloc&) {
    }
  }
  const RendererState& rs = io_.rendererState();
  // Taken after the text is built and held to the end, so the renderer cannot draw the erased
  // screen before the text is on it.
  std::lock_guard lock(*rs.mutex);
  terminal::Terminal& t = *rs.terminal;
  (void)t.setMode(terminal::ansi::Mode::cursor_visible, false);
  t.eraseDisplay(terminal::ansi::EraseDisplayMode::complete, false);
  if (auto r = t.printString(shown); !r)
    kLog.warn("error showing the error text err={}", r.error());
}

void Thread::onWakeup() {
  Mailbox::Queue& queue = io_.mailbox().queue();
  // A failed `input` makes the terminal unusable, as when the thread could not start.
  if (!drain_) {
    // A failure turns draining on at once, so messages already queued are discarded in this same
    // wake-up.
    if (auto r = writeInputWhenReceived(); !r) {
      showError(r.error());
      drain_ = true;
    }
  }
  // Discarded messages are still released with deinit(), since they may own a payload.
  if (drain_) {
    while (auto m = queue.pop())
      m->deinit();
    return;
  }
  // One renderer wake-up covers the whole batch. An empty queue causes none, and neither does a
  // batch cut short by a failure.
  bool performed = false;
  while (auto m = queue.pop()) {
    performed = true;
    if (auto r = perform(*m); !r) {
      kLog.err("error draining mailbox err={}", r.error());
      return;
    }
  }
  if (performed) wakeRenderer();
}

// A renderer without a wakeup is left alone. A failed notify is only logged, because the messages
// have already been acted on.
void Thread::wakeRenderer() {
  if (Wakeup* w = io_.renderer().wakeup) {
    if (auto r = w->notify(); !r) kLog.err("error draining mailbox err={}", r.error());
  }
}

Result<void, IoError> Thread::perform(Message& m) {
  using Tag = Message::Tag;
  const RendererState& rs = io_.rendererState();
  switch (m.tag()) {
    case Tag::crash:
      fatal("crash request, crashing intentionally");
    case Tag::change_config: {
      // The result is kept while the message is released: the payload must live through the call
      // and be freed whether or not it succeeded.
      auto r = changeConfig(m.changeConfigPayload());
      m.deinit();
      return r;
    }
    case Tag::inspector:
      has_inspector_ = m.flag();
      return ok();
    case Tag::resize:
      // Only the newest size is kept, and a running timer is not restarted. Resizes at 0, 10 and
      // 20 ms are thus applied once, about 25 ms after the first, with the size from 20 ms.
      coalesce_size_ = m.size();
      resize_pending_ = true;
      if (!loop_.armed(Timer::coalesce)) loop_.arm(Timer::coalesce, kCoalesceMs);
      return ok();
    case Tag::size_report:
      return sizeReport(m.sizeReportStyle());
    case Tag::clear_screen:
      return clearScreen(m.flag());
    case Tag::scroll_viewport: {
      std::lock_guard lock(*rs.mutex);
      rs.terminal->scrollViewport(m.scrollRequest());
      return ok();
    }
    case Tag::selection_scroll:
      // Stopping does not cancel the timer: its next expiry sees the cleared flag and does not arm
      // it again. The armed check keeps a repeated start from pushing the next tick back.
      selection_scroll_active_ = m.flag();
      if (selection_scroll_active_ && !loop_.armed(Timer::selection_scroll))
        loop_.arm(Timer::selection_scroll, kSelectionScrollMs);
      return ok();
    case Tag::jump_to_prompt: {
      {
        // The inner block releases the lock before the renderer is notified, so it does not wake
        // up only to wait for the mutex. Unlike in wakeRenderer(), a failed notify is returned
        // here and ends the draining.
        std::lock_guard lock(*rs.mutex);
        terminal::Screen& s = rs.terminal->screen();
        s.kitty_images.dirty = true;
        s.pages().scroll(terminal::page::PageList::Scroll::deltaPrompt(m.promptDelta()));
      }
      if (Wakeup* w = io_.renderer().wakeup) {
        if (auto r = w->notify(); !r) return Err(IoError::from(r.error()));
      }
      return ok();
    }
    case Tag::start_synchronized_output:
      // A newer start moves the deadline; the replaced arming ends `canceled`.
      loop_.arm(Timer::sync_reset, kSyncResetMs);
      return ok();
    case Tag::linefeed_mode:
      // Affects the write messages that follow in the queue; those before it have already been
      // queued with the old value.
      linefeed_conversion_ = m.flag();
      return ok();
    case Tag::focused:
      return focused(m.flag());
    case Tag::write_small:
    case Tag::write_stable:
    case Tag::write_alloc: {
      auto r = write(m.writeBytes(), linefeed_conversion_);
      m.deinit();  // also when the write failed
      return r;
    }
  }
  return ok();
}

// The conversion is a parameter because only write messages follow the linefeed mode. Reports and
// the form feed pass false.
Result<void, IoError> Thread::write(std::span<const uint8_t> bytes, bool linefeed_conversion) {
  return io_.backend().queueWrite(bytes, linefeed_conversion);
}

Result<void, IoError> Thread::changeConfig(const Message::ChangeConfig& change) {
  const RendererState& rs = io_.rendererState();
  // Held over the whole change, so the renderer cannot see the new colours with the old image
  // limits. If a limit fails, what was applied before it stays applied.
  std::unique_lock lock(*rs.mutex);
  const DerivedConfig& c = *change.config;
  io_.setConfigLocked(c);

  auto report = terminal::handlers::SurfaceMessage::make(
      terminal::handlers::SurfaceMessage::Tag::color_scheme_report);
  report.flag = false;
  io_.postSurface(report, true);

  terminal::Terminal& t = *rs.terminal;
  t.setConfiguredColors(c.palette, c.background, c.foreground, c.cursor_color);
  // Every screen that exists takes the new image budget, evicting what no longer fits.
  for (auto key : {terminal::ScreenSet::Key::primary, terminal::ScreenSet::Key::alternate}) {
    if (!t.screens().has(key)) continue;
    terminal::Screen& screen = *t.screens().get(key);
    if (auto r = screen.kitty_images.setLimit(screen.pages(), c.image_storage_limit); !r)
      return Err(IoError::from(r.error()));
  }
  return ok();
}

// Away from a prompt, only the rows above the cursor are erased. At a prompt, the whole screen is
// erased and the program is asked to repaint. The alternate screen is left untouched.
Result<void, IoError> Thread::clearScreen(bool history) {
  using terminal::page::Point;
  const RendererState& rs = io_.rendererState();
  std::unique_lock lock(*rs.mutex);
  terminal::Terminal& t = *rs.terminal;
  if (t.isAlternateActive()) return ok();
  terminal::Screen& s = t.screen();
  s.clearSelection();
  if (history) {
    t.eraseDisplay(terminal::ansi::EraseDisplayMode::scrollback, false);
  }
  if (!t.cursorIsAtPrompt()) {
    // The cursor's own row stays: with y = 3, rows 0 to 2 are erased. At y = 0 there is nothing
    // above, and y - 1u would wrap round.
    if (s.cursor().y > 0) {
      if (auto r = s.pages().eraseRows(Point::active(0, 0), Point::active(0, s.cursor().y - 1u));
          !r)
        return Err(IoError::from(r.error()));
      // Erasing rows moves the remaining ones, so the cursor's cached row has to be looked up
      // again.
      s.cursorReload();
    }
    s.kitty_images.deleteAll(s.pages(), true);
    return ok();
  }
  s.cursor().page_row->setSemanticPrompt(terminal::page::Row::SemanticPrompt::command);
  t.eraseDisplay(terminal::ansi::EraseDisplayMode::complete, false);
  // The write needs no terminal state, so the lock is dropped first. The form feed is Ctrl-L,
  // which line-editing shells commonly answer by redrawing the prompt.
  lock.unlock();
  static constexpr uint8_t kFormFeed[] = {0x0c};
  return write(kFormFeed, false);
}

// The mode is copied out under the lock and the report sent after it. If that write fails, the
// poll state stays as it was.
Result<void, IoError> Thread::focused(bool gained) {
  bool report = false;
  {
    const RendererState& rs = io_.rendererState();
    std::lock_guard lock(*rs.mutex);
    report = rs.terminal->modes().get(terminal::ansi::Mode::focus_event);
  }
  if (report) {
    if (auto r = write(bytesOf(gained ? "\x1b[I" : "\x1b[O"), false); !r) return r;
  }
  if (gained) {
    termios_running_ = true;
    // When focus returns before the last arming has expired, setting the flag is enough to keep
    // the poll going. Otherwise it checks at once, rather than only after another 200 ms.
    if (!loop_.armed(Timer::termios)) {
      termiosCheck();
      loop_.arm(Timer::termios, kTermiosMs);
    }
  } else {
    termios_running_ = false;
  }
  return ok();
}

Result<void, IoError> Thread::sizeReport(SizeReportStyle style) {
  char buf[1024];
  std::optional<size_t> len;
  {
    std::lock_guard lock(*io_.rendererState().mutex);
    // Formatted into the stack buffer under the lock, because the sizes are shared, and written
    // once it is released. No length means that no report could be formatted, and nothing is sent.
    len = io_.formatSizeReportLocked(style, buf);
  }
  if (!len) return Err(IoError{"NoSpaceLeft"});
  return write({reinterpret_cast<const uint8_t*>(buf), *len}, false);
}

// Each callback returns at once on `canceled`, so re-arming a timer does not run its work early.
void Thread::onTimer(Timer timer, os::TimerResult result) {
  switch (timer) {
    case Timer::coalesce:
      return coalesceCallback(result);
    case Timer::selection_scroll:
      return selectionScrollCallback(result);
    case Timer::sync_reset:
      return syncResetCallback(result);
    case Timer::termios:
      return termiosCallback(result);
  }
}

void Thread::coalesceCallback(os::TimerResult result) {
  if (result == os::TimerResult::canceled || !resize_pending_) return;
  resize_pending_ = false;
  // A feed may have applied the host's newest size already; then nothing is left.
  io_.applyRequestedResize(Termio::ReportRoute::write, &coalesce_size_);
}

void Thread::selectionScrollCallback(os::TimerResult result) {
  if (result == os::TimerResult::canceled) return;
  auto tick = terminal::handlers::SurfaceMessage::make(
      terminal::handlers::SurfaceMessage::Tag::selection_scroll_tick);
  // After a stop, one last tick carries false, and the timer is then not armed again.
  tick.flag = selection_scroll_active_;
  const SurfaceMailbox& surface = io_.surface();
  // The instant timeout keeps this thread from blocking on a full queue: the tick is dropped, and
  // an active scroll sends another 15 ms later.
  if (surface.queue != nullptr) (void)surface.push(tick, datastruct::Timeout::instant());
  if (selection_scroll_active_) loop_.arm(Timer::selection_scroll, kSelectionScrollMs);
}

void Thread::syncResetCallback(os::TimerResult result) {
  // Only the expiry of the latest start clears the mode: a replaced arming (a newer
  // start) or a cancellation leaves it alone.
  if (result == os::TimerResult::canceled) return;
  const RendererState& rs = io_.rendererState();
  std::lock_guard lock(*rs.mutex);
  (void)rs.terminal->setMode(terminal::ansi::Mode::synchronized_output, false);
  // Wakes the renderer so that output held back by the mode gets drawn.
  if (Wakeup* w = io_.renderer().wakeup) (void)w->notify();
}

void Thread::termiosCallback(os::TimerResult result) {
  if (result == os::TimerResult::canceled) return;
  termiosCheck();
  // Losing focus clears the flag, so the poll ends here at its next expiry.
  if (termios_running_) loop_.arm(Timer::termios, kTermiosMs);
}

void Thread::termiosCheck() {
  // No terminal mode is read from a device here, so the mode never leaves canonical and
  // echo; were it to, a password prompt shown as such would be taken down.
  if (termios_mode_ == kCanonicalEcho) return;
  termios_mode_ = kCanonicalEcho;
  bool password = false;
  {
    const RendererState& rs = io_.rendererState();
    std::lock_guard lock(*rs.mutex);
    password = rs.terminal->flags().get(terminal::Terminal::Flags::kPasswordInput);
  }
  if (password) {
    auto m = terminal::handlers::SurfaceMessage::make(
        terminal::handlers::SurfaceMessage::Tag::password_input);
    m.flag = false;
    io_.postSurface(m, false);
  }
}

}  // namespace nuvix::termio
