/*
 * Checks what HttpSession::send puts on the wire, what it refuses and how an exchange ends early,
 * mostly against a local HTTPS server. A typical test starts its own server, sets the answer,
 * sends, and then looks at both the returned result and the requests the server recorded; an empty
 * record shows that nothing got through. The deadline and cancellation tests run send on a second
 * thread while the server holds its answer back. The last test covers the hooks of
 * CancellationToken alone, without a server.
 */
#include "transcription/http_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "fake_https_server.h"
#include "provider_fixture.h"
#include "transcription/openai_transcription_provider.h"

namespace velmoterm::transcription {
namespace {

using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::RecordedRequest;

HttpRequest post(const std::string& url, std::string body) {
  HttpRequest r;
  r.method = "POST";
  r.url = url;
  r.body = std::move(body);
  return r;
}

TEST(HttpSession, SendsALargeBodyInOneGoWithoutExpectOrADefaultContentType) {
  FakeHttpsServer server;
  server.answer([](const RecordedRequest&) { return CannedResponse{200, "ok"}; });
  // 2 << 20 is 2,097,152 bytes, or 2 MiB.
  const std::string body(2 << 20, 'a');  // past the size where libcurl would ask to continue
  const auto response = testing::trustingSession()->send(post(server.baseURL() + "/x", body), {});
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->statusCode, 200);
  EXPECT_EQ(response->body, "ok");
  const RecordedRequest r = server.requests().at(0);
  EXPECT_EQ(r.body.size(), body.size());
  for (const auto& name : r.headerNames()) {
    EXPECT_NE(name, "Expect");
    EXPECT_NE(name, "Content-Type");
  }
}

TEST(HttpSession, DoesNotFollowARedirect) {
  FakeHttpsServer server;
  server.answer([&](const RecordedRequest& r) {
    // The redirect's target would answer with a valid transcript, so following it would show up as
    // a success and as a second recorded request.
    if (r.target == "/elsewhere") return CannedResponse{200, R"({"text":"followed"})"};
    return CannedResponse{302, "moved", {{"Location", server.baseURL() + "/elsewhere"}}};
  });
  const OpenAITranscriptionProvider provider(*OpenAIProviderConfiguration::make("k", "m"),
                                             server.baseURL(), testing::trustingSession());
  const auto result = provider.transcribe(testing::makeRequest(), {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().description(), "HTTP 302: moved");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpSession, RefusesAServerItsAuthoritiesDidNotSign) {
  FakeHttpsServer server;
  server.answer([](const RecordedRequest&) { return CannedResponse{200, "{}"}; });
  // A wrong authority, and the product default (the system's store), which does not hold
  // the test authority: verification is never off.
  for (const auto& session : {std::make_shared<const HttpSession>(
                                  HttpSessionOptions{testing::testCertificates().otherCaFile}),
                              HttpSession::shared()}) {
    const auto response = session->send(post(server.baseURL() + "/x", "b"), {});
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().kind, HttpClientError::Kind::transport);
    EXPECT_EQ(response.error().curlCode, 60) << response.error().message;  // peer not verified
  }
  // The client gives up during the handshake, before it sends any request, so the server has
  // nothing to record.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpSession, RefusesPlainHttpAndHeadersWithLineBreaks) {
  const auto session = testing::trustingSession();
  // No server is needed, because the refusal must come before any connection. An attempt to
  // connect would give another error than the ones expected here.
  const auto plain = session->send(post("http://127.0.0.1:1/x", "b"), {});
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().curlCode, 1) << plain.error().message;  // unsupported protocol

  // The explicit length 3 keeps the NUL inside the last value; built from the literal alone, the
  // string would end after "v".
  for (const auto& header :
       std::vector<std::pair<std::string, std::string>>{{"X-A", "v\r\nX-B: 1"},
                                                        {"X-A", "v\n"},
                                                        {"X-A\r", "v"},
                                                        {"X-A", std::string("v\0w", 3)}}) {
    auto request = post("https://127.0.0.1:1/x", "b");
    request.headers = {header};
    const auto sent = session->send(request, {});
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().kind, HttpClientError::Kind::invalidRequest);
  }
}

