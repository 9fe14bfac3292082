// Dictation: the tap rule and its states, the start with its permission and failures,
// the recording files, and the transcription with its insertion and clean-up.
#include <sys/stat.h>

#include <cstdlib>

#include "input/dictation_texts.h"
#include "input_fixture.h"
#include "platform/log/logger.h"

namespace velmoterm::input::testing {
namespace {

using platform::log::CaptureSink;

// The router exposes three separate flags; this folds them into one value. Idle has no flag of its
// own: it is the case where none of the three is set.
enum class Phase { idle, arming, recording, processing };

class Dictation : public RouterFixture {
 protected:
  // The base fixture is built first, so the router already exists when the sink is set. The key is
  // padded with spaces and a line feed so that a request can show it was trimmed.
  Dictation() {
    platform::log::setSink(&logs);
    ::setenv("OPENAI_API_KEY", "  sk-test-key\n", 1);
  }
  // The sink is a plain pointer to `logs`, and `logs` is destroyed before the router, which
  // belongs to the base class. Clearing the pointer here keeps a line logged while the router goes
  // down from reaching a dead object.
  ~Dictation() override {
    platform::log::setSink(nullptr);
    ::unsetenv("OPENAI_API_KEY");
  }

  Phase phase() const {
    const int on = int{router.isDictationArming()} + int{router.isDictationRecording()} +
                   int{router.isDictationProcessing()};
    // The bools are added up as ints, so two flags at once give 2 and fail. The check does not
    // stop the test; the first flag set, in the order below, is then returned.
    EXPECT_LE(on, 1) << "at most one state at a time";
    if (router.isDictationArming()) return Phase::arming;
    if (router.isDictationRecording()) return Phase::recording;
    if (router.isDictationProcessing()) return Phase::processing;
    return Phase::idle;
  }
  void tapDictation() { press(Kind::dictation); }
  // Idle to Recording, with every start step answered.
  void startRecording() {
    tapDictation();
    settle();
    // A failed ASSERT leaves this helper but not the test that called it, so later failures in the
    // same test may only follow from this one.
    ASSERT_EQ(phase(), Phase::recording);
  }
  // Recording to the transcriber's request.
  void stopRecording() {
    tapDictation();
    // Checked before settle(), because the tap itself has to move the state on. The posted work
    // runs after that, and the phase stays at processing until answer() is called.
    ASSERT_EQ(phase(), Phase::processing);
    settle();
  }
  void answer(DictationTranscriber::Transcript result) {
    // Exactly one exchange must be waiting, so a test has to get its request sent before it
    // answers.
    ASSERT_EQ(transcriber.pending.size(), 1u);
    // The callback is moved out and the list cleared before the call, so a new request made from
    // inside it would not be lost. The settle() afterwards runs whatever the answer posted.
    auto done = std::move(transcriber.pending.front());
    transcriber.pending.clear();
    done(std::move(result));
    settle();
  }
  std::vector<std::string> terminalLines() const { return logs.texts("terminal"); }
  bool logged(const std::string& line) const { return logs.contains("terminal", line); }

