// The window's frame clock and the display links on it. While any link is active the
// clock ticks every frame interval on the main queue's timers (so a manual clock drives
// it in tests); each tick calls every link with the tick's timestamp, then the clock's
// after-frame hook (the window presents there). With no link, nothing is scheduled.
//
//   FrameClock frames(queue);
//   std::shared_ptr<DisplayLink> link =
//       DisplayLink::make(frames, [](DisplayLink& l) { ... l.timestamp() ... });
//   link->invalidate();   // or drop it (even from its own callback: the tick holds it)
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dispatch/main_queue.h"

namespace platform::ui {

class DisplayLink;

class FrameClock {
 public:
  static constexpr dispatch::Duration kFrameInterval =
      std::chrono::nanoseconds(1'000'000'000 / 120);

  explicit FrameClock(dispatch::MainQueue& queue, dispatch::Duration interval = kFrameInterval)
      : queue_(queue), interval_(interval) {}
  ~FrameClock();
  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;

  dispatch::MainQueue& queue() { return queue_; }
  dispatch::Duration interval() const { return interval_; }
  // The clock's time in seconds.
  double now() const;
  // Runs after the links of every tick.
  void setAfterFrame(std::function<void()> hook) { afterFrame_ = std::move(hook); }
  bool running() const { return timer_.has_value(); }

 private:
  friend class DisplayLink;
  void add(const std::shared_ptr<DisplayLink>& link);
  void schedule();
  void tick();

  dispatch::MainQueue& queue_;
  dispatch::Duration interval_;
  std::vector<std::weak_ptr<DisplayLink>> links_;
  std::optional<dispatch::MainQueue::TimerId> timer_;
  std::function<void()> afterFrame_;
};

class DisplayLink {
 public:
  using Callback = std::function<void(DisplayLink&)>;
  // Active at once; its first call comes with the clock's next tick.
  static std::shared_ptr<DisplayLink> make(FrameClock& clock, Callback callback);
  DisplayLink(FrameClock& clock, Callback callback)
      : clock_(&clock), callback_(std::move(callback)) {}
  DisplayLink(const DisplayLink&) = delete;
  DisplayLink& operator=(const DisplayLink&) = delete;

  // No call after this one (it may be called from the link's own callback).
  void invalidate() { clock_ = nullptr; }
  bool valid() const { return clock_ != nullptr; }
  // The current tick, seconds on the clock.
  double timestamp() const { return timestamp_; }
  // The frame interval, seconds.
  double duration() const { return duration_; }

 private:
  friend class FrameClock;
  FrameClock* clock_;
  Callback callback_;
  double timestamp_ = 0;
  double duration_ = 0;
};

}  // namespace platform::ui
