// Drives the repeat of one held key: the first tick comes `initialDelay` after start(),
// and each later tick the delay that the previous tick returned after that tick's work
// ran. The engine knows nothing of keys; the closure does the repeated work and says when
// to come again, or that the run is over. Repeat haptics can be thinned to a minimum
// spacing. Timers run on the main queue; a tick of a stopped or restarted run does
// nothing, and the engine's timer is cancelled when it goes away.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "keyboard/keyboard_haptics.h"
#include "keyboard/repeat_behavior.h"
#include "platform/dispatch/main_queue.h"

namespace velmoterm::keyboard {

struct RepeatTickStep {
  Duration nextDelay;  // floored at 1 ms
  bool emitsHaptic;
};

class KeyboardRepeatEngine {
 public:
  // Given the time since start(); none ends the run.
  using OnRepeat = std::function<std::optional<RepeatTickStep>(Duration holdDuration)>;
  static constexpr Duration minimumDelay = std::chrono::milliseconds(1);

  KeyboardRepeatEngine(MainQueue& queue, KeyboardHaptics haptics);
  ~KeyboardRepeatEngine();
  KeyboardRepeatEngine(const KeyboardRepeatEngine&) = delete;
  KeyboardRepeatEngine& operator=(const KeyboardRepeatEngine&) = delete;

  // Ends any earlier run and starts a new one; the hold counts from now. No tick runs here.
  void start(Duration initialDelay, std::optional<Duration> hapticMinimumInterval,
             OnRepeat onRepeat);
  void stop();
  bool isRunning() const { return timer_.has_value(); }
  uint64_t generation() const { return generation_; }

 private:
  struct Run {
    uint64_t generation;
    std::optional<Duration> hapticMinimumInterval;
    OnRepeat onRepeat;
  };
  void schedule(Duration delay, std::shared_ptr<const Run> run);
  void tick(const std::shared_ptr<const Run>& run);
  void fireRepeatHapticIfNeeded(std::optional<Duration> minimumInterval);

  MainQueue& queue_;
  KeyboardHaptics haptics_;
  std::optional<MainQueue::TimerId> timer_;
  uint64_t generation_ = 0;
  std::optional<Instant> holdStartTime_;
  std::optional<Instant> lastHapticTime_;
  // Cleared by the destructor: a tick whose closure destroyed the engine stops there.
  std::shared_ptr<KeyboardRepeatEngine*> self_;
};

}  // namespace velmoterm::keyboard
