// A recording across audio-session interruptions and route changes: paused, resumed or
// given up, as scripted sequences of notifications.
#include <cstdlib>

#include "input_fixture.h"
#include "platform/log/logger.h"

namespace velmoterm::input::testing {
namespace {

using platform::log::CaptureSink;

// Without options the key is left out of the payload altogether, rather than sent as zero. The
// values are unsigned 64-bit, the type the handler reads; a signed 1 is refused further down.
AudioSessionNotification interruption(uint64_t type, std::optional<uint64_t> options = {}) {
  NotificationUserInfo info{{kInterruptionTypeKey, type}};
  if (options) info[kInterruptionOptionKey] = *options;
  return {info};
}
AudioSessionNotification routeChange(uint64_t reason) {
  return {NotificationUserInfo{{kRouteChangeReasonKey, reason}}};
}

// Two sorts of step are mixed here. The began, ended and route events post a notification at once;
// the last four only change a fake and show their effect at a later notification.
enum class Ev {
  began,
  endedResume,
  endedNoResume,
  route1,
  route2,
  route7,
  noInput,
  input,
  resumeFails,
  recordFails
};

// `recording` and `maintained` differ while a recording is paused: the recorder stands still, but
// the router still counts as recording. Both are false once the recording has been given up.
struct Script {
  const char* name;
  std::vector<Ev> events;
  bool recording;   // the recorder at the end
  bool maintained;  // still Recording (published)
  int pauses;
  std::vector<std::string> lines;  // the log lines after the start, in order
};

std::vector<Script> scripts() {
  const std::string paused = "dictation paused due to audio-session interruption";
  const std::string resumedI = "dictation resumed after interruption";
  const std::string resumedR = "dictation resumed after route change";
  const std::string gaveUp = "dictation interruption ended without shouldResume; staying stopped";
  // In the row that resumes on a later change, route 7 pauses because no input is left, setting
  // the input posts nothing, and route 1, which does nothing in a running recording, then restarts
  // it. With an input still available, route 2 pauses and resumes within one notification, so it
  // ends recording with one pause. A loss during an interruption adds no second pause.
  return {
      {"began_then_resume", {Ev::began, Ev::endedResume}, true, true, 1, {paused, resumedI}},
      {"began_then_no_resume", {Ev::began, Ev::endedNoResume}, false, false, 1, {paused, gaveUp}},
      {"a_second_began_does_nothing", {Ev::began, Ev::began}, false, true, 1, {paused}},
      {"headset_unplugged_with_builtin_left",
       {Ev::route2},
       true,
       true,
       1,
       {"dictation paused due to route change: 2", resumedR}},
      {"no_route_waits_for_input",
       {Ev::noInput, Ev::route7},
       false,
       true,
       1,
       {"dictation paused due to route change: 7"}},
      {"a_later_change_resumes",
       {Ev::noInput, Ev::route7, Ev::input, Ev::route1},
       true,
       true,
       1,
       {"dictation paused due to route change: 7", resumedR}},
      {"other_reasons_change_nothing", {Ev::route1}, true, true, 0, {}},
      {"a_loss_while_interrupted_neither_marks_nor_logs",
       {Ev::began, Ev::route2, Ev::endedResume},
       true,
       true,
       1,
       {paused, resumedI}},
      {"a_failed_reactivation_gives_up",
       {Ev::began, Ev::resumeFails, Ev::endedResume},
       false,
       false,
       1,
       {paused, "dictation resume failed after interruption: session busy"}},
      {"a_recorder_that_will_not_restart_gives_up",
       {Ev::began, Ev::recordFails, Ev::endedResume},
       false,
       false,
       1,
       {paused,
        "dictation resume failed after interruption: Provider failure: unable to resume "
        "microphone recording"}},
      {"resume_when_running_only_clears_the_mark", {Ev::endedResume}, true, true, 0, {}},
  };
}

// Used with parameters by the script test and without them by the plain tests below, which must
// not call GetParam().
class Interruptions : public RouterFixture, public ::testing::WithParamInterface<Script> {
 protected:
  Interruptions() {
    platform::log::setSink(&logs);
    ::setenv("OPENAI_API_KEY", "k", 1);
  }
  ~Interruptions() override {
    platform::log::setSink(nullptr);
    ::unsetenv("OPENAI_API_KEY");
  }

  void send(Ev e) {
    AudioSessionNotifications& n = audioSession.notifications;
    switch (e) {
      case Ev::began:
        return n.postInterruption(interruption(kInterruptionBegan));
      case Ev::endedResume:
        return n.postInterruption(interruption(kInterruptionEnded, kInterruptionShouldResume));
      case Ev::endedNoResume:
        return n.postInterruption(interruption(kInterruptionEnded));
      case Ev::route1:
        return n.postRouteChange(routeChange(1));
      case Ev::route2:
        return n.postRouteChange(routeChange(kRouteOldDeviceUnavailable));
      case Ev::route7:
        return n.postRouteChange(routeChange(kRouteNoSuitableRouteForCategory));
      case Ev::noInput:
        audioSession.inputAvailable = false;
        return;
      case Ev::input:
        audioSession.inputAvailable = true;
        return;
      case Ev::resumeFails:
        audioSession.resume = runtime::Result<Done, SessionError>::failure("session busy");
        return;
      case Ev::recordFails:
        // This needs a recorder, so start() has to come first. It is set on the recorder itself
        // because the factory's switch no longer reaches one already made.
        recorders.made[0]->recordSucceeds = false;
        return;
    }
  }
  void start() {
    press(Kind::dictation);
    settle();
    ASSERT_TRUE(router.isDictationRecording());
    // The lines of the start are dropped, so a script lists only what its own events log.
    logs.clear();
  }

