// The running I/O thread of a surface: a thread named "io" that runs the I/O logic
// (termio/thread.h) on its own event loop until it is stopped.
//
//   auto loop = IoLoop::create();                  // before the I/O state
//   Termio io(options, (*loop)->mailboxWakeup());
//   auto t = IoThread::start(std::move(*loop), io, crash_state);
//   io.mailbox().send(Message::focused(true), nullptr);
//   io.mailbox().notify();
//   (*t)->stop();                                  // waits for the thread
//
// When the thread entry fails, the thread shows the error on the screen and goes on
// emptying its mailbox (discarding the messages) until it is stopped, so that senders
// waiting for room are never left waiting.
#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

#include "crash/thread_state.h"
#include "datastruct/result.h"
#include "os/event_loop.h"
#include "os/timer_set.h"
#include "termio/loop.h"
#include "termio/termio.h"
#include "termio/thread.h"

namespace nuvix::termio {

// The I/O thread's loop on the core's event loop.
class IoLoop final : public Loop, private Wakeup {
 public:
  // Creates the loop and its handles; they are used on the thread that runs the loop.
  static Result<std::unique_ptr<IoLoop>, os::LoopError> create();
  ~IoLoop() override;
  IoLoop(const IoLoop&) = delete;
  IoLoop& operator=(const IoLoop&) = delete;

  Result<void, os::LoopError> run() { return loop_->run(); }
  // Any thread: makes the loop run the handler's onStop, or, when the stop handle cannot
  // be signalled, ends the loop's run directly.
  void requestStop();

  void setHandler(LoopHandler* handler) override { handler_ = handler; }
  uint64_t nowMs() const override { return loop_->nowMs(); }
  void arm(Timer timer, uint64_t delay_ms) override { timers_.run(timer, delay_ms); }
  bool armed(Timer timer) const override { return timers_.armed(timer); }
  Wakeup& mailboxWakeup() override { return *this; }
  void stop() override;
  bool stopped() const override { return stopped_.load(); }

 private:
  IoLoop() = default;
  Result<void, os::LoopError> notify() override { return wakeup_->notify(); }

  LoopHandler* handler_ = nullptr;
  std::atomic<bool> stopped_{false};
  // Declared first so that it goes last: every handle is closed before its loop.
  std::unique_ptr<os::EventLoop> loop_;
  std::optional<os::AsyncWake> wakeup_;
  std::optional<os::AsyncWake> stop_;
  os::TimerSet<Timer, LoopHandler::kTimers> timers_;
};

class IoThread {
 public:
  // Starts the thread on `loop` for `io`, which must outlive the thread. `crash_state`
  // names the surface in crash reports (its type is set to I/O).
  static Result<std::unique_ptr<IoThread>, os::LoopError> start(
      std::unique_ptr<IoLoop> loop, Termio& io, crash::sentry::ThreadState crash_state = {});
  // Stops the thread and waits for it.
  ~IoThread();
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  // Signals the stop handle and joins the thread. Calling it again is harmless.
  void stop();

 private:
  IoThread() = default;
  static void* threadMain(void* self);
  void run();

  // The logic goes before its loop.
  std::unique_ptr<IoLoop> loop_;
  std::unique_ptr<Thread> logic_;
  crash::sentry::ThreadState crash_state_;
  pthread_t thread_{};
  bool joined_ = false;
};

}  // namespace nuvix::termio
