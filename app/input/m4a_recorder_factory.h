// The production recorders: the session's preferred input (or the default capture
// device) through SDL, encoded into the file as AAC in MPEG-4.
#pragma once

#include "input/dictation_audio_session.h"
#include "platform/audio/audio_session.h"

namespace velmoterm::input {

class M4aRecorderFactory final : public AudioRecorderFactory {
 public:
  explicit M4aRecorderFactory(platform::audio::AudioSession& session) : session_(session) {}
  // The recorder comes prepared: a file or an encoder that cannot be opened is a failure
  // here.
  runtime::Result<std::shared_ptr<AudioRecorder>, SessionError> makeRecorder(
      const std::string& path, const RecorderSettings& settings) override;

 private:
  platform::audio::AudioSession& session_;
};

}  // namespace velmoterm::input
