/*
 * Presses single keys with made-up touches on a test clock and checks what follows: the actions
 * that reach the router, the haptic pulses on the device and the changes in the shared keyboard
 * state. A test builds its keys with key(), moves time with runFor() or runUntil(), and then
 * compares send and pulse times exactly. Keys made in one test share the fixture's state and
 * router, so a held modifier shapes what another key sends, and a deactivation gives up the
 * presses of the keys then touched. The last tests add the lifecycle object, which may send one
 * backspace when the app deactivates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "keyboard/key_button.h"
#include "keyboard/keyboard_layouts.h"
#include "keyboard/keyboard_lifecycle.h"
#include "keyboard_fixture.h"

namespace velmoterm::keyboard::testing {
namespace {

// Lies within the 40 by 45 frame that key() gives a button.
constexpr Point kInside{10, 10};

class KeyButtonTest : public KeyboardFixture {
 protected:
  // The key of the layouts with this id, in its row.
  std::unique_ptr<KeyButton> key(const std::string& id) {
    // Letters are searched first, so an id found in both layers yields the key of the letters
    // layer.
    for (KeyboardLayer layer : {KeyboardLayer::letters, KeyboardLayer::symbols}) {
      const auto rows = KeyboardLayouts::rowsFor(layer);
      for (size_t r = 0; r < rows.size(); ++r)
        for (const KeyDefinition& k : rows[r])
          if (k.id == id) {
            // The row index matters beyond lookup: it is the value the state reports as the
            // callout row while the key is pressed.
            auto button = std::make_unique<KeyButton>(k, static_cast<int>(r), services());
            button->setFrame({0, 0, 40, 45});
            return button;
          }
    }
    // ADD_FAILURE does not end the test, so a caller with a misspelt id goes on with a null
    // pointer.
    ADD_FAILURE() << "no key " << id;
    return nullptr;
  }
  // Leaves the clock at the moment of release; a gap before the next tap has to be added by the
  // caller. The default of 50 ms is short enough to count as a tap on a modifier.
  void tap(KeyButton& k, Duration held = 50ms) {
    k.touchDown(kInside);
    runFor(held);
    k.touchUp(kInside);
  }
  std::vector<Kind> sentKinds() const {
    std::vector<Kind> out;
    for (const RoutedAction& a : router.sent)
      out.push_back(a.action.kind());
    return out;
  }
};

TEST_F(KeyButtonTest, HoldingALetterForOneSecondSendsItTenTimes) {
  auto l = key("char-l");
  clock.advance(2s);
  l->touchDown(kInside);
  EXPECT_TRUE(l->isPressed());
  EXPECT_EQ(router.sent.size(), 1u);  // at touch-down
  runFor(1s);
  // Leaving the frame must not end the press, or the repeats would stop with a finger that slid
  // slightly.
  l->touchMoved({500, -80});  // far off the key: still the same press
  l->touchUp({500, -80});
  runFor(1s);

  // One send at touch-down, then repeats from 450 ms on, 65 ms apart. The ninth repeat falls at
  // 450 + 8 * 65 = 970 ms; a tenth would need 1035 ms, after the release at 1 s.
  std::vector<Instant> expected{at(2s)};
  for (int k = 0; k <= 8; ++k)
    expected.push_back(at(2450ms + k * 65ms));
  EXPECT_EQ(router.timesOf(Kind::character), expected);
  for (const RoutedAction& a : router.sent)
    EXPECT_EQ(a.action, KeyAction::character("l"));
  // One key-character pulse at touch-down, then one repeat pulse per repeat.
  EXPECT_EQ(pulseTimes(Generator::light), (std::vector<Instant>{at(2s)}));
  // The first send is left out because its pulse was the light one at touch-down.
  EXPECT_EQ(pulseTimes(Generator::soft),
            std::vector<Instant>(expected.begin() + 1, expected.end()));
  EXPECT_FALSE(l->isPressed());
}

// The order is read from the number of pulses already played at each send. At touch-down the tap
// has played, so the count is 1. The repeat at 450 ms is sent before its own pulse, so it still
// sees 1, and the repeat at 515 ms sees 2. The third pulse follows that last send.
TEST_F(KeyButtonTest, TheKeyTapPlaysBeforeTheActionAndARepeatHapticAfterIt) {
  std::vector<size_t> pulsesAtSend;
  router.afterSend = [&](const KeyAction&) { pulsesAtSend.push_back(device.pulses().size()); };
  auto space = key("space");
  space->touchDown(kInside);
  runFor(450ms + 65ms);
  space->touchUp(kInside);
  EXPECT_EQ(pulsesAtSend, (std::vector<size_t>{1, 1, 2}));
  EXPECT_EQ(pulses(),
            (std::vector<HapticFeedback>{
                {Generator::light, 0.7}, {Generator::soft, 0.4}, {Generator::soft, 0.4}}));
}

// The interval after each repeat, from the hold time at that repeat.
double backspaceInterval(double heldSeconds) {
  // Hold time is clamped to 0 to 10 s and scaled to 0 to 1. The rate then climbs from 14 to 140
  // repeats a second along an exponential curve: about 71 ms between repeats at the start, 23 ms
  // at 5 s and 7.1 ms from 10 s on.
  const double x = std::min(std::max(heldSeconds, 0.0), 10.0) / 10;
  const double multiplier = 1 + 9 * (std::exp(2.4 * x) - 1) / (std::exp(2.4) - 1);
  return 1 / (14 * multiplier);
}

TEST_F(KeyButtonTest, HeldBackspaceRepeatsFasterAndFasterWithThinnedHaptics) {
  auto backspace = key("key-\u232B");
  backspace->touchDown(kInside);
  // Two seconds past the 10 s clamp, so that the last interval is the shortest one.
  runUntil(at(12s));
  backspace->touchUp(kInside);

  const std::vector<Instant> sends = router.timesOf(Kind::backspace);
  ASSERT_GT(sends.size(), 100u);
  EXPECT_EQ(sends[0], at(0s));
  EXPECT_EQ(sends[1], at(250ms));
  // Starts at 2 because the gap between the first two sends is the fixed 250 ms delay, not a point
  // on the curve. The touch began at 0 s, so a send's time is also its hold time.
  for (size_t i = 2; i < sends.size(); ++i) {
    const double previous = secondsOf(sends[i - 1]);
    EXPECT_NEAR(secondsOf(sends[i] - sends[i - 1]), backspaceInterval(previous), 1e-9)
        << "repeat " << i << " at " << previous << " s";
  }
  EXPECT_NEAR(secondsOf(sends.back() - sends[sends.size() - 2]), 1.0 / 140, 1e-9);

  // Backspace is styled as a modifier; its repeat haptics come at least 45 ms apart, the
  // first repeat playing one.
  EXPECT_EQ(pulseTimes(Generator::rigid), (std::vector<Instant>{at(0s)}));
  // Early repeats are more than 45 ms apart and can each play. Near the end they come every 7.1
  // ms, where six intervals make 43 ms and seven make 50 ms, so at most every seventh one plays.
  const std::vector<Instant> repeats = pulseTimes(Generator::soft);
  ASSERT_FALSE(repeats.empty());
  EXPECT_EQ(repeats.front(), at(250ms));
  for (size_t i = 1; i < repeats.size(); ++i)
    EXPECT_GE(repeats[i] - repeats[i - 1], 45ms);
  EXPECT_LT(repeats.size(), sends.size() / 2);
}

TEST_F(KeyButtonTest, KeysWithoutRepeatActOnceAtTouchDown) {
  const std::pair<const char*, HapticFeedback> cases[] = {
      {"key-\u21B5", {Generator::rigid, 0.52}},  // enter, action style
      {"key-esc", {Generator::rigid, 0.4}},
      {"key-tab", {Generator::rigid, 0.4}},
      {"key-#+=", {Generator::rigid, 0.4}},
  };
  for (const auto& [id, feedback] : cases) {
    SCOPED_TRACE(id);
    // Router and device are shared by the cases, so each starts from empty records.
    router.sent.clear();
    device.clear();
    auto k = key(id);
    k->touchDown(kInside);
    // Far longer than the 250 and 450 ms repeat delays seen above, so a repeat would show up as a
    // second send.
    runFor(3s);
    k->touchUp(kInside);
    ASSERT_EQ(router.sent.size(), 1u);
    EXPECT_EQ(router.sent[0].action, k->definition().action);
    EXPECT_EQ(pulses(), (std::vector<HapticFeedback>{feedback}));
    EXPECT_FALSE(k->supportsKeyCallout());
  }
  EXPECT_EQ(state.layer(), KeyboardLayer::symbols);  // the layer key switched once
}

// The tap limit is fixed from both sides: 290 ms still counts, 300 ms no longer does.
TEST_F(KeyButtonTest, AQuickModifierTapRunsItsTapRuleAndAHoldDoesNot) {
  auto ctrl = key("key-ctrl");
  clock.advance(1s);
  ctrl->touchDown(kInside);
  EXPECT_TRUE(state.isModifierHeld(ModifierKey::ctrl));
  EXPECT_EQ(pulses(), (std::vector<HapticFeedback>{{Generator::rigid, 0.4}}));
  runFor(290ms);
  ctrl->touchUp(kInside);
  // A second tap this soon would be a double tap, which locks a modifier instead of leaving it as
  // a one-shot.
  ctrl->touchCancelled();  // the end arriving twice makes one tap
  EXPECT_EQ(state.oneShotModifiers(), ModifierSet{ModifierKey::ctrl});
  EXPECT_FALSE(state.isModifierHeld(ModifierKey::ctrl));

  runFor(1s);
  // The one-shot from the first tap is still waiting, since no other key has used it. A tap here
  // would change it, so finding it unchanged shows that the long press ran no tap rule.
  tap(*ctrl, 300ms);  // too long for a tap
  EXPECT_EQ(state.oneShotModifiers(), ModifierSet{ModifierKey::ctrl});
  EXPECT_TRUE(router.sent.empty());  // modifiers never reach the router
}

// Both modifiers are down for 50 + 50 + 50 = 150 ms, short enough for a tap. What stops the tap
// rule is the key pressed in between; otherwise ctrl and shift would stay on as one-shots after
// their release.
TEST_F(KeyButtonTest, AModifierHeldDuringAnotherKeyMakesAChordAndNoTap) {
  auto ctrl = key("key-ctrl");
  auto c = key("char-c");
  auto shift = key("key-\u21E7");
  ctrl->touchDown(kInside);
  shift->touchDown(kInside);
  runFor(50ms);
  tap(*c);
  runFor(50ms);
  ctrl->touchUp(kInside);
  shift->touchUp(kInside);
  ASSERT_EQ(router.sent.size(), 1u);
  EXPECT_EQ(router.sent[0].chord, (ModifierSet{ModifierKey::ctrl, ModifierKey::shift}));
  EXPECT_TRUE(router.sent[0].uppercase);
  EXPECT_TRUE(state.activeModifierKeys().empty());
  EXPECT_EQ(state.shiftState(), ShiftState::lowercase);
}

// The second shift tap starts 300 ms after the first with a letter between them, the second alt
// tap 150 ms after the first with nothing between. Only the alt pair locks.
TEST_F(KeyButtonTest, OneShotsApplyToTheNextKeyOnlyAndDoubleTapsLock) {
  auto shift = key("key-\u21E7");
  auto alt = key("key-alt");
  auto a = key("char-a");
  clock.advance(1s);
  tap(*shift);
  runFor(100ms);
  tap(*a);  // "A"
  runFor(100ms);
  tap(*shift);  // a new one-shot shift, not caps lock: the first was used
  runFor(100ms);
  tap(*a);  // "A"
  runFor(100ms);
  tap(*a);  // "a"
  tap(*alt);
  runFor(100ms);
  tap(*alt);  // locked
  // Two letters in a row, because a lock has to survive the first one, where a one-shot would be
  // used up.
  tap(*a);
  tap(*a);
  ASSERT_EQ(router.sent.size(), 5u);
  // The expected uppercase flag and chord of each letter. A one-shot shift appears in both, while
  // alt appears in the chord alone.
  const std::vector<std::pair<bool, ModifierSet>> seen{{true, {ModifierKey::shift}},
                                                       {true, {ModifierKey::shift}},
                                                       {false, {}},
                                                       {false, {ModifierKey::alt}},
                                                       {false, {ModifierKey::alt}}};
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(router.sent[i].uppercase, seen[i].first) << i;
    EXPECT_EQ(router.sent[i].chord, seen[i].second) << i;
  }
}

// Whether input is on is decided at touch-down for the whole touch. Neither the return of input
// nor a later move may turn an ignored touch into a press; the finger has to lift and come down
// again.
TEST_F(KeyButtonTest, ATouchThatBeganWithInputOffNeverPresses) {
  auto x = key("char-x");
  state.handleAppWillDeactivate();
  x->touchDown(kInside);
  state.handleAppBecameActive();
  x->touchMoved(kInside);
  runFor(2s);
  EXPECT_FALSE(x->isPressed());
  x->touchUp(kInside);
  EXPECT_TRUE(router.sent.empty());
  EXPECT_TRUE(device.pulses().empty());
  tap(*x);
  EXPECT_EQ(router.sent.size(), 1u);
}

TEST_F(KeyButtonTest, ACancellationStopsARepeatUntilTheKeyIsTouchedAgain) {
  auto backspace = key("key-\u232B");
  backspace->touchDown(kInside);
  // By now the key has sent at 0, 250, about 318 and about 384 ms, so the deactivation lands in a
  // running repeat.
  runUntil(at(400ms));
  const size_t before = router.sent.size();
  state.handleAppWillDeactivate();
  state.handleAppBecameActive();
  // Press and touch are separate facts: the deactivation ends the press, but the finger has not
  // left. Keeping the touch active is what lets the key tell this finger's later moves from a new
  // touch.
  EXPECT_FALSE(backspace->isPressed());
  EXPECT_TRUE(backspace->isTouchActive());
  backspace->touchMoved(kInside);  // the finger is still down
  runFor(2s);
  EXPECT_EQ(router.sent.size(), before);
  backspace->touchUp(kInside);
  EXPECT_EQ(router.sent.size(), before);
  tap(*backspace);
  EXPECT_EQ(router.sent.size(), before + 1);
}

// Each modifier is released 100 ms after touch-down, which would be a tap had the press not been
// given up. Shift also disappears after its cancellation, so a press that ends in two ways must
// still leave no trace.
TEST_F(KeyButtonTest, ACancelledModifierPressRunsNoTap) {
  auto ctrl = key("key-ctrl");
  auto shift = key("key-\u21E7");
  ctrl->touchDown(kInside);
  shift->touchDown(kInside);
  runFor(50ms);
  state.handleAppWillDeactivate();
  state.handleAppBecameActive();
  shift->viewDidDisappear();
  runFor(50ms);
  ctrl->touchUp(kInside);
  shift->touchUp(kInside);
  EXPECT_TRUE(state.activeModifierKeys().empty());
  EXPECT_EQ(state.shiftState(), ShiftState::lowercase);
}

TEST_F(KeyButtonTest, TheDictationKeyPlaysFirstAndSendsTwelveMillisecondsLater) {
  auto dictation = key("key-dictation");
  // The pulse depends on whether a capture is running at touch-down: medium when the key will stop
  // it, rigid when it will start one.
  for (bool capturing : {false, true}) {
    SCOPED_TRACE(capturing);
    router.sent.clear();
    device.clear();
    router.capturing = capturing;
    const Instant down = clock.now();
    dictation->touchDown(kInside);
    EXPECT_TRUE(dictation->isPressed());
    EXPECT_EQ(pulses(),
              (std::vector<HapticFeedback>{capturing ? HapticFeedback{Generator::medium, 0.26}
                                                     : HapticFeedback{Generator::rigid, 0.32}}));
    // Stops one nanosecond short of the delay, then crosses it, which fixes the send at exactly 12
    // ms.
    runFor(12ms - 1ns);
    EXPECT_TRUE(router.sent.empty());
    runFor(1ns);
    EXPECT_EQ(router.timesOf(Kind::dictation), (std::vector<Instant>{down + 12ms}));
    dictation->touchUp(kInside);
    runFor(1s);
    EXPECT_EQ(router.sent.size(), 1u);
  }

  // Taken while a transcription runs (the router cancels it), with the stop's haptic;
  // the delayed action checks input again.
  router.capturing = false;
  router.processing = true;
  router.sent.clear();
  EXPECT_TRUE(dictation->hitTest(kInside));
  dictation->touchDown(kInside);
  EXPECT_TRUE(dictation->isPressed());
  runFor(1s);
  dictation->touchUp(kInside);
  EXPECT_EQ(router.timesOf(Kind::dictation).size(), 1u);
  router.processing = false;
  router.sent.clear();
  dictation->touchDown(kInside);
  // Input goes off within the 12 ms delay, so the action finds it off when it is due and is
  // dropped instead of waiting for input to return.
  state.handleAppWillDeactivate();
  runFor(1s);
  EXPECT_TRUE(router.sent.empty());
  state.handleAppBecameActive();
  dictation->touchUp(kInside);

  // A key that goes away takes its pending action along.
  dictation->touchDown(kInside);
  // The key is destroyed with its action still pending. A timer left behind would run on a key
  // that no longer exists. Because the sent list was not cleared, this check also shows that the
  // action dropped before did not arrive late.
  dictation.reset();
  runFor(1s);
  EXPECT_TRUE(router.sent.empty());
}

// The state holds one row, not a list: a later callout key replaces it, and the release of an
// earlier one leaves it alone. Space has no callout and so changes nothing. Both letters still
// show their own callouts while the state names just the last row.
TEST_F(KeyButtonTest, TheCalloutRowIsTheRowPressedLast) {
  auto q = key("char-q");  // row 1
  auto a = key("char-a");  // row 2
  auto space = key("space");
  EXPECT_TRUE(q->supportsKeyCallout());
  EXPECT_FALSE(space->supportsKeyCallout());
  q->touchDown(kInside);
  EXPECT_EQ(state.activeKeyCalloutRow(), 1);
  a->touchDown(kInside);
  EXPECT_EQ(state.activeKeyCalloutRow(), 2);
  EXPECT_TRUE(q->shouldShowKeyCallout());
  EXPECT_TRUE(a->shouldShowKeyCallout());
  q->touchUp(kInside);
  EXPECT_EQ(state.activeKeyCalloutRow(), 2);
  space->touchDown(kInside);
  EXPECT_EQ(state.activeKeyCalloutRow(), 2);
  a->touchUp(kInside);
  EXPECT_FALSE(state.activeKeyCalloutRow());
  space->touchUp(kInside);
}

// A view layer may drop the keys of the old layer as soon as the layer changes, while
// the layer key that changed it is still in its touch-down.
TEST_F(KeyButtonTest, AKeyMayBeTakenOffTheScreenByItsOwnAction) {
  std::vector<std::unique_ptr<KeyButton>> shown;
  shown.push_back(key("key-#+="));
  shown.push_back(key("char-a"));
  // Clearing the vector destroys the key whose touchDown() is still on the call stack. After the
  // send, that method must not use its own members without first checking that the key still
  // exists.
  router.afterSend = [&](const KeyAction& a) {
    if (a == KeyAction(Kind::symbolLayer) || a == KeyAction::character("a")) shown.clear();
  };
  shown[0]->touchDown(kInside);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(state.layer(), KeyboardLayer::symbols);

  shown.push_back(key("char-a"));
  clock.advance(1s);
  shown[0]->touchDown(kInside);  // a repeating key: no repeat is left behind
  // The key went away during its first send, so the repeat must not be scheduled afterwards.
  EXPECT_FALSE(queue.untilNextTimer());
  // The character typed before it went counts for the life-cycle undo all the same.
  EXPECT_TRUE(state.consumeLifecycleUndoCandidate(std::chrono::milliseconds(500)));
  runFor(2s);
  EXPECT_EQ(router.sent.size(), 2u);

  // Or from an observer of the state, while the key ends its press or gives it up.
  router.afterSend = nullptr;
  for (bool cancelled : {false, true}) {
    shown.push_back(key("char-q"));
    shown.push_back(key("key-ctrl"));
    // Releasing or cancelling q empties the callout row, and the observer then destroys both keys
    // from inside that change, including ctrl, which is still held.
    const auto token = state.observe([&](KeyboardProperty p) {
      if (p == KeyboardProperty::activeKeyCalloutRow && !state.activeKeyCalloutRow()) shown.clear();
    });
    shown[0]->touchDown(kInside);
    shown[1]->touchDown(kInside);
    if (cancelled) {
      state.handleAppWillDeactivate();
      state.handleAppBecameActive();
    } else {
      shown[0]->touchUp(kInside);
    }
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(queue.untilNextTimer());
    // The observer captures this test's locals and would also clear the keys of the next round, so
    // it is removed before the round ends.
    state.unobserve(token);
  }
}

// Left and top edges belong to the key, right and bottom edges do not: with x = 100 and width 30,
// 129.9 hits and 130 misses. Keys that share an edge thus never both claim a touch.
TEST_F(KeyButtonTest, TheHitAreaIsTheWholeFrame) {
  auto k = key("char-k");
  k->setFrame({100, 50, 30, 40});
  EXPECT_TRUE(k->hitTest({100, 50}));
  EXPECT_TRUE(k->hitTest({129.9, 89.9}));
  EXPECT_FALSE(k->hitTest({130, 60}));
  EXPECT_FALSE(k->hitTest({99.9, 60}));
}

// The life-cycle undo: which last key is taken back with one DEL when the app deactivates.
struct UndoCase {
  const char* name;
  std::vector<std::string> taps;  // keys tapped 50 ms apart, each held 20 ms
  Duration beforeDeactivation;    // from the last touch-down
  bool undone;
};

// The limit is 500 ms from touch-down, that value included. In the cases with a second key the
// first letter is just 300 ms old at deactivation, so it is the later key, not age, that keeps it
// from being taken back.
TEST_F(KeyButtonTest, TheLifecycleUndoTakesBackOnlyAPlainlyTypedCharacter) {
  const UndoCase cases[] = {
      {"a letter 0.25 s before", {"char-a"}, 250ms, true},
      {"a space 0.5 s before", {"space"}, 500ms, true},
      {"a letter 0.6 s before", {"char-a"}, 600ms, false},
      {"a shifted letter", {"key-\u21E7", "char-a"}, 250ms, true},
      {"enter", {"char-a", "key-\u21B5"}, 250ms, false},
      {"backspace", {"char-a", "key-\u232B"}, 250ms, false},
      {"a modifier after the letter", {"char-a", "key-alt"}, 250ms, false},
      {"a one-shot ctrl chord", {"key-ctrl", "char-c"}, 250ms, false},
      {"a one-shot alt chord", {"key-alt", "char-b"}, 250ms, false},
  };
  KeyboardLifecycle lifecycle(state, router, haptics);
  for (const UndoCase& c : cases) {
    SCOPED_TRACE(c.name);
    router.sent.clear();
    Instant lastDown{};
    for (const std::string& id : c.taps) {
      // The key is gone before the app deactivates, so the candidate has to live in the state, not
      // in the button.
      auto k = key(id);
      lastDown = clock.now();
      tap(*k, 20ms);
      runFor(30ms);
    }
    runUntil(lastDown + c.beforeDeactivation);
    const size_t typed = router.sent.size();
    lifecycle.handleAppWillDeactivate();
    // The first signal uses up the candidate; without that, the second would delete a further
    // character.
    lifecycle.handleAppWillDeactivate();  // a second signal of the same change
    lifecycle.handleAppBecameActive();
    ASSERT_EQ(router.sent.size(), typed + (c.undone ? 1 : 0));
    if (c.undone) {
      EXPECT_EQ(router.sent.back().action, KeyAction(Kind::backspace));
      EXPECT_TRUE(router.sent.back().chord.empty());
    }
    // Separates the cases, which share one state and one lifecycle object.
    runFor(5s);
  }
}

// At 460 ms the touch-down is still within the 500 ms limit, so the repeat alone rules out the
// undo. One backspace could not take back two characters.
TEST_F(KeyButtonTest, AHeldCharacterIsNotTakenBackOnceItRepeated) {
  KeyboardLifecycle lifecycle(state, router, haptics);
  auto a = key("char-a");
  a->touchDown(kInside);
  runFor(460ms);  // one repeat at 0.45 s
  lifecycle.handleAppWillDeactivate();
  EXPECT_EQ(router.timesOf(Kind::character).size(), 2u);
  EXPECT_TRUE(router.timesOf(Kind::backspace).empty());
}

TEST_F(KeyButtonTest, TheUndoDeleteIsPlainWhateverModifiersOutliveTheDeactivation) {
  KeyboardLifecycle lifecycle(state, router, haptics);
  clock.advance(1s);
  state.handleModifierTap(ModifierKey::alt);
  clock.advance(100ms);
  state.handleModifierTap(ModifierKey::alt);  // alt locked
  // Recorded directly instead of by a key press, since a letter typed with alt in its chord is not
  // taken back.
  state.recordLifecycleUndoCandidate(KeyAction::character("x"));
  lifecycle.handleAppWillDeactivate();
  ASSERT_EQ(router.sent.size(), 1u);
  EXPECT_EQ(router.sent[0].action, KeyAction(Kind::backspace));
  // The lock outlives the deactivation but must not reach this backspace: with alt, many shells
  // delete a whole word instead of one character.
  EXPECT_TRUE(router.sent[0].chord.empty());
  EXPECT_TRUE(state.isModifierLocked(ModifierKey::alt));
  EXPECT_FALSE(state.isInputEnabled());
  EXPECT_FALSE(engine.isInteractiveSessionRunning());
  lifecycle.handleAppBecameActive();
  EXPECT_TRUE(state.isInputEnabled());
  EXPECT_TRUE(engine.isInteractiveSessionRunning());
}

}  // namespace
}  // namespace velmoterm::keyboard::testing
