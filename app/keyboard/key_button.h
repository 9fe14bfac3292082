// The touch logic of one ordinary key (every key but the direction pad). A character or
// action key acts at touch-down and repeats while held, if its action repeats; a modifier
// key (shift, ctrl, alt) begins a hold at touch-down and decides at lift-off whether the
// press was a quick tap, which runs the modifier's tap rule; the dictation key plays its
// haptic first and sends its action 12 ms later. A press ends when its touch ends or is
// cancelled, when the keyboard cancels presses in flight (the app deactivates), or when
// the key leaves the screen; a cancellation never runs a modifier's tap.
//
// Drawing is not done here: a view layer reads isPressed() and the callout state, and
// routes the touches of the finger that went down on the key to it, wherever the finger
// goes. Points are in the coordinates of the key's frame (the keyboard's). A key may be
// destroyed from inside its own action (the layer key switching layers) or an observer of
// the keyboard state; its timers go with it. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "keyboard/key_geometry.h"
#include "keyboard/key_services.h"
#include "keyboard/keyboard_model.h"
#include "keyboard/repeat_engine.h"

namespace velmoterm::keyboard {

class KeyButton {
 public:
  // The callout stands this far above the key's top (negative: upward).
  static constexpr double keyCalloutOffsetY = -78;

  KeyButton(KeyDefinition definition, int rowIndex, KeyServices services);
  ~KeyButton();
  KeyButton(const KeyButton&) = delete;
  KeyButton& operator=(const KeyButton&) = delete;

  const KeyDefinition& definition() const { return definition_; }
  int rowIndex() const { return rowIndex_; }
  void setFrame(Rect frame) { frame_ = frame; }
  const Rect& frame() const { return frame_; }
  // The whole frame takes touches; the dictation key none while a transcription runs.
  bool hitTest(Point p) const;

  // The touch of one finger. Only its start matters; it ends wherever the finger lifts.
  void touchDown(Point p);
  void touchMoved(Point p);
  void touchUp(Point p);
  void touchCancelled();
  // The key left the screen (layer switch, keyboard hidden).
  void viewDidDisappear();

  bool isPressed() const { return isPressed_; }
  bool isTouchActive() const { return isTouchActive_; }
  // Only keys typing one user-perceived character show a callout.
  bool supportsKeyCallout() const { return supportsKeyCallout_; }
  bool shouldShowKeyCallout() const;

 private:
  void touchUpdate();
  void endTouch();
  void beginPress();
  void endPress();
  void executeAction();
  void startRepeatTimer();
  void stopRepeatTimer() { repeatEngine_.stop(); }
  void resetPressTracking() { modifierPressStartTime_.reset(); }
  void cancelPress();
  std::optional<RepeatTickStep> repeatTick(const KeyRepeatBehavior& behavior, Duration held);
  ModifierKey modifierKey() const;

  KeyDefinition definition_;
  int rowIndex_;
  KeyServices services_;
  bool supportsKeyCallout_;
  Rect frame_;

  bool isPressed_ = false;
  bool isTouchActive_ = false;
  KeyboardRepeatEngine repeatEngine_;
  std::optional<Instant> modifierPressStartTime_;
  std::vector<MainQueue::TimerId> pendingDelayedActions_;
  KeyboardState::ObserverToken observer_;
  // Expires with the key: code that runs after a call out can tell the key is gone.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace velmoterm::keyboard
