// A router on an in-memory pasteboard with a keyboard state on a manual clock, and a sink
// that records every call it gets, in order.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/terminal_input_router.h"
#include "keyboard/keyboard_state.h"
#include "platform/dispatch/main_queue.h"
#include "platform/ui/pasteboard.h"

namespace velmoterm::input::testing {

using namespace std::chrono_literals;
using keyboard::KeyboardState;
using platform::dispatch::ManualClock;
using Kind = KeyAction::Kind;

// One flat record serves all five sink calls. Fields that a call does not use stay empty, so two
// records can be compared whole with ==.
struct SinkCall {
  enum class What { bytes, dictationText, clipboardText, clipboardImage, statusLine };
  What what;
  Bytes bytes;       // the bytes sent, the fallback bytes, or the image data
  std::string text;  // the text, or the image's extension
  Bytes fallback;

  bool operator==(const SinkCall&) const = default;
};

class RecordingSink final : public TerminalInputSink {
 public:
  void sendTerminalBytes(const std::vector<uint8_t>& bytes) override {
    calls.push_back({SinkCall::What::bytes, bytes, {}, {}});
  }
  void insertDictationText(const std::string& text, const std::vector<uint8_t>& fallback) override {
    calls.push_back({SinkCall::What::dictationText, {}, text, fallback});
  }
  void insertClipboardText(const std::string& text, const std::vector<uint8_t>& fallback) override {
    calls.push_back({SinkCall::What::clipboardText, {}, text, fallback});
  }
  void insertClipboardImage(const std::vector<uint8_t>& data, const std::string& extension,
                            const std::vector<uint8_t>& fallback) override {
    calls.push_back({SinkCall::What::clipboardImage, data, extension, fallback});
  }
  void showStatusLine(const std::string& text) override {
    calls.push_back({SinkCall::What::statusLine, {}, text, {}});
  }

  // The byte arrays sent raw, in order.
  std::vector<Bytes> sentBytes() const {
    // Insertions and status lines are left out here. A test that cares how they are ordered
    // against raw bytes has to look at `calls`.
    std::vector<Bytes> out;
    for (const SinkCall& c : calls)
      if (c.what == SinkCall::What::bytes) out.push_back(c.bytes);
    return out;
  }

  std::vector<SinkCall> calls;
};

// The audio session as a test sees it: the permission, the input and each call's answer
// are set by the test; the calls are recorded. An activation answers at once unless
// `holdActivation` is set.
class FakeAudioSession final : public DictationAudioSessionBoundary {
 public:
  // The notification object is not a fake: tests post through it and read its observer count.
  AudioSessionNotifications& notificationObject() override { return notifications; }
  RecordPermission recordPermission() const override { return permission; }
  bool isInputAvailable() const override { return inputAvailable; }
  void requestRecordPermission(std::function<void(bool)> completion) override {
    calls.push_back("requestRecordPermission");
    // The prompt never answers by itself. The test has to call the stored function, and a second
    // request would replace the first.
    pendingPermission = std::move(completion);
  }
  void activateForRecording(std::function<void(Activated)> done) override {
    calls.push_back("activateForRecording");
    if (holdActivation) {
      pendingActivation = std::move(done);
    } else {
      // The answer comes inside the call, before activateForRecording returns, so the caller must
      // cope with a callback that runs at once.
      done(activation);
    }
  }
  runtime::Result<Done, SessionError> activateForResume() override {
    calls.push_back("activateForResume");
    return resume;
  }
  runtime::Result<Done, SessionError> deactivateAfterRecording() override {
    calls.push_back("deactivateAfterRecording");
    return deactivation;
  }
  size_t count(const std::string& call) const {
    // Calls are matched by the exact method name recorded above. A misspelt name counts as 0, so
    // expectations of zero need the right spelling.
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
  }

  AudioSessionNotifications notifications;
  RecordPermission permission = RecordPermission::granted;
  bool inputAvailable = true;
  Activated activation = true;
  bool holdActivation = false;
  runtime::Result<Done, SessionError> resume = Done{};
  runtime::Result<Done, SessionError> deactivation = Done{};
  std::function<void(bool)> pendingPermission;
  std::function<void(Activated)> pendingActivation;
  std::vector<std::string> calls;
};

// A recorder that writes `audio` into its file when stopped, as a real one closes it.
class FakeRecorder final : public AudioRecorder {
 public:
  explicit FakeRecorder(std::string path) : path(std::move(path)) {}
  void prepare() override { prepared = true; }
  bool record() override {
    // Attempts are counted even when they fail. `recordSucceeds` is read on each call, so a test
    // can let the first one pass and make a later restart fail.
    ++records;
    if (!recordSucceeds) return false;
    recording = true;
    return true;
  }
  void pause() override {
    ++pauses;
    recording = false;
  }
  void stop() override {
    ++stops;
    recording = false;
    // Append mode creates a missing file and keeps what an existing one holds. The stream is a
    // temporary, so it is flushed and closed at the end of this statement and the bytes can be
    // read right after stop().
    std::ofstream(path, std::ios::binary | std::ios::app) << audio;
  }
  bool isRecording() const override { return recording; }

