/*
 * Checks the ElevenLabs provider against a local HTTPS server: the multipart form it sends, the
 * limits on keyterms and the way it reads replies. Three parameterized suites carry most of the
 * cases, each with a table of inputs and expected outcomes. The form and reply suites share a
 * fixture that owns the server and builds the provider, and they must set the server's answer
 * before calling transcribe. The keyterm suite calls the validation directly and needs no server.
 */
#include "transcription/elevenlabs_transcription_provider.h"

#include <gtest/gtest.h>

#include "provider_fixture.h"

namespace velmoterm::transcription {
namespace {

using testing::CannedResponse;
using testing::FakeHttpsServer;
using testing::FormPart;
using testing::makeRequest;
using testing::RecordedRequest;

class ElevenLabsProvider : public ::testing::Test {
 protected:
  // The base URL has no version in it; the provider adds /v1/speech-to-text itself. The
  // configuration is dereferenced unchecked, which holds because the key isn't empty.
  ElevenLabsTranscriptionProvider provider() {
    return ElevenLabsTranscriptionProvider(*ElevenLabsProviderConfiguration::make("xi-key"),
                                           server.baseURL(), testing::trustingSession());
  }
  FakeHttpsServer server;
};

// A plain field has neither a file name nor a content type; only the audio part carries both.
FormPart text(const std::string& name, const std::string& value) {
  return {name, std::nullopt, std::nullopt, value};
}

struct FormCase {
  const char* name;
  std::vector<std::string> hints;
  std::vector<std::string> vocabulary;
  // What must follow the file and model_id parts, in this order.
  std::vector<FormPart> after_file;
};

class ElevenLabsForm : public ElevenLabsProvider, public ::testing::WithParamInterface<FormCase> {};

TEST_P(ElevenLabsForm, SendsFileModelLanguageAndKeyterms) {
  server.answer([](const RecordedRequest&) { return CannedResponse{200, R"({"text":"hello"})"}; });
  const auto& c = GetParam();
  // The third argument must leave no trace in the form: the whole list of parts is compared below,
  // so an extra part would fail the test.
  const auto result = provider().transcribe(makeRequest(c.hints, c.vocabulary, "ignored"), {});
  ASSERT_TRUE(result.ok()) << result.error().description();
  EXPECT_EQ(*result, (TranscriptionResult{"hello", "elevenlabs"}));

  const RecordedRequest r = server.requests().at(0);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/speech-to-text");
  EXPECT_EQ(r.header("xi-api-key"), "xi-key");
  const auto names = r.headerNames();
  const auto key = std::find(names.begin(), names.end(), "xi-api-key");
  ASSERT_NE(key, names.end());
  // The key has to come before Content-Type. If that header were absent, find would return end()
  // and this would still pass.
  EXPECT_LT(key, std::find(names.begin(), names.end(), "Content-Type"));
  std::vector<FormPart> expected = {
      {"file", "dictation.m4a", "audio/m4a", std::string("AUDIO\0\r\n", 8)},
      text("model_id", "scribe_v2")};
  expected.insert(expected.end(), c.after_file.begin(), c.after_file.end());
  // Order and repeats count here, so a swapped, doubled or missing part fails.
  EXPECT_EQ(testing::readForm(r), expected);
}

// language_code is sent for exactly one hint, even an empty one; with two hints there is no single
// language to name, so it is left out. Each vocabulary term becomes a part of its own under the
// repeated name keyterms, and an empty term keeps its place.
INSTANTIATE_TEST_SUITE_P(
    Parts, ElevenLabsForm,
    ::testing::Values(FormCase{"TwoHintsNoLanguage", {"en", "sv"}, {}, {}},
                      FormCase{"OneHint", {"sv"}, {}, {text("language_code", "sv")}},
                      FormCase{"OneEmptyHint", {""}, {}, {text("language_code", "")}},
                      FormCase{"Keyterms",
                               {"sv"},
                               {"tmux", "", "git rebase"},
                               {text("language_code", "sv"), text("keyterms", "tmux"),
                                text("keyterms", ""), text("keyterms", "git rebase")}}),
    [](const auto& test) { return std::string(test.param.name); });

struct KeytermCase {
  const char* name;
  std::vector<std::string> terms;
  const char* error;  // nullptr: accepted
};

class ElevenLabsKeyterms : public ::testing::TestWithParam<KeytermCase> {};

TEST_P(ElevenLabsKeyterms, LimitsCountCharactersAndWords) {
  const auto& c = GetParam();
  const auto checked = ElevenLabsTranscriptionProvider::validatedKeyterms(c.terms);
  if (c.error == nullptr) {
    ASSERT_TRUE(checked.ok()) << checked.error().errorDescription();
    // Accepted terms come back unchanged: the loosely spaced one keeps its tabs, line break and
    // outer spaces.
    EXPECT_EQ(*checked, c.terms);
  } else {
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().errorDescription(), std::string("Invalid request: ") + c.error);
  }
}

// Repeats whole units, not bytes: 20 times the accented e gives 60 bytes but 20 characters. With n
// of 0 or less the result is empty.
std::string repeated(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += unit;
  return s;
}

// The limits are inclusive: 100 terms, 50 characters and 5 words pass. The count is checked first,
// so 101 terms of 60 characters report the count; after that the first bad term decides. The
// grapheme case adds up to 20 + 20 + 10 = 50 characters in 400 bytes, so counting bytes or code
// points would refuse it. Tabs, line breaks, the ideographic space and the no-break space all
// separate words. Some literals are split because a following b or f would be read as part of the
// hex escape.
INSTANTIATE_TEST_SUITE_P(
    Terms, ElevenLabsKeyterms,
    ::testing::Values(
        KeytermCase{"Hundred", std::vector<std::string>(100, "ok"), nullptr},
        KeytermCase{"HundredAndOneBeforeTermChecks",
                    std::vector<std::string>(101, std::string(60, 'x')),
                    "ElevenLabs keyterms exceed 100 items"},
        KeytermCase{"FiftyCharacters", {std::string(50, 'a')}, nullptr},
        KeytermCase{"FiftyOneCharacters",
                    {std::string(51, 'a')},
                    "ElevenLabs keyterm exceeds 50 characters"},
        // Characters as a reader sees them: an accented letter of two code points, a flag of
        // two regional indicators and a family emoji joined by ZWJ are one character each.
        KeytermCase{
            "FiftyGraphemesOfManyBytes",
            {repeated("e\xCC\x81", 20) + repeated("\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA", 20) +
             repeated("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
                      10)},
            nullptr},
        KeytermCase{"FiftyOneGraphemes",
                    {repeated("e\xCC\x81", 51)},
                    "ElevenLabs keyterm exceeds 50 characters"},
        KeytermCase{"FiveWordsLooselySpaced",
                    {"  one   two\tthree\nfour\xE3\x80\x80"
                     "five  "},
                    nullptr},
        KeytermCase{"SixWords", {"a b c d e f"}, "ElevenLabs keyterm exceeds 5 words"},
        KeytermCase{"NoBreakSpaceSeparates",
                    {"a\xC2\xA0"
                     "b c d e f"},
                    "ElevenLabs keyterm exceeds 5 words"},
        KeytermCase{"FirstFailingTermDecides",
                    {std::string(51, 'a'), "a b c d e f"},
                    "ElevenLabs keyterm exceeds 50 characters"},
        KeytermCase{"EmptyTermPasses", {""}, nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ElevenLabsProvider, InvalidKeytermsSendNothing) {
  const auto result = provider().transcribe(makeRequest({}, {"a b c d e f"}), {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().description(), "Invalid request: ElevenLabs keyterm exceeds 5 words");
  // The terms are checked before anything goes out, so the audio isn't uploaded for a request that
  // can't succeed.
  EXPECT_TRUE(server.requests().empty());
}

struct ReplyCase {
  const char* name;
  int status;
  std::string body;
  // When set, transcribe must succeed with exactly this text and the description is not looked at;
  // nullopt means a failure is expected.
  std::optional<std::string> text;  // or the failure's description
  std::string description;
};

class ElevenLabsReplies : public ElevenLabsProvider,
                          public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ElevenLabsReplies, ReadsTheThreeShapes) {
  const auto& c = GetParam();
  server.answer([&](const RecordedRequest&) { return CannedResponse{c.status, c.body}; });
  const auto result = provider().transcribe(makeRequest(), {});
  if (c.text) {
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result->text, *c.text);
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description(), c.description);
  }
}

// A top-level text wins over transcripts. Channel texts are joined with one space, so "a" and "b"
// give "a b", and an empty channel list is a success with empty text. One channel without text
// makes the whole reply an unknown shape, and so does a message without request_id. Only 200 is
// accepted: a 201 fails even with a readable transcript. A key echoed in an error body is blanked
// out.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ElevenLabsReplies,
    ::testing::Values(
        ReplyCase{"Chunk", 200, R"({"text":" hi ","language_code":"en"})", " hi ", ""},
        ReplyCase{"Channels", 200, R"({"transcripts":[{"text":"a"},{"text":"b"}]})", "a b", ""},
        ReplyCase{"NoChannels", 200, R"({"transcripts":[]})", "", ""},
        ReplyCase{"ChunkWins", 200, R"({"text":"t","transcripts":[{"text":"a"}]})", "t", ""},
        ReplyCase{"Webhook", 200, R"({"message":"queued","request_id":"r","transcription_id":"t"})",
                  std::nullopt, "Provider failure: Unexpected webhook response: queued"},
        ReplyCase{"WebhookWithoutRequestId", 200, R"({"message":"queued","transcription_id":"t"})",
                  std::nullopt, "Unknown ElevenLabs response shape"},
        ReplyCase{"ChannelWithoutText", 200, R"({"transcripts":[{"txt":"a"}]})", std::nullopt,
                  "Unknown ElevenLabs response shape"},
        ReplyCase{"Created", 201, R"({"text":"t"})", std::nullopt, R"(HTTP 201: {"text":"t"})"},
        ReplyCase{"KeyEchoed", 401, "bad key xi-key", std::nullopt,
                  "HTTP 401: bad key [redacted]"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ElevenLabsProviderConfiguration, NeedsAKey) {
  const auto config = ElevenLabsProviderConfiguration::make("");
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error().errorDescription(),
            "Invalid configuration: ElevenLabs API key is required");
  // Only the empty string is refused. The key isn't trimmed first, so a single space passes.
  EXPECT_TRUE(ElevenLabsProviderConfiguration::make(" ").ok());
}

}  // namespace
}  // namespace velmoterm::transcription
