// The router's dictation: the tap rule, arming (permission, observers, session, recorder
// and its file), the stop, interruptions and route changes, and the transcription and
// insertion of a stopped recording.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "input/terminal_input_router.h"
#include "runtime/text.h"
#include "runtime/velmo_log.h"

namespace velmoterm::input {

namespace {

using platform::log::pub;
const platform::log::Logger& log() {
  return runtime::VelmoLog::terminal;
}

constexpr const char* kApiKeyVariable = "OPENAI_API_KEY";

std::optional<uint64_t> unsignedValue(const NotificationUserInfo& info, const char* key) {
  const auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  if (const uint64_t* v = std::get_if<uint64_t>(&it->second)) return *v;
  return std::nullopt;
}

struct InterruptionPayload {
  uint64_t type;
  uint64_t options;
};

// The type is required but the options are not: missing options count as 0, which reads as an
// interruption ended without shouldResume, so handleDictationAudioInterruption gives the recording
// up.
std::optional<InterruptionPayload> interruptionPayload(const AudioSessionNotification& n) {
  if (!n.userInfo) return std::nullopt;
  const std::optional<uint64_t> type = unsignedValue(*n.userInfo, kInterruptionTypeKey);
  if (!type) return std::nullopt;
  return InterruptionPayload{*type, unsignedValue(*n.userInfo, kInterruptionOptionKey).value_or(0)};
}

std::optional<uint64_t> routeChangeReason(const AudioSessionNotification& n) {
  if (!n.userInfo) return std::nullopt;
  return unsignedValue(*n.userInfo, kRouteChangeReasonKey);
}

// The whole file, or the reason it could not be read.
runtime::Result<std::vector<uint8_t>, std::string> readWholeFile(const std::string& path) {
  using R = runtime::Result<std::vector<uint8_t>, std::string>;
  std::ifstream in(path, std::ios::binary);
  if (!in) return R::failure(std::string("could not read the recording: ") + std::strerror(errno));
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The copy stops in the same way at the end of the file and at a read error, so bad() has to
  // tell a whole recording from a cut one.
  if (in.bad()) return R::failure("could not read the recording: read error");
  return data;
}

void removeRecording(const std::string& path) {
  const std::string failure = DictationFiles::remove(path);
  if (!failure.empty())
    log().error("failed to remove dictation temp file at {}: {}", pub(path), pub(failure));
}

}  // namespace

// Leaves no control character that a program could take as a key, such as Enter or ESC. The UTF-8
// is repaired first because the C1 test relies on 0xC2 being followed by its continuation byte.
std::string typableTranscript(std::string_view transcript) {
  const std::string repaired = runtime::repairUtf8(transcript);
  std::string out;
  out.reserve(repaired.size());
  for (size_t i = 0; i < repaired.size(); ++i) {
    const auto b = static_cast<unsigned char>(repaired[i]);
    if (b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r') {
      // These become spaces instead of being dropped, to keep words apart: "one\ntwo" gives "one
      // two", not "onetwo".
      out += ' ';
    } else if (b < 0x20 || b == 0x7F) {
      // C0 control: dropped
    } else if (b == 0xC2 && i + 1 < repaired.size() &&
               static_cast<unsigned char>(repaired[i + 1]) <= 0x9F) {
      // Skips the second byte too: U+0085 is C2 85 and leaves nothing, while U+00A9 is C2 A9,
      // fails the 0x9F test and is copied byte by byte.
      ++i;  // C1 control (U+0080…U+009F): dropped
    } else {
      out += static_cast<char>(b);
    }
  }
  // Trimming comes last so that spaces made from line ends go too; a transcript of line ends alone
  // becomes empty, and finishTranscription then inserts nothing.
  return std::string(runtime::trimUnicodeSpace(out));
}

// Stops the recorder before deleting its file. A stopped recording's path has moved from
// dictationFilePath_ into transcription_, so both places are looked at.
TerminalInputRouter::~TerminalInputRouter() {
  if (dictationRecorder_) dictationRecorder_->stop();
  if (dictationFilePath_) removeRecording(*dictationFilePath_);
  if (transcription_) {
    transcription_->cancel.cancel();
    removeRecording(transcription_->path);
  }
}

void TerminalInputRouter::setDictationError(std::optional<std::string> error) {
  dictationError_ = std::move(error);
  notify(DictationProperty::error);
}

void TerminalInputRouter::observeDictation(std::function<void(DictationProperty)> observer) {
  observers_.push_back(std::move(observer));
}

void TerminalInputRouter::notify(DictationProperty property) {
  // The loop runs over a copy because an observer may register another one, which could move the
  // vector's storage; the new one first hears of the next change.
  const auto observers = observers_;
  for (const auto& o : observers)
    o(property);
}

// Sets the field before observers run, so that one reading it sees the new value.
void TerminalInputRouter::setFlag(bool& field, bool value, DictationProperty property) {
  field = value;
  notify(property);
}

// The weak_ptr lets a task that is still queued when the router is destroyed do nothing instead of
// using a dangling this.
void TerminalInputRouter::postToMain(std::function<void()> task) {
  dictation_.mainQueue.post([alive = std::weak_ptr<int>(alive_), task = std::move(task)] {
    if (alive.lock()) task();
  });
}

// ---- The tap rule and the start.

void TerminalInputRouter::handleDictationTap() {
  // A tap's meaning depends on the phase: dropped while arming, cancelling while processing,
  // stopping while recording, also when an interruption has paused it, and starting when idle.
  if (isDictationArming_) return;
  if (isDictationProcessing_) {
    cancelTranscription();
  } else if (isDictationRecording_) {
    beginStoppingDictation();
  } else {
    beginArmingDictation();
  }
}

void TerminalInputRouter::beginArmingDictation() {
  // At once, so that the key shows the capture state and further taps are ignored.
  setFlag(isDictationArming_, true, DictationProperty::arming);
  postToMain([this] { startDictation(); });
}

void TerminalInputRouter::startDictation() {
  switch (dictation_.audioSession.recordPermission()) {
    case RecordPermission::granted:
      return continueStartWithPermission(true);
    case RecordPermission::undetermined: {
      // The answer may come on any thread; the start goes on on the main thread.
      platform::dispatch::MainQueue& queue = dictation_.mainQueue;
      // The callback only posts through the captured queue reference; this is used on the main
      // thread, after the lock succeeds. The queue must therefore outlive the router.
      std::weak_ptr<int> alive = alive_;
      dictation_.audioSession.requestRecordPermission([this, &queue, alive](bool granted) {
        queue.post([this, alive, granted] {
          if (alive.lock()) continueStartWithPermission(granted);
        });
      });
      return;
    }
    case RecordPermission::denied:
      break;
  }
  continueStartWithPermission(false);
}

void TerminalInputRouter::continueStartWithPermission(bool granted) {
  if (!granted) {
    setFlag(isDictationArming_, false, DictationProperty::arming);
    log().error("dictation microphone permission denied");
    return;
  }
  // Comes before activation, so that the handlers are in place when recording starts; they leave
  // the recorder alone until shouldMaintainDictationRecording_ is set.
  registerDictationAudioSessionObserversIfNeeded();
  platform::dispatch::MainQueue& queue = dictation_.mainQueue;
  std::weak_ptr<int> alive = alive_;
  dictation_.audioSession.activateForRecording(
      [this, &queue, alive](DictationAudioSessionBoundary::Activated activated) {
        queue.post([this, alive, activated = std::move(activated)] {
          if (alive.lock()) continueStartAfterActivation(activated);
        });
      });
}

void TerminalInputRouter::continueStartAfterActivation(
    const DictationAudioSessionBoundary::Activated& activated) {
  if (!activated) return failStart(activated.error());
  if (!*activated) log().error("dictation recording-session haptics are not enabled");

  const runtime::Result<std::string, std::string> path = files_.create();
  if (!path) return failStart(path.error());
  auto recorder = dictation_.recorders.makeRecorder(*path, RecorderSettings{});
  if (!recorder) {
    // dictationFilePath_ is not set yet, so neither the destructor nor a later stop would find
    // this file; each failure from here on deletes it itself.
    removeRecording(*path);
    return failStart(recorder.error());
  }
  const std::shared_ptr<AudioRecorder>& started = *recorder;
  started->prepare();
  if (!started->record()) {
    started->stop();
    removeRecording(*path);
    return failStart("Provider failure: unable to start microphone recording");
  }
  // Stored only once the recorder is running, and before the flags change, so that an observer of
  // the recording flag finds recorder and path in place for a stop.
  dictationRecorder_ = started;
  dictationFilePath_ = *path;
  shouldMaintainDictationRecording_ = true;
  pausedForDictationRouteLoss_ = false;
  setFlag(isDictationArming_, false, DictationProperty::arming);
  setFlag(isDictationRecording_, true, DictationProperty::recording);
  log().info("dictation recording started");
}

// Clears arming so that the next tap can try again, and releases the session even when its
// activation was what failed.
void TerminalInputRouter::failStart(const std::string& description) {
  shouldMaintainDictationRecording_ = false;
  pausedForDictationRouteLoss_ = false;
  setFlag(isDictationArming_, false, DictationProperty::arming);
  log().error("dictation start failed: {}", pub(description));
  deactivateAudioSession();
}

void TerminalInputRouter::registerDictationAudioSessionObserversIfNeeded() {
  // Registering at every start would have one notification handled several times, for example
  // trying to resume twice.
  if (observersRegistered_) return;
  observersRegistered_ = true;
  AudioSessionNotifications& object = dictation_.audioSession.notificationObject();
  std::weak_ptr<int> alive = alive_;
  object.observeInterruptions([this, alive](const AudioSessionNotification& n) {
    if (alive.lock()) handleDictationAudioInterruption(n);
  });
  object.observeRouteChanges([this, alive](const AudioSessionNotification& n) {
    if (alive.lock()) handleDictationAudioRouteChange(n);
  });
}

// ---- The stop.

void TerminalInputRouter::beginStoppingDictation() {
  // Cleared first, so that an interruption or route change arriving from now on does not resume a
  // recorder that is being stopped.
  shouldMaintainDictationRecording_ = false;
  pausedForDictationRouteLoss_ = false;
  if (!dictationRecorder_ || !dictationFilePath_) {
    setFlag(isDictationArming_, false, DictationProperty::arming);
    setFlag(isDictationRecording_, false, DictationProperty::recording);
    return;
  }
  setFlag(isDictationArming_, false, DictationProperty::arming);
  setFlag(isDictationRecording_, false, DictationProperty::recording);
  setFlag(isDictationProcessing_, true, DictationProperty::processing);
  dictationRecorder_->stop();  // also ends a paused recording, and closes the file
  // The recorder is stopped by now, so the file is complete when it is read. If transcription 3 is
  // cancelled and 4 begins, a late task or result for 3 no longer matches the serial and is
  // dropped.
  transcription_ = Transcription{++transcriptionSerial_, *dictationFilePath_, {}};
  dictationRecorder_.reset();
  dictationFilePath_.reset();
  postToMain([this, serial = transcription_->serial] {
    if (transcription_ && transcription_->serial == serial) transcribeStoppedRecording();
  });
}

void TerminalInputRouter::deactivateAudioSession() {
  const auto done = dictation_.audioSession.deactivateAfterRecording();
  if (!done) log().error("dictation failed to deactivate audio session: {}", pub(done.error()));
}

// ---- Interruptions and route changes.

void TerminalInputRouter::handleDictationAudioInterruption(const AudioSessionNotification& n) {
  const std::optional<InterruptionPayload> payload = interruptionPayload(n);
  if (!payload) {
    log().error("dictation interruption payload missing required fields");
    return;
  }
  if (payload->type == kInterruptionBegan) {
    if (!shouldMaintainDictationRecording_) return;
    // isDictationRecording_ stays true during the pause, so a tap then still stops and transcribes
    // what was recorded so far.
    if (dictationRecorder_ && dictationRecorder_->isRecording()) {
      dictationRecorder_->pause();
      log().info("dictation paused due to audio-session interruption");
    }
  } else if (payload->type == kInterruptionEnded) {
    if (!shouldMaintainDictationRecording_) return;
    if ((payload->options & kInterruptionShouldResume) != 0) {
      resumeDictationRecordingIfNeeded("interruption");
    } else {
      log().info("dictation interruption ended without shouldResume; staying stopped");
      giveUpDictationRecording();
    }
  }
}

void TerminalInputRouter::handleDictationAudioRouteChange(const AudioSessionNotification& n) {
  if (!shouldMaintainDictationRecording_) return;
  const std::optional<uint64_t> reason = routeChangeReason(n);
  if (!reason) {
    log().error("dictation route-change payload missing required fields");
    return;
  }
  const bool lost =
      *reason == kRouteOldDeviceUnavailable || *reason == kRouteNoSuitableRouteForCategory;
  if (lost && dictationRecorder_ && dictationRecorder_->isRecording()) {
    dictationRecorder_->pause();
    // Marks the pause as caused by the route. A pause from an interruption does not set this, so a
    // route change during the interruption does not by itself start the microphone again.
    pausedForDictationRouteLoss_ = true;
    log().info("dictation paused due to route change: {}", static_cast<unsigned long>(*reason));
  }
  // Checked for every reason, also in the call that paused: if another input is there at once,
  // recording goes on; otherwise a later route change that finds one resumes it.
  if (pausedForDictationRouteLoss_ && dictation_.audioSession.isInputAvailable())
    resumeDictationRecordingIfNeeded("route change");
}

void TerminalInputRouter::resumeDictationRecordingIfNeeded(const char* context) {
  if (!shouldMaintainDictationRecording_ || !dictationRecorder_) return;
  if (dictationRecorder_->isRecording()) {
    pausedForDictationRouteLoss_ = false;
    return;
  }
  std::string failure;
  // The session has to be active before record(); when its activation fails record() is not tried,
  // and either failure gives the recording up.
  if (const auto resumed = dictation_.audioSession.activateForResume(); !resumed) {
    failure = resumed.error();
  } else if (!dictationRecorder_->record()) {
    failure = "Provider failure: unable to resume microphone recording";
  }
  if (!failure.empty()) {
    log().error("dictation resume failed after {}: {}", pub(context), pub(failure));
    giveUpDictationRecording();
    return;
  }
  pausedForDictationRouteLoss_ = false;
  setFlag(isDictationRecording_, true, DictationProperty::recording);
  log().info("dictation resumed after {}", pub(context));
}

// A recording that cannot go on is not transcribed: its recorder is stopped, its file
// deleted and the session released, so that nothing of it outlives the give-up.
void TerminalInputRouter::giveUpDictationRecording() {
  shouldMaintainDictationRecording_ = false;
  pausedForDictationRouteLoss_ = false;
  setFlag(isDictationRecording_, false, DictationProperty::recording);
  if (dictationRecorder_) dictationRecorder_->stop();
  if (dictationFilePath_) removeRecording(*dictationFilePath_);
  dictationRecorder_.reset();
  dictationFilePath_.reset();
  deactivateAudioSession();
}

// ---- Transcription and insertion.

void TerminalInputRouter::transcribeStoppedRecording() {
  // The key is read here, on the main thread, anew for every transcription.
  const char* rawKey = std::getenv(kApiKeyVariable);
  // Trimming removes a line end or space that came along with the variable's value.
  std::string key(runtime::trimUnicodeSpace(rawKey != nullptr ? rawKey : ""));

  DictationTranscriptionRequest request;
  request.customVocabulary = dictation_.parameters.customVocabulary;
  request.instructions = dictation_.parameters.instructions;
  request.apiKey = std::move(key);

  platform::dispatch::MainQueue& queue = dictation_.mainQueue;
  DictationTranscriber& transcriber = dictation_.transcriber;
  std::weak_ptr<int> alive = alive_;
  const uint64_t serial = transcription_->serial;
  // Runs on the main thread. A cancelled transcription and one that outlived the router
  // have had their recording deleted already.
  auto finish = [this, &queue, alive, serial](DictationTranscriber::Transcript result) {
    queue.post([this, alive, serial, result = std::move(result)] {
      if (alive.lock() && transcription_ && transcription_->serial == serial)
        finishTranscription(result);
    });
  };
  // Path and token are captured by value, since the main thread may reset transcription_
  // meanwhile. The transcriber is held by reference and has to outlive the work.
  dictation_.runInBackground([path = transcription_->path, cancel = transcription_->cancel,
                              request = std::move(request), &transcriber,
                              finish = std::move(finish)]() mutable {
    using Transcript = DictationTranscriber::Transcript;
    // A tap may cancel before this work starts, and the file may then be gone. finish is still
    // called, but its posted task finds no matching serial and drops the result.
    if (cancel.isCancelled()) return finish(Transcript::failure("cancelled"));
    auto audio = readWholeFile(path);
    if (!audio) return finish(Transcript::failure(audio.error()));
    request.audio = *audio;
    // What the service would never accept is not handed to the transcriber.
    if (auto refusal = dictationRequestRefusal(request))
      return finish(Transcript::failure(std::move(*refusal)));
    transcriber.transcribe(std::move(request), std::move(cancel), std::move(finish));
  });
}

// Text that is empty after cleaning still counts as success: nothing is inserted and no error is
// set. The sink is held weakly, so one destroyed meanwhile gets no text.
void TerminalInputRouter::finishTranscription(const DictationTranscriber::Transcript& result) {
  if (result) {
    const std::string text = typableTranscript(*result);
    if (!text.empty()) {
      if (const std::shared_ptr<TerminalInputSink> sink = sink_.lock())
        sink->insertDictationText(text, utf8Bytes(text));
    }
    log().info("dictation transcription finished bytes={}",
               static_cast<unsigned long>(text.size()));
  } else {
    log().error("dictation transcription failed: {}", pub(result.error()));
    setDictationError("Dictation failed: " + result.error());
  }
  endTranscription();
}

void TerminalInputRouter::cancelTranscription() {
  if (!transcription_) return;
  // Resetting transcription_ in endTranscription is what makes a result already on its way be
  // ignored; the token only ends the exchange sooner.
  transcription_->cancel.cancel();
  log().info("dictation transcription cancelled");
  endTranscription();
}

void TerminalInputRouter::endTranscription() {
  // Copied because reset() destroys the path in transcription_. An observer told of the end may
  // tap again at once; that only posts the start, so the session is released here before it is
  // activated anew.
  const std::string path = transcription_->path;
  transcription_.reset();
  setFlag(isDictationProcessing_, false, DictationProperty::processing);
  deactivateAudioSession();
  removeRecording(path);
}

}  // namespace velmoterm::input