  std::string path;
  std::string audio = "AAC-AUDIO";
  bool recordSucceeds = true;
  bool prepared = false;
  bool recording = false;
  int records = 0;
  int pauses = 0;
  int stops = 0;
};

class FakeRecorderFactory final : public AudioRecorderFactory {
 public:
  runtime::Result<std::shared_ptr<AudioRecorder>, SessionError> makeRecorder(
      const std::string& path, const RecorderSettings& s) override {
    // Stored before the refusal, so a refused recorder leaves an entry in `settings` but none in
    // `made`; the indexes of the two lists then no longer match.
    settings.push_back(s);
    if (refuse)
      return runtime::Result<std::shared_ptr<AudioRecorder>, SessionError>::failure(
          "recorder refused the file");
    auto recorder = std::make_shared<FakeRecorder>(path);
    // The switch is copied when the recorder is made. Changing it on the factory later affects new
    // recorders only; one that exists has to be changed through `made`.
    recorder->recordSucceeds = recordSucceeds;
    made.push_back(recorder);
    return std::shared_ptr<AudioRecorder>(recorder);
  }
  std::vector<std::shared_ptr<FakeRecorder>> made;
  std::vector<RecorderSettings> settings;
  bool refuse = false;
  bool recordSucceeds = true;
};

// Keeps each request; the test answers it.
class FakeTranscriber final : public DictationTranscriber {
 public:
  void transcribe(DictationTranscriptionRequest request, transcription::CancellationToken cancel,
                  std::function<void(Transcript)> done) override {
    // The three lists grow together, so one index names one exchange. Tests empty them separately,
    // and after that the indexes may differ.
    requests.push_back(std::move(request));
    tokens.push_back(std::move(cancel));
    pending.push_back(std::move(done));
  }
  std::vector<DictationTranscriptionRequest> requests;
  std::vector<transcription::CancellationToken> tokens;
  std::vector<std::function<void(Transcript)>> pending;
};

class RouterFixture : public ::testing::Test {
 protected:
  RouterFixture() { router.attach(sink); }
  ~RouterFixture() override { std::filesystem::remove_all(temporaryDirectory); }

  // The struct refers to the fixture's own fakes and queue, so a test can build a second router on
  // the same ones and destroy it when it likes. Background work is put in a list instead of on a
  // thread, which keeps the tests single-threaded and their order fixed.
  DictationServices services() {
    return DictationServices{
        .audioSession = audioSession,
        .recorders = recorders,
        .transcriber = transcriber,
        .mainQueue = queue,
        .runInBackground =
            [this](std::function<void()> task) { background.push_back(std::move(task)); },
        .temporaryDirectory = temporaryDirectory,
        .parameters = {.customVocabulary = {"VelmoTerm", "Nuvix"},
                       .instructions = "Only the words."},
    };
  }
  // Runs the main queue and the background work until neither has anything left.
  void settle() {
    // Work on either side can post to the other, so one pass is not enough. A callback that a fake
    // is holding does not count as work: settle() returns with it still waiting.
    while (queue.hasPosted() || !background.empty()) {
      queue.drain();
      std::vector<std::function<void()>> work;
      // The list is swapped out before it is run, because a task may add to `background`. What it
      // adds is taken in the next round instead of upsetting this loop.
      work.swap(background);
      for (auto& task : work)
        task();
    }
  }
  // The files in the private recordings directory.
  std::vector<std::filesystem::path> recordingFiles() const {
    std::vector<std::filesystem::path> out;
    // Recordings lie one level down, in a directory inside the temporary one. Before any recording
    // there is no such directory and the result is empty. The order of the files is not fixed.
    for (const auto& dir : std::filesystem::directory_iterator(temporaryDirectory))
      for (const auto& f : std::filesystem::directory_iterator(dir.path()))
        out.push_back(f.path());
    return out;
  }

  void press(const KeyAction& action) { router.handleKeyAction(action, state); }
  void type(const std::string& text) { press(KeyAction::character(text)); }
  // A modifier tap well clear of any earlier one, so that it is no double tap.
  void tap(Kind modifier) {
    clock.advance(1s);
    press(modifier);
  }
  void lock(Kind modifier) {
    tap(modifier);
    // The second press comes 100 ms after the first, against the full second that tap() puts
    // before its own, so the two count as a double tap.
    clock.advance(100ms);
    press(modifier);
  }

  static std::string makeTemporaryDirectory() {
    static int serial = 0;
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("velmoterm-input-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    std::filesystem::create_directories(dir);
    return dir.string();
  }

  ManualClock clock;
  platform::dispatch::CountingWaker waker;
  // Members are built in the order they are declared, so the clock and the waker have to stay
  // above the queue that uses them.
  platform::dispatch::MainQueue queue{clock, waker};
  std::vector<std::function<void()>> background;
  std::string temporaryDirectory = makeTemporaryDirectory();
  FakeAudioSession audioSession;
  FakeRecorderFactory recorders;
  FakeTranscriber transcriber;
  KeyboardState state{clock};
  platform::ui::MemoryPasteboard pasteboard;
  // services() runs while the fixture is still being built and hands out references to the members
  // above. The router must therefore stay below the queue, the temporary directory and the fakes;
  // this also means it is destroyed before them.
  TerminalInputRouter router{pasteboard, services()};
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

}  // namespace velmoterm::input::testing
