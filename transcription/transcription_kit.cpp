/*
 * Builds a clip from four strings, stopping at the first empty one, so that code receiving a clip
 * needn't repeat these checks.
 */
#include "transcription/transcription_kit.h"

namespace velmoterm::transcription {

Result<TranscriptionAudio, TranscriptionKitError> TranscriptionAudio::make(
    std::string data, std::string fileName, std::string mimeType, std::string fileExtension) {
  if (data.empty()) return failure(TranscriptionKitError::invalidRequest("Audio payload is empty"));
  if (fileName.empty()) {
    return failure(TranscriptionKitError::invalidRequest("File name is required"));
  }
  if (mimeType.empty()) {
    return failure(TranscriptionKitError::invalidRequest("MIME type is required"));
  }
  if (fileExtension.empty()) {
    return failure(TranscriptionKitError::invalidRequest("File extension is required"));
  }
  // The parameters are held by value, so moving them passes the payload on without another copy of
  // the audio.
  return TranscriptionAudio(std::move(data), std::move(fileName), std::move(mimeType),
                            std::move(fileExtension));
}

}  // namespace velmoterm::transcription
