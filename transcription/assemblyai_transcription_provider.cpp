/*
 * Turns one clip into text through a chain of HTTP steps: upload the bytes, submit a job naming
 * the uploaded address, then ask about that job until it ends. Each step needs the string returned
 * by the one before, so the order is fixed and the first failure ends the run with its error.
 * Progress lives in local variables; the methods are const and only read the configuration, base
 * address and session. Errors from the steps leave through transcribe, which removes the API key
 * from them.
 */
#include "transcription/assemblyai_transcription_provider.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "transcription/exchange.h"
#include "transcription/json_decoding.h"
#include "transcription/text.h"

namespace velmoterm::transcription {

namespace {

// The wait between polls: the interval in whole nanoseconds, truncated, at most what a
// signed 64-bit count holds (about 292 years).
std::chrono::nanoseconds pollWait(double seconds) {
  // 1.5 seconds becomes 1500000000.
  const double ns = std::trunc(seconds * 1e9);
  constexpr auto kMax = std::numeric_limits<std::chrono::nanoseconds::rep>::max();
  // As a double, kMax rounds up to 2^63, one more than the count can hold, so the comparison must
  // be strict. The negated form also sends infinity and not-a-number to the cap, where the cast
  // below would be undefined.
  if (!(ns < static_cast<double>(kMax))) return std::chrono::nanoseconds(kMax);
  return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(ns));
}

}  // namespace

Result<AssemblyAIProviderConfiguration, TranscriptionKitError>
AssemblyAIProviderConfiguration::make(std::string apiKey, double pollIntervalSeconds) {
  if (apiKey.empty()) {
    return failure(TranscriptionKitError::invalidConfiguration("AssemblyAI API key is required"));
  }
  if (!(pollIntervalSeconds > 0)) {  // also not a number
    return failure(TranscriptionKitError::invalidConfiguration("pollIntervalSeconds must be > 0"));
  }
  // The constructor is private, so callers can build a configuration only by passing both checks.
  return AssemblyAIProviderConfiguration(std::move(apiKey), pollIntervalSeconds);
}

// A null session selects the shared one. The step methods append their own paths, such as
// "/upload", to base_url_.
AssemblyAITranscriptionProvider::AssemblyAITranscriptionProvider(
    AssemblyAIProviderConfiguration configuration, std::string baseURL,
    std::shared_ptr<const HttpSession> session)
    : configuration_(std::move(configuration)),
      base_url_(joinedUrl(baseURL, "")),
      session_(session ? std::move(session) : HttpSession::shared()) {}

std::string AssemblyAITranscriptionProvider::transcriptRequestJson(
    const std::string& uploadURL, const TranscriptionRequest& request) {
  Json body = Json::object();
  body["audio_url"] = uploadURL;
  body["speech_model"] = "best";
  body["language_detection"] = true;
  // The inner pair makes an object, so hints "en" and "de" give
  // {"expected_languages":["en","de"]}. Without hints the member is still sent, with an empty
  // array.
  body["language_detection_options"] = {{"expected_languages", request.languageHints}};
  // The two boost members go together: an empty vocabulary leaves both out.
  if (!request.customVocabulary.empty()) {
    body["word_boost"] = request.customVocabulary;
    body["boost_param"] = "default";
  }
  return jsonText(body);
}

TranscriptionOutcome AssemblyAITranscriptionProvider::transcribe(
    const TranscriptionRequest& request, const CancellationToken& cancel) const {
  auto text = run(request, cancel);
  // An error can quote text the service sent back, which may echo the key, so it is redacted
  // before the caller can show or log it.
  if (!text) return failure(text.error().redacting(configuration_.apiKey()));
  return TranscriptionResult{std::move(text).value(), id_};
}

