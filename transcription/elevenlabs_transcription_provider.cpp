/*
 * Sends a clip and its options as one multipart form and reduces the answer to a single string.
 * The form is built and the key terms are checked before the exchange, so a rejected term costs no
 * network call. The answer is decoded into one of three shapes held in a variant, and
 * transcribeBatch then picks the text, joins the channels or reports a failure. Errors pass
 * through transcribe, which removes the API key.
 */
#include "transcription/elevenlabs_transcription_provider.h"

#include "transcription/exchange.h"
#include "transcription/json_decoding.h"
#include "transcription/keyterms.h"
#include "transcription/multipart_form_data_builder.h"
#include "transcription/text.h"

namespace velmoterm::transcription {

namespace {

// The messages in validatedKeyterms spell out these three limits as text, so a changed number must
// be changed there too.
constexpr size_t kMaxKeyterms = 100;
constexpr size_t kMaxKeytermCharacters = 50;
constexpr size_t kMaxKeytermWords = 5;

// Serves both a whole answer, with an empty path, and one channel of a multichannel answer, whose
// path tells the decoder where the object sits.
Result<ElevenLabsAPI::ChunkResponse, DecodingError> decodeChunk(const Json& object,
                                                                const std::string& path) {
  auto text = requiredString(object, "text", path);
  if (!text) return failure(text.error());
  return ElevenLabsAPI::ChunkResponse{std::move(text).value()};
}

Result<ElevenLabsAPI::MultichannelResponse, DecodingError> decodeMultichannel(const Json& object) {
  const auto it = object.find("transcripts");
  // A null member is treated like a missing one; any other value that is not an array is a type
  // mismatch.
  if (it == object.end() || it->is_null()) {
    return failure(DecodingError{DecodingError::Kind::keyNotFound, "transcripts",
                                 "No member \"transcripts\""});
  }
  if (!it->is_array()) {
    return failure(DecodingError{DecodingError::Kind::typeMismatch, "transcripts",
                                 "Expected an array for the member \"transcripts\""});
  }
  // An empty array is accepted and gives a response without channels, which transcribeBatch turns
  // into an empty string.
  ElevenLabsAPI::MultichannelResponse response;
  for (size_t i = 0; i < it->size(); ++i) {
    // The second element gets the path "transcripts[1]".
    const std::string path = "transcripts[" + std::to_string(i) + "]";
    const Json& element = (*it)[i];
    if (!element.is_object()) {
      return failure(
          DecodingError{DecodingError::Kind::typeMismatch, path, "Expected a JSON object"});
    }
    auto chunk = decodeChunk(element, path);
    // One bad element rejects the whole list; channels decoded so far are dropped rather than
    // returned as a partial transcript.
    if (!chunk) return failure(chunk.error());
    response.transcripts.push_back(std::move(chunk).value());
  }
  return response;
}

// All three strings are required for an answer to count as this shape, although transcribeBatch
// uses only the message.
Result<ElevenLabsAPI::WebhookResponse, DecodingError> decodeWebhook(const Json& object) {
  auto message = requiredString(object, "message");
  if (!message) return failure(message.error());
  auto request_id = requiredString(object, "request_id");
  if (!request_id) return failure(request_id.error());
  auto transcription_id = requiredString(object, "transcription_id");
  if (!transcription_id) return failure(transcription_id.error());
  return ElevenLabsAPI::WebhookResponse{std::move(message).value(), std::move(request_id).value(),
                                        std::move(transcription_id).value()};
}

}  // namespace

Result<ElevenLabsAPI::BatchResponse, DecodingError> ElevenLabsAPI::decodeBatchResponse(
    const std::string& body) {
  auto parsed = parseJsonObject(body);
  // A body that does not parse as a JSON object keeps its own error; the "unknown shape" error is
  // for objects that fit none of the three.
  if (!parsed) return failure(parsed.error());
  const Json& object = *parsed;
  // The first shape that decodes wins; the failures of the others are dropped.
  if (auto chunk = decodeChunk(object, {})) return BatchResponse(std::move(chunk).value());
  // The order decides ambiguous answers: an object with both a "text" string and "transcripts" has
  // already been taken as a single chunk above.
  if (auto channels = decodeMultichannel(object)) return BatchResponse(std::move(channels).value());
  if (auto webhook = decodeWebhook(object)) return BatchResponse(std::move(webhook).value());
  return failure(
      DecodingError{DecodingError::Kind::dataCorrupted, {}, "Unknown ElevenLabs response shape"});
}

Result<ElevenLabsProviderConfiguration, TranscriptionKitError>
ElevenLabsProviderConfiguration::make(std::string apiKey) {
  if (apiKey.empty()) {
    return failure(TranscriptionKitError::invalidConfiguration("ElevenLabs API key is required"));
  }
  return ElevenLabsProviderConfiguration(std::move(apiKey));
}

// This provider posts to a single address, so the full endpoint is built once here. A null session
// selects the shared one.
ElevenLabsTranscriptionProvider::ElevenLabsTranscriptionProvider(
    ElevenLabsProviderConfiguration configuration, std::string baseURL,
    std::shared_ptr<const HttpSession> session)
    : configuration_(std::move(configuration)),
      batch_endpoint_(joinedUrl(baseURL, "/v1/speech-to-text")),
      session_(session ? std::move(session) : HttpSession::shared()) {}

std::optional<std::string> ElevenLabsTranscriptionProvider::singleLanguageCode(
    const std::vector<std::string>& hints) {
  // With two hints, say "en" and "de", no language is chosen and the caller leaves the
  // "language_code" field out.
  if (hints.size() != 1) return std::nullopt;
  return hints.front();
}

// Terms are neither shortened nor dropped: a single one over a limit fails the whole request. The
// limits are inclusive, so 100 terms of 50 characters and 5 words each pass.
Result<std::vector<std::string>, TranscriptionKitError>
ElevenLabsTranscriptionProvider::validatedKeyterms(const std::vector<std::string>& terms) {
  if (terms.size() > kMaxKeyterms) {
    return failure(TranscriptionKitError::invalidRequest("ElevenLabs keyterms exceed 100 items"));
  }
  for (const auto& term : terms) {
    const TermSize size = measureTerm(term);
    // Length is tested before words, so a term that breaks both limits is reported for its
    // characters.
    if (size.characters > kMaxKeytermCharacters) {
      return failure(
          TranscriptionKitError::invalidRequest("ElevenLabs keyterm exceeds 50 characters"));
    }
    if (size.words > kMaxKeytermWords) {
      return failure(TranscriptionKitError::invalidRequest("ElevenLabs keyterm exceeds 5 words"));
    }
  }
  return terms;
}

TranscriptionOutcome ElevenLabsTranscriptionProvider::transcribe(
    const TranscriptionRequest& request, const CancellationToken& cancel) const {
  auto text = transcribeBatch(request, cancel);
  if (!text) return failure(text.error().redacting(configuration_.apiKey()));
  return TranscriptionResult{std::move(text).value(), id_};
}

Result<std::string, TranscriptionError> ElevenLabsTranscriptionProvider::transcribeBatch(
    const TranscriptionRequest& request, const CancellationToken& cancel) const {
  // The form and the Content-Type header below must carry this same boundary, or the service
  // cannot split the body into its parts.
  const std::string boundary = randomUuidString();
  MultipartFormDataBuilder form(boundary);
  const auto& audio = request.audio;
  // Adding the file can fail, and the error is returned before anything is sent.
  if (auto added = form.addFile("file", audio.fileName(), audio.mimeType(), audio.data()); !added) {
    return failure(TranscriptionError(added.error()));
  }
  form.addField("model_id", "scribe_v2");
  if (const auto language = singleLanguageCode(request.languageHints)) {
    form.addField("language_code", *language);
  }
  auto keyterms = validatedKeyterms(request.customVocabulary);
  if (!keyterms) return failure(TranscriptionError(keyterms.error()));
  form.addArrayField("keyterms", *keyterms);
  // The form is finalized after its last field and before build produces the body.
  form.finalize();

  HttpRequest http;
  http.method = "POST";
  http.url = batch_endpoint_;
  http.headers = {{"xi-api-key", configuration_.apiKey()},
                  {"Content-Type", "multipart/form-data; boundary=" + boundary}};
  http.body = form.build();

  auto body = exchange(*session_, http, kOnly200, cancel);
  if (!body) return failure(std::move(body).error());
  auto answer = ElevenLabsAPI::decodeBatchResponse(*body);
  if (!answer) return failure(TranscriptionError(answer.error()));

  // The pointer refers into the local answer; returning the text as a string copies it out in
  // time.
  if (const auto* chunk = std::get_if<ElevenLabsAPI::ChunkResponse>(&*answer)) return chunk->text;
  if (const auto* channels = std::get_if<ElevenLabsAPI::MultichannelResponse>(&*answer)) {
    std::string joined;
    for (size_t i = 0; i < channels->transcripts.size(); ++i) {
      // The space goes before each channel except the first: "hello" and "there" give "hello
      // there". A channel with empty text still gets its separator.
      if (i > 0) joined += ' ';
      joined += channels->transcripts[i].text;
    }
    return joined;
  }
  // The other two alternatives have returned by now, so std::get finds the webhook. The request
  // waits for a transcript in this very answer, so a notice without one is a failure.
  const auto& webhook = std::get<ElevenLabsAPI::WebhookResponse>(*answer);
  return failure(TranscriptionError(
      TranscriptionKitError::providerFailure("Unexpected webhook response: " + webhook.message)));
}

}  // namespace velmoterm::transcription
