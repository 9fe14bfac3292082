/*
 * Tests the state the keyboard keeps between key presses: shift and caps lock, one-shot, locked
 * and held modifiers, the layer, the callout row, the undo candidate and the observers. Taps
 * change shift or arm and lock ctrl and alt, holds add modifiers for as long as they last, and
 * output then consumes what was armed for one use. Much of this depends on the time between calls,
 * so a manual clock is moved between steps. Table tests build a new clock and state for each case,
 * so that no earlier tap leaks into the next one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "keyboard_fixture.h"

namespace velmoterm::keyboard::testing {
namespace {

class KeyboardStateTest : public KeyboardFixture {
 protected:
  void moveTo(Duration t) { clock.advance(t - clock.now()); }
};

// Taps at the given times, with the shift state after each.
struct ShiftCase {
  const char* name;
  std::vector<std::pair<Duration, ShiftState>> taps;
};

// Two taps less than 0.4 s apart lock caps: 390 ms locks, 400 ms only switches shift off again.
// The tap that ends caps lock still counts as a first tap, so the one at 1300 ms locks again, 100
// ms after it.
TEST_F(KeyboardStateTest, ShiftTapsToggleAndAQuickSecondTapLocksCaps) {
  const ShiftCase cases[] = {
      {"0.39 s apart", {{1s, ShiftState::shifted}, {1390ms, ShiftState::capsLock}}},
      {"0.4 s apart is no double tap",
       {{1s, ShiftState::shifted}, {1400ms, ShiftState::lowercase}}},
      {"caps lock off at once, on again as quickly",
       {{1s, ShiftState::shifted},
        {1100ms, ShiftState::capsLock},
        {1200ms, ShiftState::lowercase},
        {1300ms, ShiftState::capsLock}}},
      {"caps lock ends whenever the next tap comes",
       {{1s, ShiftState::shifted}, {1100ms, ShiftState::capsLock}, {9s, ShiftState::lowercase}}},
      // The clock's origin is no earlier tap.
      {"a first tap at time 0", {{0s, ShiftState::shifted}}},
  };
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock caseClock;
    KeyboardState s(caseClock);
    for (const auto& [t, expected] : c.taps) {
      // The table holds absolute times, while the clock moves by differences.
      caseClock.advance(t - caseClock.now());
      s.handleModifierTap(ModifierKey::shift);
      EXPECT_EQ(s.shiftState(), expected) << "tap at " << t.count();
    }
  }
}

enum class Mod { off, oneShot, locked };

// Reduces the two sets to one value and checks on the way that a modifier is not in both. The
// check is an EXPECT because a fatal assertion can't be used in a function that returns a value.
Mod modOf(const KeyboardState& s, ModifierKey m) {
  EXPECT_FALSE(s.oneShotModifiers().contains(m) && s.lockedModifiers().contains(m));
  if (s.lockedModifiers().contains(m)) return Mod::locked;
  return s.oneShotModifiers().contains(m) ? Mod::oneShot : Mod::off;
}

struct LockCase {
  const char* name;
  std::vector<std::pair<Duration, Mod>> taps;
};

TEST_F(KeyboardStateTest, CtrlAndAltTapsArmOneShotsAndAQuickSecondTapLocks) {
  // Unlike with shift, the tap that unlocks does not count as a first tap: 100 ms later the next
  // one only arms a one-shot. A tap that turns a one-shot off does count, so the tap at 2200 ms
  // locks straight from off, 200 ms after the one at 2 s.
  const LockCase cases[] = {
      {"double tap locks", {{1s, Mod::oneShot}, {1200ms, Mod::locked}}},
      {"a tap unlocks and is no first tap",
       {{1s, Mod::oneShot}, {1200ms, Mod::locked}, {1300ms, Mod::off}, {1400ms, Mod::oneShot}}},
      {"slow taps toggle the one-shot",
       {{1s, Mod::oneShot}, {1400ms, Mod::off}, {3s, Mod::oneShot}}},
      {"a quick tap after turning the one-shot off locks",
       {{1s, Mod::oneShot}, {2s, Mod::off}, {2200ms, Mod::locked}}},
      {"a first tap at time 0", {{0s, Mod::oneShot}}},
  };
  for (ModifierKey m : {ModifierKey::ctrl, ModifierKey::alt}) {
    for (const LockCase& c : cases) {
      SCOPED_TRACE(c.name);
      ManualClock caseClock;
      KeyboardState s(caseClock);
      for (const auto& [t, expected] : c.taps) {
        caseClock.advance(t - caseClock.now());
        s.handleModifierTap(m);
        EXPECT_EQ(modOf(s, m), expected) << "tap at " << t.count();
        EXPECT_EQ(s.isModifierLocked(m), expected == Mod::locked);
        EXPECT_EQ(s.isModifierActive(m), expected != Mod::off);
      }
      // Ctrl and alt share the tap handler with shift but must leave the letter case alone.
      EXPECT_EQ(s.shiftState(), ShiftState::lowercase);
    }
  }
}

// Tap ctrl, type ctrl-c, tap ctrl again quickly: the user asks for a second one-shot
// ctrl, not a lock that would turn every later key into a control code.
TEST_F(KeyboardStateTest, AOneShotUsedByOutputIsNoFirstTapOfADoubleTap) {
  for (ModifierKey m : {ModifierKey::shift, ModifierKey::ctrl, ModifierKey::alt}) {
    SCOPED_TRACE(static_cast<int>(m));
    ManualClock caseClock;
    KeyboardState s(caseClock);
    caseClock.advance(1s);
    s.handleModifierTap(m);
    EXPECT_TRUE(s.activeChordModifiers().contains(m));
    caseClock.advance(100ms);
    s.consumeOneShotModifiers(s.activeChordModifiers());  // output with the one-shot
    EXPECT_FALSE(s.isModifierActive(m));
    caseClock.advance(100ms);
    // Only 200 ms after the first tap, which would lock if the output between them had not cleared
    // the remembered tap time.
    s.handleModifierTap(m);
    EXPECT_FALSE(s.isModifierLocked(m));
    EXPECT_TRUE(s.activeChordModifiers().contains(m));
    // That tap arms a double tap of its own.
    caseClock.advance(100ms);
    s.handleModifierTap(m);
    // For shift, being locked means caps lock.
    EXPECT_TRUE(s.isModifierLocked(m));
  }
}

TEST_F(KeyboardStateTest, ActiveModifiersAndLetterCase) {
  EXPECT_TRUE(state.activeChordModifiers().empty());
  EXPECT_FALSE(state.isUppercase());

  state.activateCapsLock();
  EXPECT_TRUE(state.activeChordModifiers().empty());  // caps lock makes no chord
  EXPECT_TRUE(state.isUppercase());
  // isShiftActive also covers caps lock, while isShiftModifierActive asks only for a shift that
  // takes part in chords.
  EXPECT_TRUE(state.isShiftActive());
  EXPECT_FALSE(state.isShiftModifierActive());

  state.toggleShift();  // caps lock off
  EXPECT_EQ(state.shiftState(), ShiftState::lowercase);
  state.toggleShift();
  EXPECT_EQ(state.activeChordModifiers(), ModifierSet{ModifierKey::shift});
  EXPECT_TRUE(state.isShiftModifierActive());

  state.toggleShift();
  state.beginModifierHold(ModifierKey::shift);
  state.beginModifierHold(ModifierKey::alt);
  state.handleModifierTap(ModifierKey::ctrl);
  // The chord set is the union of all sources: here shift and alt are held and ctrl is a one-shot.
  EXPECT_EQ(state.activeChordModifiers(),
            (ModifierSet{ModifierKey::shift, ModifierKey::ctrl, ModifierKey::alt}));
  EXPECT_TRUE(state.isUppercase());
  EXPECT_TRUE(state.isModifierHeld(KeyAction(Kind::alt)));
  // A character action stands for no modifier key, so it can't be held as one.
  EXPECT_FALSE(state.isModifierHeld(KeyAction::character("a")));
}

TEST_F(KeyboardStateTest, OutputConsumesOneShotsOnly) {
  clock.advance(1s);
  state.toggleShift();
  state.handleModifierTap(ModifierKey::ctrl);
  state.handleModifierTap(ModifierKey::alt);
  clock.advance(100ms);
  state.handleModifierTap(ModifierKey::alt);  // locked
  // Ctrl is now both one-shot and held, to show that consuming ends the first and leaves the
  // second.
  state.beginModifierHold(ModifierKey::ctrl);
  // All three are passed, yet the locked alt survives: the set names candidates, and only one-shot
  // state is cleared.
  state.consumeOneShotModifiers({ModifierKey::shift, ModifierKey::ctrl, ModifierKey::alt});
  EXPECT_EQ(state.shiftState(), ShiftState::lowercase);
  EXPECT_FALSE(state.oneShotModifiers().contains(ModifierKey::ctrl));
  EXPECT_TRUE(state.isModifierHeld(ModifierKey::ctrl));
  EXPECT_TRUE(state.isModifierLocked(ModifierKey::alt));

  state.activateCapsLock();
  state.consumeOneShotModifiers({ModifierKey::shift});
  // Caps lock outlives output, while the shifted state lasts for one.
  EXPECT_EQ(state.shiftState(), ShiftState::capsLock);
}

struct PressCase {
  const char* name;
  Duration held;
  bool chord;  // another key's action went to the router meanwhile
  bool tap;
};

// The limit is exclusive: 290 ms is a tap, 300 ms is not. Use in a chord rules out a tap however
// short the press was, or ctrl would stay armed after a quick ctrl-c.
TEST_F(KeyboardStateTest, AModifierReleaseIsATapOnlyWhenQuickAndUnused) {
  const PressCase cases[] = {
      {"0.29 s", 290ms, false, true},
      {"0.3 s exactly", 300ms, false, false},
      {"long hold", 2s, false, false},
      {"quick but used in a chord", 50ms, true, false},
  };
  for (const PressCase& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock caseClock;
    KeyboardState s(caseClock);
    caseClock.advance(5s);
    std::optional<Instant> start;
    // Starts the hold and writes the press time into the caller's variable, which must be kept
    // until the release.
    ModifierPressLogic::begin(ModifierKey::ctrl, s, start);
    EXPECT_EQ(start, caseClock.now());
    EXPECT_TRUE(s.isModifierHeld(ModifierKey::ctrl));
    if (c.chord) s.markHeldModifierUsage();
    caseClock.advance(c.held);
    // More than a question: the call also ends the hold and clears the start time, so it belongs
    // exactly once at each release.
    EXPECT_EQ(ModifierPressLogic::shouldRunTapAction(ModifierKey::ctrl, s, start), c.tap);
    EXPECT_FALSE(start);
    EXPECT_FALSE(s.isModifierHeld(ModifierKey::ctrl));
    // The release of a hold used in a chord starts the next hold clean.
    ModifierPressLogic::begin(ModifierKey::ctrl, s, start);
    // This press lasts no time at all, so only a leftover chord mark could keep it from being a
    // tap.
    EXPECT_TRUE(ModifierPressLogic::shouldRunTapAction(ModifierKey::ctrl, s, start));
  }
  std::optional<Instant> none;
  state.beginModifierHold(ModifierKey::alt);
  // With no recorded start the release is no tap, but the hold must still end, or the modifier
  // would stay stuck.
  EXPECT_FALSE(ModifierPressLogic::shouldRunTapAction(ModifierKey::alt, state, none));
  EXPECT_FALSE(state.isModifierHeld(ModifierKey::alt));
}

// Chord use is kept per modifier and marked for those held at that moment. Shift is marked and
// stays so when begun again; ctrl begins after the mark and stays unused. endModifierHold returns
// that mark, and false for a modifier that was not held.
TEST_F(KeyboardStateTest, HoldsKeepTheirChordUseUntilTheyEnd) {
  state.beginModifierHold(ModifierKey::shift);
  state.markHeldModifierUsage();
  state.beginModifierHold(ModifierKey::shift);            // already held: its use stays
  state.beginModifierHold(ModifierKey::ctrl);             // a new hold starts unused
  EXPECT_FALSE(state.endModifierHold(ModifierKey::alt));  // never held
  EXPECT_EQ(state.heldModifiers(), (ModifierSet{ModifierKey::shift, ModifierKey::ctrl}));
  EXPECT_FALSE(state.endModifierHold(ModifierKey::ctrl));
  EXPECT_TRUE(state.endModifierHold(ModifierKey::shift));
  EXPECT_TRUE(state.heldModifiers().empty());
}

// Losing the app's focus may swallow key releases, so whatever waits for one is dropped: holds,
// one-shots and the callout. Caps lock, the locked alt and the symbol layer are settled choices
// and stay.
TEST_F(KeyboardStateTest, DeactivationCancelsInteractionsAndKeepsLocks) {
  clock.advance(1s);
  state.activateCapsLock();
  state.handleModifierTap(ModifierKey::alt);
  clock.advance(100ms);
  state.handleModifierTap(ModifierKey::alt);  // locked
  state.beginModifierHold(ModifierKey::ctrl);
  state.handleModifierTap(ModifierKey::ctrl);  // and one-shot
  state.toggleSymbols();
  // Has to follow toggleSymbols, which closes an open callout.
  state.beginKeyCallout(2);
  const uint64_t generation = state.pressCancellationGeneration();

  state.handleAppWillDeactivate();
  EXPECT_FALSE(state.isInputEnabled());
  // A press that noted the earlier number can tell by the change that it was cancelled.
  EXPECT_EQ(state.pressCancellationGeneration(), generation + 1);
  EXPECT_EQ(state.shiftState(), ShiftState::capsLock);
  EXPECT_EQ(state.lockedModifiers(), ModifierSet{ModifierKey::alt});
  EXPECT_EQ(state.layer(), KeyboardLayer::symbols);
  EXPECT_TRUE(state.heldModifiers().empty());
  EXPECT_TRUE(state.oneShotModifiers().empty());
  EXPECT_FALSE(state.activeKeyCalloutRow());

  // A repeated deactivation needs no matching activation: a single handleAppBecameActive turns
  // input on again.
  state.handleAppWillDeactivate();
  EXPECT_FALSE(state.isInputEnabled());
  state.handleAppBecameActive();
  EXPECT_TRUE(state.isInputEnabled());

  // From caps lock the first toggle leads to lowercase and the second to shifted, which
  // deactivation then drops like any other one-shot.
  state.toggleShift();
  state.toggleShift();  // shifted
  state.handleAppWillDeactivate();
  EXPECT_EQ(state.shiftState(), ShiftState::lowercase);
}

// There is one slot for the callout row. Row 2 replaces row 3, so the late end of row 3 must not
// close the callout of row 2, as can happen when two fingers overlap.
TEST_F(KeyboardStateTest, TheCalloutRowIsTheLastBegunUntilThatRowEnds) {
  state.beginKeyCallout(3);
  state.beginKeyCallout(2);
  state.endKeyCallout(3);
  EXPECT_EQ(state.activeKeyCalloutRow(), 2);
  state.endKeyCallout(2);
  EXPECT_FALSE(state.activeKeyCalloutRow());
  state.beginKeyCallout(1);
  // Changing the layer replaces the keys, so the open callout closes with it.
  state.toggleSymbols();
  EXPECT_EQ(state.layer(), KeyboardLayer::symbols);
  EXPECT_FALSE(state.activeKeyCalloutRow());
  state.toggleSymbols();
  EXPECT_EQ(state.layer(), KeyboardLayer::letters);
}

TEST_F(KeyboardStateTest, TheLifecycleUndoCandidateIsTakenOnceWithinItsWindow) {
  const Duration window = 500ms;
  EXPECT_FALSE(state.consumeLifecycleUndoCandidate(window));  // none yet, at time 0

  state.recordLifecycleUndoCandidate(KeyAction::character("a"));
  // The window includes its end: an age of exactly 500 ms still counts. Taking the candidate
  // removes it, so the second call fails.
  clock.advance(500ms);
  EXPECT_TRUE(state.consumeLifecycleUndoCandidate(window));
  EXPECT_FALSE(state.consumeLifecycleUndoCandidate(window));

  state.recordLifecycleUndoCandidate(Kind::space);
  clock.advance(600ms);
  EXPECT_FALSE(state.consumeLifecycleUndoCandidate(window));
  // Makes the age 100 ms, well inside the window. The refusal before has already removed the
  // candidate, so an old one can't come back.
  clock.advance(-500ms);  // even were it young again, it is gone
  EXPECT_FALSE(state.consumeLifecycleUndoCandidate(window));

  for (KeyAction other : {KeyAction(Kind::enter), KeyAction(Kind::backspace),
                          KeyAction(Kind::arrowLeft), KeyAction(Kind::symbolLayer)}) {
    state.recordLifecycleUndoCandidate(KeyAction::character("b"));
    // Recording one of these actions drops the earlier candidate. No time passes in between, so
    // age can't be the reason for the refusal.
    state.recordLifecycleUndoCandidate(other);
    EXPECT_FALSE(state.consumeLifecycleUndoCandidate(window));
  }
}

// Observers are told of writes, not of changes in value. Calls that return before writing stay
// silent, while a write of the same value is still reported, so an observer must not take a call
// as proof that something changed.
TEST_F(KeyboardStateTest, ObserversHearEveryWriteAndOnlyWrites) {
  std::vector<KeyboardProperty> heard;
  const auto token = state.observe([&](KeyboardProperty p) { heard.push_back(p); });

  state.consumeShift();    // lowercase: nothing to write
  state.endKeyCallout(4);  // no callout in row 4
  state.markHeldModifierUsage();
  EXPECT_TRUE(heard.empty());

  state.consumeOneShotModifier(ModifierKey::ctrl);  // written although ctrl was not one-shot
  state.handleAppBecameActive();                    // input was on already
  EXPECT_EQ(heard, (std::vector<KeyboardProperty>{KeyboardProperty::oneShotModifiers,
                                                  KeyboardProperty::isInputEnabled}));
  heard.clear();
  state.toggleSymbols();
  // The callout row is reported although none was open, and after the layer, so an observer
  // reacting to the first report may still see the old row.
  EXPECT_EQ(heard, (std::vector<KeyboardProperty>{KeyboardProperty::layer,
                                                  KeyboardProperty::activeKeyCalloutRow}));
  heard.clear();
  state.unobserve(token);
  state.toggleSymbols();
  EXPECT_TRUE(heard.empty());
}

TEST_F(KeyboardStateTest, AnObserverMayUnsubscribeAndWriteWhileItRuns) {
  int first = 0;
  int second = 0;
  // Declared before the call so that the lambda can capture it by reference and read the token
  // once observe() has returned it.
  KeyboardState::ObserverToken a = 0;
  a = state.observe([&](KeyboardProperty) {
    ++first;
    // Unsubscribing comes before the nested write. Otherwise beginKeyCallout would notify this
    // observer again, and it would call itself without end.
    state.unobserve(a);
    state.beginKeyCallout(1);  // a write from inside a notification
  });
  state.observe([&](KeyboardProperty) { ++second; });
  state.toggleShift();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);  // the shift write and the nested callout write
  EXPECT_EQ(state.activeKeyCalloutRow(), 1);
  // Only the second observer is left, and the write is no longer nested, so its count rises by
  // one.
  state.toggleShift();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 3);
}

}  // namespace
}  // namespace velmoterm::keyboard::testing
