// The provider for OpenAI's audio transcription service: the whole clip in one
// multipart/form-data POST to <base>/v1/audio/transcriptions with the model and a prompt
// built from the request's instructions, language hints and vocabulary; the transcript is
// the answer's "text".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "transcription/http_session.h"
#include "transcription/transcription_kit.h"

namespace velmoterm::transcription {

inline constexpr const char* kOpenAIDefaultBaseURL = "https://api.openai.com";

class OpenAIProviderConfiguration {
 public:
  // Fails with invalidConfiguration: "OpenAI API key is required", then "OpenAI model is
  // required". Nothing is trimmed.
  static Result<OpenAIProviderConfiguration, TranscriptionKitError> make(std::string apiKey,
                                                                         std::string model);
  const std::string& apiKey() const { return api_key_; }
  const std::string& model() const { return model_; }

 private:
  OpenAIProviderConfiguration(std::string apiKey, std::string model)
      : api_key_(std::move(apiKey)), model_(std::move(model)) {}
  std::string api_key_;
  std::string model_;
};

class OpenAITranscriptionProvider final : public TranscriptionProvider {
 public:
  // `baseURL` is the scheme and host in front of the path; `session` the HTTPS client.
  explicit OpenAITranscriptionProvider(OpenAIProviderConfiguration configuration,
                                       std::string baseURL = kOpenAIDefaultBaseURL,
                                       std::shared_ptr<const HttpSession> session = nullptr);

  const std::string& id() const override { return id_; }
  TranscriptionOutcome transcribe(const TranscriptionRequest& request,
                                  const CancellationToken& cancel) const override;

  // The "prompt" field: the instructions, the expected languages and the vocabulary, each
  // section only when present, joined by a blank line; none when no section is.
  static std::optional<std::string> transcriptionPrompt(const TranscriptionRequest& request);

 private:
  TranscriptionOutcome send(const TranscriptionRequest& request,
                            const CancellationToken& cancel) const;
  std::string id_ = "openai";
  OpenAIProviderConfiguration configuration_;
  std::string endpoint_;
  std::shared_ptr<const HttpSession> session_;
};

}  // namespace velmoterm::transcription