  CaptureSink logs;
};

TEST_F(Dictation, ATapRecordsASecondTranscribesAndTheTranscriptIsTyped) {
  EXPECT_EQ(phase(), Phase::idle);
  EXPECT_TRUE(audioSession.calls.empty()) << "nothing is touched before the first tap";
  tapDictation();
  // No settle() has run yet, so this sees what the tap did by itself. The session is activated and
  // the recorder made later, from the queue.
  EXPECT_EQ(phase(), Phase::arming) << "at once, before any start step ran";
  EXPECT_TRUE(router.isDictationCaptureActive());
  settle();
  ASSERT_EQ(phase(), Phase::recording);
  EXPECT_TRUE(router.isDictationButtonActive());
  ASSERT_EQ(recorders.made.size(), 1u);
  // A copy of the shared pointer keeps the recorder readable after the router has let go of it.
  const std::shared_ptr<FakeRecorder> recorder = recorders.made[0];
  EXPECT_TRUE(recorder->prepared);
  EXPECT_TRUE(recorder->recording);
  const RecorderSettings& settings = recorders.settings.at(0);
  EXPECT_EQ(settings.formatId, 0x61616320u);
  EXPECT_EQ(settings.sampleRate, 16000u);
  EXPECT_EQ(settings.channels, 1u);
  EXPECT_EQ(settings.encoderQuality, 96u);

  tapDictation();
  EXPECT_EQ(phase(), Phase::processing);
  EXPECT_FALSE(router.isDictationCaptureActive());
  EXPECT_TRUE(router.isDictationButtonActive());
  // The recorder is stopped inside the tap, before any posted work. The order matters: the fake
  // writes its audio on stop(), and the transcription reads that file afterwards.
  EXPECT_EQ(recorder->stops, 1);
  settle();
  ASSERT_EQ(transcriber.requests.size(), 1u);
  const DictationTranscriptionRequest& request = transcriber.requests[0];
  // These are the bytes FakeRecorder::stop() put into the file, so the request was filled from
  // disk.
  EXPECT_EQ(std::string(request.audio.begin(), request.audio.end()), "AAC-AUDIO");
  EXPECT_EQ(request.fileName, "dictation.m4a");
  EXPECT_EQ(request.mimeType, "audio/m4a");
  EXPECT_EQ(request.fileExtension, "m4a");
  EXPECT_EQ(request.languageHints, (std::vector<std::string>{"en", "sv"}));
  // The words and the instructions are the ones given in services(). The language hints above are
  // not set there.
  EXPECT_EQ(request.customVocabulary, (std::vector<std::string>{"VelmoTerm", "Nuvix"}));
  EXPECT_EQ(request.instructions, "Only the words.");
  EXPECT_EQ(request.apiKey, "sk-test-key") << "trimmed";
  EXPECT_EQ(request.model, "gpt-4o-mini-transcribe-2025-12-15");
  EXPECT_EQ(phase(), Phase::processing) << "until the service answers";
  // Deactivation belongs to the end of the whole dictation, not to the end of the recording; the
  // count becomes 1 only after the answer.
  EXPECT_EQ(audioSession.count("deactivateAfterRecording"), 0u) << "the session stays active";

  answer(std::string(" git status \n"));
  ASSERT_EQ(sink->calls.size(), 1u);
  EXPECT_EQ(sink->calls[0].what, SinkCall::What::dictationText);
  EXPECT_EQ(sink->calls[0].text, "git status");
  // The fallback holds the same bytes as the trimmed text, not those of the raw answer with its
  // space and line feed.
  EXPECT_EQ(sink->calls[0].fallback, Bytes(sink->calls[0].text.begin(), sink->calls[0].text.end()));
  EXPECT_EQ(phase(), Phase::idle);
  EXPECT_EQ(audioSession.count("deactivateAfterRecording"), 1u);
  EXPECT_TRUE(recordingFiles().empty()) << "the recording is deleted";
  EXPECT_FALSE(router.dictationError().has_value());
}

TEST_F(Dictation, TapsWhileArmingAreIgnored) {
  // With the activation held, settle() runs out of work while the start is still half done, which
  // keeps the router in arming for the extra taps.
  audioSession.holdActivation = true;
  tapDictation();
  settle();
  tapDictation();
  tapDictation();
  settle();
  EXPECT_EQ(audioSession.count("activateForRecording"), 1u);
  EXPECT_EQ(phase(), Phase::arming);
  // The test answers the held activation itself. One recorder at the end shows that the two
  // ignored taps were not kept for later either.
  audioSession.pendingActivation(true);
  settle();
  ASSERT_EQ(phase(), Phase::recording);
  EXPECT_EQ(recorders.made.size(), 1u);
}

TEST_F(Dictation, ATapWhileProcessingCancelsTheTranscription) {
  startRecording();
  stopRecording();
  ASSERT_EQ(transcriber.tokens.size(), 1u);
  EXPECT_FALSE(transcriber.tokens[0].isCancelled());
  tapDictation();
  // There is no settle() between the tap and these checks: state, token, file and session are all
  // dealt with inside the cancelling tap.
  EXPECT_EQ(phase(), Phase::idle) << "at once";
  EXPECT_TRUE(transcriber.tokens[0].isCancelled()) << "the exchange is told to stop";
  EXPECT_TRUE(recordingFiles().empty()) << "the recording is deleted";
  EXPECT_EQ(audioSession.count("deactivateAfterRecording"), 1u);
  EXPECT_TRUE(logged("dictation transcription cancelled"));
  // The answer of the cancelled exchange is not used.
  answer(std::string("too late"));
  // The fake still holds the callback after the cancel, so a late answer can be delivered. It must
  // neither type text nor run the clean-up again, which is why the deactivation count has to stay
  // at 1.
  EXPECT_TRUE(sink->calls.empty());
  EXPECT_FALSE(router.dictationError().has_value());
  EXPECT_EQ(audioSession.count("deactivateAfterRecording"), 1u);
  // The next tap starts a new dictation.
  tapDictation();
  settle();
  EXPECT_EQ(phase(), Phase::recording);
}

TEST_F(Dictation, ACancelledTapBeforeTheTranscriptionStartsSendsNothing) {
  startRecording();
  tapDictation();  // stop: the transcription is posted, not yet run
  tapDictation();  // cancel
  // The work posted by the first tap runs only now, after the cancel, and has to notice it before
  // it calls the transcriber.
  settle();
  EXPECT_EQ(phase(), Phase::idle);
  EXPECT_TRUE(transcriber.requests.empty());
  EXPECT_TRUE(recordingFiles().empty());
}

// The app quitting mid-dictation: the router goes first, the work it started after it.
TEST_F(Dictation, ARouterDestroyedMidTranscriptionLeavesNoRecording) {
  // Two moments are covered: with false the transcription is still waiting in the queue when the
  // router goes, with true its request has already reached the transcriber.
  for (const bool started : {false, true}) {
    auto own = std::make_unique<TerminalInputRouter>(pasteboard, services());
    own->handleKeyAction(Kind::dictation, state);
    settle();
    ASSERT_TRUE(own->isDictationRecording());
    own->handleKeyAction(Kind::dictation, state);  // stop
    if (started) settle();
    ASSERT_EQ(transcriber.requests.size(), started ? 1u : 0u);
    ASSERT_EQ(recordingFiles().size(), 1u);
    own.reset();
    // Checked before anything else runs, so the file has to be gone once the destructor returns,
    // whether or not the posted work ever runs.
    EXPECT_TRUE(recordingFiles().empty()) << "started=" << started;
    if (started) {
      EXPECT_TRUE(transcriber.tokens.at(0).isCancelled()) << "the exchange stops at once";
      answer(std::string("late"));
    }
    settle();
    EXPECT_TRUE(sink->calls.empty());
    // The fake is shared by both passes. Without clearing it, the request count and token 0 of a
    // later pass would include those of an earlier one.
    transcriber.requests.clear();
    transcriber.tokens.clear();
  }
}

TEST_F(Dictation, TheKeyConsumesOneShotsEvenWhenTheTapIsIgnored) {
  audioSession.holdActivation = true;
  tapDictation();
  // This arms Ctrl for one key. The dictation tap after it comes while the router is still arming
  // and starts nothing, yet it must use Ctrl up like any other key.
  tap(Kind::ctrl);
  tapDictation();
  EXPECT_FALSE(state.isModifierActive(keyboard::ModifierKey::ctrl));
}

struct PermissionCase {
  const char* name;
  RecordPermission permission;
  std::optional<bool> answer;  // the prompt's answer, when the prompt is shown
  Phase end;
};

class DictationPermission : public Dictation,
                            public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(DictationPermission, DecidesWhetherTheSessionIsTouched) {
  const PermissionCase& c = GetParam();
  audioSession.permission = c.permission;
  tapDictation();
  settle();
  // An `answer` in the row also says that the prompt is expected. With a permission already
  // granted or denied, the request must not be made at all.
  EXPECT_EQ(audioSession.count("requestRecordPermission"), c.answer ? 1u : 0u);
  if (c.answer) {
    EXPECT_EQ(phase(), Phase::arming) << "while the prompt is up";
    audioSession.pendingPermission(*c.answer);
    settle();
  }
  EXPECT_EQ(phase(), c.end);
  const bool allowed = c.end == Phase::recording;
  EXPECT_EQ(audioSession.count("activateForRecording"), allowed ? 1u : 0u);
  EXPECT_EQ(audioSession.count("deactivateAfterRecording"), 0u) << "nothing was activated";
  // The two observers come with an allowed start. In the "declined" row the prompt is shown once,
  // the answer is false, and the test ends idle with no activation, no deactivation and no
  // observers.
  EXPECT_EQ(audioSession.notifications.observerCount(), allowed ? 2u : 0u);
  EXPECT_EQ(logged("dictation microphone permission denied"), !allowed);
  EXPECT_FALSE(router.dictationError().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DictationPermission,
    ::testing::Values(
        PermissionCase{"granted", RecordPermission::granted, std::nullopt, Phase::recording},
        PermissionCase{"allowed", RecordPermission::undetermined, true, Phase::recording},
        PermissionCase{"declined", RecordPermission::undetermined, false, Phase::idle},
        PermissionCase{"denied", RecordPermission::denied, std::nullopt, Phase::idle}),
    [](const auto& p) { return std::string(p.param.name); });

// The three places where a start can break, in the order they are reached: the session, the making
// of the recorder, and its first record() call.
enum class StartFailure { activation, recorderRefused, recordFails };

class DictationStartFailure : public Dictation,
                              public ::testing::WithParamInterface<StartFailure> {};

TEST_P(DictationStartFailure, EndsIdleDeactivatedWithNoFileLeft) {
  std::string description;
  switch (GetParam()) {
    case StartFailure::activation:
      audioSession.activation =
          DictationAudioSessionBoundary::Activated::failure("session refused");
      description = "session refused";
      break;
    case StartFailure::recorderRefused:
      recorders.refuse = true;
      description = "recorder refused the file";
      break;
    case StartFailure::recordFails:
      recorders.recordSucceeds = false;
      // The fake's record() returns a bare false, so this text comes from the code under test,
      // while the other two are the fakes' own words passed through.
      description = "Provider failure: unable to start microphone recording";
      break;
  }
  tapDictation();
  settle();
  EXPECT_EQ(phase(), Phase::idle);
  // One deactivation is expected in all three cases, even where the activation itself was the step
  // that failed.
  EXPECT_EQ(audioSession.count("deactivateAfterRecording"), 1u);
  EXPECT_TRUE(logged("dictation start failed: " + description))
      << ::testing::PrintToString(terminalLines());
  EXPECT_FALSE(router.dictationError().has_value());
  EXPECT_TRUE(recordingFiles().empty()) << "a failed start leaves no file behind";
  // The next tap starts afresh.
  audioSession.activation = true;
  // The switches are put back so that the second start can succeed; it shows that the failed one
  // left no state that blocks the next tap.
  recorders.refuse = false;
  recorders.recordSucceeds = true;
  startRecording();
}

INSTANTIATE_TEST_SUITE_P(Table, DictationStartFailure,
                         ::testing::Values(StartFailure::activation, StartFailure::recorderRefused,
                                           StartFailure::recordFails));

TEST_F(Dictation, HapticsNotKeptIsLoggedAndTheRecordingStarts) {
  // False is the value of an activation that succeeded, not a failure: the recording goes on and
  // the log line is the only trace. A failed activation is made with Activated::failure.
  audioSession.activation = false;
  startRecording();
  EXPECT_TRUE(logged("dictation recording-session haptics are not enabled"));
}

TEST_F(Dictation, ObserversAreRegisteredOnceWhateverTheRecordings) {
  for (int i = 0; i < 3; ++i) {
    startRecording();
    stopRecording();
    answer(std::string("x"));
  }
  // Registering at each start would give 6 after three rounds.
  EXPECT_EQ(audioSession.notifications.observerCount(), 2u);
}

TEST_F(Dictation, RecordingFilesArePrivateFreshAndNamedByUuid) {
  startRecording();
  std::vector<std::filesystem::path> files = recordingFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::filesystem::path first = files[0];
  struct stat fileStat {};
  struct stat dirStat {};
  ASSERT_EQ(::stat(first.c_str(), &fileStat), 0);
  ASSERT_EQ(::stat(first.parent_path().c_str(), &dirStat), 0);
  // The mask drops the file-type bits that st_mode also carries and leaves the permissions: read
  // and write for the owner on the file, plus search on its directory.
  EXPECT_EQ(fileStat.st_mode & 0777, 0600u);
  EXPECT_EQ(dirStat.st_mode & 0777, 0700u);
  const std::string name = first.filename().string();
  EXPECT_EQ(name.rfind("velmoterm-dictation-", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 4), ".m4a");
  // The prefix is 20 characters and ".m4a" is 4, so 24 are taken off the length. A 60-character
  // name leaves the 36 of the UUID.
  const std::string uuid = name.substr(20, name.size() - 24);
  ASSERT_EQ(uuid.size(), 36u);
  for (size_t i = 0; i < uuid.size(); ++i) {
    // Hyphens at these places split the 36 characters into groups of 8, 4, 4, 4 and 12. The other
    // characters must be digits or upper-case A to F; lower case fails.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(uuid[i], '-');
    } else {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(uuid[i])) ||
                  (uuid[i] >= 'A' && uuid[i] <= 'F'))
          << uuid;
    }
  }
  stopRecording();
  answer(std::string("x"));
  startRecording();
  files = recordingFiles();
  // One file again, because the first recording was deleted after its answer; the new one must not
  // reuse the old name.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0], first);
}