Result<std::string, TranscriptionError> AssemblyAITranscriptionProvider::run(
    const TranscriptionRequest& request, const CancellationToken& cancel) const {
  auto upload_url = uploadAudio(request.audio.data(), cancel);
  // The steps share one Result type, so a failed one is returned as it stands and nothing further
  // is sent.
  if (!upload_url) return upload_url;
  auto transcript_id = submitTranscription(*upload_url, request, cancel);
  if (!transcript_id) return transcript_id;
  return pollForCompletion(*transcript_id, cancel);
}

Result<std::string, TranscriptionError> AssemblyAITranscriptionProvider::uploadAudio(
    const std::string& data, const CancellationToken& cancel) const {
  HttpRequest http;
  http.method = "POST";
  http.url = base_url_ + "/upload";
  http.headers = {{"Authorization", configuration_.apiKey()}};
  http.body = data;
  auto body = exchange(*session_, http, kOnly200, cancel);
  if (!body) return body;
  auto answer = parseJsonObject(*body);
  if (!answer) return failure(TranscriptionError(answer.error()));
  auto url = requiredString(*answer, "upload_url");
  if (!url) return failure(TranscriptionError(url.error()));
  return std::move(url).value();
}

Result<std::string, TranscriptionError> AssemblyAITranscriptionProvider::submitTranscription(
    const std::string& uploadURL, const TranscriptionRequest& request,
    const CancellationToken& cancel) const {
  HttpRequest http;
  http.method = "POST";
  http.url = base_url_ + "/transcript";
  http.headers = {{"Authorization", configuration_.apiKey()}, {"Content-Type", "application/json"}};
  http.body = transcriptRequestJson(uploadURL, request);
  // Submitting passes kAny2xx, whereas uploading and polling pass kOnly200.
  auto body = exchange(*session_, http, kAny2xx, cancel);
  if (!body) return body;
  auto answer = parseJsonObject(*body);
  if (!answer) return failure(TranscriptionError(answer.error()));
  auto id = requiredString(*answer, "id");
  if (!id) return failure(TranscriptionError(id.error()));
  return std::move(id).value();
}

Result<std::string, TranscriptionError> AssemblyAITranscriptionProvider::pollForCompletion(
    const std::string& transcriptID, const CancellationToken& cancel) const {
  HttpRequest status_request;
  status_request.method = "GET";
  // The id comes from the service's answer; encoding it as one path segment keeps a "/" or "?" in
  // it from changing the address.
  status_request.url = base_url_ + "/transcript/" + percentEncodedPathSegment(transcriptID);
  status_request.headers = {{"Authorization", configuration_.apiKey()}};
  const auto wait = pollWait(configuration_.pollIntervalSeconds());
  // The first query goes out without a wait, and the same request object serves each round. The
  // number of rounds has no limit: the loop ends on "completed", "error", a failed exchange, an
  // undecodable answer or cancellation.
  for (;;) {
    auto body = exchange(*session_, status_request, kOnly200, cancel);
    if (!body) return body;
    auto answer = parseJsonObject(*body);
    if (!answer) return failure(TranscriptionError(answer.error()));
    auto status = requiredString(*answer, "status");
    if (!status) return failure(TranscriptionError(status.error()));
    // Both optional members are decoded before the status is looked at, so a decoding failure in
    // either ends the polling even while the job is still running.
    auto text = optionalString(*answer, "text");
    if (!text) return failure(TranscriptionError(text.error()));
    auto error = optionalString(*answer, "error");
    if (!error) return failure(TranscriptionError(error.error()));

    if (*status == "completed") {
      // This tests whether the text is present, not whether it is empty: a completed job with ""
      // succeeds with an empty transcript.
      if (!*text) return failure(TranscriptionError(TranscriptionKitError::invalidResponse()));
      return *std::move(text).value();
    }
    if (*status == "error") {
      return failure(TranscriptionError(TranscriptionKitError::providerFailure(
          error->value_or("AssemblyAI transcription failed"))));
    }
    // A status other than the two above, even an unfamiliar one, counts as still in progress and
    // leads to another round.
    if (cancel.waitFor(wait)) return failure(TranscriptionError(CancellationError{}));
  }
}

}  // namespace velmoterm::transcription
