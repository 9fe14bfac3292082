// The keyboard's haptic feedback: eleven events, the one engine that plays them on a
// haptic device (each event a generator and an intensity), keeps the generators prepared
// while the keyboard is on screen, and runs an action a moment after its pulse; and the
// facade through which every caller plays them.
//
//   AppHaptics engine(queue, device);
//   KeyboardHaptics haptics(engine);
//   haptics.keyTap(KeyDefinition::KeyStyle::character);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "keyboard/keyboard_model.h"
#include "platform/dispatch/main_queue.h"
#include "platform/haptics/haptic_device.h"

namespace velmoterm::keyboard {

using platform::dispatch::MainQueue;

enum class KeyboardHapticEvent : uint8_t {
  keyCharacter,
  keyModifier,
  keyAction,
  keyRepeat,
  directionSpeedLevelOne,
  directionSpeedLevelTwo,
  directionSpeedLevelThree,
  selectionChanged,
  touchSelectionStart,
  dictationStartTouchDown,
  dictationStopTouchDown,
};

struct HapticFeedback {
  platform::haptics::Generator generator;
  std::optional<double> intensity;  // none for the selection generator
  bool operator==(const HapticFeedback&) const = default;
};

// The generator and intensity of each event.
HapticFeedback feedbackOf(KeyboardHapticEvent event);

// Main thread only. Its timers are cancelled when it goes away.
class AppHaptics {
 public:
  static constexpr Duration keepWarmInterval = std::chrono::milliseconds(750);
  static constexpr Duration defaultLeadTime = std::chrono::milliseconds(35);

  AppHaptics(MainQueue& queue, platform::haptics::HapticDevice& device)
      : queue_(queue), device_(device) {}
  ~AppHaptics();
  AppHaptics(const AppHaptics&) = delete;
  AppHaptics& operator=(const AppHaptics&) = delete;

  // Prepares every generator and keeps them prepared every 0.75 s until the session ends.
  // A second begin prepares them again and starts no second timer. On a device whose
  // preparing readies nothing, no timer runs: it would only wake the main thread.
  void beginInteractiveSession();
  void endInteractiveSession();
  bool isInteractiveSessionRunning() const { return session_; }

  // One pulse at once; its generator is prepared before and again after it.
  void play(KeyboardHapticEvent event);
  // The pulse at once, then `action` on the main queue after the lead time. The returned
  // timer is the caller's to cancel when what the action refers to goes away.
  MainQueue::TimerId playThenRunAction(KeyboardHapticEvent event, Duration leadTime,
                                       platform::dispatch::Task action);

 private:
  void warmAllGenerators();
  void armKeepWarmTimer();

  MainQueue& queue_;
  platform::haptics::HapticDevice& device_;
  std::optional<MainQueue::TimerId> keepWarmTimer_;
  bool session_ = false;
};

// What the keys, the direction pad, the repeat engine and the terminal view play.
class KeyboardHaptics {
 public:
  static constexpr Duration defaultActionDelay = std::chrono::milliseconds(12);

  explicit KeyboardHaptics(AppHaptics& engine) : engine_(&engine) {}

  void prepare() { beginInteractiveSession(); }
  void beginInteractiveSession() { engine_->beginInteractiveSession(); }
  void endInteractiveSession() { engine_->endInteractiveSession(); }
  void fire(KeyboardHapticEvent event) { engine_->play(event); }
  // The pulse first, the action `delay` later (see AppHaptics::playThenRunAction).
  MainQueue::TimerId runFeedbackFirstAction(KeyboardHapticEvent event,
                                            platform::dispatch::Task action,
                                            Duration delay = defaultActionDelay) {
    return engine_->playThenRunAction(event, delay, std::move(action));
  }

  // Character and space keys: keyCharacter; modifier style: keyModifier; action: keyAction.
  void keyTap(KeyDefinition::KeyStyle style);
  void keyRepeat() { fire(KeyboardHapticEvent::keyRepeat); }
  void directionSpeedLevelOne() { fire(KeyboardHapticEvent::directionSpeedLevelOne); }
  void directionSpeedLevelTwo() { fire(KeyboardHapticEvent::directionSpeedLevelTwo); }
  void directionSpeedLevelThree() { fire(KeyboardHapticEvent::directionSpeedLevelThree); }
  void selectionChanged() { fire(KeyboardHapticEvent::selectionChanged); }
  void touchSelectionStart() { fire(KeyboardHapticEvent::touchSelectionStart); }
  void dictationTapStart() { fire(KeyboardHapticEvent::dictationStartTouchDown); }
  void dictationTapStop() { fire(KeyboardHapticEvent::dictationStopTouchDown); }

 private:
  AppHaptics* engine_;
};

}  // namespace velmoterm::keyboard