  CaptureSink logs;
};

TEST_P(Interruptions, FollowTheScript) {
  const Script& s = GetParam();
  start();
  // Nothing is settled between the events or after them, so each handler has to finish its pause,
  // resume or giving up inside the notification.
  for (Ev e : s.events)
    send(e);
  const std::shared_ptr<FakeRecorder> recorder = recorders.made.at(0);
  EXPECT_EQ(recorder->recording, s.recording);
  EXPECT_EQ(router.isDictationRecording(), s.maintained);
  EXPECT_EQ(recorder->pauses, s.pauses);
  // The whole list is compared, so an extra line or a changed order fails as well as a missing
  // one.
  EXPECT_EQ(logs.texts("terminal"), s.lines);
  EXPECT_FALSE(router.dictationError().has_value()) << "none of these is shown";
  if (!s.maintained) {
    EXPECT_TRUE(recordingFiles().empty()) << "a given-up recording leaves no file";
    EXPECT_EQ(audioSession.count("deactivateAfterRecording"), 1u);
    EXPECT_TRUE(transcriber.requests.empty());
    // The next tap records afresh.
    audioSession.resume = Done{};
    press(Kind::dictation);
    settle();
    EXPECT_TRUE(router.isDictationRecording());
    // A new recorder is made instead of reusing the one that was given up. It takes its switch
    // from the factory, so it records even after a script made the old one fail.
    EXPECT_EQ(recorders.made.size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Interruptions, ::testing::ValuesIn(scripts()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Interruptions, AStopWhilePausedTranscribesWhatWasRecorded) {
  start();
  // The recorder is paused but the router still counts as recording, so the next tap is a stop and
  // not a new start.
  send(Ev::began);
  press(Kind::dictation);
  settle();
  ASSERT_EQ(transcriber.requests.size(), 1u);
  EXPECT_EQ(std::string(transcriber.requests[0].audio.begin(), transcriber.requests[0].audio.end()),
            "AAC-AUDIO");
}

TEST_F(Interruptions, NotificationsOutsideARecordingChangeNothing) {
  // Observers are registered by the first start; then the recording is stopped.
  start();
  press(Kind::dictation);
  settle();
  logs.clear();
  // The observers stay registered after the stop. An ending without resume would give up a running
  // recording; here it must leave the transcription in progress and log nothing.
  for (Ev e : {Ev::began, Ev::endedNoResume, Ev::route2})
    send(e);
  EXPECT_TRUE(router.isDictationProcessing());
  EXPECT_TRUE(logs.texts("terminal").empty());
}

struct BadPayload {
  const char* name;
  AudioSessionNotification notification;
};

TEST_F(Interruptions, PayloadsWithoutTheirFieldsAreLogged) {
  // The second payload has options but no type, and the last two have the type key with a value
  // that is not unsigned. None of the four holds the route-change key, so the same list serves
  // both kinds of notification.
  const std::vector<BadPayload> bad = {
      {"no user info", {std::nullopt}},
      {"no key", {NotificationUserInfo{{kInterruptionOptionKey, uint64_t{1}}}}},
      {"signed", {NotificationUserInfo{{kInterruptionTypeKey, int64_t{1}}}}},
      {"text", {NotificationUserInfo{{kInterruptionTypeKey, std::string("began")}}}},
  };
  start();
  for (const BadPayload& b : bad) {
    logs.clear();
    audioSession.notifications.postInterruption(b.notification);
    EXPECT_EQ(logs.texts("terminal"),
              std::vector<std::string>{"dictation interruption payload missing required fields"})
        << b.name;
    logs.clear();
    audioSession.notifications.postRouteChange(b.notification);
    EXPECT_EQ(logs.texts("terminal"),
              std::vector<std::string>{"dictation route-change payload missing required fields"})
        << b.name;
  }
  // A payload that cannot be read is logged and then ignored; the recording is neither paused nor
  // given up.
  EXPECT_TRUE(recorders.made[0]->recording);
}

TEST_F(Interruptions, AnUnknownTypeOrAnOptionOfTheWrongTypeIsNoResume) {
  start();
  send(Ev::began);
  audioSession.notifications.postInterruption(interruption(9));
  EXPECT_TRUE(router.isDictationRecording()) << "an unknown type does nothing";
  // The type is valid here and only the option has the wrong kind of value. It is read as no
  // options, so the interruption ends without a wish to resume and the recording is given up,
  // unlike the payloads with a bad type, which are dropped.
  NotificationUserInfo info{{kInterruptionTypeKey, kInterruptionEnded},
                            {kInterruptionOptionKey, std::string("1")}};
  audioSession.notifications.postInterruption({info});
  EXPECT_FALSE(router.isDictationRecording()) << "options that are no number are empty";
}

}  // namespace
}  // namespace velmoterm::input::testing
