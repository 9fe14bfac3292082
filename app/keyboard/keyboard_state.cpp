/*
 * Holds the keyboard's modifiers, shift, layer, callout row and input flag, and tells observers
 * about each change of these through write, which stores the value and then notifies. A modifier
 * can be held, one-shot or locked; shift keeps its tapped states in shiftState_ instead of the
 * last two sets. A modifier press runs from ModifierPressLogic::begin to shouldRunTapAction, which
 * decides whether the release was a tap for handleModifierTap. Output in between marks the held
 * modifiers as used and consumes the one-shot ones. Tap times and usage marks are bookkeeping that
 * observers do not hear about.
 */
#include "keyboard/keyboard_state.h"

#include <algorithm>

namespace velmoterm::keyboard {

namespace {

size_t indexOf(ModifierKey m) {
  return static_cast<size_t>(m);
}

}  // namespace

KeyboardState::ObserverToken KeyboardState::observe(Observer observer) {
  const ObserverToken token = nextToken_++;
  observers_.push_back({token, std::move(observer)});
  return token;
}

// An unknown token is ignored. During a notification the entry is only emptied, because erasing it
// would shift the entries the running loop has yet to reach.
void KeyboardState::unobserve(ObserverToken token) {
  auto it = std::find_if(observers_.begin(), observers_.end(),
                         [token](const Subscription& s) { return s.token == token; });
  if (it == observers_.end()) return;
  if (notifying_ > 0) {
    it->observer = nullptr;  // removed once no notification walks the list
  } else {
    observers_.erase(it);
  }
}

// Observers may write state, subscribe or unsubscribe from inside the call, so notifications can
// nest; notifying_ counts the depth.
void KeyboardState::notify(KeyboardProperty property) {
  ++notifying_;
  // Observers added meanwhile hear from the next write on.
  const size_t count = observers_.size();
  // Walking by index survives a push_back that reallocates the list, which would invalidate
  // iterators.
  for (size_t i = 0; i < count; ++i) {
    if (!observers_[i].observer) continue;
    Observer observer = observers_[i].observer;  // the entry may go while it runs
    observer(property);
  }
  // Only the outermost notification removes emptied entries, as an outer loop may still be walking
  // the list.
  if (--notifying_ == 0)
    std::erase_if(observers_, [](const Subscription& s) { return !s.observer; });
}

// Notifies even when the value is unchanged, so an observer cannot take a call as proof of a
// difference. The field is already stored when observers run.
template <typename T>
void KeyboardState::write(T& field, T value, KeyboardProperty property) {
  field = value;
  notify(property);
}

bool KeyboardState::isShiftActive() const {
  return heldModifiers_.contains(ModifierKey::shift) || shiftState_ != ShiftState::lowercase;
}

// Leaves out caps lock, unlike isShiftActive: caps lock alone gives capitals but is not a shift
// modifier.
bool KeyboardState::isShiftModifierActive() const {
  return heldModifiers_.contains(ModifierKey::shift) || shiftState_ == ShiftState::shifted;
}

bool KeyboardState::isUppercase() const {
  return shiftState_ == ShiftState::capsLock || isShiftModifierActive();
}

// Caps lock does not add shift here, so a chord typed under caps lock alone carries no shift.
ModifierSet KeyboardState::activeModifierKeys() const {
  ModifierSet set = heldModifiers_;
  if (shiftState_ == ShiftState::shifted) set.insert(ModifierKey::shift);
  set.insertAll(lockedModifiers_);
  set.insertAll(oneShotModifiers_);
  return set;
}

bool KeyboardState::isModifierActive(ModifierKey m) const {
  if (m == ModifierKey::shift) return isShiftActive();
  return heldModifiers_.contains(m) || oneShotModifiers_.contains(m) ||
         lockedModifiers_.contains(m);
}

bool KeyboardState::isModifierLocked(ModifierKey m) const {
  if (m == ModifierKey::shift) return shiftState_ == ShiftState::capsLock;
  return lockedModifiers_.contains(m);
}

bool KeyboardState::isModifierHeld(const KeyAction& a) const {
  const auto m = a.modifierKey();
  return m && isModifierHeld(*m);
}

bool KeyboardState::isModifierActive(const KeyAction& a) const {
  const auto m = a.modifierKey();
  return m && isModifierActive(*m);
}

bool KeyboardState::isModifierLocked(const KeyAction& a) const {
  const auto m = a.modifierKey();
  return m && isModifierLocked(*m);
}

void KeyboardState::toggleShift() {
  // Every state but lowercase goes to lowercase, so one tap also ends caps lock.
  const ShiftState next =
      shiftState_ == ShiftState::lowercase ? ShiftState::shifted : ShiftState::lowercase;
  write(shiftState_, next, KeyboardProperty::shiftState);
}

void KeyboardState::activateCapsLock() {
  write(shiftState_, ShiftState::capsLock, KeyboardProperty::shiftState);
}

void KeyboardState::consumeShift() {
  if (shiftState_ != ShiftState::shifted) return;
  // The tap that armed this shift has been used: a tap that follows quickly is a new
  // shift, not the second half of a double tap.
  lastShiftTapTime_.reset();
  write(shiftState_, ShiftState::lowercase, KeyboardProperty::shiftState);
}

bool KeyboardState::withinDoubleTap(std::optional<Instant> last, Instant now) {
  // Strictly less: a second tap exactly at the threshold starts anew, as does a tap with no
  // earlier time.
  return last && now - *last < modifierDoubleTapThreshold;
}

// For ctrl, a tap turns one-shot on, a quick second tap locks it and a third unlocks it. For
// shift, the same taps give shifted, caps lock and lowercase.
void KeyboardState::handleModifierTap(ModifierKey m) {
  switch (policyOf(m).tapBehavior) {
    case ModifierTapBehavior::oneShot:
      toggleOneShot(m);
      return;
    case ModifierTapBehavior::shiftTap: {
      const Instant now = clock_.now();
      if (withinDoubleTap(lastShiftTapTime_, now)) {
        activateCapsLock();
        // Forgetting the time makes the next tap an ordinary toggle, which leaves caps lock;
        // otherwise a quick third tap would only turn it on again.
        lastShiftTapTime_.reset();
      } else {
        toggleShift();
        lastShiftTapTime_ = now;
      }
      return;
    }
    case ModifierTapBehavior::oneShotWithDoubleTapLock: {
      const Instant now = clock_.now();
      std::optional<Instant>& last = lastLockableModifierTapTimes_[indexOf(m)];
      // The lock is tested before the double tap, so a tap on a locked modifier releases it
      // whatever the timing.
      if (isModifierLocked(m)) {
        unlock(m);
        // With the time cleared, a quick tap after unlocking starts a new one-shot and does not
        // lock again.
        last.reset();
      } else if (withinDoubleTap(last, now)) {
        lock(m);
        last.reset();
      } else {
        toggleOneShot(m);
        last = now;
      }
      return;
    }
  }
}

void KeyboardState::handleModifierTap(const KeyAction& a) {
  if (const auto m = a.modifierKey()) handleModifierTap(*m);
}

void KeyboardState::toggleOneShot(ModifierKey m) {
  ModifierSet set = oneShotModifiers_;
  if (set.contains(m)) {
    set.remove(m);
  } else {
    set.insert(m);
  }
  write(oneShotModifiers_, set, KeyboardProperty::oneShotModifiers);
}

// The one-shot bit goes before the lock bit is set, so no observer finds the modifier in both
// sets.
void KeyboardState::lock(ModifierKey m) {
  if (m == ModifierKey::shift) {
    activateCapsLock();
    return;
  }
  ModifierSet oneShot = oneShotModifiers_;
  oneShot.remove(m);
  write(oneShotModifiers_, oneShot, KeyboardProperty::oneShotModifiers);
  ModifierSet locked = lockedModifiers_;
  locked.insert(m);
  write(lockedModifiers_, locked, KeyboardProperty::lockedModifiers);
}

// For shift only caps lock is undone, and a plain shifted state stays. For ctrl and alt the
// one-shot bit goes too, leaving the modifier active only if it is held.
void KeyboardState::unlock(ModifierKey m) {
  if (m == ModifierKey::shift) {
    if (shiftState_ == ShiftState::capsLock)
      write(shiftState_, ShiftState::lowercase, KeyboardProperty::shiftState);
    return;
  }
  ModifierSet locked = lockedModifiers_;
  locked.remove(m);
  write(lockedModifiers_, locked, KeyboardProperty::lockedModifiers);
  ModifierSet oneShot = oneShotModifiers_;
  oneShot.remove(m);
  write(oneShotModifiers_, oneShot, KeyboardProperty::oneShotModifiers);
}

void KeyboardState::consumeOneShotModifiers(ModifierSet set) {
  set.forEach([this](ModifierKey m) { consumeOneShotModifier(m); });
}

// Locked and held modifiers are untouched, so a locked ctrl applies to the next key as well.
void KeyboardState::consumeOneShotModifier(ModifierKey m) {
  if (!policyOf(m).consumesAfterChordOutput) return;
  if (m == ModifierKey::shift) {
    consumeShift();
    return;
  }
  // A one-shot used by output no longer counts as the first tap of a double tap.
  if (oneShotModifiers_.contains(m)) lastLockableModifierTapTimes_[indexOf(m)].reset();
  ModifierSet set = oneShotModifiers_;
  set.remove(m);
  write(oneShotModifiers_, set, KeyboardProperty::oneShotModifiers);
}

void KeyboardState::consumeOneShotModifier(const KeyAction& a) {
  if (const auto m = a.modifierKey()) consumeOneShotModifier(*m);
}

void KeyboardState::beginModifierHold(ModifierKey m) {
  // Only a new hold starts as unused; a second begin while the modifier is down keeps the use
  // already recorded.
  if (!heldModifiers_.contains(m)) heldModifierUsage_.remove(m);
  ModifierSet set = heldModifiers_;
  set.insert(m);
  write(heldModifiers_, set, KeyboardProperty::heldModifiers);
}

void KeyboardState::beginModifierHold(const KeyAction& a) {
  if (const auto m = a.modifierKey()) beginModifierHold(*m);
}

// Marks just the modifiers down at this moment. One pressed after the output stays unused and can
// still count as a tap.
void KeyboardState::markHeldModifierUsage() {
  heldModifierUsage_.insertAll(heldModifiers_);
}

// Returns whether output was made during the hold, and clears that mark for the next one.
bool KeyboardState::endModifierHold(ModifierKey m) {
  const bool used = heldModifierUsage_.contains(m);
  ModifierSet set = heldModifiers_;
  set.remove(m);
  write(heldModifiers_, set, KeyboardProperty::heldModifiers);
  heldModifierUsage_.remove(m);
  return used;
}

bool KeyboardState::endModifierHold(const KeyAction& a) {
  const auto m = a.modifierKey();
  // An action that is no modifier changes nothing and reports no use.
  return m && endModifierHold(*m);
}

void KeyboardState::toggleSymbols() {
  const KeyboardLayer next =
      layer_ == KeyboardLayer::letters ? KeyboardLayer::symbols : KeyboardLayer::letters;
  write(layer_, next, KeyboardProperty::layer);
  // The callout is known by its row index, which would point at a row of the other layer after the
  // switch.
  write(activeKeyCalloutRow_, std::optional<int>(), KeyboardProperty::activeKeyCalloutRow);
}

void KeyboardState::handleAppBecameActive() {
  write(isInputEnabled_, true, KeyboardProperty::isInputEnabled);
}

// Input goes off before the generation changes, so an observer reacting to the cancelled presses
// already finds input disabled. Locked modifiers and caps lock survive.
void KeyboardState::handleAppWillDeactivate() {
  write(isInputEnabled_, false, KeyboardProperty::isInputEnabled);
  // Unsigned arithmetic wraps to 0 after the largest value.
  write(pressCancellationGeneration_, pressCancellationGeneration_ + 1,
        KeyboardProperty::pressCancellationGeneration);
  write(activeKeyCalloutRow_, std::optional<int>(), KeyboardProperty::activeKeyCalloutRow);
  write(heldModifiers_, ModifierSet(), KeyboardProperty::heldModifiers);
  write(oneShotModifiers_, ModifierSet(), KeyboardProperty::oneShotModifiers);
  heldModifierUsage_ = ModifierSet();
  if (shiftState_ == ShiftState::shifted)
    write(shiftState_, ShiftState::lowercase, KeyboardProperty::shiftState);
}

void KeyboardState::beginKeyCallout(int rowIndex) {
  write(activeKeyCalloutRow_, std::optional<int>(rowIndex), KeyboardProperty::activeKeyCalloutRow);
}

void KeyboardState::endKeyCallout(int rowIndex) {
  // Another row may have taken over the callout: after begin(1) and begin(2), end(1) leaves row 2
  // showing. With no callout the comparison is unequal and nothing is written.
  if (activeKeyCalloutRow_ != rowIndex) return;
  write(activeKeyCalloutRow_, std::optional<int>(), KeyboardProperty::activeKeyCalloutRow);
}

void KeyboardState::recordLifecycleUndoCandidate(const KeyAction& action) {
  const auto kind = action.kind();
  if (kind == KeyAction::Kind::character || kind == KeyAction::Kind::space) {
    lifecycleUndoCandidateTime_ = clock_.now();
  } else {
    // Any other key makes the earlier character ineligible, so the undo applies only while that
    // character or space is the last action recorded.
    lifecycleUndoCandidateTime_.reset();
  }
}

bool KeyboardState::consumeLifecycleUndoCandidate(Duration window) {
  if (!lifecycleUndoCandidateTime_) return false;
  const Instant at = *lifecycleUndoCandidateTime_;
  // Cleared before the age is checked, so even a candidate that is too old is used up and repeated
  // signals find none.
  lifecycleUndoCandidateTime_.reset();
  // The window includes its end: with 500 ms, an age of exactly 500 ms still counts.
  return clock_.now() - at <= window;
}

// The caller owns the start time and must pass the same variable to shouldRunTapAction at release.
void ModifierPressLogic::begin(ModifierKey m, KeyboardState& state,
                               std::optional<Instant>& pressStartTime) {
  pressStartTime = state.now();
  state.beginModifierHold(m);
}

bool ModifierPressLogic::shouldRunTapAction(ModifierKey m, KeyboardState& state,
                                            std::optional<Instant>& pressStartTime) {
  const Instant now = state.now();
  const std::optional<Duration> elapsed =
      pressStartTime ? std::optional<Duration>(now - *pressStartTime) : std::nullopt;
  pressStartTime.reset();
  // Ends the hold before the test below, whose short-circuiting could otherwise skip it and leave
  // the modifier held after a long press.
  const bool usedInChord = state.endModifierHold(m);
  // With a 300 ms threshold, an unused press of 120 ms is a tap and one of 300 ms is not. A
  // release without a recorded start is never a tap.
  return !usedInChord && elapsed && *elapsed < policyOf(m).quickTapThreshold;
}

}  // namespace velmoterm::keyboard
