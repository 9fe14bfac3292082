/*
 * Hands notifications to registered callbacks in order of registration, and plays an audio session
 * scripted by a test. Each request or setter first adds a line to `calls`, then answers from the
 * public fields; a preset failure leaves the session's state as it was. The stored preferred input
 * later feeds currentRouteInputs().
 */
#include "platform/audio/audio_session.h"

namespace platform::audio {

void Notifications::observeInterruptions(Observer observer) {
  interruptions_.push_back(std::move(observer));
}

void Notifications::observeRouteChanges(Observer observer) {
  routeChanges_.push_back(std::move(observer));
}

void Notifications::postInterruption(const Notification& n) const {
  const std::vector<Observer> observers = interruptions_;  // an observer may register more
  for (const Observer& o : observers)
    o(n);
}

void Notifications::postRouteChange(const Notification& n) const {
  // The loop runs over a copy because a push_back from inside an observer could reallocate the
  // vector; an observer added then first hears the next change.
  const std::vector<Observer> observers = routeChanges_;
  for (const Observer& o : observers)
    o(n);
}

void RecordingAudioSession::requestRecordPermission(std::function<void(bool)> completion) {
  calls.emplace_back("requestRecordPermission");
  if (permissionAnswer) {
    completion(*permissionAnswer);
  } else {
    pendingPermission = std::move(completion);
  }
}

std::optional<Error> RecordingAudioSession::setCategory(Category, Mode, uint32_t options) {
  calls.push_back("setCategory playAndRecord spokenAudio " + std::to_string(options));
  return categoryFailure;
}

std::optional<Error> RecordingAudioSession::setActive(bool on, uint32_t options) {
  calls.push_back(std::string("setActive ") + (on ? "true " : "false ") + std::to_string(options));
  const std::optional<Error>& failure = on ? activationFailure : deactivationFailure;
  if (!failure) active = on;
  return failure;
}

std::optional<Error> RecordingAudioSession::setPreferredInput(std::optional<Port> port) {
  calls.push_back("setPreferredInput " + (port ? port->portName : std::string("none")));
  if (preferredInputFailure) return preferredInputFailure;
  preferred = std::move(port);
  return std::nullopt;
}

std::optional<Error> RecordingAudioSession::setAllowHapticsAndSystemSoundsDuringRecording(
    bool allow) {
  calls.push_back(std::string("setAllowHaptics ") + (allow ? "true" : "false"));
  if (hapticsFailure) return hapticsFailure;
  // With hapticsAllowedByPlatform off, a request to allow returns no error yet leaves this false,
  // so only reading the flag back shows it.
  allowsHaptics = allow && hapticsAllowedByPlatform;
  return std::nullopt;
}

std::vector<Port> RecordingAudioSession::currentRouteInputs() const {
  // A route that is set but empty is returned as it is and hides both fallbacks.
  if (route) return *route;
  if (preferred) return {*preferred};
  if (inputs && !inputs->empty()) return {inputs->front()};
  return {};
}

}  // namespace platform::audio
