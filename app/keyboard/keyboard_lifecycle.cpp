#include "keyboard/keyboard_lifecycle.h"

namespace velmoterm::keyboard {

void KeyboardLifecycle::handleAppWillDeactivate() {
  haptics_.endInteractiveSession();
  const bool undo = state_.consumeLifecycleUndoCandidate(lifecycleUndoWindow);
  state_.handleAppWillDeactivate();
  if (!undo) return;
  // A plain DEL: a modifier that outlives the deactivation (a locked alt or ctrl) must
  // not turn it into a word deletion or a control code. The router sees a state with no
  // modifiers, and the keyboard's own state is left as deactivation made it.
  KeyboardState plain(state_.clock());
  router_.handleKeyAction(KeyAction::Kind::backspace, plain);
}

void KeyboardLifecycle::handleAppBecameActive() {
  haptics_.beginInteractiveSession();
  state_.handleAppBecameActive();
}

}  // namespace velmoterm::keyboard
