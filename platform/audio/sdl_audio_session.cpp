/*
 * Presents SDL's capture devices as the inputs of an audio session. Queries bring the audio
 * subsystem up for their own length, so they also work before activation, while setActive() keeps
 * one hold on it until deactivation or destruction. handleEvent() is fed SDL events from outside
 * and turns those about capture devices into notifications, leaving the session's own fields as
 * they were.
 */
#include "platform/audio/sdl_audio_session.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>

namespace platform::audio {

namespace {

// Runs `f` with SDL's audio subsystem up, whether or not the session is active.
template <typename F>
auto withAudio(F&& f) -> decltype(f()) {
  // SDL counts initialisations per subsystem, so the matching quit gives back this hold alone and
  // an active session keeps its own. When the init fails there is nothing to give back, yet `f`
  // still runs and must cope with SDL's failure values.
  const bool up = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  auto result = f();
  if (up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return result;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

SdlAudioSession::~SdlAudioSession() {
  if (active_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudioSession::isInputAvailable() const {
  // SDL's -1, for a list it cannot determine, counts as no input here; availableInputs() tells the
  // two apart.
  return withAudio([] { return SDL_GetNumAudioDevices(1) > 0; });
}

std::optional<Error> SdlAudioSession::setCategory(Category, Mode, uint32_t) {
  return std::nullopt;  // SDL opens capture and playback devices apart: nothing to set
}

std::optional<Error> SdlAudioSession::setActive(bool active, uint32_t) {
  // Asking for the current state again must not take or drop another hold, since the destructor
  // gives back one at most. A failed init returns before `active_` changes, so no quit follows it.
  if (active == active_) return std::nullopt;
  if (active) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Error(SDL_GetError());
  } else {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  active_ = active;
  return std::nullopt;
}

std::optional<Error> SdlAudioSession::setPreferredInput(std::optional<Port> port) {
  preferred_ = std::move(port);
  return std::nullopt;
}

std::optional<Error> SdlAudioSession::setAllowHapticsAndSystemSoundsDuringRecording(bool allow) {
  allowHaptics_ = allow;
  return std::nullopt;
}

std::optional<std::vector<Port>> SdlAudioSession::availableInputs() const {
  return withAudio([]() -> std::optional<std::vector<Port>> {
    const int count = SDL_GetNumAudioDevices(1);
    if (count < 0) return std::nullopt;
    std::vector<Port> out;
    // A device whose name SDL cannot give is left out, so the list may be shorter than `count`.
    for (int i = 0; i < count; ++i)
      if (const char* name = SDL_GetAudioDeviceName(i, 1)) out.push_back(portFor(name));
    return out;
  });
}

std::vector<Port> SdlAudioSession::currentRouteInputs() const {
  if (preferred_) return {*preferred_};
  const std::optional<std::vector<Port>> inputs = availableInputs();
  if (!inputs || inputs->empty()) return {};
  return {inputs->front()};
}

void SdlAudioSession::handleEvent(const SDL_Event& event) {
  if (event.type != SDL_AUDIODEVICEADDED && event.type != SDL_AUDIODEVICEREMOVED) return;
  if (event.adevice.iscapture == 0) return;
  const bool removed = event.type == SDL_AUDIODEVICEREMOVED;
  // SDL reports the removal of opened devices only: the recording's own microphone is
  // gone, which interrupts it for good (what it holds is kept).
  if (removed)
    notifications().postInterruption(
        {NotificationUserInfo{{kInterruptionTypeKey, kInterruptionBegan}}});
  const uint64_t reason = removed ? kRouteOldDeviceUnavailable : kRouteNewDeviceAvailable;
  notifications().postRouteChange({NotificationUserInfo{{kRouteChangeReasonKey, reason}}});
}

Port SdlAudioSession::portFor(const std::string& deviceName) {
  const std::string l = lower(deviceName);
  // "Built-in Audio" matches in any letter case and gives kPortBuiltInMic; "USB Microphone" gives
  // kPortOtherMic. The port keeps the name as SDL spelled it.
  const bool builtIn =
      l.find("built-in") != std::string::npos || l.find("internal") != std::string::npos;
  return Port{std::string(builtIn ? kPortBuiltInMic : kPortOtherMic), deviceName};
}

}  // namespace platform::audio
