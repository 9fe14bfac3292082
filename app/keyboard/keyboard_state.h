// The on-screen keyboard's one state object: the shown layer, shift and caps lock, the
// held, one-shot and locked modifiers, whether input is taken, the counter that makes
// presses in flight give up, and the row that shows a key callout. It carries out the
// modifier tap rules (double taps lock), tells a modifier's quick tap from a hold used in
// a chord, and keeps the time of the last typed character for the life-cycle undo.
//
// Every write of an observable property is signalled to the observers after it is made,
// also one that stores an equal value. Main thread only; no locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "keyboard/keyboard_model.h"
#include "platform/dispatch/main_queue.h"

namespace velmoterm::keyboard {

using platform::dispatch::Clock;
using platform::dispatch::Instant;

enum class KeyboardProperty : uint8_t {
  layer,
  shiftState,
  heldModifiers,
  oneShotModifiers,
  lockedModifiers,
  isInputEnabled,
  pressCancellationGeneration,
  activeKeyCalloutRow,
};

class KeyboardState {
 public:
  using Observer = std::function<void(KeyboardProperty)>;
  using ObserverToken = uint64_t;

  // A second tap less than this after the first is a double tap.
  static constexpr Duration modifierDoubleTapThreshold = std::chrono::milliseconds(400);

  explicit KeyboardState(const Clock& clock) : clock_(clock) {}
  KeyboardState(const KeyboardState&) = delete;
  KeyboardState& operator=(const KeyboardState&) = delete;

  // Observers run after each write, in the order they subscribed; one may subscribe or
  // unsubscribe (itself or others) while it runs, and may write the state again.
  ObserverToken observe(Observer observer);
  void unobserve(ObserverToken token);

  // The observable properties.
  KeyboardLayer layer() const { return layer_; }
  ShiftState shiftState() const { return shiftState_; }
  ModifierSet heldModifiers() const { return heldModifiers_; }
  ModifierSet oneShotModifiers() const { return oneShotModifiers_; }
  ModifierSet lockedModifiers() const { return lockedModifiers_; }
  bool isInputEnabled() const { return isInputEnabled_; }
  uint64_t pressCancellationGeneration() const { return pressCancellationGeneration_; }
  std::optional<int> activeKeyCalloutRow() const { return activeKeyCalloutRow_; }

  // Reads.
  bool isShiftActive() const;          // held, shifted or caps lock
  bool isShiftModifierActive() const;  // held or shifted; caps lock does not count
  bool isUppercase() const;
  // Held, shift when shifted, locked and one-shot modifiers; caps lock adds nothing.
  ModifierSet activeModifierKeys() const;
  ModifierSet activeChordModifiers() const { return activeModifierKeys(); }
  bool isModifierHeld(ModifierKey m) const { return heldModifiers_.contains(m); }
  bool isModifierActive(ModifierKey m) const;
  bool isModifierLocked(ModifierKey m) const;
  bool shouldHandleModifierAction(const KeyAction& a) const { return a.isChordModifier(); }
  // The forms that take an action apply to its modifier key; false for an action without.
  bool isModifierHeld(const KeyAction& a) const;
  bool isModifierActive(const KeyAction& a) const;
  bool isModifierLocked(const KeyAction& a) const;

  // Shift.
  void toggleShift();
  void activateCapsLock();
  void consumeShift();

  // One tap of a modifier key, by its policy's tap rule.
  void handleModifierTap(ModifierKey m);
  void handleModifierTap(const KeyAction& a);

  // After output made with these modifiers: one-shot state cleared (shifted goes back to
  // lower case); held and locked state stay.
  void consumeOneShotModifiers(ModifierSet set);
  void consumeOneShotModifier(ModifierKey m);
  void consumeOneShotModifier(const KeyAction& a);

  // Holds and their use in chords.
  void beginModifierHold(ModifierKey m);
  void beginModifierHold(const KeyAction& a);
  void markHeldModifierUsage();
  // Ends the hold; whether it was used in a chord.
  bool endModifierHold(ModifierKey m);
  bool endModifierHold(const KeyAction& a);

  // Letters to symbols and back; the callout row is cleared.
  void toggleSymbols();

  void handleAppBecameActive();
  // Input off, presses in flight cancelled, held and one-shot modifiers and a one-shot
  // shift dropped. Layer, caps lock and locked modifiers stay.
  void handleAppWillDeactivate();

  void beginKeyCallout(int rowIndex);
  // Clears the callout row only when it is this row.
  void endKeyCallout(int rowIndex);

  // The life-cycle undo: the time of the last typed character or space.
  void recordLifecycleUndoCandidate(const KeyAction& action);
  void clearLifecycleUndoCandidate() { lifecycleUndoCandidateTime_.reset(); }
  // Clears the candidate; true when there was one at most `window` old (inclusive).
  bool consumeLifecycleUndoCandidate(Duration window);

  Instant now() const { return clock_.now(); }
  const Clock& clock() const { return clock_; }

 private:
  template <typename T>
  void write(T& field, T value, KeyboardProperty property);
  void notify(KeyboardProperty property);
  void toggleOneShot(ModifierKey m);
  void lock(ModifierKey m);
  void unlock(ModifierKey m);
  static bool withinDoubleTap(std::optional<Instant> last, Instant now);

  const Clock& clock_;

  KeyboardLayer layer_ = KeyboardLayer::letters;
  ShiftState shiftState_ = ShiftState::lowercase;
  ModifierSet heldModifiers_;
  ModifierSet oneShotModifiers_;
  ModifierSet lockedModifiers_;
  bool isInputEnabled_ = true;
  uint64_t pressCancellationGeneration_ = 0;
  std::optional<int> activeKeyCalloutRow_;

  ModifierSet heldModifierUsage_;
  std::optional<Instant> lastShiftTapTime_;
  std::array<std::optional<Instant>, 3> lastLockableModifierTapTimes_{};
  std::optional<Instant> lifecycleUndoCandidateTime_;

  struct Subscription {
    ObserverToken token;
    Observer observer;  // empty once unsubscribed during a notification
  };
  std::vector<Subscription> observers_;
  ObserverToken nextToken_ = 1;
  int notifying_ = 0;
};

// Tells a modifier key's quick tap from a hold. The caller keeps the press start time.
struct ModifierPressLogic {
  // Records the start and begins the hold.
  static void begin(ModifierKey m, KeyboardState& state, std::optional<Instant>& pressStartTime);
  // Ends the hold and clears the start; true when the press started, lasted less than
  // the modifier's quick-tap threshold and took part in no chord.
  static bool shouldRunTapAction(ModifierKey m, KeyboardState& state,
                                 std::optional<Instant>& pressStartTime);
};

}  // namespace velmoterm::keyboard
