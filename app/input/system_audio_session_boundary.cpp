/*
 * Carries out dictation's audio-session steps: setting up for a new recording, reactivating for a
 * resumed one, and deactivating at the end. Both ways of activating then try to move the input to
 * the built-in microphone. Refusing the category or the activation is a failure for the caller,
 * while trouble with the microphone choice or the haptics is only logged, so recording can go on
 * with another input.
 */
#include "input/system_audio_session_boundary.h"

#include "runtime/velmo_log.h"

namespace velmoterm::input {

namespace {

namespace audio = platform::audio;
using platform::log::pub;

const platform::log::Logger& log() {
  return runtime::VelmoLog::terminal;
}

}  // namespace

void SystemDictationAudioSessionBoundary::activateForRecording(
    std::function<void(Activated)> done) {
  // The callback runs inside the background task, on the thread that task is given, so a caller
  // that needs the main thread has to hop there itself.
  runInBackground_([this, done = std::move(done)] { done(activateNow()); });
}

DictationAudioSessionBoundary::Activated SystemDictationAudioSessionBoundary::activateNow() {
  if (auto failure = session_.setCategory(audio::Category::playAndRecord, audio::Mode::spokenAudio,
                                          audio::kOptionDefaultToSpeaker))
    return Activated::failure(*failure);
  if (auto failure = session_.setActive(true, 0)) return Activated::failure(*failure);
  preferBuiltInMicrophoneIfPossible("recording start");
  if (auto failure = session_.setAllowHapticsAndSystemSoundsDuringRecording(true))
    log().error("dictation could not enable haptics/system sounds during recording: {}",
                pub(*failure));
  // The success value is what the session reports after the attempt, not the requested true, so a
  // refused request is visible to the caller.
  return session_.allowHapticsAndSystemSoundsDuringRecording();
}

runtime::Result<Done, SessionError> SystemDictationAudioSessionBoundary::activateForResume() {
  if (auto failure = session_.setActive(true, 0))
    return runtime::Result<Done, SessionError>::failure(*failure);
  preferBuiltInMicrophoneIfPossible("recording resume");
  return Done{};
}

runtime::Result<Done, SessionError>
SystemDictationAudioSessionBoundary::deactivateAfterRecording() {
  if (auto failure = session_.setActive(false, audio::kOptionNotifyOthersOnDeactivation))
    return runtime::Result<Done, SessionError>::failure(*failure);
  return Done{};
}

void SystemDictationAudioSessionBoundary::preferBuiltInMicrophoneIfPossible(const char* context) {
  // A failed query reads as an empty list and takes the same path as a list without a built-in
  // microphone: the current route is kept and logged. The pointer below refers into this vector,
  // which therefore has to stay alive and unchanged until the end of the method.
  const std::vector<audio::Port> inputs =
      session_.availableInputs().value_or(std::vector<audio::Port>{});
  const audio::Port* builtIn = nullptr;
  for (const audio::Port& port : inputs) {
    if (port.portType == audio::kPortBuiltInMic) {
      builtIn = &port;
      break;
    }
  }
  if (builtIn == nullptr) {
    log().info("dictation built-in microphone unavailable; using current input route");
    logActiveInputRoute(context);
    return;
  }
  // The earlier preference is cleared before the new one is set. If clearing fails, the second
  // call is skipped and that first error is the one logged.
  std::optional<audio::Error> failure = session_.setPreferredInput(std::nullopt);
  if (!failure) failure = session_.setPreferredInput(*builtIn);
  if (failure) {
    log().error("dictation failed to prefer built-in microphone ({}): {}", pub(builtIn->portName),
                pub(*failure));
    return;
  }
  logActiveInputRoute(context);
}

// Judges the route by its first input alone and changes nothing; it records whether the preference
// took effect, with an error line when there is no input or another one is active.
void SystemDictationAudioSessionBoundary::logActiveInputRoute(const char* context) {
  const std::vector<audio::Port> route = session_.currentRouteInputs();
  if (route.empty()) {
    log().error("dictation {}: no active input route after microphone selection", pub(context));
  } else if (route.front().portType == audio::kPortBuiltInMic) {
    log().info("dictation {}: active input is built-in microphone ({})", pub(context),
               pub(route.front().portName));
  } else {
    log().error("dictation {}: active input remains non-built-in ({})", pub(context),
                pub(route.front().portName));
  }
}

}  // namespace velmoterm::input
