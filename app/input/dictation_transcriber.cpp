#include "input/dictation_transcriber.h"

#include "transcription/errors.h"
#include "transcription/transcription_kit.h"

namespace velmoterm::input {

std::optional<std::string> dictationRequestRefusal(const DictationTranscriptionRequest& request) {
  if (request.audio.empty()) {
    // The library's own check of a clip, which an empty one fails whatever its names.
    return transcription::TranscriptionAudio::make({}, request.fileName, request.mimeType,
                                                   request.fileExtension)
        .error()
        .errorDescription();
  }
  if (request.apiKey.empty()) {
    return transcription::TranscriptionKitError::invalidConfiguration(
               "OPENAI_API_KEY is required for dictation in this build")
        .errorDescription();
  }
  return std::nullopt;
}

}  // namespace velmoterm::input
