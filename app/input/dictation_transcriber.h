// The one call dictation makes of the transcription library: a recording and the
// dictation's parameters in, the transcript (as the service gave it) or the failure's
// description out. The library's engine and its OpenAI provider stand behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/result.h"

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
  // Called off the main thread; `done` runs once, on any thread.
  virtual void transcribe(DictationTranscriptionRequest request,
                          std::function<void(Transcript)> done) = 0;
};

// The texts that tell the service what to expect: words to recognise and instructions.
struct DictationParameters {
  std::vector<std::string> customVocabulary;
  std::string instructions;
};

}  // namespace velmoterm::input
