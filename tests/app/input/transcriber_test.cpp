// The production transcriber against the transcription library's local HTTPS server: what
// a dictation sends to the speech service, the transcript it hands back, and the failures
// it describes (a request the library refuses never reaches the server).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_https_server.h"
#include "input/openai_dictation_transcriber.h"
#include "provider_fixture.h"

namespace velmoterm::input {
namespace {

using transcription::testing::CannedResponse;
using transcription::testing::FakeHttpsServer;
using transcription::testing::FormPart;
using transcription::testing::readForm;
using transcription::testing::RecordedRequest;
using transcription::testing::trustingSession;

// The explicit length keeps all seven bytes. The literal begins with a NUL, so building the string
// from the bare pointer would stop there and give an empty recording. The control bytes and the
// trailing CR LF also show that the audio survives the multipart body byte for byte.
const std::string kAudio("\0\x01M4A\r\n", 7);

// Builds a request that dictationRequestRefusal accepts, so that a test which clears one field
// knows that field caused the refusal.
DictationTranscriptionRequest dictationRequest() {
  DictationTranscriptionRequest request;
  request.audio.assign(kAudio.begin(), kAudio.end());
  request.customVocabulary = {"VelmoTerm", "tmux"};
  request.instructions = "Only the words.";
  request.apiKey = "sk-test-key";
  return request;
}

class TranscriberTest : public ::testing::Test {
 protected:
  // Runs one request through a fresh transcriber pointed at the local server. The callback
  // captures got and calls by reference, which is sound only while done runs before transcribe
  // returns; the count below checks that.
  DictationTranscriber::Transcript transcribe(DictationTranscriptionRequest request) {
    OpenAIDictationTranscriber transcriber(server.baseURL(), trustingSession());
    std::optional<DictationTranscriber::Transcript> got;
    int calls = 0;
    transcriber.transcribe(std::move(request), {}, [&](DictationTranscriber::Transcript t) {
      ++calls;
      got = std::move(t);
    });
    EXPECT_EQ(calls, 1) << "done runs once, before transcribe returns";
    // EXPECT_EQ lets the helper go on after a mismatch, so a callback that did not run becomes a
    // failure value here instead of a read of an empty optional.
    return got.value_or(DictationTranscriber::Transcript::failure("done never ran"));
  }

  // Googletest builds a new fixture for each test, so the request counts start from zero every
  // time.
  FakeHttpsServer server;
};

TEST_F(TranscriberTest, SendsTheRecordingWithTheDictationsParametersAndReturnsTheTextAsGiven) {
  // Inside the raw string, \n is a backslash and an n, which is the JSON escape. The transcript
  // therefore ends in a real line break only after the answer has been decoded.
  server.answer([](const RecordedRequest&) {
    return CannedResponse{200, R"({"text":" ls -la \n"})"};
  });
  const DictationTranscriber::Transcript got = transcribe(dictationRequest());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, " ls -la \n");  // the router trims it, not the transcriber

  const std::vector<RecordedRequest> requests = server.requests();
  // This has to be an ASSERT, because the next line indexes the first request.
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/audio/transcriptions");
  EXPECT_EQ(r.header("Authorization"), "Bearer sk-test-key");
  const std::vector<FormPart> parts = readForm(r);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], (FormPart{"file", "dictation.m4a", "audio/m4a", kAudio}));
  // A plain form field has neither a file name nor a content type, hence the two nullopts; the
  // file part above has both.
  EXPECT_EQ(parts[1],
            (FormPart{"model", std::nullopt, std::nullopt, "gpt-4o-mini-transcribe-2025-12-15"}));
  EXPECT_EQ(parts[2].name, "prompt");
  // The prompt joins the instructions, the languages and one bullet per customVocabulary entry,
  // with a blank line between sections. The test request sets no languages, so "en, sv" is filled
  // in elsewhere.
  EXPECT_EQ(parts[2].value,
            "# Instructions & Context\nOnly the words.\n\n# Expected Languages\nen, sv\n\n"
            "# Dictionary / Common Words\n- VelmoTerm\n- tmux");
}

struct FailureCase {
  const char* name;
  // Spoils the valid request before it is sent; null leaves it as it is, for the cases where the
  // server's answer causes the failure.
  std::function<void(DictationTranscriptionRequest&)> change;
  std::optional<CannedResponse> answer;  // none: the server must see no request
  std::string error;
};

class TranscriberFailure : public TranscriberTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TranscriberFailure, IsDescribed) {
  const FailureCase& c = GetParam();
  // The handler holds its own copy of the answer, so it does not depend on c.
  if (c.answer) server.answer([answer = *c.answer](const RecordedRequest&) { return answer; });
  DictationTranscriptionRequest request = dictationRequest();
  if (c.change) c.change(request);
  const DictationTranscriber::Transcript got = transcribe(std::move(request));
  ASSERT_FALSE(got) << *got;
  EXPECT_EQ(got.error(), c.error);
  // With no canned answer the count must be 0, which proves that the refusal came before anything
  // was sent.
  EXPECT_EQ(server.requests().size(), c.answer ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TranscriberFailure,
    ::testing::Values(
        FailureCase{"empty_recording", [](auto& r) { r.audio.clear(); }, std::nullopt,
                    "Invalid request: Audio payload is empty"},
        FailureCase{"no_key", [](auto& r) { r.apiKey.clear(); }, std::nullopt,
                    "Invalid configuration: OPENAI_API_KEY is required for dictation in this "
                    "build"},
        FailureCase{"refused", nullptr, CannedResponse{401, "bad key"}, "HTTP 401: bad key"},
        // A service that echoes the key does not get it shown.
        FailureCase{"echoed_key", nullptr, CannedResponse{400, "no such key: sk-test-key"},
                    "HTTP 400: no such key: [redacted]"},
        FailureCase{"undecodable_answer", nullptr, CannedResponse{200, R"({"text":null})"},
                    "The member \"text\" is null (at text)"}),
    [](const auto& p) { return std::string(p.param.name); });

// The router checks a request with the same function before handing it on.
TEST(DictationRequestRefusal, NamesTheFirstProblemOrNone) {
  // One request is spoiled step by step: valid, then without a key, then without key and audio.
  // The last state has two problems, so it shows which one is reported first.
  DictationTranscriptionRequest request = dictationRequest();
  EXPECT_EQ(dictationRequestRefusal(request), std::nullopt);
  request.apiKey.clear();
  EXPECT_EQ(dictationRequestRefusal(request),
            "Invalid configuration: OPENAI_API_KEY is required for dictation in this build");
  request.audio.clear();  // an empty recording is named before a missing key
  EXPECT_EQ(dictationRequestRefusal(request), "Invalid request: Audio payload is empty");
}

}  // namespace
}  // namespace velmoterm::input
