// A keyboard on a manual clock: the main queue, a recording haptic device, the shared
// state and a router that records what it is handed and treats the state as the terminal
// input router does (modifier actions become taps; other actions mark held modifiers as
// used, read the chord once and consume its one-shots; the layer key switches layers).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "keyboard/input_router.h"
#include "keyboard/key_services.h"
#include "keyboard/keyboard_haptics.h"
#include "keyboard/keyboard_state.h"
#include "platform/dispatch/main_queue.h"
#include "platform/haptics/haptic_device.h"

namespace velmoterm::keyboard::testing {

using namespace std::chrono_literals;
using platform::dispatch::CountingWaker;
using platform::dispatch::ManualClock;
using platform::haptics::Generator;
using platform::haptics::RecordingHapticDevice;
using Kind = KeyAction::Kind;

struct RoutedAction {
  KeyAction action;
  ModifierSet chord;  // the chord modifiers the router read
  bool uppercase;
  Instant at;
};

class RecordingRouter final : public InputRouter {
 public:
  void handleKeyAction(const KeyAction& action, KeyboardState& state) override {
    if (state.shouldHandleModifierAction(action)) {
      state.handleModifierTap(action);
      return;
    }
    state.markHeldModifierUsage();
    const ModifierSet chord = state.activeChordModifiers();
    sent.push_back({action, chord, state.isUppercase(), state.now()});
    if (afterSend) afterSend(action);
    switch (action.kind()) {
      case Kind::symbolLayer:
        state.toggleSymbols();
        state.consumeOneShotModifiers(chord);
        return;
      case Kind::directionPad:
        return;
      default:
        state.consumeOneShotModifiers(chord);
    }
  }
  bool isDictationProcessing() const override { return processing; }
  bool isDictationCaptureActive() const override { return capturing; }

  std::vector<Instant> timesOf(Kind kind) const {
    std::vector<Instant> out;
    for (const RoutedAction& a : sent)
      if (a.action.kind() == kind) out.push_back(a.at);
    return out;
  }

  std::vector<RoutedAction> sent;
  // Runs after each recorded action, before the state is updated for it.
  std::function<void(const KeyAction&)> afterSend;
  bool processing = false;
  bool capturing = false;
};

class KeyboardFixture : public ::testing::Test {
 protected:
  KeyServices services() { return KeyServices{state, router, haptics, queue}; }

  // Runs the queue up to `end`, moving the clock to each timer's due time on the way.
  void runUntil(Instant end) {
    queue.drain();
    for (;;) {
      const auto next = queue.untilNextTimer();
      if (!next || clock.now() + *next > end) break;
      clock.advance(*next);
      queue.drain();
    }
    if (clock.now() < end) clock.advance(end - clock.now());
    queue.drain();
  }
  void runFor(Duration d) { runUntil(clock.now() + d); }

  // The impacts of one generator, by time.
  std::vector<Instant> pulseTimes(Generator g) const {
    std::vector<Instant> out;
    for (const auto& c : device.pulses())
      if (c.generator == g) out.push_back(c.at);
    return out;
  }
  // The pulses as (generator, intensity), in order.
  std::vector<HapticFeedback> pulses() const {
    std::vector<HapticFeedback> out;
    for (const auto& c : device.pulses())
      out.push_back({c.generator, c.intensity});
    return out;
  }

  ManualClock clock;
  CountingWaker waker;
  MainQueue queue{clock, waker};
  RecordingHapticDevice device{clock};
  AppHaptics engine{queue, device};
  KeyboardHaptics haptics{engine};
  KeyboardState state{clock};
  RecordingRouter router;
};

inline Instant at(Duration d) {
  return Instant(d);
}

}  // namespace velmoterm::keyboard::testing
