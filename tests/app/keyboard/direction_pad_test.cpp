/*
 * Drives a DirectionalPadKeyButton with touches on a manual clock and checks the arrows it sends,
 * when it sends them and which haptics go with them. A touch point resolves to a direction and a
 * distance; the distance picks a speed tier, and the tier together with the hold time sets the gap
 * to the next arrow. The fixture's router records each sent action with its time, so the tests
 * move the finger, advance the clock with runFor and compare the records. Touches take effect at
 * once, whereas repeats need the clock to move.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "keyboard/direction_pad.h"
#include "keyboard/keyboard_layouts.h"
#include "keyboard_fixture.h"

namespace velmoterm::keyboard::testing {
namespace {

using Dir = DirectionPadDirection;
using Tier = DirectionPadSpeedTier;

// The pad stands at x 100…140, y 0…45: its centre is (120, 22.5).
constexpr Rect kFrame{100, 0, 40, 45};
constexpr Point kCenter{120, 22.5};

Point offset(double dx, double dy) {
  return {kCenter.x + dx, kCenter.y + dy};
}

class DirectionPadTest : public KeyboardFixture {
 protected:
  DirectionPadTest() {
    // Takes the real definition from the letters layout; the check below reports it if another key
    // moves into that place.
    const KeyDefinition dpad = KeyboardLayouts::letterRows()[0][4];
    EXPECT_EQ(dpad.action, KeyAction(Kind::directionPad));
    pad = std::make_unique<DirectionalPadKeyButton>(dpad, services());
    pad->setFrame(kFrame);
  }
  // Lists every sent action in order, not only arrows, so a comparison also catches an action that
  // should not be there.
  std::vector<Kind> sentKinds() const {
    std::vector<Kind> out;
    for (const RoutedAction& a : router.sent)
      out.push_back(a.action.kind());
    return out;
  }
  // Held by pointer so that a test can destroy the pad while its repeat is still pending.
  std::unique_ptr<DirectionalPadKeyButton> pad;
};

TEST_F(DirectionPadTest, APointResolvesToADirectionOutsideTheDeadZone) {
  struct Case {
    Point p;
    std::optional<Dir> direction;
  };
  // The dead zone is a circle of radius 30 whose edge already steers: 29.99 resolves to nothing,
  // 30 to right. The larger axis wins and a tie goes to the horizontal one. (21, -22) lies about
  // 30.4 out, past the edge although neither axis reaches 30, and is up by a single point.
  const Case cases[] = {
      {kCenter, std::nullopt},       {offset(29.99, 0), std::nullopt},
      {offset(30, 0), Dir::right},   {offset(0, -30), Dir::up},  // smaller y is up
      {offset(0, 30), Dir::down},    {offset(-31, 5), Dir::left},
      {offset(-30, -30), Dir::left},  // a diagonal is horizontal
      {offset(30, 30), Dir::right},  {offset(21, -22), Dir::up},
      {offset(400, -900), Dir::up},  // far beyond the key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.p.x) + "," + ::testing::PrintToString(c.p.y));
    const auto r = pad->directionResolution(c.p);
    ASSERT_EQ(r.has_value(), c.direction.has_value());
    if (!r) continue;
    EXPECT_EQ(r->direction, *c.direction);
    EXPECT_DOUBLE_EQ(r->distanceFromCenter, std::hypot(c.p.x - kCenter.x, c.p.y - kCenter.y));
  }
}

TEST_F(DirectionPadTest, DistanceGivesProgressAndSpeedTier) {
  // Progress is (distance - 30) / 250, held within 0 and 1. The rows sit on both sides of each
  // tier change: 113 gives 83 / 250 = 0.332 and 114 gives 0.336; 196 gives 0.664 and 197 gives
  // 0.668. At 1000 points progress stays at 1.
  const std::tuple<double, double, Tier> cases[] = {
      {30, 0, Tier::first},       {80, 0.2, Tier::first},     {113, 0.332, Tier::first},
      {114, 0.336, Tier::second}, {196, 0.664, Tier::second}, {197, 0.668, Tier::third},
      {280, 1, Tier::third},      {1000, 1, Tier::third},
  };
  for (const auto& [distance, progress, tier] : cases) {
    SCOPED_TRACE(distance);
    EXPECT_NEAR(DirectionalPadKeyButton::distanceProgress(distance), progress, 1e-12);
    EXPECT_EQ(DirectionalPadKeyButton::speedTier(distance), tier);
  }
  EXPECT_EQ(baseRatePerSecond(Tier::first), 2.5);
  EXPECT_EQ(baseRatePerSecond(Tier::second), 6.5);
  EXPECT_EQ(baseRatePerSecond(Tier::third), 11.0);
  EXPECT_FALSE(speedTierFromRaw(0));
  EXPECT_FALSE(speedTierFromRaw(4));
  EXPECT_EQ(speedTierFromRaw(2), Tier::second);
  EXPECT_LT(Tier::first, Tier::second);
  EXPECT_LT(Tier::second, Tier::third);
}

// The gap after an arrow sent `held` seconds into the hold, in a tier of this base rate.
double gapAfter(double held, double baseRate) {
  // The hold time counts up to 10 seconds. The bracket below then grows from 1 at the start to 1 +
  // 9 = 10, so a tier ends at ten times its base rate: 2.5 per second becomes 25, a gap of 0.04 s.
  const double x = std::min(std::max(held, 0.0), 10.0) / 10;
  return 1 / (baseRate * (1 + 9 * (std::exp(2.4 * x) - 1) / (std::exp(2.4) - 1)));
}

TEST_F(DirectionPadTest, AHeldDirectionRepeatsFasterWithTierAndHoldTime) {
  // The third column is the gap at the end of a long hold, one over ten times the base rate: 6.5
  // gives 1/65 and 11 gives 1/110.
  const std::tuple<double, Tier, double, Dir> cases[] = {
      {40, Tier::first, 0.04, Dir::right},
      {150, Tier::second, 1 / 65.0, Dir::left},
      {250, Tier::third, 1 / 110.0, Dir::down},
  };
  for (const auto& [distance, tier, lastGap, direction] : cases) {
    SCOPED_TRACE(distance);
    // The pad and the router are shared by the three rounds, so the earlier arrows must go before
    // this round's are counted.
    router.sent.clear();
    const Instant start = clock.now();
    const Point p = direction == Dir::right  ? offset(distance, 0)
                    : direction == Dir::left ? offset(-distance, 0)
                                             : offset(0, distance);
    pad->touchDown(p);  // far enough out to steer at once
    EXPECT_EQ(pad->activeDirection(), direction);
    EXPECT_EQ(pad->activeSpeedTier(), tier);
    // Runs past the 10 second cap, so that the last gaps have reached their floor.
    runFor(12s);
    pad->touchUp(p);
    runFor(2s);

    const std::vector<Instant> arrows = router.timesOf(actionOf(direction).kind());
    // Equal counts mean that nothing except this direction's arrow was sent.
    EXPECT_EQ(arrows.size(), router.sent.size());
    // The checks below index the first two arrows and the last two, so a short list must end the
    // test here.
    ASSERT_GT(arrows.size(), 10u);
    EXPECT_EQ(arrows[0], start);
    EXPECT_EQ(arrows[1], start + 1s);
    for (size_t i = 2; i < arrows.size(); ++i) {
      // A gap is fixed when the arrow before it goes out, so it depends on the hold time at that
      // arrow. The first computed gap follows arrow 1, at a hold of 1 s; the gap before arrow 1 is
      // the fixed second.
      const double held = secondsOf(arrows[i - 1] - start);
      EXPECT_NEAR(secondsOf(arrows[i] - arrows[i - 1]), gapAfter(held, baseRatePerSecond(tier)),
                  1e-9)
          << "arrow " << i;
    }
    EXPECT_NEAR(secondsOf(arrows.back() - arrows[arrows.size() - 2]), lastGap, 1e-9);
  }
  // The first tier's third arrow comes about 0.3217 s after the second.
  EXPECT_NEAR(gapAfter(1, 2.5), 0.3217, 1e-4);
}

TEST_F(DirectionPadTest, EachEntryIntoADirectionSendsAtOnceAndWaitsAFullSecond) {
  pad->touchDown(kCenter);
  EXPECT_TRUE(pad->isPressed());
  EXPECT_TRUE(router.sent.empty());
  pad->touchMoved(offset(50, 0));
  runFor(500ms);
  pad->touchMoved(offset(5, 5));  // back in the dead zone
  EXPECT_FALSE(pad->activeDirection());
  EXPECT_TRUE(pad->isPressed());
  runFor(800ms);
  pad->touchMoved(offset(50, 0));
  runFor(999ms);
  // The right arrow entered at 0 s would have repeated at 1 s, but the finger was back in the dead
  // zone from 500 ms. Re-entry at 1300 ms sends at once and starts a new full second, so nothing
  // more has come by 2299 ms.
  EXPECT_EQ(router.timesOf(Kind::arrowRight), (std::vector<Instant>{at(0s), at(1300ms)}));
  runFor(1ms);
  EXPECT_EQ(router.timesOf(Kind::arrowRight).back(), at(2300ms));

  // Straight over to up: one up arrow at once, no right one after it.
  pad->touchMoved(offset(40, -60));
  runFor(999ms);
  EXPECT_EQ(router.timesOf(Kind::arrowUp), (std::vector<Instant>{at(2300ms)}));
  runFor(1ms);
  EXPECT_EQ(router.timesOf(Kind::arrowUp), (std::vector<Instant>{at(2300ms), at(3300ms)}));
  // The three are those at 0, 1300 and 2300 ms; the repeat that was pending when the finger went
  // up is gone.
  EXPECT_EQ(router.timesOf(Kind::arrowRight).size(), 3u);
}

TEST_F(DirectionPadTest, TierHapticsPlayOnEntryAndOnEachRise) {
  pad->touchDown(kCenter);
  EXPECT_EQ(pulses(), (std::vector<HapticFeedback>{{Generator::rigid, 0.4}}));  // key tap
  device.clear();
  pad->touchMoved(offset(40, 0));   // entry in the first tier
  pad->touchMoved(offset(250, 0));  // straight to the third
  pad->touchMoved(offset(50, 0));   // back to the first: nothing
  pad->touchMoved(offset(150, 0));  // up to the second
  pad->touchMoved(offset(0, 150));  // a new direction, entered in the second tier
  // Five moves give four pulses. The jump from the first tier to the third plays only the third's
  // pulse, and falling back is silent. Rising again plays the second's, and a new direction plays
  // the pulse of the tier it is entered in, even if the tier has not changed.
  EXPECT_EQ(pulses(), (std::vector<HapticFeedback>{{Generator::medium, 0.82},
                                                   {Generator::heavy, 1.0},
                                                   {Generator::rigid, 0.92},
                                                   {Generator::rigid, 0.92}}));
  // Changing tier within a direction sends no arrow of its own; only the two entries did.
  EXPECT_EQ(sentKinds(), (std::vector<Kind>{Kind::arrowRight, Kind::arrowDown}));
  runFor(5s);
  // Repeats play nothing.
  EXPECT_EQ(device.pulses().size(), 4u);
}

TEST_F(DirectionPadTest, ATouchDownOutsideTheDeadZoneTapsEntersAndSendsInOneChange) {
  pad->touchDown(offset(-35, 0));
  // The order is part of the check: the key tap comes before the first tier's pulse.
  EXPECT_EQ(pulses(),
            (std::vector<HapticFeedback>{{Generator::rigid, 0.4}, {Generator::medium, 0.82}}));
  EXPECT_EQ(sentKinds(), (std::vector<Kind>{Kind::arrowLeft}));
}

TEST_F(DirectionPadTest, ATouchInTheCentreSendsNothing) {
  pad->touchDown(kCenter);
  // This point is about 22.4 from the centre, still inside the radius of 30.
  pad->touchMoved(offset(10, -20));
  runFor(3s);
  pad->touchUp(offset(10, -20));
  EXPECT_TRUE(router.sent.empty());
  EXPECT_EQ(pulses(), (std::vector<HapticFeedback>{{Generator::rigid, 0.4}}));
  EXPECT_FALSE(pad->isPressed());
}

TEST_F(DirectionPadTest, NoArrowFollowsTheEndOfAPressHoweverItEnds) {
  enum class Ending { liftOff, systemCancel, disappearing, appDeactivation };
  for (Ending ending :
       {Ending::liftOff, Ending::systemCancel, Ending::disappearing, Ending::appDeactivation}) {
    SCOPED_TRACE(static_cast<int>(ending));
    router.sent.clear();
    pad->touchDown(offset(50, 0));
    runFor(1s);  // the first repeat is due now
    // One arrow from the touch-down and one repeat, which also shows that repeating was under way
    // before the press ends.
    ASSERT_EQ(router.sent.size(), 2u);
    switch (ending) {
      case Ending::liftOff:
        pad->touchUp(offset(50, 0));
        break;
      case Ending::systemCancel:
        pad->touchCancelled();
        break;
      case Ending::disappearing:
        pad->viewDidDisappear();
        break;
      case Ending::appDeactivation:
        state.handleAppWillDeactivate();
        // Input is switched on again at once, so the silence checked below comes from the ended
        // press and not from input being off.
        state.handleAppBecameActive();
        break;
    }
    EXPECT_FALSE(pad->isPressed());
    EXPECT_FALSE(pad->activeDirection());
    EXPECT_FALSE(pad->activeSpeedTier());
    EXPECT_EQ(pad->activeDirectionDistanceFromCenter(), 0);
    runFor(5s);
    EXPECT_EQ(router.sent.size(), 2u);
    // The finger may lift after the press has already ended another way. This must do no harm, and
    // it leaves the pad ready for the next round.
    pad->touchUp(offset(50, 0));
  }
}

TEST_F(DirectionPadTest, AFasterTierTakesEffectAfterTheRunningGap) {
  pad->touchDown(offset(40, 0));
  runFor(1s);  // arrow 2 at 1.0 s; the next gap is the first tier's
  // About 0.3217 s, fixed when the arrow at 1 s went out.
  const Duration firstTierGap = durationFromSeconds(gapAfter(1, 2.5));
  pad->touchMoved(offset(250, 0));
  // Stopping one nanosecond early shows that moving out to the third tier did not shorten the gap
  // already running.
  runFor(firstTierGap - 1ns);
  EXPECT_EQ(router.sent.size(), 2u);
  runFor(1ns);
  EXPECT_EQ(router.sent.size(), 3u);
  const Instant third = clock.now();
  // The press began at the clock's zero, so the time of the third arrow is also its hold time. At
  // about 1.32 s and 11 per second the next gap is roughly 0.068 s.
  const Duration thirdTierGap = durationFromSeconds(gapAfter(secondsOf(third), 11));
  runFor(thirdTierGap);
  EXPECT_EQ(router.timesOf(Kind::arrowRight).back(), third + thirdTierGap);
}

TEST_F(DirectionPadTest, InputOffIgnoresDragsAndAFreshDragAfterwardsPressesAgain) {
  state.handleAppWillDeactivate();
  // With input off the touch leaves no trace: no press, no arrow and no haptic.
  pad->touchDown(offset(50, 0));
  EXPECT_FALSE(pad->isPressed());
  EXPECT_TRUE(router.sent.empty());
  EXPECT_TRUE(device.pulses().empty());
  state.handleAppBecameActive();
  pad->touchMoved(offset(50, 0));  // the same finger, now that input is on
  EXPECT_TRUE(pad->isPressed());
  EXPECT_EQ(sentKinds(), (std::vector<Kind>{Kind::arrowRight}));
}

TEST_F(DirectionPadTest, AnArrowMeansTheLastTypedCharacterIsNoLongerUndone) {
  state.recordLifecycleUndoCandidate(KeyAction::character("a"));
  pad->touchDown(offset(-50, 0));
  // The clock has not moved since the candidate was recorded, so it cannot have outlived the 500
  // ms; the arrow is what dropped it.
  EXPECT_FALSE(state.consumeLifecycleUndoCandidate(std::chrono::milliseconds(500)));
}

TEST_F(DirectionPadTest, APadThatGoesAwayTakesItsRepeatAlong) {
  pad->touchDown(offset(50, 0));
  pad.reset();
  // The repeat was due one second after the touch-down. If its timer stayed queued, it would fire
  // for a pad that no longer exists.
  EXPECT_FALSE(queue.untilNextTimer());
  runFor(3s);
  EXPECT_EQ(router.sent.size(), 1u);
}

}  // namespace
}  // namespace velmoterm::keyboard::testing
