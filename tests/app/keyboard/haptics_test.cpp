/*
 * Checks the haptics from the keyboard's calls down to a recording device. An event played on the
 * engine reaches the device as timed prepare and impact calls, and the facade maps key styles and
 * gestures to those events. An interactive session adds a repeating timer that prepares the
 * generators again, and a feedback-first action adds a one-shot timer on the same queue. Time is
 * manual, so nothing on the queue fires until a test runs the clock forward, and the limits can be
 * checked to the nanosecond.
 */
#include <gtest/gtest.h>

#include <vector>

#include "keyboard_fixture.h"

namespace velmoterm::keyboard::testing {
namespace {

using Call = RecordingHapticDevice::Call;
using CallKind = Call::Kind;

class HapticsTest : public KeyboardFixture {
 protected:
  // The generators prepared, in order.
  std::vector<Generator> prepared() const {
    std::vector<Generator> out;
    for (const Call& c : device.calls())
      if (c.kind == CallKind::prepare) out.push_back(c.generator);
    return out;
  }
  // The order matters: a session prepares the generators in this sequence, and the timer test
  // compares them one by one.
  static inline const std::vector<Generator> kAllGenerators{Generator::light, Generator::medium,
                                                            Generator::heavy, Generator::rigid,
                                                            Generator::soft,  Generator::selection};
};

TEST_F(HapticsTest, EachEventPlaysItsGeneratorAtItsIntensityBetweenTwoPreparations) {
  const std::pair<KeyboardHapticEvent, HapticFeedback> cases[] = {
      {KeyboardHapticEvent::keyCharacter, {Generator::light, 0.7}},
      {KeyboardHapticEvent::keyModifier, {Generator::rigid, 0.4}},
      {KeyboardHapticEvent::keyAction, {Generator::rigid, 0.52}},
      {KeyboardHapticEvent::keyRepeat, {Generator::soft, 0.4}},
      {KeyboardHapticEvent::directionSpeedLevelOne, {Generator::medium, 0.82}},
      {KeyboardHapticEvent::directionSpeedLevelTwo, {Generator::rigid, 0.92}},
      {KeyboardHapticEvent::directionSpeedLevelThree, {Generator::heavy, 1.0}},
      {KeyboardHapticEvent::touchSelectionStart, {Generator::rigid, 0.42}},
      {KeyboardHapticEvent::dictationStartTouchDown, {Generator::rigid, 0.32}},
      {KeyboardHapticEvent::dictationStopTouchDown, {Generator::medium, 0.26}},
  };
  for (const auto& [event, feedback] : cases) {
    SCOPED_TRACE(static_cast<int>(event));
    // Drops the previous event's calls, so each comparison covers one event alone.
    device.clear();
    engine.play(event);
    const Instant t = clock.now();
    // All three calls carry the same time because playing waits for nothing. The second
    // preparation readies the generator for the next event.
    EXPECT_EQ(device.calls(), (std::vector<Call>{
                                  {CallKind::prepare, feedback.generator, std::nullopt, t},
                                  {CallKind::impact, feedback.generator, feedback.intensity, t},
                                  {CallKind::prepare, feedback.generator, std::nullopt, t},
                              }));
  }
  device.clear();
  haptics.selectionChanged();
  const Instant t = clock.now();
  // A selection change has no preparation before it and carries no intensity, unlike the impacts
  // above.
  EXPECT_EQ(device.calls(),
            (std::vector<Call>{{CallKind::selectionChanged, Generator::selection, std::nullopt, t},
                               {CallKind::prepare, Generator::selection, std::nullopt, t}}));
}

TEST_F(HapticsTest, FacadeOperationsPlayTheirEvents) {
  haptics.keyTap(KeyDefinition::KeyStyle::character);
  haptics.keyTap(KeyDefinition::KeyStyle::space);
  haptics.keyTap(KeyDefinition::KeyStyle::modifier);
  haptics.keyTap(KeyDefinition::KeyStyle::action);
  haptics.keyRepeat();
  haptics.directionSpeedLevelOne();
  haptics.directionSpeedLevelTwo();
  haptics.directionSpeedLevelThree();
  haptics.touchSelectionStart();
  haptics.dictationTapStart();
  haptics.dictationTapStop();
  // Character and space keys share one feedback. Modifier and action keys share a generator and
  // differ only in intensity, 0.4 against 0.52.
  EXPECT_EQ(pulses(), (std::vector<HapticFeedback>{
                          {Generator::light, 0.7},
                          {Generator::light, 0.7},
                          {Generator::rigid, 0.4},
                          {Generator::rigid, 0.52},
                          {Generator::soft, 0.4},
                          {Generator::medium, 0.82},
                          {Generator::rigid, 0.92},
                          {Generator::heavy, 1.0},
                          {Generator::rigid, 0.42},
                          {Generator::rigid, 0.32},
                          {Generator::medium, 0.26},
                      }));
}

TEST_F(HapticsTest, AnInteractiveSessionKeepsEveryGeneratorPrepared) {
  haptics.beginInteractiveSession();
  haptics.beginInteractiveSession();  // prepares again, starts no second timer
  // Each of the two calls prepares all six generators at once, giving 12 calls before any time has
  // passed.
  EXPECT_EQ(prepared().size(), 2 * kAllGenerators.size());
  device.clear();

  runUntil(at(750ms - 1ns));
  EXPECT_TRUE(device.calls().empty());
  runUntil(at(1500ms));
  // Two rounds of six, at 750 and 1500 ms. A second timer started by the repeated call would have
  // doubled this to 24.
  EXPECT_EQ(device.calls().size(), 2 * kAllGenerators.size());
  for (size_t i = 0; i < device.calls().size(); ++i) {
    const Call& c = device.calls()[i];
    EXPECT_EQ(c.kind, CallKind::prepare);
    // The remainder starts the list again for the second round: call 6 is again the first
    // generator, now at 1500 ms.
    EXPECT_EQ(c.generator, kAllGenerators[i % kAllGenerators.size()]);
    EXPECT_EQ(c.at, at(i < kAllGenerators.size() ? 750ms : 1500ms));
  }

  device.clear();
  haptics.endInteractiveSession();
  haptics.endInteractiveSession();  // no session: nothing happens
  EXPECT_FALSE(engine.isInteractiveSessionRunning());
  runFor(10s);
  EXPECT_TRUE(device.calls().empty());
  haptics.keyRepeat();  // playing needs no session
  EXPECT_EQ(pulses(), (std::vector<HapticFeedback>{{Generator::soft, 0.4}}));
}

TEST_F(HapticsTest, ADeviceWithNothingToPrepareRunsNoKeepWarmTimer) {
  platform::haptics::NullHapticDevice none;
  AppHaptics other(queue, none);
  other.beginInteractiveSession();
  // The session counts as running although it has no timer, so the flag must not be derived from
  // one.
  EXPECT_TRUE(other.isInteractiveSessionRunning());
  EXPECT_FALSE(queue.untilNextTimer());  // nothing wakes the main thread
  other.endInteractiveSession();
  EXPECT_FALSE(other.isInteractiveSessionRunning());
}

TEST_F(HapticsTest, AFeedbackFirstActionRunsOnceAfterItsDelay) {
  int runs = 0;
  haptics.runFeedbackFirstAction(KeyboardHapticEvent::dictationStartTouchDown, [&] { ++runs; });
  EXPECT_EQ(pulses(), (std::vector<HapticFeedback>{{Generator::rigid, 0.32}}));
  EXPECT_EQ(runs, 0);
  // Ends one nanosecond before the 12 ms delay is over, so the two checks around it pin the exact
  // moment.
  runUntil(at(12ms - 1ns));
  EXPECT_EQ(runs, 0);
  runUntil(at(12ms));
  EXPECT_EQ(runs, 1);
  // Gives a timer that repeats by mistake the time to show itself.
  runFor(1s);
  EXPECT_EQ(runs, 1);

  // The engine's own default lead time, and an action cancelled by its owner.
  engine.playThenRunAction(KeyboardHapticEvent::keyAction, AppHaptics::defaultLeadTime,
                           [&] { ++runs; });
  // Adds 100 rather than 1, so if the cancelled action ran the total would tell which of the two
  // it was.
  const auto cancelled =
      haptics.runFeedbackFirstAction(KeyboardHapticEvent::keyAction, [&] { runs += 100; });
  queue.cancel(cancelled);
  // The default lead time must fit within these 35 ms, or the action above would not have run yet.
  runFor(35ms);
  EXPECT_EQ(runs, 2);
}

TEST_F(HapticsTest, AnEngineThatGoesAwayEndsItsSession) {
  {
    // The inner scope destroys the engine while its session is still running, with no call to
    // endInteractiveSession.
    AppHaptics other(queue, device);
    other.beginInteractiveSession();
  }
  device.clear();
  // A timer left in the queue would call into the destroyed engine on its next round.
  EXPECT_FALSE(queue.untilNextTimer());
  runFor(2s);
  EXPECT_TRUE(device.calls().empty());
}

}  // namespace
}  // namespace velmoterm::keyboard::testing
