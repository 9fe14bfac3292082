/*
 * Runs the AssemblyAI provider against a local HTTPS server and checks both the requests it sends
 * and the result or error it returns. A scripted service answers the upload, the submit and the
 * polls; a test changes its fields first, then connects it to the server and calls transcribe. The
 * failure suite replaces one of those answers and counts how many requests were made. The
 * cancellation tests run transcribe on a second thread and cancel at a known point, once between
 * polls and once inside a request.
 */
#include "transcription/assemblyai_transcription_provider.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>

#include "provider_fixture.h"

namespace velmoterm::transcription {
namespace {

using nlohmann::json;
using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::makeRequest;
using testing::RecordedRequest;

// A service whose job reports `statuses` one poll after another (the last one repeats).
struct FakeService {
  std::string uploadUrl = "https://cdn.example/upload/1";
  std::string jobId = "job-1";
  int submitStatus = 200;
  // By default the first poll already finds the job completed, so a plain run makes three
  // requests: upload, submit, poll.
  std::vector<std::string> statuses = {R"({"status":"completed","text":" done "})"};
  // Not reset between calls: a second transcribe in the same test would go on in the list where
  // the first one stopped.
  std::atomic<size_t> polls{0};

  // Tells the steps apart by target alone, so whatever is neither the upload nor the submit counts
  // as a poll. With four statuses, polls 0 to 3 get their own entry and poll 4 gets entry 3 again.
  // The list must not be empty, since size() - 1 would then wrap round and the index would miss.
  CannedResponse operator()(const RecordedRequest& r) {
    if (r.target == "/v2/upload") return {200, json{{"upload_url", uploadUrl}}.dump()};
    if (r.target == "/v2/transcript") return {submitStatus, json{{"id", jobId}}.dump()};
    const size_t n = polls++;
    return {200, statuses[std::min(n, statuses.size() - 1)]};
  }
};

class AssemblyAIProvider : public ::testing::Test {
 protected:
  // The interval is in seconds, so the default waits one millisecond between polls and keeps the
  // tests quick. It must be greater than 0, because the configuration is dereferenced without a
  // check. The base URL already carries the version, which is why the expected targets begin with
  // /v2.
  AssemblyAITranscriptionProvider provider(double interval = 0.001) {
    return AssemblyAITranscriptionProvider(
        *AssemblyAIProviderConfiguration::make("aai-key", interval), server.baseURL() + "/v2",
        testing::trustingSession());
  }
  void serve() {
    // Goes through this instead of holding a copy: the atomic counter makes FakeService impossible
    // to copy.
    server.answer([this](const RecordedRequest& r) { return service(r); });
  }
  // Declared before the server, so it is destroyed after it and the handler never outlives the
  // service it reads.
  FakeService service;
  FakeHttpsServer server;
};

TEST_F(AssemblyAIProvider, UploadsSubmitsAndPollsUntilCompleted) {
  service.jobId = "a/b c";
  // Only the exact word "completed" ends the polling: "Completed" with its text is passed over
  // like "queued", and null members in an unfinished reply do no harm. The accepted text keeps its
  // outer spaces.
  service.statuses = {R"({"status":"queued"})", R"({"status":"Completed","text":"not yet"})",
                      R"({"status":"processing","text":null,"error":null})",
                      R"({"status":"completed","text":" done ","words":[]})"};
  serve();
  const auto result = provider().transcribe(makeRequest({"en", "sv"}, {"tmux"}), {});
  ASSERT_TRUE(result.ok()) << result.error().description();
  EXPECT_EQ(*result, (TranscriptionResult{" done ", "assemblyai"}));

  const auto requests = server.requests();
  // One upload, one submit and four polls, one for each status.
  ASSERT_EQ(requests.size(), 6u);
  const RecordedRequest& upload = requests[0];
  EXPECT_EQ(upload.method, "POST");
  EXPECT_EQ(upload.target, "/v2/upload");
  EXPECT_EQ(upload.header("Authorization"), "aai-key") << "the key alone, no scheme word";
  // The length is given because the audio holds a NUL: five letters, NUL, CR and LF make 8 bytes,
  // and without it the string would end after "AUDIO".
  EXPECT_EQ(upload.body, std::string("AUDIO\0\r\n", 8));
  for (const auto& name : upload.headerNames()) {
    EXPECT_NE(name, "Content-Type") << "the upload sends no Content-Type of its own";
    EXPECT_NE(name, "Expect");
  }

  const RecordedRequest& submit = requests[1];
  EXPECT_EQ(submit.method, "POST");
  EXPECT_EQ(submit.target, "/v2/transcript");
  const auto names = submit.headerNames();
  const auto authorization = std::find(names.begin(), names.end(), "Authorization");
  ASSERT_NE(authorization, names.end());
  // A missing Content-Type would give end() and pass here; the next check is the one that proves
  // it was sent.
  EXPECT_LT(authorization, std::find(names.begin(), names.end(), "Content-Type"));
  EXPECT_EQ(submit.header("Content-Type"), "application/json");
  // Compared as parsed JSON, so member order and spacing don't matter. The hints become
  // expected_languages and the vocabulary becomes word_boost, which brings boost_param with it.
  EXPECT_EQ(json::parse(submit.body), json::parse(R"({
    "audio_url": "https://cdn.example/upload/1", "speech_model": "best",
    "language_detection": true,
    "language_detection_options": {"expected_languages": ["en", "sv"]},
    "word_boost": ["tmux"], "boost_param": "default"})"));

  // The id is one path segment, and every poll is the same request.
  for (size_t i = 2; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].target, "/v2/transcript/a%2Fb%20c");
    EXPECT_EQ(requests[i].header("Authorization"), "aai-key");
    EXPECT_EQ(requests[i].body, "");
  }
}