// `serviceError` decides how far a row gets. When it is empty the failure comes before the
// transcriber is called, so no request may exist; when it is set, the request is sent and answered
// with that text.
struct TranscriptionFailureCase {
  const char* name;
  const char* key;  // null: unset
  const char* audio;
  std::optional<std::string> serviceError;  // the service's failure, once asked
  std::string error;
};

class DictationTranscriptionFailure
    : public Dictation,
      public ::testing::WithParamInterface<TranscriptionFailureCase> {};

TEST_P(DictationTranscriptionFailure, IsShownLoggedAndCleanedUp) {
  const TranscriptionFailureCase& c = GetParam();
  startRecording();
  // Set after the start and before the stop, since the fake writes `audio` when it is stopped. An
  // empty text still creates the file, with no bytes in it, which is how the "empty_recording" row
  // gets past the key check to the audio check.
  recorders.made[0]->audio = c.audio;
  tapDictation();
  // The key is read when the transcription starts.
  if (c.key) {
    ::setenv("OPENAI_API_KEY", c.key, 1);
  } else {
    ::unsetenv("OPENAI_API_KEY");
  }
  settle();
  if (c.serviceError) {
    answer(DictationTranscriber::Transcript::failure(*c.serviceError));
  } else {
    EXPECT_TRUE(transcriber.requests.empty()) << "no request is sent";
  }
  ASSERT_TRUE(router.dictationError().has_value());
  EXPECT_EQ(*router.dictationError(), "Dictation failed: " + c.error);
  EXPECT_TRUE(logged("dictation transcription failed: " + c.error));
  EXPECT_EQ(phase(), Phase::idle);
  EXPECT_EQ(audioSession.count("deactivateAfterRecording"), 1u);
  EXPECT_TRUE(recordingFiles().empty());
  EXPECT_TRUE(sink->calls.empty());
}

