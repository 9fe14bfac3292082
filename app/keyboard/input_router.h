// What the keyboard needs of the terminal input router: the one place that turns key
// actions into terminal bytes. The keyboard itself produces no bytes.
#pragma once

#include "keyboard/keyboard_model.h"

namespace velmoterm::keyboard {

class KeyboardState;

// Main thread only.
class InputRouter {
 public:
  virtual ~InputRouter() = default;

  // Takes one key action with the keyboard's state. A modifier action (shift, ctrl, alt)
  // is applied as a modifier tap. For any other action the router marks the held
  // modifiers as used, reads the chord modifiers once, sends the action's bytes with them
  // and consumes the one-shot modifiers it read; symbolLayer toggles the layer. It does
  // not look at the state's isInputEnabled (the keys do) and reports no failure.
  virtual void handleKeyAction(const KeyAction& action, KeyboardState& state) = 0;

  // A finished recording is being transcribed.
  virtual bool isDictationProcessing() const = 0;
  // Dictation is preparing to record, or recording.
  virtual bool isDictationCaptureActive() const = 0;
  bool isDictationButtonActive() const {
    return isDictationCaptureActive() || isDictationProcessing();
  }
};

}  // namespace velmoterm::keyboard