TEST_F(AssemblyAIProvider, SubmitWithoutHintsOrVocabularyWritesOnlyTheFourMembers) {
  service.submitStatus = 201;  // the submit accepts any 2xx
  serve();
  ASSERT_TRUE(provider().transcribe(makeRequest(), {}).ok());
  // Without hints the language list is still sent, but empty; without vocabulary both boost
  // members are left out.
  EXPECT_EQ(json::parse(server.requests().at(1).body), json::parse(R"({
    "audio_url": "https://cdn.example/upload/1", "speech_model": "best",
    "language_detection": true, "language_detection_options": {"expected_languages": []}})"));
}

struct FailureCase {
  const char* name;
  // The value "poll" is no real path: it stands for every GET, whatever the job id.
  std::string path;  // the request answered with `status` and `body`
  int status;
  std::string body;
  std::string description;
  // Counts the failing request too: 1 when the upload fails, 2 for the submit, 3 for the first
  // poll. A retry or a further step would raise it.
  size_t requests;
};

class AssemblyAIFailures : public AssemblyAIProvider,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AssemblyAIFailures, EndTheTranscriptionAtOnce) {
  const auto& c = GetParam();
  server.answer([&](const RecordedRequest& r) {
    if (r.target == c.path || (c.path == "poll" && r.method == "GET")) {
      return CannedResponse{c.status, c.body};
    }
    return service(r);
  });
  const auto result = provider().transcribe(makeRequest(), {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().description(), c.description);
  EXPECT_EQ(server.requests().size(), c.requests);
}

// The upload takes 200 alone, so 201 fails even with a usable body, unlike the submit. An error
// body is quoted after the status with the API key blanked out; one that isn't UTF-8 becomes
// "Unknown error", while an empty one stays empty. A completed job with null text is an invalid
// response, but a number there is a type error naming the member.
INSTANTIATE_TEST_SUITE_P(
    Steps, AssemblyAIFailures,
    ::testing::Values(
        FailureCase{"UploadCreated", "/v2/upload", 201, R"({"upload_url":"u"})",
                    R"(HTTP 201: {"upload_url":"u"})", 1},
        FailureCase{"UploadWithoutUrl", "/v2/upload", 200, R"({"url":"u"})",
                    "No member \"upload_url\" (at upload_url)", 1},
        FailureCase{"SubmitRefused", "/v2/transcript", 400, "", "HTTP 400: ", 2},
        FailureCase{"SubmitBodyNotUtf8", "/v2/transcript", 500, "\xC0\xAF",
                    "HTTP 500: Unknown error", 2},
        FailureCase{"SubmitIdNumber", "/v2/transcript", 200, R"({"id":5})",
                    "Expected a string for the member \"id\" (at id)", 2},
        FailureCase{"PollNotFound", "poll", 404, "gone aai-key", "HTTP 404: gone [redacted]", 3},
        FailureCase{"PollWithoutStatus", "poll", 200, R"({"text":"t"})",
                    "No member \"status\" (at status)", 3},
        FailureCase{"PollTextNumber", "poll", 200, R"({"status":"completed","text":1})",
                    "Expected a string for the member \"text\" (at text)", 3},
        FailureCase{"CompletedWithoutText", "poll", 200, R"({"status":"completed","text":null})",
                    "Invalid response from provider", 3},
        FailureCase{"JobError", "poll", 200, R"({"status":"error","error":"Audio too short"})",
                    "Provider failure: Audio too short", 3},
        FailureCase{"JobErrorWithoutText", "poll", 200, R"({"status":"error"})",
                    "Provider failure: AssemblyAI transcription failed", 3}),
    [](const auto& test) { return std::string(test.param.name); });

// Empty text counts as a transcript, unlike the null text in the failure cases.
TEST_F(AssemblyAIProvider, CompletedWithEmptyTextIsAResult) {
  service.statuses = {R"({"status":"completed","text":""})"};
  serve();
  const auto result = provider().transcribe(makeRequest(), {});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->text, "");
}

