// The on-screen keyboard as the app shows it: one view at the bottom of the window,
// filled with the keyboard's background gradient, holding a view per key of the current
// layer laid out by the key grid. The host owns the keyboard state; every key refers to
// it and to the app's input router. Each key view paints its cap from the key's
// appearance and hands the touches of the finger that went down on it to that key's
// touch logic, wherever the finger goes. While input is off no key takes a touch; while
// dictation is active every key but the dictation key is dimmed and takes none.
//
// A layer switch replaces the key views on the next turn of the main queue, so that the
// key whose action switched the layer is not destroyed under its own touch. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "keyboard/input_router.h"
#include "keyboard/key_grid.h"
#include "keyboard/keyboard_haptics.h"
#include "keyboard/keyboard_lifecycle.h"
#include "keyboard/keyboard_state.h"
#include "platform/dispatch/main_queue.h"
#include "platform/ui/geometry.h"

namespace platform::ui {
class View;
}

namespace velmoterm::keyboard {

class KeyboardHostView {
 public:
  KeyboardHostView(InputRouter& router, MainQueue& queue, AppHaptics& haptics);
  ~KeyboardHostView();
  KeyboardHostView(const KeyboardHostView&) = delete;
  KeyboardHostView& operator=(const KeyboardHostView&) = delete;

  // The keyboard's view; add it to the window's root view.
  const std::shared_ptr<platform::ui::View>& view() const { return view_; }
  KeyboardState& state() { return state_; }

  // Places the keyboard across the bottom of a window of `window` points. The keys reach
  // into the bottom safe area by the bottom lift. Returns the height the keyboard claims
  // above the window's bottom edge less the lift: what the terminal must leave free.
  double layout(platform::ui::Size window, double bottomSafeAreaInset = 0);
  // The height the terminal leaves for the keyboard in the last layout.
  double claimedHeight() const { return claimedHeight_; }

  // The router's dictation flags changed: the keys' dimming and faces follow.
  void dictationDidChange();

  // Life cycle: on screen (the session starts, input follows `active`), the app becoming
  // active, and every signal of the app leaving the active state (taken off screen too).
  void didAppear(bool active);
  void appBecameActive();
  void appWillDeactivate();

 private:
  struct KeyView;
  void rebuildKeys();
  void stateDidChange(KeyboardProperty property);
  void refreshKeys();

  InputRouter& router_;
  MainQueue& queue_;
  KeyboardHaptics haptics_;
  KeyboardState state_;
  KeyboardLifecycle lifecycle_;
  std::shared_ptr<platform::ui::View> view_;
  std::vector<KeyRow> rows_;
  std::vector<std::unique_ptr<KeyView>> keys_;
  KeyboardLayer builtLayer_ = KeyboardLayer::letters;
  bool rebuildPosted_ = false;
  double width_ = 0;
  double claimedHeight_ = 0;
  KeyboardState::ObserverToken observer_ = 0;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace velmoterm::keyboard