// Shared by the unset, empty and blank rows: a key of only whitespace is trimmed to nothing and
// counts as missing.
const std::string kNoKey =
    "Invalid configuration: OPENAI_API_KEY is required for dictation in this build";

INSTANTIATE_TEST_SUITE_P(
    Table, DictationTranscriptionFailure,
    ::testing::Values(TranscriptionFailureCase{"unset_key", nullptr, "A", std::nullopt, kNoKey},
                      TranscriptionFailureCase{"empty_key", "", "A", std::nullopt, kNoKey},
                      TranscriptionFailureCase{"blank_key", " \t\n", "A", std::nullopt, kNoKey},
                      TranscriptionFailureCase{"empty_recording", "k", "", std::nullopt,
                                               "Invalid request: Audio payload is empty"},
                      TranscriptionFailureCase{"service", "k", "A", std::string("HTTP 401: denied"),
                                               "HTTP 401: denied"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Dictation, AVanishedRecordingIsReportedAndItsDeletionLogged) {
  startRecording();
  tapDictation();
  // The files are removed between the stop, which has written them, and the posted work that reads
  // them. The loop walks a list made beforehand, so deleting does not disturb it.
  for (const auto& f : recordingFiles())
    std::filesystem::remove(f);
  settle();
  ASSERT_TRUE(router.dictationError().has_value());
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the message open. The log lines below are tested the same way.
  EXPECT_EQ(router.dictationError()->rfind("Dictation failed: could not read the recording", 0),
            0u);
  bool deletionLogged = false;
  for (const std::string& line : terminalLines())
    deletionLogged |= line.rfind("failed to remove dictation temp file at ", 0) == 0;
  EXPECT_TRUE(deletionLogged);
  EXPECT_EQ(phase(), Phase::idle);
}

TEST_F(Dictation, ABlankTranscriptInsertsNothingAndShowsNoError) {
  startRecording();
  stopRecording();
  // Only whitespace is left after the controls are replaced, so trimming gives an empty text. That
  // ends the dictation like a normal answer, with the same clean-up, and is not treated as a
  // failure.
  answer(std::string(" \r\n\t "));
  EXPECT_TRUE(sink->calls.empty());
  EXPECT_FALSE(router.dictationError().has_value());
  EXPECT_EQ(phase(), Phase::idle);
  EXPECT_EQ(audioSession.count("deactivateAfterRecording"), 1u);
  EXPECT_TRUE(recordingFiles().empty());
}

TEST_F(Dictation, WithoutASinkTheTranscriptIsDroppedAndCleanUpRuns) {
  // The fixture attaches its sink to its own router only, so this second one has nowhere to put
  // the text. It uses the same fakes, which is why answer() and recordingFiles() work for it.
  TerminalInputRouter bare(pasteboard, services());
  bare.handleKeyAction(Kind::dictation, state);
  settle();
  bare.handleKeyAction(Kind::dictation, state);
  settle();
  answer(std::string("ls"));
  EXPECT_FALSE(bare.isDictationButtonActive());
  EXPECT_FALSE(bare.dictationError().has_value());
  EXPECT_TRUE(recordingFiles().empty());
  EXPECT_TRUE(sink->calls.empty());
}

TEST_F(Dictation, TheKeyIsNeverLogged) {
  ::setenv("OPENAI_API_KEY", "sk-very-secret", 1);
  startRecording();
  stopRecording();
  // A failing answer is used so that the lines written on the error path are searched as well as
  // those of the start and the stop.
  answer(DictationTranscriber::Transcript::failure("HTTP 500"));
  for (const CaptureSink::Line& line : logs.lines())
    EXPECT_EQ(line.full.find("sk-very-secret"), std::string::npos) << line.full;
}

TEST_F(Dictation, ARouterGoneDuringATranscriptionStillDeletesTheFile) {
  auto doomed = std::make_unique<TerminalInputRouter>(pasteboard, services());
  doomed->handleKeyAction(Kind::dictation, state);
  settle();
  doomed->handleKeyAction(Kind::dictation, state);
  settle();
  ASSERT_EQ(recordingFiles().size(), 1u);
  doomed.reset();
  // The callback outlives the router inside the fake, so calling it must not reach back into the
  // destroyed object.
  answer(std::string("ls"));
  EXPECT_TRUE(recordingFiles().empty());
}

TEST_F(Dictation, ARouterGoneWhileRecordingStopsAndDeletes) {
  auto doomed = std::make_unique<TerminalInputRouter>(pasteboard, services());
  doomed->handleKeyAction(Kind::dictation, state);
  settle();
  ASSERT_EQ(recorders.made.size(), 1u);
  doomed.reset();
  // Stop and delete both happen in the destructor, as nothing is settled here. The order counts:
  // the fake's stop() opens its file for appending and would create it again if it had been
  // deleted first.
  EXPECT_EQ(recorders.made[0]->stops, 1);
  EXPECT_TRUE(recordingFiles().empty());
}

TEST_F(Dictation, ATaskQueuedForAGoneRouterDoesNothing) {
  auto doomed = std::make_unique<TerminalInputRouter>(pasteboard, services());
  doomed->handleKeyAction(Kind::dictation, state);
  // The router goes while the first start step is still queued. That step then runs in settle()
  // and must find the router gone before it touches the audio session.
  doomed.reset();
  settle();
  EXPECT_TRUE(audioSession.calls.empty());
}

TEST_F(Dictation, ObserversHearEveryStateWrite) {
  std::vector<DictationProperty> seen;
  router.observeDictation([&](DictationProperty p) { seen.push_back(p); });
  startRecording();
  // Arming appears twice because it is written twice, set by the tap and cleared when the
  // recording begins. The observer is told which property was written, not its value.
  EXPECT_EQ(seen,
            (std::vector<DictationProperty>{DictationProperty::arming, DictationProperty::arming,
                                            DictationProperty::recording}));
  // The error was already empty, so this write changes nothing, and the observer still hears it.
  router.setDictationError(std::nullopt);
  EXPECT_EQ(seen.back(), DictationProperty::error);
}

struct TranscriptCase {
  std::string raw;
  std::string typed;
};

TEST(TypableTranscript, RemovesControlsAndTrims) {
  // Line breaks and tabs become spaces, one for each character, so "a\r\nb\tc" gets two spaces
  // after the a, and a second line cannot run as a command of its own. Other controls vanish
  // without a space: dropping ESC leaves "[31m" as plain text. Trimming comes last and also takes
  // a no-break space, and an invalid byte becomes the replacement character.
  const std::vector<TranscriptCase> cases = {
      {"  git status\n", "git status"},
      {"echo hi\nrm -rf x", "echo hi rm -rf x"},
      {"a\r\nb\tc", "a  b c"},
      {"ls\x1b[31m", "ls[31m"},
      {"a\x03\x04\x7f"
       "b",
       "ab"},
      {"x\xc2\x9b"
       "31m",
       "x31m"},                   // C1 CSI
      {"\xc2\x85 line", "line"},  // NEL at the start
      {"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9"},
      {"bad\xff", "bad\xef\xbf\xbd"},
      {"\x1b\x1b", ""},
  };
  for (const TranscriptCase& c : cases)
    EXPECT_EQ(typableTranscript(c.raw), c.typed) << ::testing::PrintToString(c.raw);
}

}  // namespace
}  // namespace velmoterm::input::testing

namespace velmoterm::input::testing {
namespace {

TEST(DictationTexts, TheBuiltInWordsAndInstructionsComeFromTheResources) {
  const DictationParameters p = builtInDictationParameters();
  ASSERT_EQ(p.customVocabulary.size(), 53u);
  EXPECT_EQ(p.customVocabulary.front(), "VelmoTerm");
  EXPECT_EQ(p.customVocabulary[1], "Nuvix");
  // An empty word or one holding a line feed would mean that the word list was split wrongly.
  for (const std::string& word : p.customVocabulary)
    EXPECT_FALSE(word.empty() || word.find('\n') != std::string::npos) << word;
  EXPECT_EQ(p.instructions.rfind("The user is dictating text", 0), 0u);
  // These three bytes are a single character in UTF-8, so finding them together shows that the
  // text was not converted on its way out of the resource.
  EXPECT_NE(p.instructions.find("\xe2\x80\x94"), std::string::npos) << "UTF-8 kept";
  EXPECT_NE(p.instructions.back(), '\n');
}

}  // namespace
}  // namespace velmoterm::input::testing