TEST_F(AssemblyAIProvider, CancellingDuringTheWaitEndsItWithoutAnotherPoll) {
  service.statuses = {R"({"status":"queued"})"};
  serve();
  CancellationToken cancel;
  const auto p = provider(3600);  // an hour between polls: only the cancellation ends it
  // transcribe blocks until it ends, so it needs its own thread. The provider and the token are
  // captured by reference and are declared earlier so that they outlive the future.
  auto running =
      std::async(std::launch::async, [&] { return p.transcribe(makeRequest(), cancel); });
  // Upload, submit and the first poll done: from now on the provider waits.
  ASSERT_TRUE(server.waitForClosedConnections(3));
  cancel.cancel();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto result = running.get();
  ASSERT_FALSE(result.ok());
  // Cancelling between polls gives CancellationError; cancelling inside a request gives the HTTP
  // client's own error, as the next test shows.
  EXPECT_NE(result.error().get<CancellationError>(), nullptr) << result.error().description();
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(AssemblyAIProvider, CancellingDuringARequestEndsItWithTheClientsCancellation) {
  std::promise<void> release;
  // Shared because the handler keeps its own copy, and a plain future can't be copied.
  auto released = release.get_future().share();
  server.answer([this, released](const RecordedRequest& r) {
    if (r.target == "/v2/transcript") released.wait_for(std::chrono::seconds(20));
    return service(r);
  });
  CancellationToken cancel;
  const auto p = provider();
  auto running =
      std::async(std::launch::async, [&] { return p.transcribe(makeRequest(), cancel); });
  ASSERT_TRUE(server.waitForRequests(2));  // the submit hangs on the server
  cancel.cancel();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // Released only after transcribe has returned, so it was the cancellation and not a late reply
  // that ended the submit.
  release.set_value();
  const auto result = running.get();
  ASSERT_FALSE(result.ok());
  ASSERT_NE(result.error().get<HttpClientError>(), nullptr) << result.error().description();
  EXPECT_EQ(result.error().get<HttpClientError>()->kind, HttpClientError::Kind::cancelled);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(AssemblyAIProviderConfiguration, ChecksKeyThenInterval) {
  struct Case {
    std::string key;
    double interval;
    const char* description;
  };
  // The first row breaks both rules and reports the key, which fixes the order of the checks. NaN
  // must be refused although it is not <= 0 either, so the test has to be "greater than 0". Spaces
  // count as a key, and infinity is a valid interval.
  for (const auto& c : std::vector<Case>{
           {"", 0, "Invalid configuration: AssemblyAI API key is required"},
           {"k", 0, "Invalid configuration: pollIntervalSeconds must be > 0"},
           {"k", -1, "Invalid configuration: pollIntervalSeconds must be > 0"},
           {"k", std::nan(""), "Invalid configuration: pollIntervalSeconds must be > 0"},
           {"   ", 0.001, nullptr},
           {"k", std::numeric_limits<double>::infinity(), nullptr}}) {
    const auto config = AssemblyAIProviderConfiguration::make(c.key, c.interval);
    if (c.description == nullptr) {
      EXPECT_TRUE(config.ok()) << c.interval;
    } else {
      ASSERT_FALSE(config.ok());
      EXPECT_EQ(config.error().errorDescription(), c.description);
    }
  }
}

}  // namespace
}  // namespace velmoterm::transcription
