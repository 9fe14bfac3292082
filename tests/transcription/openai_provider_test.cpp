/*
 * Drives OpenAITranscriptionProvider through real HTTPS exchanges with a local server and checks
 * both directions: the request it sends, and the result or error text it makes of the answer. The
 * fixture supplies the server and a provider pointed at it; a test sets the answer first, since a
 * server without a handler replies 404. Two tables vary the prompt sections and the failing
 * answers. Tests of refused input set no answer and expect the server's record to stay empty. The
 * last test checks the configuration alone.
 */
#include "transcription/openai_transcription_provider.h"

#include <gtest/gtest.h>

#include <regex>

#include "provider_fixture.h"

namespace velmoterm::transcription {
namespace {

using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::FormPart;
using testing::makeRequest;
using testing::RecordedRequest;

constexpr const char* kKey = "sk-test-key";

// GoogleTest builds a new fixture object for each test, so every test starts with its own server
// and an empty record.
class OpenAIProvider : public ::testing::Test {
 protected:
  OpenAITranscriptionProvider provider(const std::string& key = kKey) {
    // The result of make() is dereferenced unchecked, so `key` must not be empty; make() refuses
    // an empty key.
    return OpenAITranscriptionProvider(*OpenAIProviderConfiguration::make(key, "whisper-1"),
                                       server.baseURL(), testing::trustingSession());
  }
  FakeHttpsServer server;
};

TEST_F(OpenAIProvider, PostsTheClipAndModelAndReturnsTheTextUnchanged) {
  server.answer([](const RecordedRequest&) {
    return CannedResponse{200, R"({"text":"  hello world \n","duration":1.5})"};
  });
  const auto result = provider().transcribe(makeRequest(), {});
  ASSERT_TRUE(result.ok()) << result.error().description();
  // The spaces and the line break around the text must survive: the provider does not trim.
  EXPECT_EQ(result->text, "  hello world \n");
  EXPECT_EQ(result->providerID, "openai");

  ASSERT_EQ(server.requests().size(), 1u);
  const RecordedRequest r = server.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/audio/transcriptions");
  EXPECT_EQ(r.header("Authorization"), "Bearer sk-test-key");
  // regex_match has to cover the whole value. The pattern is an uppercase version 4 UUID: the
  // third group starts with 4, and the fourth with 8, 9, A or B.
  EXPECT_TRUE(std::regex_match(
      r.header("Content-Type"),
      std::regex("multipart/form-data; boundary=[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-"
                 "[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << r.header("Content-Type");
  // Kept in a variable because headerNames() returns a new vector on each call, and the iterators
  // compared below must come from the same one.
  const auto names = r.headerNames();
  const auto authorization = std::find(names.begin(), names.end(), "Authorization");
  const auto content_type = std::find(names.begin(), names.end(), "Content-Type");
  ASSERT_NE(authorization, names.end());
  EXPECT_LT(authorization, content_type) << "Authorization goes before Content-Type";
  EXPECT_EQ(std::count(names.begin(), names.end(), "Content-Type"), 1);
  // header() gives "" for a header that is absent, so this checks that no Expect header was sent.
  EXPECT_EQ(r.header("Expect"), "");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));

  // The length 8 counts AUDIO, the NUL, CR and LF; without it the string would end after AUDIO.
  // The list also fixes the order of the parts: file, then model.
  const std::vector<FormPart> expected = {
      {"file", "dictation.m4a", "audio/m4a", std::string("AUDIO\0\r\n", 8)},
      {"model", std::nullopt, std::nullopt, "whisper-1"}};
  EXPECT_EQ(testing::readForm(r), expected) << "no prompt without instructions, hints or words";
}

TEST_F(OpenAIProvider, EachCallMakesItsOwnBoundary) {
  server.answer([](const RecordedRequest&) { return CannedResponse{200, R"({"text":""})"}; });
  // One provider makes both calls, so a boundary chosen once per provider would fail here. The
  // boundary is part of Content-Type, which is why comparing that header is enough.
  const auto p = provider();
  ASSERT_TRUE(p.transcribe(makeRequest(), {}).ok());
  ASSERT_TRUE(p.transcribe(makeRequest(), {}).ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].header("Content-Type"), requests[1].header("Content-Type"));
}

struct PromptCase {
  const char* name;
  std::vector<std::string> hints;
  std::vector<std::string> vocabulary;
  // An absent value and an empty string differ: nullopt leaves the section out, while "" still
  // writes its heading. For `prompt`, nullopt means that no third part is sent.
  std::optional<std::string> instructions;
  std::optional<std::string> prompt;
};

class OpenAIPrompt : public OpenAIProvider, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(OpenAIPrompt, IsSentAsTheThirdPart) {
  server.answer([](const RecordedRequest&) { return CannedResponse{200, R"({"text":"t"})"}; });
  const auto& c = GetParam();
  ASSERT_TRUE(provider().transcribe(makeRequest(c.hints, c.vocabulary, c.instructions), {}).ok());
  const auto parts = testing::readForm(server.requests().at(0));
  // Has to be an ASSERT: the lines below index into `parts`, and parts[2] exists only when a
  // prompt was sent.
  ASSERT_EQ(parts.size(), c.prompt ? 3u : 2u);
  EXPECT_EQ(parts[0].name, "file");
  EXPECT_EQ(parts[1].name, "model");
  if (c.prompt) {
    EXPECT_EQ(parts[2], (FormPart{"prompt", std::nullopt, std::nullopt, *c.prompt}));
  }
}

// Sections keep a fixed order with a blank line between them. Hints are joined with ", ", so en
// and sv give "en, sv"; each word gets its own "- " line, and an empty word still gives a bare "-
// ".
INSTANTIATE_TEST_SUITE_P(
    Sections, OpenAIPrompt,
    ::testing::Values(
        PromptCase{"None", {}, {}, std::nullopt, std::nullopt},
        PromptCase{"EmptyInstructionsStillCount", {}, {}, "", "# Instructions & Context\n"},
        PromptCase{"OneHintNoComma", {"sv"}, {}, std::nullopt, "# Expected Languages\nsv"},
        PromptCase{"EmptyTerm", {}, {""}, std::nullopt, "# Dictionary / Common Words\n- "},
        PromptCase{"AllThree",
                   {"en", "sv"},
                   {"tmux", "kubectl"},
                   "Line one\nline two",
                   "# Instructions & Context\nLine one\nline two\n\n"
                   "# Expected Languages\nen, sv\n\n"
                   "# Dictionary / Common Words\n- tmux\n- kubectl"}),
    [](const auto& test) { return std::string(test.param.name); });

struct AnswerCase {
  const char* name;
  int status;
  std::string body;
  std::string description;
};

class OpenAIAnswers : public OpenAIProvider, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(OpenAIAnswers, FailWithTheirOwnDescription) {
  const auto& c = GetParam();
  server.answer([&](const RecordedRequest&) { return CannedResponse{c.status, c.body}; });
  const auto result = provider().transcribe(makeRequest(), {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().description(), c.description);
  EXPECT_EQ(server.requests().size(), 1u) << "sent once, no retry";
}

// Only status 200 leads to decoding: 201 fails even with a usable body. Other statuses show the
// body after the code, with the key replaced by [redacted], or "Unknown error" when it is not
// valid UTF-8. The NotJson text includes the JSON library's own wording, so a change of that
// library may require updating it.
INSTANTIATE_TEST_SUITE_P(
    Failures, OpenAIAnswers,
    ::testing::Values(
        AnswerCase{"Created", 201, R"({"text":"hi"})", R"(HTTP 201: {"text":"hi"})"},
        AnswerCase{"NoContent", 204, "", "HTTP 204: "},
        AnswerCase{"UnauthorizedEmpty", 401, "", "HTTP 401: "},
        AnswerCase{"BodyNotUtf8", 500, "\xff\xfe oops", "HTTP 500: Unknown error"},
        AnswerCase{"KeyEchoedIsRedacted", 401,
                   R"({"error":{"message":"Incorrect API key provided: sk-test-key."}})",
                   R"(HTTP 401: {"error":{"message":"Incorrect API key provided: [redacted]."}})"},
        AnswerCase{"EmptyObject", 200, "{}", "No member \"text\" (at text)"},
        AnswerCase{"NullText", 200, R"({"text":null})", "The member \"text\" is null (at text)"},
        AnswerCase{"NumberText", 200, R"({"text":7})",
                   "Expected a string for the member \"text\" (at text)"},
        AnswerCase{"NotAnObject", 200, R"(["text"])", "Expected a JSON object"},
        AnswerCase{"NotJson", 200, "text: hi",
                   "The answer is not valid JSON: [json.exception.parse_error.101] parse error at "
                   "line 1, column 2: syntax error while parsing value - invalid literal; last "
                   "read: 'te'"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(OpenAIProvider, BaseAddressWithATrailingSlashGivesThePathOnce) {
  server.answer([](const RecordedRequest&) { return CannedResponse{200, R"({"text":"x"})"}; });
  // Plain joining would give "//v1/audio/transcriptions"; the slash at the end of the base address
  // must not be doubled.
  const OpenAITranscriptionProvider p(*OpenAIProviderConfiguration::make("k", "m"),
                                      server.baseURL() + "/", testing::trustingSession());
  ASSERT_TRUE(p.transcribe(makeRequest(), {}).ok());
  EXPECT_EQ(server.requests().at(0).target, "/v1/audio/transcriptions");
}

TEST_F(OpenAIProvider, KeyOfOneSpaceIsSentAsIs) {
  server.answer([](const RecordedRequest&) { return CannedResponse{200, R"({"text":"x"})"}; });
  ASSERT_TRUE(provider(" ").transcribe(makeRequest(), {}).ok());
  // Two spaces: the one that separates the scheme from the key, and the key itself.
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer  ");
}

TEST_F(OpenAIProvider, KeyWithALineBreakIsNeverSent) {
  // The configuration accepts this key, since it is not empty; the refusal comes from the HTTP
  // layer as an HttpClientError. get() is checked for null before its result is used.
  const auto result = provider("sk\r\nX-Injected: 1").transcribe(makeRequest(), {});
  ASSERT_FALSE(result.ok());
  ASSERT_NE(result.error().get<HttpClientError>(), nullptr);
  EXPECT_EQ(result.error().get<HttpClientError>()->kind, HttpClientError::Kind::invalidRequest);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(OpenAIProvider, FileNameThatCouldForgeHeadersIsRefusedBeforeSending) {
  // Written without escaping, this file name would close its quoted string and start a second
  // Content-Type line inside the part.
  const TranscriptionRequest request(
      *TranscriptionAudio::make("a", "x\"\r\nContent-Type: text/html", "audio/m4a", "m4a"), {}, {},
      std::nullopt);
  const auto result = provider().transcribe(request, {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().description(),
            "Invalid request: Multipart file name must not contain CR, LF or a double quote");
  EXPECT_TRUE(server.requests().empty());
}

// With both values empty the error names the key, which shows that it is checked first. A single
// space counts as a value, because nothing is trimmed.
TEST(OpenAIProviderConfiguration, ChecksKeyThenModel) {
  struct Case {
    std::string key, model;
    // nullptr marks a row whose configuration must be accepted.
    const char* description;
  };
  for (const auto& c :
       std::vector<Case>{{"", "", "Invalid configuration: OpenAI API key is required"},
                         {"k", "", "Invalid configuration: OpenAI model is required"},
                         {" ", " ", nullptr}}) {
    const auto config = OpenAIProviderConfiguration::make(c.key, c.model);
    if (c.description == nullptr) {
      EXPECT_TRUE(config.ok());
    } else {
      ASSERT_FALSE(config.ok());
      EXPECT_EQ(config.error().errorDescription(), c.description);
    }
  }
}

}  // namespace
}  // namespace velmoterm::transcription
