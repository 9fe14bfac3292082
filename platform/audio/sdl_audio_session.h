// The audio session on SDL: its inputs are SDL's capture devices, activation holds SDL's
// audio subsystem, a capture device coming or going is a route change, and the removal of
// the open capture device an interruption that never ends. A desktop asks no record
// permission, and nothing there silences haptics while recording. SDL 2 does not say when
// the audio server gives the device to another client. Main thread.
#pragma once

#include <SDL2/SDL_events.h>

#include "platform/audio/audio_session.h"

namespace platform::audio {

class SdlAudioSession final : public AudioSession {
 public:
  ~SdlAudioSession() override;

  RecordPermission recordPermission() const override { return RecordPermission::granted; }
  void requestRecordPermission(std::function<void(bool)> completion) override { completion(true); }
  bool isInputAvailable() const override;
  std::optional<Error> setCategory(Category category, Mode mode, uint32_t options) override;
  std::optional<Error> setActive(bool active, uint32_t options) override;
  std::optional<Error> setPreferredInput(std::optional<Port> port) override;
  std::optional<Error> setAllowHapticsAndSystemSoundsDuringRecording(bool allow) override;
  bool allowHapticsAndSystemSoundsDuringRecording() const override { return allowHaptics_; }
  std::optional<std::vector<Port>> availableInputs() const override;
  std::optional<Port> preferredInput() const override { return preferred_; }
  std::vector<Port> currentRouteInputs() const override;

  // A capture device added is a new device (reason 1); one removed (SDL reports opened
  // devices only) begins an interruption, then is an old device gone (reason 2); every
  // other event is not the session's.
  void handleEvent(const SDL_Event& event);
  // SDL 2 does not say what kind of microphone a device is: a name that says built-in or
  // internal is taken for the machine's own microphone.
  static Port portFor(const std::string& deviceName);

 private:
  bool active_ = false;
  bool allowHaptics_ = false;
  std::optional<Port> preferred_;
};

}  // namespace platform::audio
