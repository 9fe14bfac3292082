// The production audio-session boundary on a recording session: what it asks of the
// session, in order, and the lines it logs.
#include <gtest/gtest.h>

#include "input/system_audio_session_boundary.h"
#include "platform/log/logger.h"

namespace velmoterm::input {
namespace {

namespace audio = platform::audio;
using platform::log::CaptureSink;

// The two ports differ in type as well as name: only this second one carries kPortBuiltInMic,
// while the names are what the expected calls and log lines show.
const audio::Port headset{"MicrophoneWired", "Headset"};
const audio::Port builtIn{std::string(audio::kPortBuiltInMic), "iPhone Microphone"};

// Joins the boundary to a recording session, a log sink and a hand-run task queue. The sink is set
// once the members exist and unset before they are destroyed, so the logger is never left pointing
// at a dead `logs`.
class Boundary : public ::testing::Test {
 protected:
  Boundary() { platform::log::setSink(&logs); }
  ~Boundary() override { platform::log::setSink(nullptr); }

  // Plays the background thread: the boundary only queues its work, and the answer arrives when
  // the loop below runs it. The callback writes to a local by reference, which holds because the
  // task runs before this returns.
  DictationAudioSessionBoundary::Activated activate() {
    std::optional<DictationAudioSessionBoundary::Activated> result;
    boundary.activateForRecording([&](DictationAudioSessionBoundary::Activated r) { result = r; });
    EXPECT_EQ(background.size(), 1u) << "the work runs off the caller's thread";
    for (auto& task : background)
      task();
    // Emptied so that a second activate() in the same test again finds exactly one task.
    background.clear();
    EXPECT_TRUE(result.has_value());
    // A missing answer becomes an ordinary failure, so the calling test reports it instead of
    // reading an empty optional.
    return result.value_or(DictationAudioSessionBoundary::Activated::failure("never answered"));
  }
  std::vector<std::string> lines() const { return logs.texts("terminal"); }

