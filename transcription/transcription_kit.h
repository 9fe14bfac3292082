// The transcription client library's core: one recorded clip plus hints in, one
// transcript out, from a cloud speech-to-text service over HTTPS.
//
//   auto audio = TranscriptionAudio::make(bytes, "dictation.m4a", "audio/m4a", "m4a");
//   if (!audio) return audio.error();
//   TranscriptionRequest request(*audio, {"en", "sv"}, vocabulary, instructions);
//   auto config = OpenAIProviderConfiguration::make(key, model);
//   if (!config) return config.error();
//   TranscriptionEngine engine(std::make_shared<OpenAITranscriptionProvider>(*config));
//   auto result = engine.transcribe(request, token);   // blocks: call it on a worker thread
//
// Every transcription is independent of every other; nothing is cached between calls,
// and a failure leaves nothing behind.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transcription/cancellation.h"
#include "transcription/errors.h"
#include "transcription/result.h"

namespace velmoterm::transcription {

// One audio clip. It exists only through make(), so every field is non-empty.
class TranscriptionAudio {
 public:
  // Fails with invalidRequest: "Audio payload is empty", "File name is required", "MIME
  // type is required" or "File extension is required", checked in that order. Nothing is
  // trimmed: a name of one space passes.
  static Result<TranscriptionAudio, TranscriptionKitError> make(std::string data,
                                                                std::string fileName,
                                                                std::string mimeType,
                                                                std::string fileExtension);

  const std::string& data() const { return data_; }  // the encoded audio file, whole
  const std::string& fileName() const { return file_name_; }
  const std::string& mimeType() const { return mime_type_; }
  // Without a dot; carried but sent by no provider.
  const std::string& fileExtension() const { return file_extension_; }

 private:
  TranscriptionAudio(std::string data, std::string fileName, std::string mimeType,
                     std::string fileExtension)
      : data_(std::move(data)),
        file_name_(std::move(fileName)),
        mime_type_(std::move(mimeType)),
        file_extension_(std::move(fileExtension)) {}
  std::string data_;
  std::string file_name_;
  std::string mime_type_;
  std::string file_extension_;
};

// What to transcribe and how. Each provider decides what it does with the hints, the
// vocabulary and the instructions; absent instructions differ from empty ones.
struct TranscriptionRequest {
  TranscriptionRequest(TranscriptionAudio audio, std::vector<std::string> languageHints,
                       std::vector<std::string> customVocabulary,
                       std::optional<std::string> instructions)
      : audio(std::move(audio)),
        languageHints(std::move(languageHints)),
        customVocabulary(std::move(customVocabulary)),
        instructions(std::move(instructions)) {}

  TranscriptionAudio audio;
  std::vector<std::string> languageHints;  // short codes, in the caller's order
  std::vector<std::string> customVocabulary;
  std::optional<std::string> instructions;
};

struct TranscriptionResult {
  std::string text;  // as the service returned it, not trimmed
  std::string providerID;
  bool operator==(const TranscriptionResult&) const = default;
};

using TranscriptionOutcome = Result<TranscriptionResult, TranscriptionError>;

// A speech-to-text service. transcribe() blocks the calling thread for the HTTPS
// exchanges: call it on a worker thread, never the interface thread. A provider holds only
// immutable state, so one instance may serve calls from several threads at once.
class TranscriptionProvider {
 public:
  virtual ~TranscriptionProvider() = default;
  virtual const std::string& id() const = 0;
  // A result whose providerID is id(), or the failure. `cancel` ends it early.
  virtual TranscriptionOutcome transcribe(const TranscriptionRequest& request,
                                          const CancellationToken& cancel) const = 0;
};

// Holds one provider and passes each transcription to it once, unchanged: no retry, no
// change to the text or the failure, no logging.
class TranscriptionEngine {
 public:
  explicit TranscriptionEngine(std::shared_ptr<const TranscriptionProvider> provider)
      : provider_(std::move(provider)) {}

  TranscriptionOutcome transcribe(const TranscriptionRequest& request,
                                  const CancellationToken& cancel = {}) const {
    return provider_->transcribe(request, cancel);
  }

 private:
  std::shared_ptr<const TranscriptionProvider> provider_;
};

}  // namespace velmoterm::transcription
