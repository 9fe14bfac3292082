/*
 * Builds the errors of the transcription code, words them for display and removes secrets from
 * them. Messages are stored whole and shortened only when described, so redacting first can still
 * match a secret that the cut would have split. Redaction returns a changed copy and leaves the
 * original as it was.
 */
#include "transcription/errors.h"

#include "transcription/text.h"

namespace velmoterm::transcription {

TranscriptionKitError TranscriptionKitError::invalidConfiguration(std::string message) {
  return {Kind::invalidConfiguration, std::move(message)};
}
TranscriptionKitError TranscriptionKitError::invalidRequest(std::string message) {
  return {Kind::invalidRequest, std::move(message)};
}
TranscriptionKitError TranscriptionKitError::httpFailure(int statusCode, std::string body) {
  return {Kind::httpFailure, std::move(body), statusCode};
}
TranscriptionKitError TranscriptionKitError::providerFailure(std::string message) {
  return {Kind::providerFailure, std::move(message)};
}
TranscriptionKitError TranscriptionKitError::invalidResponse() {
  return {Kind::invalidResponse, {}};
}

// The HTTP and provider texts can come from the service at any length, so they are cut for
// display; configuration and request messages are shown whole.
std::string TranscriptionKitError::errorDescription() const {
  switch (kind_) {
    case Kind::invalidConfiguration:
      return "Invalid configuration: " + text_;
    case Kind::invalidRequest:
      return "Invalid request: " + text_;
    case Kind::httpFailure:
      return "HTTP " + std::to_string(status_code_) + ": " +
             truncatedForDisplay(text_, kMaxShownTextBytes);
    case Kind::providerFailure:
      return "Provider failure: " + truncatedForDisplay(text_, kMaxShownTextBytes);
    case Kind::invalidResponse:
      return "Invalid response from provider";
  }
  // Reached only if kind_ holds none of the listed values.
  return {};
}

std::string DecodingError::description() const {
  std::string out = truncatedForDisplay(message, kMaxShownTextBytes);
  if (!codingPath.empty()) out += " (at " + codingPath + ")";
  return out;
}

// The visitor has one overload per error type; a new alternative that none of them accepts stops
// the build here.
std::string TranscriptionError::description() const {
  struct Describe {
    std::string operator()(const TranscriptionKitError& e) const { return e.errorDescription(); }
    std::string operator()(const HttpClientError& e) const { return e.message; }
    std::string operator()(const DecodingError& e) const { return e.description(); }
    std::string operator()(const CancellationError& e) const { return e.description(); }
  };
  return std::visit(Describe{}, value_);
}

TranscriptionError TranscriptionError::redacting(const std::string& secret) const {
  // An empty secret gives nothing to search for, so the error is returned unchanged.
  if (secret.empty()) return *this;
  const auto redact = [&](const std::string& text) {
    return replacingAll(text, secret, "[redacted]");
  };
  if (const auto* kit = get<TranscriptionKitError>()) {
    // Only the text is rewritten; the kind and status code stay as they were.
    TranscriptionKitError copy = *kit;
    copy.text_ = redact(copy.text_);
    return copy;
  }
  if (const auto* client = get<HttpClientError>()) {
    HttpClientError copy = *client;
    copy.message = redact(copy.message);
    return copy;
  }
  if (const auto* decoding = get<DecodingError>()) {
    DecodingError copy = *decoding;
    copy.message = redact(copy.message);
    // The description prints the path next to the message, so both are redacted.
    copy.codingPath = redact(copy.codingPath);
    return copy;
  }
  // Of the types that description handles, only CancellationError gets this far.
  return *this;
}

}  // namespace velmoterm::transcription
