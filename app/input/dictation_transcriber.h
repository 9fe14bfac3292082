// The one call dictation makes of the transcription library: a recording and the
// dictation's parameters in, the transcript (as the service gave it) or the failure's
// description out. The library's engine and its OpenAI provider stand behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/result.h"
#include "transcription/cancellation.h"

namespace velmoterm::input {

struct DictationTranscriptionRequest {
  std::vector<uint8_t> audio;
  std::string fileName = "dictation.m4a";
  std::string mimeType = "audio/m4a";
  std::string fileExtension = "m4a";
  std::vector<std::string> languageHints{"en", "sv"};
  std::vector<std::string> customVocabulary;
  std::string instructions;
  std::string apiKey;  // never logged
  std::string model = "gpt-4o-mini-transcribe-2025-12-15";
};

class DictationTranscriber {
 public:
  using Transcript = runtime::Result<std::string, std::string>;
  virtual ~DictationTranscriber() = default;
  // Called off the main thread; `done` runs once, on any thread. Once `cancel` is
  // cancelled the exchange ends as soon as it can, and what `done` then gets is not used.
  virtual void transcribe(DictationTranscriptionRequest request,
                          transcription::CancellationToken cancel,
                          std::function<void(Transcript)> done) = 0;
};

// Why the transcription library would refuse `request` before sending anything, in the
// library's own words: an empty recording ("Invalid request: Audio payload is empty"), then
// a missing key ("Invalid configuration: OPENAI_API_KEY is required for dictation in this
// build"). None when the request may go to the service.
std::optional<std::string> dictationRequestRefusal(const DictationTranscriptionRequest& request);

// The texts that tell the service what to expect: words to recognise and instructions.
struct DictationParameters {
  std::vector<std::string> customVocabulary;
  std::string instructions;
};

}  // namespace velmoterm::input
