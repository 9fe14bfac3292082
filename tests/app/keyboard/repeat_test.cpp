/*
 * Tests key repeat from the arithmetic up to the running engine. The first tests check how hold
 * time or drag distance becomes a rate and how seconds become a duration. The engine tests then
 * start runs on the fixture's queue and move its clock by hand, so tick times can be compared
 * exactly. A run calls its callback after the first delay, and each returned step sets the next
 * delay and may ask for a haptic; an empty return, a stop or a new start ends the run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "keyboard/repeat_engine.h"
#include "keyboard_fixture.h"

namespace velmoterm::keyboard::testing {
namespace {

// The multiplier grows from 1 to 10 over ten seconds and is held at those ends outside the ramp.
// Growth is slow at first: after 5 s the rate is 43.2, where a straight ramp from 14 to 140 would
// give 77.
TEST(RepeatAccelerationCurveTest, BackspaceRateAlongTheHold) {
  const auto& backspace = *KeyRepeatBehavior::acceleratedBackspace().accelerated();
  // Ticks per second after holding this long.
  const std::pair<double, double> cases[] = {
      {-1, 14}, {0, 14}, {1, 17.4}, {2.5, 24.3}, {5, 43.2}, {7.5, 77.5}, {10, 140}, {60, 140},
  };
  for (const auto& [held, rate] : cases) {
    SCOPED_TRACE(held);
    EXPECT_NEAR(backspace.baseRatePerSecond * backspace.accelerationCurve.multiplier(held), rate,
                0.05);
  }
  EXPECT_EQ(backspace.maximumRatePerSecond(), 140);
  EXPECT_EQ(backspace.interval(0s), 71428571ns);  // 1/14 s
  EXPECT_EQ(backspace.interval(10s), 7142857ns);  // 1/140 s
}

// A ramp of zero length has no slope to compute and gives the maximum at once, even for a negative
// hold. A curve factor of 0 gives a straight ramp: after 1 of 4 seconds, 1 + (5 - 1) * 1/4 = 2.
TEST(RepeatAccelerationCurveTest, DegenerateRampsAndFactors) {
  const RepeatAccelerationCurve noRamp{
      .rampDuration = 0, .curveFactor = 2.4, .maximumMultiplier = 10};
  const RepeatAccelerationCurve linear{.rampDuration = 4, .curveFactor = 0, .maximumMultiplier = 5};
  for (double held : {-1.0, 0.0, 3.0})
    EXPECT_EQ(noRamp.multiplier(held), 10);
  EXPECT_EQ(linear.multiplier(0), 1);
  EXPECT_EQ(linear.multiplier(1), 2);
  EXPECT_EQ(linear.multiplier(2), 3);
  EXPECT_EQ(linear.multiplier(8), 5);
}

TEST(DurationFromSecondsTest, RoundsToNanosecondsAndNeverOverflows) {
  EXPECT_EQ(durationFromSeconds(0.065), 65ms);
  EXPECT_EQ(durationFromSeconds(1.0 / 3), 333333333ns);
  // NaN and the infinities have no integer value, and converting them directly would be undefined
  // behavior. NaN becomes zero; the infinities are held at a billion seconds, 10^18 ns, which fits
  // a 64-bit count.
  EXPECT_EQ(durationFromSeconds(std::nan("")), 0ns);
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(durationFromSeconds(infinity), std::chrono::seconds(1000000000));
  EXPECT_EQ(durationFromSeconds(-infinity), -std::chrono::seconds(1000000000));
}

TEST(DistanceScaledRepeatBaseRateTest, RisesLinearlyBeyondTheTriggerDistance) {
  const DistanceScaledRepeatBaseRate scaled{.triggerDistance = 30,
                                            .maxDistanceForRateGain = 100,
                                            .minimumRatePerSecond = 2,
                                            .maximumRatePerSecond = 12};
  // At 55 the drag is 25 beyond the trigger, a quarter of the 100 over which the rate grows: 2 +
  // 10 * 0.25 = 4.5. The maximum is reached at 30 + 100 = 130.
  const std::pair<double, double> cases[] = {{0, 2}, {30, 2}, {55, 4.5}, {130, 12}, {900, 12}};
  for (const auto& [distance, rate] : cases)
    EXPECT_DOUBLE_EQ(scaled.rate(distance), rate);
  DistanceScaledRepeatBaseRate immediate = scaled;
  // With no distance to grow over, the maximum applies even below the trigger distance.
  immediate.maxDistanceForRateGain = 0;
  EXPECT_EQ(immediate.rate(0), 12);
}

class RepeatEngineTest : public KeyboardFixture {
 protected:
  // A member of the derived class, so it is destroyed before the inherited queue and haptics it
  // was built with.
  KeyboardRepeatEngine repeat{queue, haptics};
  std::vector<Instant> ticks;
  std::vector<Duration> holds;

  // A run whose every tick asks to come again after `delay`, with a haptic.
  KeyboardRepeatEngine::OnRepeat every(Duration delay) {
    return [this, delay](Duration held) -> std::optional<RepeatTickStep> {
      ticks.push_back(clock.now());
      holds.push_back(held);
      return RepeatTickStep{delay, true};
    };
  }
};

TEST_F(RepeatEngineTest, TicksComeAfterTheFirstDelayThenEachReturnedDelay) {
  // Starting at 3 s and not at zero shows that delays count from start(), not from the clock's
  // origin.
  clock.advance(3s);
  repeat.start(450ms, std::nullopt, every(65ms));
  // One nanosecond short of the first tick, to pin the exact moment it is due.
  runFor(450ms - 1ns);
  EXPECT_TRUE(ticks.empty());
  runFor(1ns + 3 * 65ms);
  EXPECT_EQ(ticks, (std::vector<Instant>{at(3450ms), at(3515ms), at(3580ms), at(3645ms)}));
  // The hold counts from start(), the first delay included.
  EXPECT_EQ(holds, (std::vector<Duration>{450ms, 515ms, 580ms, 645ms}));
  // Without a minimum spacing every tick that asks for a haptic plays one.
  EXPECT_EQ(pulseTimes(Generator::soft), ticks);
}

TEST_F(RepeatEngineTest, RepeatHapticsAreThinnedToTheMinimumSpacing) {
  // Ticks from 100 to 300 ms in steps of 10 make 21. After the pulse at 100, the tick at 140 is 40
  // ms later and stays silent; the one at 150 plays, so the real spacing is 50 ms.
  repeat.start(100ms, 45ms, every(10ms));
  runUntil(at(300ms));
  ASSERT_EQ(ticks.size(), 21u);
  // The first tick plays; then the first tick at least 45 ms after the last pulse.
  EXPECT_EQ(pulseTimes(Generator::soft),
            (std::vector<Instant>{at(100ms), at(150ms), at(200ms), at(250ms), at(300ms)}));
  EXPECT_EQ(pulses().front(), (HapticFeedback{Generator::soft, 0.4}));
}

TEST_F(RepeatEngineTest, AStoppedOrRestartedRunTicksNoMore) {
  repeat.start(100ms, std::nullopt, every(10ms));
  runUntil(at(90ms));
  repeat.stop();
  repeat.start(50ms, std::nullopt, every(10ms));  // the old first tick was due at 100 ms
  runUntil(at(139ms));
  EXPECT_TRUE(ticks.empty());
  runUntil(at(160ms));
  EXPECT_EQ(ticks, (std::vector<Instant>{at(140ms), at(150ms), at(160ms)}));
  // The hold is measured from the second start at 90 ms, not from the first.
  EXPECT_EQ(holds.front(), 50ms);

  repeat.stop();
  EXPECT_FALSE(repeat.isRunning());
  EXPECT_FALSE(queue.untilNextTimer());  // its timer is gone, not only ignored
  runFor(1s);
  EXPECT_EQ(ticks.size(), 3u);
}

TEST_F(RepeatEngineTest, ARunEndsWhenItsTickReturnsNothing) {
  int calls = 0;
  repeat.start(20ms, std::nullopt, [&](Duration) -> std::optional<RepeatTickStep> {
    if (++calls == 3) return std::nullopt;
    // Without the floor, a zero delay would make the run tick again at the same instant. The ticks
    // fall at 20, 21 and 22 ms, and the third ends the run.
    return RepeatTickStep{0ms, false};  // floored at 1 ms
  });
  runUntil(at(21ms));
  EXPECT_EQ(calls, 2);
  runUntil(at(22ms));
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(repeat.isRunning());
  runFor(1s);
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(device.pulses().empty());  // no tick asked for a haptic
}

TEST_F(RepeatEngineTest, AStopOnAnIdleEngineOnlyCountsARun) {
  // The generation moves on with a stop even when nothing runs, so it cannot be used to count
  // started runs.
  const uint64_t before = repeat.generation();
  repeat.stop();
  EXPECT_EQ(repeat.generation(), before + 1);
  EXPECT_FALSE(repeat.isRunning());
  EXPECT_FALSE(queue.untilNextTimer());
}

TEST_F(RepeatEngineTest, ATickMayRestartItsOwnEngine) {
  int restarts = 0;
  KeyboardRepeatEngine::OnRepeat restarting = [&](Duration) -> std::optional<RepeatTickStep> {
    ticks.push_back(clock.now());
    // The new run begins inside the tick at 100 ms, so its first tick is due at 400 and comes from
    // the other callback. The engine has to notice that the run changed before it uses the step
    // returned below.
    if (restarts++ == 0) repeat.start(300ms, std::nullopt, every(10ms));
    return RepeatTickStep{1ms, false};  // of the old run: not scheduled
  };
  repeat.start(100ms, std::nullopt, restarting);
  runUntil(at(399ms));
  EXPECT_EQ(ticks, (std::vector<Instant>{at(100ms)}));
  runUntil(at(410ms));
  EXPECT_EQ(ticks, (std::vector<Instant>{at(100ms), at(400ms), at(410ms)}));
}

using RepeatEngineLifetimeTest = KeyboardFixture;

// Uses the plain fixture so that the test itself decides when the engine dies. A timer left in the
// queue would call into a destroyed engine.
TEST_F(RepeatEngineLifetimeTest, AnEngineThatGoesAwayTakesItsTimerAlong) {
  int calls = 0;
  auto onRepeat = [&](Duration) -> std::optional<RepeatTickStep> {
    ++calls;
    return RepeatTickStep{10ms, true};
  };
  {
    KeyboardRepeatEngine repeat(queue, haptics);
    repeat.start(50ms, std::nullopt, onRepeat);
  }
  EXPECT_FALSE(queue.untilNextTimer());
  runFor(1s);
  EXPECT_EQ(calls, 0);

  // Destroyed by its own tick: the tick stops there.
  auto owned = std::make_unique<KeyboardRepeatEngine>(queue, haptics);
  owned->start(50ms, std::nullopt, [&](Duration) -> std::optional<RepeatTickStep> {
    ++calls;
    // This destroys the engine while it is still calling the callback. Afterwards it may not touch
    // its own members, so the returned step causes neither a pulse nor another tick.
    owned.reset();
    return RepeatTickStep{10ms, true};
  });
  runFor(1s);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(owned);
  EXPECT_TRUE(device.pulses().empty());
}

}  // namespace
}  // namespace velmoterm::keyboard::testing
