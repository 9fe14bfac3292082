/*
 * Builds an M4A recorder over an SDL capture source and hands it out only when preparing it has
 * left no error text.
 */
#include "input/m4a_recorder_factory.h"

namespace velmoterm::input {

runtime::Result<std::shared_ptr<AudioRecorder>, SessionError> M4aRecorderFactory::makeRecorder(
    const std::string& path, const RecorderSettings& settings) {
  using R = runtime::Result<std::shared_ptr<AudioRecorder>, SessionError>;
  const std::optional<platform::audio::Port> preferred = session_.preferredInput();
  auto recorder = std::make_shared<platform::audio::M4aRecorder>(
      platform::audio::makeSdlCaptureSource(preferred ? std::optional(preferred->portName)
                                                      : std::nullopt),
      path, settings);
  // Preparation reports through lastError(), so it has to run before that text is read; an empty
  // text means success.
  recorder->prepare();
  if (!recorder->lastError().empty()) return R::failure(recorder->lastError());
  return std::shared_ptr<AudioRecorder>(recorder);
}

}  // namespace velmoterm::input
