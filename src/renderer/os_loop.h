// The renderer thread's loop on the core's event loop: three one-shot timers, the
// wake-up and draw-now handles (notifications merge until the loop runs them), the stop
// request, the wall clock, and scheduling classes as nice levels of the loop's thread.
//
//   auto loop = OsLoop::create();     // on the thread that will start the loop's thread
//   Thread logic(**loop, target, config);
//   ... on the loop's thread: logic.start(); (*loop)->run();
//   (*loop)->stop();                  // any thread
#pragma once

#include <memory>
#include <optional>

#include "datastruct/result.h"
#include "os/event_loop.h"
#include "os/timer_set.h"
#include "renderer/loop.h"

namespace nuvix::renderer {

// Nice levels of the scheduling classes, added to the nice value the loop's thread had
// when it first set a class. Going back to a lower level needs the right to raise a
// thread's priority (CAP_SYS_NICE or RLIMIT_NICE): a thread without the right to return
// to its first level keeps that level for every class.
int niceOffset(QosClass qos);
// The lowest nice value the calling thread may set.
int lowestNiceReachable();

class OsLoop final : public Loop {
 public:
  // Creates the loop and its handles; they are used on the thread that runs the loop.
  static Result<std::unique_ptr<OsLoop>, os::LoopError> create();
  ~OsLoop() override;
  OsLoop(const OsLoop&) = delete;
  OsLoop& operator=(const OsLoop&) = delete;

  // Runs the loop on the calling thread until `stop()`.
  Result<void, os::LoopError> run() { return loop_->run(); }

  void setHandler(LoopHandler* handler) override { handler_ = handler; }
  uint64_t nowMs() const override { return loop_->nowMs(); }
  void arm(Timer timer, uint64_t delay_ms) override { timers_.run(timer, delay_ms); }
  void cancel(Timer timer) override { timers_.cancel(timer); }
  bool armed(Timer timer) const override { return timers_.armed(timer); }
  void notifyWakeup() override;
  void notifyDrawNow() override;
  void stop() override { loop_->stop(); }
  int64_t wallNs() const override;
  bool setQosClass(QosClass qos, QosError* error) override;

 private:
  OsLoop() = default;

  LoopHandler* handler_ = nullptr;
  // Declared first so that it goes last: every handle is closed before its loop.
  std::unique_ptr<os::EventLoop> loop_;
  std::optional<os::AsyncWake> wakeup_;
  std::optional<os::AsyncWake> draw_now_;
  os::TimerSet<Timer, LoopHandler::kTimers> timers_;
  std::optional<int> base_nice_;  // the thread's nice value before its first class
};

}  // namespace nuvix::renderer
