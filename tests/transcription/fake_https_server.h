// A local HTTPS server for the providers' tests: cpp-httplib on 127.0.0.1 behind TLS of
// our own, so that each request is recorded as the raw bytes that arrived (header order
// included). Its certificate is signed by a test certificate authority that `openssl`
// makes once per test process in a temporary directory (removed at exit); a second,
// unrelated authority stands for a wrong one.
//
//   FakeHttpsServer server;
//   server.answer([](const RecordedRequest& r) { return CannedResponse{200, R"({"text":"hi"})"};
//   }); HttpSession session({.caFile = testCertificates().caFile}); provider(..., server.baseURL(),
//   session);
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmoterm::transcription::testing {

struct TestCertificates {
  std::string caFile;       // the authority that signed the server's certificate
  std::string otherCaFile;  // an authority that signed nothing the server shows
  std::string serverCertificate;
  std::string serverKey;
};
// Made on first use; fails the test (and returns empty paths) when openssl cannot run.
const TestCertificates& testCertificates();

struct RecordedRequest {
  std::string method;
  std::string target;  // the request target exactly as sent ("/v2/transcript/abc%2F")
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;
  // The value of the first header named `name` (case-insensitive), or "" without one.
  std::string header(const std::string& name) const;
  // The header names in the order sent.
  std::vector<std::string> headerNames() const;
};

struct CannedResponse {
  CannedResponse(int status = 200, std::string body = {},  // NOLINT: implicit
                 std::vector<std::pair<std::string, std::string>> headers = {})
      : status(status), body(std::move(body)), headers(std::move(headers)) {}
  int status;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class FakeHttpsServer {
 public:
  FakeHttpsServer();
  ~FakeHttpsServer();
  FakeHttpsServer(const FakeHttpsServer&) = delete;
  FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;

  // "https://127.0.0.1:<port>".
  std::string baseURL() const;
  // Answers every request from now on (on the server's threads); the default answers 404.
  void answer(std::function<CannedResponse(const RecordedRequest&)> handler);
  std::vector<RecordedRequest> requests() const;
  // Waits until `count` requests have arrived; false when `timeout` passes first.
  bool waitForRequests(size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits until `count` connections have ended, each after its client closed it (the
  // client is then done with that exchange); false when `timeout` passes first.
  bool waitForClosedConnections(size_t count,
                                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmoterm::transcription::testing
