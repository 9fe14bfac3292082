// The production transcriber: each request through the transcription library's engine and
// its OpenAI provider, in one blocking exchange on the calling thread (the router calls it
// off the main thread). The answer's text comes back as the service gave it; a failure as
// its description, with the key never in it.
#pragma once

#include <memory>
#include <string>

#include "input/dictation_transcriber.h"
#include "transcription/http_session.h"
#include "transcription/openai_transcription_provider.h"

namespace velmoterm::input {

class OpenAIDictationTranscriber final : public DictationTranscriber {
 public:
  // `baseURL` is the service's scheme and host, `session` the HTTPS client (none: the
  // library's shared one).
  explicit OpenAIDictationTranscriber(
      std::string baseURL = transcription::kOpenAIDefaultBaseURL,
      std::shared_ptr<const transcription::HttpSession> session = nullptr)
      : baseURL_(std::move(baseURL)), session_(std::move(session)) {}

  // Calls `done` before it returns.
  void transcribe(DictationTranscriptionRequest request, transcription::CancellationToken cancel,
                  std::function<void(Transcript)> done) override;

 private:
  Transcript transcribeNow(const DictationTranscriptionRequest& request,
                           const transcription::CancellationToken& cancel) const;

  std::string baseURL_;
  std::shared_ptr<const transcription::HttpSession> session_;
};

}  // namespace velmoterm::input
