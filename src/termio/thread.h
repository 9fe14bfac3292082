// The I/O thread's logic: it drains the surface's I/O mailbox on every wake-up and acts
// on each message, runs the four timers (resize coalescing 25 ms, selection auto-scroll
// every 15 ms, the synchronized-output reset 1 s after its last start, the 200 ms
// terminal-mode poll), and is the only code that writes toward the remote side. It runs
// on a Loop: the real one in termio/io_thread.h, a manual one in tests.
//
//   Thread t(loop, io);
//   if (auto r = t.enter(); !r) t.showError(r.error());   // on the loop's thread
//   ... the loop runs; onWakeup drains the mailbox ...
#pragma once

#include <cstdint>

#include "datastruct/result.h"
#include "renderer/size.h"
#include "termio/backend.h"
#include "termio/clock.h"
#include "termio/loop.h"
#include "termio/message.h"
#include "termio/termio.h"

namespace nuvix::termio {

class Thread final : public LoopHandler {
 public:
  static constexpr uint64_t kCoalesceMs = 25;
  static constexpr uint64_t kSelectionScrollMs = 15;
  static constexpr uint64_t kSyncResetMs = 1000;
  static constexpr uint64_t kTermiosMs = 200;

  Thread(Loop& loop, Termio& io);

  // The thread entry: the start instant, the back end's state, the terminal-mode poll,
  // then the configured `input` entries written in order. Fails with Unsupported when
  // the clock cannot be read, InputNotFound or InputFailed for an `input` entry.
  Result<void, IoError> enter();
  // Replaces the screen with the text for an entry or loop failure.
  void showError(IoError error);
  // From now on the mailbox is only emptied: its messages are discarded unread.
  void startDraining() { drain_ = true; }

  void onWakeup() override;
  void onStop() override { loop_.stop(); }
  void onTimer(Timer timer, os::TimerResult result) override;

  // Introspection for tests.
  bool draining() const { return drain_; }
  bool linefeedConversion() const { return linefeed_conversion_; }
  bool hasInspector() const { return has_inspector_; }
  bool resizePending() const { return resize_pending_; }
  bool selectionScrollActive() const { return selection_scroll_active_; }
  bool termiosRunning() const { return termios_running_; }

 private:
  Result<void, IoError> enterBackend();
  // Writes the `input` entries once a pty-input callback receives them: a host installs
  // it after the surface (and this thread) started, and the entries wait until then.
  Result<void, IoError> writeInputWhenReceived();
  // Acts on one message; its failure ends this wake-up's draining.
  Result<void, IoError> perform(Message& message);
  Result<void, IoError> changeConfig(const Message::ChangeConfig& change);
  Result<void, IoError> clearScreen(bool history);
  Result<void, IoError> focused(bool focused);
  Result<void, IoError> sizeReport(SizeReportStyle style);
  Result<void, IoError> write(std::span<const uint8_t> bytes, bool linefeed_conversion);
  void wakeRenderer();

  void coalesceCallback(os::TimerResult result);
  void selectionScrollCallback(os::TimerResult result);
  void syncResetCallback(os::TimerResult result);
  void termiosCallback(os::TimerResult result);
  void termiosCheck();

  Loop& loop_;
  Termio& io_;
  renderer::Size coalesce_size_;
  bool resize_pending_ = false;
  bool selection_scroll_active_ = false;
  bool drain_ = false;
  bool linefeed_conversion_ = false;
  bool has_inspector_ = false;
  // The back end's part of the thread: when it started, the terminal-mode poll.
  Instant start_;
  bool termios_running_ = false;
  // Canonical and echo: no password is being typed (no terminal mode is read here).
  uint8_t termios_mode_ = kCanonicalEcho;
  static constexpr uint8_t kCanonicalEcho = 0b11;
};

}  // namespace nuvix::termio
