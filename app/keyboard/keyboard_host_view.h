// The on-screen keyboard as the app shows it: one view at the bottom of the window,
// filled with the keyboard's background gradient, holding a view per key of the current
// layer laid out by the key grid. The host owns the keyboard state; every key refers to
// it and to the app's input router. Each key view paints its cap from the key's
// appearance (with the callout of a pressed character key, or the direction pad's disc,
// reaching past its frame) and hands the touches of the finger that went down on it to
// that key's touch logic, wherever the finger goes; what a key paints past its frame
// takes no touches. While input is off no key takes a touch; while dictation is active
// every key but the dictation key is dimmed and takes none. The keys are drawn only
// inside the window's outline shrunk by 5 pt; the gradient fills the whole view.
//
// Rows are drawn bottom row first, so each row lies over the rows below it, and the row
// showing a callout over all; within a row a key showing its callout, or the pressed
// direction pad, lies over its neighbours.
//
// With an animator, changes of the keys' looks animate: a press with a short spring, the
// dictation key's phases with a slightly longer one, shift and layer changes with an
// ease-in-out curve, the direction pad's fade, growth and direction with their own
// curves. Without one every change shows at once.
//
// A layer switch replaces the key views on the next turn of the main queue, so that the
// key whose action switched the layer is not destroyed under its own touch; with an
// animator the old layer's keys fade out as the new one's fade in. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "keyboard/input_router.h"
#include "keyboard/key_geometry.h"
#include "keyboard/key_grid.h"
#include "keyboard/keyboard_haptics.h"
#include "keyboard/keyboard_lifecycle.h"
#include "keyboard/keyboard_palette.h"
#include "keyboard/keyboard_state.h"
#include "platform/dispatch/main_queue.h"
#include "platform/ui/geometry.h"
#include "platform/ui/lifecycle.h"

namespace platform::ui {
class Animator;
class View;
}  // namespace platform::ui

namespace velmoterm::keyboard {

class KeyboardHostView {
 public:
  // The keys are drawn no closer than this to the window's edges.
  static constexpr double maskInset = 5;

  KeyboardHostView(InputRouter& router, MainQueue& queue, AppHaptics& haptics);
  ~KeyboardHostView();
  KeyboardHostView(const KeyboardHostView&) = delete;
  KeyboardHostView& operator=(const KeyboardHostView&) = delete;

  // The keyboard's view; add it to the window's root view.
  const std::shared_ptr<platform::ui::View>& view() const { return view_; }
  KeyboardState& state() { return state_; }

  // The animator that carries the keys' changes (none: they show at once). It must
  // outlive the keyboard.
  void setAnimator(platform::ui::Animator* animator) { animator_ = animator; }
  // The colours the keyboard draws with (the standard palette until then).
  void setPalette(const KeyboardPalette& palette);

  // Places the keyboard across the bottom of a window of `window` points whose corners
  // have `windowCornerRadius`. The keys reach into the bottom safe area by the bottom
  // lift. Returns the height the keyboard claims above the window's bottom edge less the
  // lift: what the terminal must leave free.
  double layout(platform::ui::Size window, double bottomSafeAreaInset = 0,
                double windowCornerRadius = 0);
  // The height the terminal leaves for the keyboard in the last layout.
  double claimedHeight() const { return claimedHeight_; }
  // Where the keys may be drawn, in the keyboard view's coordinates, and its corner radius.
  const Rect& maskRect() const { return maskRect_; }
  double maskCornerRadius() const { return maskCornerRadius_; }

  // The router's dictation flags changed: the keys' dimming and faces follow.
  void dictationDidChange();

  // Life cycle: on screen (the session starts, input follows `active`), the app becoming
  // active, every signal of the app leaving the active state, and the keyboard taken off
  // screen (the window hidden or minimised), which deactivates it as well.
  void didAppear(bool active);
  void appBecameActive();
  void appWillDeactivate();
  void didDisappear();
  // Follows the app's life-cycle notifications from now until the keyboard goes: resigning
  // active deactivates it, entering the background (the window hidden or minimised: the
  // keyboard off screen) is its disappearance, becoming active activates it. The bus
  // must outlive it.
  void subscribe(platform::ui::LifecycleBus& bus);

 private:
  struct KeyView;
  void rebuildKeys();
  void removeKeys();
  // The old layer's keys, taking no touches, fade out over the new layer's fade-in.
  void fadeOutKeys();
  void stateDidChange(KeyboardProperty property);
  void refreshKeys();
  // Brings the key's look up to the state, and repaints it when what it shows changed.
  void refreshKey(KeyView& key);
  void updateLook(KeyView& key);
  void restack();
  void spinWhileProcessing(KeyView& key);

  InputRouter& router_;
  MainQueue& queue_;
  KeyboardHaptics haptics_;
  KeyboardState state_;
  KeyboardLifecycle lifecycle_;
  KeyboardPalette palette_ = KeyboardPalette::standard();
  platform::ui::Animator* animator_ = nullptr;
  std::shared_ptr<platform::ui::View> view_;
  std::vector<KeyRow> rows_;
  std::vector<std::unique_ptr<KeyView>> keys_;
  std::vector<std::unique_ptr<KeyView>> leaving_;
  KeyboardLayer builtLayer_ = KeyboardLayer::letters;
  bool rebuildPosted_ = false;
  platform::ui::Size window_;
  double bottomSafeAreaInset_ = 0;
  double windowCornerRadius_ = 0;
  double claimedHeight_ = 0;
  Rect maskRect_;
  double maskCornerRadius_ = 0;
  KeyboardState::ObserverToken observer_ = 0;
  platform::ui::LifecycleBus* bus_ = nullptr;
  std::vector<platform::ui::LifecycleBus::Token> busTokens_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace velmoterm::keyboard
