/*
 * Checks a dictation request, converts it into the transcription library's types and runs a single
 * exchange, whose text or failure goes to the callback. Each step that can fail returns at once,
 * so the provider is built only from accepted audio and an accepted configuration.
 */
#include "input/openai_dictation_transcriber.h"

#include "transcription/transcription_kit.h"

namespace velmoterm::input {

void OpenAIDictationTranscriber::transcribe(DictationTranscriptionRequest request,
                                            transcription::CancellationToken cancel,
                                            std::function<void(Transcript)> done) {
  // Request and token are passed by reference to this call's own parameters, which holds only
  // while the work stays synchronous.
  done(transcribeNow(request, cancel));
}

DictationTranscriber::Transcript OpenAIDictationTranscriber::transcribeNow(
    const DictationTranscriptionRequest& request,
    const transcription::CancellationToken& cancel) const {
  using namespace transcription;
  if (auto refusal = dictationRequestRefusal(request)) return Transcript::failure(*refusal);
  auto audio = TranscriptionAudio::make(std::string(request.audio.begin(), request.audio.end()),
                                        request.fileName, request.mimeType, request.fileExtension);
  if (!audio) return Transcript::failure(audio.error().errorDescription());
  auto configuration = OpenAIProviderConfiguration::make(request.apiKey, request.model);
  if (!configuration) return Transcript::failure(configuration.error().errorDescription());

  const TranscriptionRequest transcription(std::move(audio).value(), request.languageHints,
                                           request.customVocabulary, request.instructions);
  // Engine and provider are made anew for each request because the key and model arrive with it;
  // the stored base URL and session stay in place for the next one.
  const TranscriptionEngine engine(std::make_shared<const OpenAITranscriptionProvider>(
      std::move(configuration).value(), baseURL_, session_));
  // The provider has already taken the key out of a failure's texts.
  auto outcome = engine.transcribe(transcription, cancel);
  if (!outcome) return Transcript::failure(outcome.error().description());
  return std::move(outcome).value().text;
}

}  // namespace velmoterm::input
