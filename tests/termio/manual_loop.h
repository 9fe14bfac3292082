// Test doubles of the I/O side without a test framework: wake-ups that count, a clock the
// test sets, and a loop whose time and timers the test drives.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "termio/clock.h"
#include "termio/loop.h"

namespace nuvix::termio::testing {

class CountingWakeup final : public Wakeup {
 public:
  Result<void, os::LoopError> notify() override {
    ++count;
    if (fail) return Err(os::LoopError::Unexpected);
    return ok();
  }
  std::atomic<int> count{0};
  std::atomic<bool> fail{false};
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
    auto& d = deadline(timer);
    const bool was_armed = d.has_value();
    d = now_ + delay_ms;
    if (was_armed) handler_->onTimer(timer, os::TimerResult::canceled);
  }
  bool armed(Timer timer) const override {
    return deadlines_[static_cast<size_t>(timer)].has_value();
  }
  Wakeup& mailboxWakeup() override { return wakeup; }
  void stop() override { stopped_ = true; }
  bool stopped() const override { return stopped_; }

  // Runs the handler's wake-up (as the loop does after a notification).
  void runWakeup() { handler_->onWakeup(); }
  void advance(uint64_t ms) {
    const uint64_t end = now_ + ms;
    for (;;) {
      int next = -1;
      for (int i = 0; i < LoopHandler::kTimers; ++i) {
        const auto& d = deadlines_[static_cast<size_t>(i)];
        if (d && *d <= end && (next < 0 || *d < *deadlines_[static_cast<size_t>(next)])) next = i;
      }
      if (next < 0) break;
      now_ = *deadlines_[static_cast<size_t>(next)];
      deadlines_[static_cast<size_t>(next)].reset();
      handler_->onTimer(static_cast<Timer>(next), os::TimerResult::fired);
    }
    now_ = end;
  }

  CountingWakeup wakeup;

 private:
  std::optional<uint64_t>& deadline(Timer t) { return deadlines_[static_cast<size_t>(t)]; }
  LoopHandler* handler_ = nullptr;
  uint64_t now_ = 0;
  std::array<std::optional<uint64_t>, LoopHandler::kTimers> deadlines_;
  bool stopped_ = false;
};

}  // namespace nuvix::termio::testing
