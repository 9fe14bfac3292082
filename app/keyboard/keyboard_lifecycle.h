// Ties the keyboard to the app's life cycle. Deactivation ends the haptic session, turns
// input off and cancels every press in flight; a character or space typed plainly at most
// half a second before is taken back with one DEL, since that touch most likely began the
// gesture that left the app. Activation starts the session and turns input on. The host
// view calls these for every signal of a change (notifications, phases, disappearing);
// repeats do no harm, and a typed key is taken back at most once.
#pragma once

#include <chrono>

#include "keyboard/input_router.h"
#include "keyboard/keyboard_haptics.h"
#include "keyboard/keyboard_state.h"

namespace velmoterm::keyboard {

class KeyboardLifecycle {
 public:
  static constexpr Duration lifecycleUndoWindow = std::chrono::milliseconds(500);

  KeyboardLifecycle(KeyboardState& state, InputRouter& router, KeyboardHaptics haptics)
      : state_(state), router_(router), haptics_(haptics) {}

  void handleAppWillDeactivate();
  void handleAppBecameActive();

 private:
  KeyboardState& state_;
  InputRouter& router_;
  KeyboardHaptics haptics_;
};

}  // namespace velmoterm::keyboard