// A server that holds each answer back until the test lets it go (or 20 s pass).
struct HeldAnswer {
  std::promise<void> release;
  // Must stay declared after `release`, which it is initialized from.
  std::shared_future<void> released = release.get_future().share();
  void answerWhenReleased(FakeHttpsServer& server) {
    // The handler holds its own copy of the shared future: in the tests `held` is destroyed before
    // the server, whose thread may still be waiting on it.
    server.answer([r = released](const RecordedRequest&) {
      r.wait_for(std::chrono::seconds(20));
      return CannedResponse{200, "late"};
    });
  }
};

TEST(HttpSession, AnExchangePastItsDeadlineTimesOut) {
  FakeHttpsServer server;
  HeldAnswer held;
  held.answerWhenReleased(server);
  HttpRequest request = post(server.baseURL() + "/x", "a");
  request.deadline = std::chrono::milliseconds(300);
  auto pending =
      std::async(std::launch::async, [&] { return testing::trustingSession()->send(request, {}); });
  // 15 seconds is far beyond the 300 ms deadline but short of the 20 seconds the answer is held,
  // so a late answer cannot pass for a deadline that worked.
  const bool ended = pending.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
  // Release before the assertion: a failed ASSERT returns, and the destructor of a std::async
  // future blocks until send has ended.
  held.release.set_value();
  ASSERT_TRUE(ended) << "the deadline did not end the exchange";
  const auto response = pending.get();
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind, HttpClientError::Kind::timedOut) << response.error().message;
}

TEST(HttpSession, ACancellationEndsAnExchangeInFlight) {
  FakeHttpsServer server;
  HeldAnswer held;
  held.answerWhenReleased(server);
  CancellationToken cancel;
  auto pending = std::async(std::launch::async, [&] {
    return testing::trustingSession()->send(post(server.baseURL() + "/x", "a"), cancel);
  });
  // Waits until the server has the request, so that the cancellation meets an exchange in flight
  // and not one that has yet to start.
  ASSERT_TRUE(server.waitForRequests(1));
  cancel.cancel();
  const bool ended = pending.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
  held.release.set_value();
  ASSERT_TRUE(ended) << "the cancellation did not end the exchange";
  const auto response = pending.get();
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind, HttpClientError::Kind::cancelled);
}

TEST(HttpSession, AnAnswerPastFourMebibytesIsRefused) {
  // The limit is inclusive: a body of exactly the maximum size passes and one byte more is
  // refused.
  for (const size_t size : {kMaxResponseBodyBytes, kMaxResponseBodyBytes + 1}) {
    FakeHttpsServer server;
    server.answer([size](const RecordedRequest&) {
      return CannedResponse{200, std::string(size, 'x')};
    });
    const auto response = testing::trustingSession()->send(post(server.baseURL() + "/x", "a"), {});
    if (size == kMaxResponseBodyBytes) {
      ASSERT_TRUE(response.ok()) << response.error().message;
      EXPECT_EQ(response->body.size(), size);
    } else {
      ASSERT_FALSE(response.ok());
      EXPECT_EQ(response.error().kind, HttpClientError::Kind::tooLarge);
      EXPECT_EQ(response.error().message, "The answer is larger than 4 MiB");
    }
  }
}

// The hooks add 1, 10 and 100, so the sum tells which of them ran: 1 after the cancel means only
// the kept one, where 11 would mean the dropped one ran too, and 101 adds the late one.
TEST(CancellationHooks, RunOnCancelWhileTheirHandleLives) {
  CancellationToken token;
  int woken = 0;
  auto kept = token.onCancel([&] { ++woken; });
  auto dropped = token.onCancel([&] { woken += 10; });
  dropped.reset();
  EXPECT_EQ(woken, 0);
  token.cancel();
  EXPECT_EQ(woken, 1);
  auto late = token.onCancel([&] { woken += 100; });
  EXPECT_EQ(woken, 101) << "a hook on a cancelled token runs at once";
}

}  // namespace
}  // namespace velmoterm::transcription
