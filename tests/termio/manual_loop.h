// Test doubles of the I/O side without a test framework: wake-ups that count, a clock the
// test sets, and a loop whose time and timers the test drives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "support/manual_deadlines.h"
#include "termio/clock.h"
#include "termio/loop.h"

namespace nuvix::termio::testing {

class CountingWakeup final : public Wakeup {
 public:
  Result<void, os::LoopError> notify() override {
    ++count;
    if (on_notify) on_notify();
    if (fail) return Err(os::LoopError::Unexpected);
    return ok();
  }
  // With `render_due`, a change needs no wake-up: the thread is about to look.
  Result<void, os::LoopError> notifyChange() override {
    if (render_due) return ok();
    return notify();
  }
  std::atomic<int> count{0};
  std::atomic<bool> fail{false};
  std::atomic<bool> render_due{false};
  std::function<void()> on_notify;  // runs in notify, as the woken thread would
};

class ManualClock final : public Clock {
 public:
  Result<Instant, ClockError> now() override {
    if (fail) return Err(ClockError::Unsupported);
    return now_;
  }
  void set(int64_t sec, int64_t nsec) { now_ = {sec, nsec}; }
  bool fail = false;

 private:
  Instant now_{100, 0};
};

// A loop run by the test: advance() moves the time and fires what is due, in deadline
// order; a replaced arming reaches the handler as `canceled` right away.
class ManualLoop final : public Loop {
 public:
  void setHandler(LoopHandler* handler) override { handler_ = handler; }
  uint64_t nowMs() const override { return now_; }
  void arm(Timer timer, uint64_t delay_ms) override {
    if (deadlines_.arm(timer, now_, delay_ms)) handler_->onTimer(timer, os::TimerResult::canceled);
  }
  bool armed(Timer timer) const override { return deadlines_.armed(timer); }
  Wakeup& mailboxWakeup() override { return wakeup; }
  void stop() override { stopped_ = true; }
  bool stopped() const override { return stopped_; }

  // Runs the handler's wake-up (as the loop does after a notification).
  void runWakeup() { handler_->onWakeup(); }
  void advance(uint64_t ms) {
    const uint64_t end = os::Timer::deadlineFor(now_, ms);
    while (auto due = deadlines_.takeDue(end)) {
      now_ = due->at;
      handler_->onTimer(due->name, os::TimerResult::fired);
    }
    now_ = end;
  }

  CountingWakeup wakeup;

 private:
  LoopHandler* handler_ = nullptr;
  uint64_t now_ = 0;
  nuvix::testing::ManualDeadlines<Timer, LoopHandler::kTimers> deadlines_;
  bool stopped_ = false;
};

}  // namespace nuvix::termio::testing
