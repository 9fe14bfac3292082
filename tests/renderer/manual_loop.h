// A loop on a manual clock: time moves only when the test advances it, timers fire in
// deadline order as it passes them, and notifications run when the loop gets to them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "os/event_loop.h"
#include "renderer/loop.h"
#include "support/manual_deadlines.h"

namespace nuvix::renderer::testing {

class ManualLoop final : public Loop {
 public:
  void setHandler(LoopHandler* handler) override { handler_ = handler; }
  uint64_t nowMs() const override { return now_; }
  void arm(Timer t, uint64_t delay) override { (void)deadlines_.arm(t, now_, delay); }
  void cancel(Timer t) override { deadlines_.cancel(t); }
  bool armed(Timer t) const override { return deadlines_.armed(t); }
  void notifyWakeup() override { wakeup_ = true; }
  void notifyDrawNow() override { draw_now_ = true; }
  void stop() override { stopped_ = true; }
  int64_t wallNs() const override {
    return static_cast<int64_t>(now_) * 1'000'000 + wall_offset_ns_;
  }
  bool setQosClass(QosClass qos, QosError* error) override {
    qos_changes_.push_back(qos);
    if (deny_qos_) *error = QosError::PermissionDenied;
    return !deny_qos_;
  }

  // Runs pending notifications, then every timer due up to `ms` from now, in order.
  void advance(uint64_t ms) {
    const uint64_t target = os::Timer::deadlineFor(now_, ms);
    runPending();
    while (auto due = deadlines_.takeDue(target)) {
      now_ = due->at;
      handler_->onTimer(due->name);
      runPending();
    }
    now_ = target;
  }
  void runPending() {
    while (wakeup_ || draw_now_) {
      if (wakeup_) {
        wakeup_ = false;
        handler_->onWakeup();
      }
      if (draw_now_) {
        draw_now_ = false;
        handler_->onDrawNow();
      }
    }
  }
  // Milliseconds until `t` fires, or none when it is not armed.
  std::optional<uint64_t> dueIn(Timer t) const {
    const auto at = deadlines_.at(t);
    if (!at) return std::nullopt;
    return *at - now_;
  }

  std::vector<QosClass> qos_changes_;
  bool deny_qos_ = false;
  bool stopped_ = false;
  int64_t wall_offset_ns_ = 1'000'000'000'000;

 private:
  LoopHandler* handler_ = nullptr;
  uint64_t now_ = 0;
  nuvix::testing::ManualDeadlines<Timer, LoopHandler::kTimers> deadlines_;
  bool wakeup_ = false;
  bool draw_now_ = false;
};

}  // namespace nuvix::renderer::testing
