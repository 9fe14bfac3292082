#include "keyboard/key_button.h"

#include <algorithm>
#include <cassert>
#include <memory>

namespace velmoterm::keyboard {

namespace {

using Kind = KeyAction::Kind;

bool typesOneCharacter(const KeyAction& action) {
  return action.kind() == Kind::character && graphemeCount(action.text()) == 1;
}

}  // namespace

KeyButton::KeyButton(KeyDefinition definition, int rowIndex, KeyServices services)
    : definition_(std::move(definition)),
      rowIndex_(rowIndex),
      services_(services),
      supportsKeyCallout_(typesOneCharacter(definition_.action)),
      repeatEngine_(services.queue, services.haptics) {
  observer_ = services_.state.observe([this](KeyboardProperty property) {
    if (property == KeyboardProperty::pressCancellationGeneration) cancelPress();
  });
}

KeyButton::~KeyButton() {
  services_.state.unobserve(observer_);
  for (MainQueue::TimerId id : pendingDelayedActions_)
    services_.queue.cancel(id);
}

bool KeyButton::hitTest(Point p) const {
  return frame_.contains(p);
}

bool KeyButton::shouldShowKeyCallout() const {
  return supportsKeyCallout_ && isPressed_ && services_.state.isInputEnabled();
}

void KeyButton::touchDown(Point) {
  touchUpdate();
}

void KeyButton::touchMoved(Point) {
  touchUpdate();
}

void KeyButton::touchUp(Point) {
  endTouch();
}

void KeyButton::touchCancelled() {
  endTouch();
}

void KeyButton::viewDidDisappear() {
  cancelPress();
}

// A press begins at the first sign of a touch; movement changes nothing.
void KeyButton::touchUpdate() {
  if (isTouchActive_) return;
  isTouchActive_ = true;
  if (!isPressed_) beginPress();
}

void KeyButton::endTouch() {
  isTouchActive_ = false;
  endPress();
}

ModifierKey KeyButton::modifierKey() const {
  const std::optional<ModifierKey> m = definition_.action.modifierKey();
  assert(m && "modifier action expected a concrete modifier key");
  return m.value_or(ModifierKey::shift);
}

void KeyButton::beginPress() {
  if (isPressed_) return;
  KeyboardState& state = services_.state;
  if (!state.isInputEnabled()) return;
  const KeyAction& action = definition_.action;

  if (action.kind() == Kind::dictation) {
    // A tap while the transcription runs cancels it: the router decides.
    state.clearLifecycleUndoCandidate();
    isPressed_ = true;
    const KeyboardHapticEvent event = services_.router.isDictationButtonActive()
                                          ? KeyboardHapticEvent::dictationStopTouchDown
                                          : KeyboardHapticEvent::dictationStartTouchDown;
    // The id is known only after the call; the action finds it in the list by value.
    auto id = std::make_shared<MainQueue::TimerId>(0);
    *id = services_.haptics.runFeedbackFirstAction(event, [this, id] {
      std::erase(pendingDelayedActions_, *id);
      executeAction();
    });
    pendingDelayedActions_.push_back(*id);
    return;
  }

  isPressed_ = true;
  if (supportsKeyCallout_) state.beginKeyCallout(rowIndex_);

  if (!action.isChordModifier()) {
    services_.haptics.keyTap(definition_.style);
    // Only a plainly typed character may be taken back by the life-cycle undo: with ctrl
    // or alt it was a control code, an escape sequence or a paste, which one DEL does not
    // undo. The router consumes one-shot modifiers, so they are read before it runs.
    const ModifierSet chord = state.activeChordModifiers();
    const bool undoable = !chord.contains(ModifierKey::ctrl) && !chord.contains(ModifierKey::alt);
    // The action may take this key off the screen (the layer key switches layers), so
    // what follows it uses copies and stops when the key is gone.
    const KeyAction typed = action;
    const std::weak_ptr<const bool> alive = alive_;
    executeAction();
    if (undoable) {
      state.recordLifecycleUndoCandidate(typed);
    } else {
      state.clearLifecycleUndoCandidate();
    }
    if (alive.expired()) return;
    startRepeatTimer();
    return;
  }

  state.clearLifecycleUndoCandidate();
  ModifierPressLogic::begin(modifierKey(), state, modifierPressStartTime_);
  services_.haptics.keyTap(KeyDefinition::KeyStyle::modifier);
}

// The key's own state is settled before the keyboard state is told: an observer of the
// state may take the key off the screen.
void KeyButton::endPress() {
  isPressed_ = false;
  stopRepeatTimer();
  std::optional<Instant> start = modifierPressStartTime_;
  resetPressTracking();
  KeyboardState& state = services_.state;
  const bool callout = supportsKeyCallout_;
  const int row = rowIndex_;
  const std::optional<ModifierKey> m =
      definition_.action.isChordModifier() ? std::optional(modifierKey()) : std::nullopt;
  if (callout) state.endKeyCallout(row);
  if (m && ModifierPressLogic::shouldRunTapAction(*m, state, start)) state.handleModifierTap(*m);
}

void KeyButton::executeAction() {
  if (!services_.state.isInputEnabled()) return;
  // A copy: the router is handed an action that outlives this key.
  const KeyAction action = definition_.action;
  services_.router.handleKeyAction(action, services_.state);
}

void KeyButton::startRepeatTimer() {
  const std::optional<KeyRepeatBehavior> behavior = definition_.action.repeatBehavior();
  if (!behavior) return;
  stopRepeatTimer();
  repeatEngine_.start(behavior->initialDelay(), behavior->hapticMinimumInterval(),
                      [this, b = *behavior](Duration held) { return repeatTick(b, held); });
}

std::optional<RepeatTickStep> KeyButton::repeatTick(const KeyRepeatBehavior& behavior,
                                                    Duration held) {
  if (!isPressed_ || !services_.state.isInputEnabled()) return std::nullopt;
  // A repeated character is never taken back by the life-cycle undo.
  services_.state.clearLifecycleUndoCandidate();
  executeAction();
  return RepeatTickStep{.nextDelay = behavior.interval(held), .emitsHaptic = true};
}

// Never a modifier's tap, however short the press was.
void KeyButton::cancelPress() {
  isPressed_ = false;
  stopRepeatTimer();
  resetPressTracking();
  KeyboardState& state = services_.state;
  const bool callout = supportsKeyCallout_;
  const int row = rowIndex_;
  const std::optional<ModifierKey> m =
      definition_.action.isChordModifier() ? std::optional(modifierKey()) : std::nullopt;
  if (m) state.endModifierHold(*m);
  if (callout) state.endKeyCallout(row);
}

}  // namespace velmoterm::keyboard
