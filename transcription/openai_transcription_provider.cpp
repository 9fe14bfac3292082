/*
 * Uploads one clip as a multipart form and turns the JSON answer into a transcript or an error.
 * transcribe() wraps send(), which builds the form, posts it through exchange() and reads "text"
 * from the answer. Each step in send() returns on failure, so the next one can use its value
 * unchecked. The members are set at construction and only read afterwards, so calls share no
 * changing state of the provider itself.
 */
#include "transcription/openai_transcription_provider.h"

#include "transcription/exchange.h"
#include "transcription/json_decoding.h"
#include "transcription/multipart_form_data_builder.h"
#include "transcription/text.h"

namespace velmoterm::transcription {

Result<OpenAIProviderConfiguration, TranscriptionKitError> OpenAIProviderConfiguration::make(
    std::string apiKey, std::string model) {
  if (apiKey.empty()) {
    return failure(TranscriptionKitError::invalidConfiguration("OpenAI API key is required"));
  }
  if (model.empty()) {
    return failure(TranscriptionKitError::invalidConfiguration("OpenAI model is required"));
  }
  return OpenAIProviderConfiguration(std::move(apiKey), std::move(model));
}

// A null session, which is the default, selects HttpSession::shared(). The endpoint is joined once
// here and copied into each request.
OpenAITranscriptionProvider::OpenAITranscriptionProvider(OpenAIProviderConfiguration configuration,
                                                         std::string baseURL,
                                                         std::shared_ptr<const HttpSession> session)
    : configuration_(std::move(configuration)),
      endpoint_(joinedUrl(baseURL, "/v1/audio/transcriptions")),
      session_(session ? std::move(session) : HttpSession::shared()) {}

std::optional<std::string> OpenAITranscriptionProvider::transcriptionPrompt(
    const TranscriptionRequest& request) {
  std::vector<std::string> sections;
  // Tests presence, not content: an engaged but empty string still adds the heading, and only
  // nullopt leaves the section out.
  if (request.instructions)
    sections.push_back("# Instructions & Context\n" + *request.instructions);
  if (!request.languageHints.empty()) {
    std::string section = "# Expected Languages\n";
    for (size_t i = 0; i < request.languageHints.size(); ++i) {
      // The separator goes before every hint but the first, so {"en", "sv"} becomes "en, sv" under
      // the heading.
      if (i > 0) section += ", ";
      section += request.languageHints[i];
    }
    sections.push_back(std::move(section));
  }
  if (!request.customVocabulary.empty()) {
    std::string section = "# Dictionary / Common Words";
    for (const auto& term : request.customVocabulary)
      section += "\n- " + term;
    sections.push_back(std::move(section));
  }
  // Returning nullopt rather than an empty string lets send() omit the "prompt" field altogether.
  if (sections.empty()) return std::nullopt;
  std::string prompt;
  for (size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) prompt += "\n\n";
    prompt += sections[i];
  }
  return prompt;
}

TranscriptionOutcome OpenAITranscriptionProvider::transcribe(
    const TranscriptionRequest& request, const CancellationToken& cancel) const {
  auto outcome = send(request, cancel);
  // Every error return of send() passes through here, so a new failure path in send() gets the
  // same redaction without extra code.
  if (!outcome) return failure(outcome.error().redacting(configuration_.apiKey()));
  return outcome;
}

TranscriptionOutcome OpenAITranscriptionProvider::send(const TranscriptionRequest& request,
                                                       const CancellationToken& cancel) const {
  // The form and the Content-Type header must carry this same string, because the receiver uses
  // the header's value to find where the parts begin and end.
  const std::string boundary = randomUuidString();
  MultipartFormDataBuilder form(boundary);
  const auto& audio = request.audio;
  if (auto added = form.addFile("file", audio.fileName(), audio.mimeType(), audio.data()); !added) {
    return failure(TranscriptionError(added.error()));
  }
  form.addField("model", configuration_.model());
  if (const auto prompt = transcriptionPrompt(request)) form.addField("prompt", *prompt);
  form.finalize();

  HttpRequest http;
  http.method = "POST";
  http.url = endpoint_;
  http.headers = {{"Authorization", "Bearer " + configuration_.apiKey()},
                  {"Content-Type", "multipart/form-data; boundary=" + boundary}};
  http.body = form.build();

  auto body = exchange(*session_, http, kOnly200, cancel);
  if (!body) return failure(std::move(body).error());
  auto answer = parseJsonObject(*body);
  if (!answer) return failure(TranscriptionError(answer.error()));
  auto text = requiredString(*answer, "text");
  if (!text) return failure(TranscriptionError(text.error()));
  // value() on the moved Result picks the rvalue overload, so the transcript is moved out instead
  // of copied.
  return TranscriptionResult{std::move(text).value(), id_};
}

}  // namespace velmoterm::transcription
