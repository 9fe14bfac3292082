// The library's HTTPS client, on libcurl. Each request goes out once, as given: HTTPS
// only, the peer's certificate and host name always verified, no redirect followed, no
// "Expect: 100-continue", no Content-Type that the caller did not add, and headers sent
// in the order added (after the client's own Host, Accept and Content-Length).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "transcription/cancellation.h"
#include "transcription/errors.h"
#include "transcription/result.h"

namespace velmoterm::transcription {

struct HttpRequest {
  std::string method;  // "GET", "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // each name once, in order
  std::string body;                                          // sent unless the method is GET
  // The longest the connection may take to open, or the exchange may go without a byte
  // moving, before it fails as timedOut.
  std::chrono::seconds timeout{60};
  // The longest the whole exchange may take, from the start of the connection to the last
  // byte of the answer, before it fails as timedOut: a server that trickles its answer
  // cannot hold the request for ever.
  std::chrono::milliseconds deadline{std::chrono::seconds(60)};
};

// The largest answer body taken (transcripts are small); a larger one fails as
// HttpClientError::Kind::tooLarge as soon as it passes this.
inline constexpr size_t kMaxResponseBodyBytes = size_t{4} << 20;

struct HttpResponse {
  long statusCode = 0;  // 0 when the answer was not an HTTP answer
  std::string body;
};

struct HttpSessionOptions {
  // The PEM file of the certificate authorities to trust; empty: the system's store.
  std::string caFile;
};

class HttpSession {
 public:
  explicit HttpSession(HttpSessionOptions options = {});

  // The process-wide session the providers use unless given another: the system's
  // certificate authorities.
  static std::shared_ptr<const HttpSession> shared();

  // Blocks until the exchange ends, or `cancel` is cancelled: the transfer then stops at
  // once. A header whose name or value holds CR, LF or NUL is refused
  // (HttpClientError::Kind::invalidRequest) before anything is sent.
  Result<HttpResponse, HttpClientError> send(const HttpRequest& request,
                                             const CancellationToken& cancel) const;

 private:
  HttpSessionOptions options_;
};

}  // namespace velmoterm::transcription