  CaptureSink logs;
  audio::RecordingAudioSession session;
  std::vector<std::function<void()>> background;
  // Declared last, so it is built after the session and queue it works on and destroyed before
  // them.
  SystemDictationAudioSessionBoundary boundary{
      session, [this](std::function<void()> task) { background.push_back(std::move(task)); }};
};

TEST_F(Boundary, PrefersTheFirstBuiltInMicrophoneNotTheFirstPort) {
  session.inputs = {{headset, builtIn}};
  const auto activated = activate();
  ASSERT_TRUE(activated);
  // Two levels of result: `activated` says whether activation succeeded, `*activated` whether
  // haptics are allowed during the recording.
  EXPECT_TRUE(*activated);
  // Order matters here: the old preference is cleared before the new one is set, and both come
  // after activation.
  EXPECT_EQ(session.calls, (std::vector<std::string>{"setCategory playAndRecord spokenAudio 8",
                                                     "setActive true 0", "setPreferredInput none",
                                                     "setPreferredInput iPhone Microphone",
                                                     "setAllowHaptics true"}));
  EXPECT_EQ(lines(), std::vector<std::string>{
                         "dictation recording start: active input is built-in microphone "
                         "(iPhone Microphone)"});
}

// In `inputs`, nullopt stands for a session that gives no list. In `route`, an empty vector means
// no active input, whereas nullopt in the headset case still leads to a line naming the headset.
struct RouteCase {
  const char* name;
  std::optional<std::vector<audio::Port>> inputs;
  std::optional<std::vector<audio::Port>> route;
  std::vector<std::string> lines;
};

TEST_F(Boundary, WithoutABuiltInMicrophoneTheCurrentRouteIsLogged) {
  const std::string unavailable =
      "dictation built-in microphone unavailable; using current input route";
  const std::vector<RouteCase> cases = {
      {"no list",
       std::nullopt,
       std::vector<audio::Port>{},
       {unavailable,
        "dictation recording start: no active input route after microphone selection"}},
      {"headset only",
       std::vector<audio::Port>{headset},
       std::nullopt,
       {unavailable, "dictation recording start: active input remains non-built-in (Headset)"}},
  };
  for (const RouteCase& c : cases) {
    // The cases share one fixture, so lines from the previous case would otherwise be counted in
    // this one.
    logs.clear();
    session.inputs = c.inputs;
    session.route = c.route;
    // Checks the outer result only: lacking a built-in microphone is logged but does not fail the
    // activation.
    EXPECT_TRUE(activate()) << c.name;
    EXPECT_EQ(lines(), c.lines) << c.name;
  }
}

TEST_F(Boundary, APreferenceThatFailsIsLoggedWithoutTheRoute) {
  session.inputs = {{builtIn}};
  session.preferredInputFailure = "input refused";
  // A refused preference still leaves the activation successful; its failure line takes the place
  // of the active-input line.
  EXPECT_TRUE(activate());
  EXPECT_EQ(lines(), std::vector<std::string>{
                         "dictation failed to prefer built-in microphone (iPhone Microphone): "
                         "input refused"});
}

TEST_F(Boundary, HapticsThatCannotBeAllowedAreLoggedAndReadBack) {
  session.inputs = {{builtIn}};
  session.hapticsFailure = "not now";
  const auto activated = activate();
  ASSERT_TRUE(activated);
  EXPECT_FALSE(*activated);
  // Only the last line is compared, because the microphone is chosen, and logged, before haptics
  // are requested.
  EXPECT_EQ(lines().back(),
            "dictation could not enable haptics/system sounds during recording: not now");
  logs.clear();
  // With the error gone the request itself succeeds, so the false below can come only from the
  // platform's value.
  session.hapticsFailure.reset();
  session.hapticsAllowedByPlatform = false;
  const auto readBack = activate();
  ASSERT_TRUE(readBack);
  EXPECT_FALSE(*readBack) << "the value read back, not the one asked for";
}

TEST_F(Boundary, ARefusedCategoryOrActivationReachesTheCallerUnlogged) {
  session.categoryFailure = "category refused";
  auto activated = activate();
  ASSERT_FALSE(activated);
  EXPECT_EQ(activated.error(), "category refused");
  // The refused setCategory is the sole call: the session is not activated after it.
  EXPECT_EQ(session.calls.size(), 1u);
  // Cleared so that the second attempt gets past the category and fails at activation instead.
  session.categoryFailure.reset();
  session.activationFailure = "busy";
  activated = activate();
  ASSERT_FALSE(activated);
  EXPECT_EQ(activated.error(), "busy");
  // The log was not cleared between the attempts, so this covers both failures.
  EXPECT_TRUE(lines().empty());
}

TEST_F(Boundary, ResumeActivatesWithoutTouchingTheCategory) {
  session.inputs = {{builtIn}};
  // Resuming answers through its return value, so no queued task has to be run first.
  ASSERT_TRUE(boundary.activateForResume());
  EXPECT_EQ(session.calls, (std::vector<std::string>{"setActive true 0", "setPreferredInput none",
                                                     "setPreferredInput iPhone Microphone"}));
  EXPECT_EQ(lines(), std::vector<std::string>{
                         "dictation recording resume: active input is built-in microphone "
                         "(iPhone Microphone)"});
  // Dropped so that the count below covers the failed resume alone.
  session.calls.clear();
  session.activationFailure = "busy";
  const auto resumed = boundary.activateForResume();
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error(), "busy");
  EXPECT_EQ(session.calls.size(), 1u) << "no preference after a failed activation";
}

TEST_F(Boundary, DeactivationNotifiesOthersAndPassesItsFailureOn) {
  ASSERT_TRUE(boundary.deactivateAfterRecording());
  EXPECT_EQ(session.calls, std::vector<std::string>{"setActive false 1"});
  session.deactivationFailure = "in use";
  const auto done = boundary.deactivateAfterRecording();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "in use");
}

TEST_F(Boundary, PermissionIsPassedThrough) {
  session.permission = audio::RecordPermission::undetermined;
  EXPECT_EQ(boundary.recordPermission(), audio::RecordPermission::undetermined);
  // Optional, so that no answer yet differs from a refusal: the comparison with false below also
  // proves the callback ran.
  std::optional<bool> answer;
  boundary.requestRecordPermission([&](bool granted) { answer = granted; });
  ASSERT_TRUE(session.pendingPermission);
  session.pendingPermission(false);
  EXPECT_EQ(answer, false);
  // Compares addresses: the boundary must hand out the session's own notification object, not a
  // copy.
  EXPECT_EQ(&boundary.notificationObject(), &session.notifications());
}

}  // namespace
}  // namespace velmoterm::input
