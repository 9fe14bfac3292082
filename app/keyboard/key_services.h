// What every key view of the keyboard works with: the shared state, the input router,
// the haptics and the main queue (timers and the clock).
#pragma once

#include "keyboard/input_router.h"
#include "keyboard/keyboard_haptics.h"
#include "keyboard/keyboard_state.h"
#include "platform/dispatch/main_queue.h"

namespace velmoterm::keyboard {

struct KeyServices {
  KeyboardState& state;
  InputRouter& router;
  KeyboardHaptics haptics;
  MainQueue& queue;
};

}  // namespace velmoterm::keyboard
