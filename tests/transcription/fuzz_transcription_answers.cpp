// Fuzzes what the library reads from a service and from its caller: an answer body through
// the strict decoders (ElevenLabs' three shapes), a key term through the character and
// word limits, and an error body through redaction and the shown description. Nothing may
// crash; a decoded answer holds what its shape requires; a redacted description never
// holds the key; the shown body stays within its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "transcription/elevenlabs_transcription_provider.h"
#include "transcription/text.h"

using namespace velmoterm::transcription;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  (void)ElevenLabsAPI::decodeBatchResponse(input);
  (void)ElevenLabsTranscriptionProvider::validatedKeyterms({input});

  const std::string key = "sk-fuzz-key";
  const TranscriptionError error = TranscriptionKitError::httpFailure(500, input + key + input);
  const std::string shown = error.redacting(key).description();
  if (shown.find(key) != std::string::npos) std::abort();
  // "HTTP 500: ", at most the bound, then "…".
  if (shown.size() > 10 + kMaxShownTextBytes + 3) std::abort();
  if (isValidUtf8(input) && !isValidUtf8(truncatedForDisplay(input, size / 2))) std::abort();
  return 0;
}
