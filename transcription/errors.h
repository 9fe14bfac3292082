// The failures a transcription ends with: the library's own errors (TranscriptionKitError)
// and, beside them and unchanged, those of the HTTPS client, of the JSON decoder and of a
// cancelled wait, each with its own message.
#pragma once

#include <string>
#include <variant>

namespace velmoterm::transcription {

class TranscriptionKitError {
 public:
  enum class Kind {
    invalidConfiguration,
    invalidRequest,
    httpFailure,
    providerFailure,
    invalidResponse
  };

  static TranscriptionKitError invalidConfiguration(std::string message);
  static TranscriptionKitError invalidRequest(std::string message);
  static TranscriptionKitError httpFailure(int statusCode, std::string body);
  static TranscriptionKitError providerFailure(std::string message);
  static TranscriptionKitError invalidResponse();

  Kind kind() const { return kind_; }
  // The message of invalidConfiguration, invalidRequest and providerFailure.
  const std::string& message() const { return text_; }
  // The status code and the answer's body of httpFailure.
  int statusCode() const { return status_code_; }
  const std::string& body() const { return text_; }

  // The text a caller shows: "Invalid request: File name is required", "HTTP 401: …".
  // A body or service message past kMaxShownTextBytes is cut there and ends in "…".
  std::string errorDescription() const;

  bool operator==(const TranscriptionKitError&) const = default;

 private:
  friend class TranscriptionError;
  TranscriptionKitError(Kind kind, std::string text, int status_code = 0)
      : kind_(kind), text_(std::move(text)), status_code_(status_code) {}
  Kind kind_;
  std::string text_;
  int status_code_;
};

// A failure of the HTTPS exchange itself: no connection, TLS refused, a timeout, the
// request cancelled, a header that cannot be sent, an answer past kMaxResponseBodyBytes.
struct HttpClientError {
  enum class Kind { transport, timedOut, cancelled, invalidRequest, tooLarge };
  Kind kind = Kind::transport;
  int curlCode = 0;     // libcurl's CURLcode; 0 for invalidRequest
  std::string message;  // libcurl's own text
  bool operator==(const HttpClientError&) const = default;
};

// An accepted answer whose body does not decode into what the request expects.
struct DecodingError {
  enum class Kind { dataCorrupted, keyNotFound, valueNotFound, typeMismatch };
  Kind kind = Kind::dataCorrupted;
  std::string codingPath;  // "" for the top level, "transcripts[0].text" below it
  std::string message;
  std::string description() const;
  bool operator==(const DecodingError&) const = default;
};

// A wait between two requests ended by cancellation.
struct CancellationError {
  std::string description() const { return "The transcription was cancelled"; }
  bool operator==(const CancellationError&) const = default;
};

// Texts from the service (an error body, its failure message, the decoder's message)
// are shown up to this many bytes.
inline constexpr size_t kMaxShownTextBytes = 512;

// Any failure of a transcription.
class TranscriptionError {
 public:
  using Value =
      std::variant<TranscriptionKitError, HttpClientError, DecodingError, CancellationError>;

  TranscriptionError(TranscriptionKitError e) : value_(std::move(e)) {}  // NOLINT: implicit
  TranscriptionError(HttpClientError e) : value_(std::move(e)) {}        // NOLINT: implicit
  TranscriptionError(DecodingError e) : value_(std::move(e)) {}          // NOLINT: implicit
  TranscriptionError(CancellationError e) : value_(e) {}                 // NOLINT: implicit

  const Value& value() const { return value_; }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }
  // The text a caller shows for the failure, whichever kind it is.
  std::string description() const;

  // The same failure with every occurrence of `secret` in its texts replaced by
  // "[redacted]": a service that echoes the key in its answer does not get it shown.
  TranscriptionError redacting(const std::string& secret) const;

  bool operator==(const TranscriptionError&) const = default;

 private:
  Value value_;
};

}  // namespace velmoterm::transcription
