/*
 * Runs a chain of one-shot timers: each tick calls the closure and then arms the next timer. The
 * closure may change the engine under a running tick, so two guards protect the chain: a
 * generation number that every stop raises, and a shared cell that the destructor sets to null.
 */
#include "keyboard/repeat_engine.h"

#include <algorithm>

namespace velmoterm::keyboard {

KeyboardRepeatEngine::KeyboardRepeatEngine(MainQueue& queue, KeyboardHaptics haptics)
    : queue_(queue), haptics_(haptics), self_(std::make_shared<KeyboardRepeatEngine*>(this)) {}

KeyboardRepeatEngine::~KeyboardRepeatEngine() {
  *self_ = nullptr;
  if (timer_) queue_.cancel(*timer_);
}

void KeyboardRepeatEngine::start(Duration initialDelay,
                                 std::optional<Duration> hapticMinimumInterval, OnRepeat onRepeat) {
  // Must come first: it raises the generation that the new Run records and clears the hold start
  // set next.
  stop();
  holdStartTime_ = queue_.clock().now();
  schedule(initialDelay, std::make_shared<const Run>(
                             Run{generation_, hapticMinimumInterval, std::move(onRepeat)}));
}

void KeyboardRepeatEngine::stop() {
  ++generation_;  // wraps at 2^64
  if (timer_) queue_.cancel(*timer_);
  timer_.reset();
  holdStartTime_.reset();
  lastHapticTime_.reset();
}

void KeyboardRepeatEngine::schedule(Duration delay, std::shared_ptr<const Run> run) {
  delay = std::max(delay, minimumDelay);
  timer_ = queue_.after(delay,
                        [self = std::weak_ptr<KeyboardRepeatEngine*>(self_), run = std::move(run)] {
                          // The lock can succeed after destruction, while a tick still holds its
                          // copy of the cell, so the pointer inside is checked too.
                          const auto alive = self.lock();
                          if (!alive || *alive == nullptr) return;
                          (*alive)->tick(run);
                        });
}

void KeyboardRepeatEngine::tick(const std::shared_ptr<const Run>& run) {
  // This timer has fired, so a stop() from the closure must not cancel its spent id.
  timer_.reset();
  if (run->generation != generation_) return;  // a tick of a stopped or restarted run
  const Instant now = queue_.clock().now();
  const Duration held = holdStartTime_ ? now - *holdStartTime_ : Duration::zero();
  // The closure may stop, restart or even destroy this engine.
  const std::shared_ptr<KeyboardRepeatEngine*> self = self_;
  const std::optional<RepeatTickStep> step = run->onRepeat(held);
  // The cell is tested first because generation_ is gone with a destroyed engine.
  if (*self == nullptr || run->generation != generation_) return;
  if (!step) {
    stop();
    return;
  }
  if (step->emitsHaptic) fireRepeatHapticIfNeeded(run->hapticMinimumInterval);
  schedule(step->nextDelay, run);
}

void KeyboardRepeatEngine::fireRepeatHapticIfNeeded(std::optional<Duration> minimumInterval) {
  const Instant now = queue_.clock().now();
  // Skipped ticks leave the last time alone, or fast ticks would silence haptics for good: with a
  // 45 ms minimum and ticks every 20 ms, those at 0 and 60 play.
  if (minimumInterval && lastHapticTime_ && now - *lastHapticTime_ < *minimumInterval) return;
  lastHapticTime_ = now;
  haptics_.keyRepeat();
}

}  // namespace velmoterm::keyboard
