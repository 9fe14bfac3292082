// The provider for ElevenLabs' speech-to-text batch service: the whole clip in one
// multipart/form-data POST to <base>/v1/speech-to-text with the fixed model "scribe_v2",
// the language when exactly one hint is given, and the vocabulary as key terms. The answer
// is a single transcript, one per channel (joined by spaces), or a webhook notice, which
// is a failure.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "transcription/http_session.h"
#include "transcription/transcription_kit.h"

namespace velmoterm::transcription {

inline constexpr const char* kElevenLabsDefaultBaseURL = "https://api.elevenlabs.io";

class ElevenLabsProviderConfiguration {
 public:
  // Fails with invalidConfiguration "ElevenLabs API key is required"; nothing is trimmed.
  static Result<ElevenLabsProviderConfiguration, TranscriptionKitError> make(std::string apiKey);
  const std::string& apiKey() const { return api_key_; }

 private:
  explicit ElevenLabsProviderConfiguration(std::string apiKey) : api_key_(std::move(apiKey)) {}
  std::string api_key_;
};

// The service's answers.
namespace ElevenLabsAPI {
struct ChunkResponse {
  std::string text;
};
struct MultichannelResponse {
  std::vector<ChunkResponse> transcripts;
};
struct WebhookResponse {
  std::string message;
  std::string requestID;
  std::string transcriptionID;
};
using BatchResponse = std::variant<ChunkResponse, MultichannelResponse, WebhookResponse>;

// The first of the three shapes that the answer decodes as, or the data-corrupted error
// "Unknown ElevenLabs response shape".
Result<BatchResponse, DecodingError> decodeBatchResponse(const std::string& body);
}  // namespace ElevenLabsAPI

class ElevenLabsTranscriptionProvider final : public TranscriptionProvider {
 public:
  explicit ElevenLabsTranscriptionProvider(ElevenLabsProviderConfiguration configuration,
                                           std::string baseURL = kElevenLabsDefaultBaseURL,
                                           std::shared_ptr<const HttpSession> session = nullptr);

  const std::string& id() const override { return id_; }
  TranscriptionOutcome transcribe(const TranscriptionRequest& request,
                                  const CancellationToken& cancel) const override;

  // The one hint when there is exactly one, else none.
  static std::optional<std::string> singleLanguageCode(const std::vector<std::string>& hints);
  // The terms unchanged, or invalidRequest: more than 100 terms, then (term by term) one
  // of more than 50 user-perceived characters or more than 5 words.
  static Result<std::vector<std::string>, TranscriptionKitError> validatedKeyterms(
      const std::vector<std::string>& terms);

 private:
  Result<std::string, TranscriptionError> transcribeBatch(const TranscriptionRequest& request,
                                                          const CancellationToken& cancel) const;
  std::string id_ = "elevenlabs";
  ElevenLabsProviderConfiguration configuration_;
  std::string batch_endpoint_;
  std::shared_ptr<const HttpSession> session_;
};

}  // namespace velmoterm::transcription
