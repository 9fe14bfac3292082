// The provider for AssemblyAI's asynchronous transcription service: it uploads the audio
// (POST <base>/upload), submits a job that points at it (POST <base>/transcript) and polls
// the job (GET <base>/transcript/<id>) every pollIntervalSeconds until the service reports
// it completed or failed. The base address ends in "/v2".
#pragma once

#include <memory>
#include <string>

#include "transcription/http_session.h"
#include "transcription/transcription_kit.h"

namespace velmoterm::transcription {

inline constexpr const char* kAssemblyAIDefaultBaseURL = "https://api.assemblyai.com/v2";

class AssemblyAIProviderConfiguration {
 public:
  // Fails with invalidConfiguration: "AssemblyAI API key is required" (nothing is
  // trimmed), then "pollIntervalSeconds must be > 0" (zero, negative or not a number). A
  // wait too long to count in nanoseconds is cut to the longest that can be counted.
  static Result<AssemblyAIProviderConfiguration, TranscriptionKitError> make(
      std::string apiKey, double pollIntervalSeconds);
  const std::string& apiKey() const { return api_key_; }
  double pollIntervalSeconds() const { return poll_interval_seconds_; }

 private:
  AssemblyAIProviderConfiguration(std::string apiKey, double pollIntervalSeconds)
      : api_key_(std::move(apiKey)), poll_interval_seconds_(pollIntervalSeconds) {}
  std::string api_key_;
  double poll_interval_seconds_;
};

class AssemblyAITranscriptionProvider final : public TranscriptionProvider {
 public:
  explicit AssemblyAITranscriptionProvider(AssemblyAIProviderConfiguration configuration,
                                           std::string baseURL = kAssemblyAIDefaultBaseURL,
                                           std::shared_ptr<const HttpSession> session = nullptr);

  const std::string& id() const override { return id_; }
  // Cancelling during a wait ends it at once with CancellationError and sends nothing more.
  TranscriptionOutcome transcribe(const TranscriptionRequest& request,
                                  const CancellationToken& cancel) const override;

  // The submit request's JSON body for an uploaded clip.
  static std::string transcriptRequestJson(const std::string& uploadURL,
                                           const TranscriptionRequest& request);

 private:
  Result<std::string, TranscriptionError> run(const TranscriptionRequest& request,
                                              const CancellationToken& cancel) const;
  Result<std::string, TranscriptionError> uploadAudio(const std::string& data,
                                                      const CancellationToken& cancel) const;
  Result<std::string, TranscriptionError> submitTranscription(
      const std::string& uploadURL, const TranscriptionRequest& request,
      const CancellationToken& cancel) const;
  Result<std::string, TranscriptionError> pollForCompletion(const std::string& transcriptID,
                                                            const CancellationToken& cancel) const;
  std::string id_ = "assemblyai";
  AssemblyAIProviderConfiguration configuration_;
  std::string base_url_;
  std::shared_ptr<const HttpSession> session_;
};

}  // namespace velmoterm::transcription
