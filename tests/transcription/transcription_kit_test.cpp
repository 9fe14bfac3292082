/*
 * Checks the parts of the transcription kit that need no server: audio validation, error texts and
 * key redaction, the engine, and the helpers for path segments, UUIDs and cancellation. Validation
 * and error texts run as parameterised tables, where each row supplies the input and the exact
 * text expected. The engine is driven through a stub provider that returns a stored outcome and
 * records what it was given, so a test can compare both ends of the call. The tests share no
 * changing state and can run in any order.
 */
#include "transcription/transcription_kit.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "transcription/text.h"

namespace velmoterm::transcription {
namespace {

// One call to make and its outcome. The error is the message without the "Invalid request: "
// prefix, which the test adds, and name becomes the suffix of the test's name.
struct AudioCase {
  const char* name;
  std::string data, fileName, mimeType, fileExtension;
  const char* error;  // nullptr: accepted
};

class AudioValidation : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioValidation, ChecksInOrderWithoutTrimming) {
  const auto& c = GetParam();
  const auto audio = TranscriptionAudio::make(c.data, c.fileName, c.mimeType, c.fileExtension);
  if (c.error == nullptr) {
    ASSERT_TRUE(audio.ok());
    EXPECT_EQ(audio->data(), c.data);
    EXPECT_EQ(audio->fileName(), c.fileName);
    EXPECT_EQ(audio->mimeType(), c.mimeType);
    EXPECT_EQ(audio->fileExtension(), c.fileExtension);
  } else {
    ASSERT_FALSE(audio.ok());
    EXPECT_EQ(audio.error().kind(), TranscriptionKitError::Kind::invalidRequest);
    EXPECT_EQ(audio.error().errorDescription(), std::string("Invalid request: ") + c.error);
  }
}

// The failing rows fill in one more field each time, so each shows which check comes next: with
// all four fields empty only the audio payload is reported, and with data alone the file name is.
// The Blanks row passes because a single space counts as present.
INSTANTIATE_TEST_SUITE_P(
    Clips, AudioValidation,
    ::testing::Values(AudioCase{"Whole", "abc", "dictation.m4a", "audio/m4a", "m4a", nullptr},
                      AudioCase{"Blanks", "a", " ", " ", " ", nullptr},
                      AudioCase{"EmptyDataFirst", "", "", "", "", "Audio payload is empty"},
                      AudioCase{"NoFileName", "a", "", "", "", "File name is required"},
                      AudioCase{"NoMime", "a", "f", "", "", "MIME type is required"},
                      AudioCase{"NoExtension", "a", "f", "m", "", "File extension is required"}),
    [](const auto& test) { return std::string(test.param.name); });

// The error member is the common error type, so a row can hold a kit error, a decoding error or a
// cancellation, and the same description call is tested on each.
struct DescriptionCase {
  const char* name;
  TranscriptionError error;
  std::string description;
};

class ErrorDescriptions : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(ErrorDescriptions, ReadAsShown) {
  EXPECT_EQ(GetParam().error.description(), GetParam().description);
}

const std::string kLong(600, 'x');

// In CutAtCharacterBoundary the 511 x's are followed by a two-byte character, so a cut at 512
// would keep half of it. The text therefore stops at 511 bytes, and the three-byte ellipsis is
// added after that.
INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorDescriptions,
    ::testing::Values(
        DescriptionCase{"InvalidConfiguration",
                        TranscriptionKitError::invalidConfiguration("OpenAI API key is required"),
                        "Invalid configuration: OpenAI API key is required"},
        DescriptionCase{"InvalidRequest",
                        TranscriptionKitError::invalidRequest("Audio payload is empty"),
                        "Invalid request: Audio payload is empty"},
        DescriptionCase{"HttpEmptyBody", TranscriptionKitError::httpFailure(401, ""), "HTTP 401: "},
        DescriptionCase{"HttpUnknown", TranscriptionKitError::httpFailure(500, "Unknown error"),
                        "HTTP 500: Unknown error"},
        DescriptionCase{"ProviderFailure", TranscriptionKitError::providerFailure("boom"),
                        "Provider failure: boom"},
        DescriptionCase{"InvalidResponse", TranscriptionKitError::invalidResponse(),
                        "Invalid response from provider"},
        // A long error body is shown cut at 512 bytes, and never in the middle of a
        // character.
        DescriptionCase{"HttpLongBodyCut", TranscriptionKitError::httpFailure(502, kLong),
                        "HTTP 502: " + std::string(512, 'x') + "\xE2\x80\xA6"},
        DescriptionCase{"CutAtCharacterBoundary",
                        TranscriptionKitError::providerFailure(std::string(511, 'x') + "\xC3\xA9z"),
                        "Provider failure: " + std::string(511, 'x') + "\xE2\x80\xA6"},
        DescriptionCase{
            "Decoding",
            DecodingError{DecodingError::Kind::keyNotFound, "text", "No member \"text\""},
            "No member \"text\" (at text)"},
        DescriptionCase{"Cancelled", CancellationError{}, "The transcription was cancelled"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ErrorRedaction, TheKeyLeavesNoErrorText) {
  const std::string key = "sk-secret-123";
  const TranscriptionError http =
      TranscriptionKitError::httpFailure(401, "Incorrect API key provided: sk-secret-123.");
  // Redacting returns a new error and leaves the original as it was. Only the key is replaced: the
  // full stop after it and the status code must survive.
  const auto redacted = http.redacting(key);
  EXPECT_EQ(redacted.get<TranscriptionKitError>()->body(),
            "Incorrect API key provided: [redacted].");
  EXPECT_EQ(redacted.get<TranscriptionKitError>()->statusCode(), 401);

  // The same rule for the other errors that carry free text, checked through the description
  // because that is what gets shown.
  for (const TranscriptionError& e :
       {TranscriptionError(TranscriptionKitError::providerFailure("bad sk-secret-123 x")),
        TranscriptionError(DecodingError{DecodingError::Kind::dataCorrupted, "", "sk-secret-123"}),
        TranscriptionError(
            HttpClientError{HttpClientError::Kind::transport, 7, "sk-secret-123"})}) {
    EXPECT_EQ(e.redacting(key).description().find(key), std::string::npos) << e.description();
    // Finding the marker proves that the key was replaced, and not that the whole message was
    // dropped.
    EXPECT_NE(e.redacting(key).description().find("[redacted]"), std::string::npos);
  }
}

// Returns a copy of the same outcome on each call, so a second call by the engine would show up
// only in the call count. The recording members are mutable because transcribe is const.
class FixedProvider final : public TranscriptionProvider {
 public:
  explicit FixedProvider(TranscriptionOutcome outcome) : outcome_(std::move(outcome)) {}
  const std::string& id() const override { return id_; }
  TranscriptionOutcome transcribe(const TranscriptionRequest& request,
                                  const CancellationToken&) const override {
    ++calls;
    seen_data = request.audio.data();
    return outcome_;
  }
  mutable int calls = 0;
  mutable std::string seen_data;

 private:
  // A member and not a temporary, because id() returns a reference to it.
  std::string id_ = "openai";
  TranscriptionOutcome outcome_;
};

TranscriptionRequest someRequest() {
  return TranscriptionRequest(*TranscriptionAudio::make("pcm", "f", "m", "e"), {"en"}, {}, {});
}

TEST(TranscriptionEngine, PassesResultAndFailureOnceAndUnchanged) {
  // The blanks and the newline around the text would reveal any trimming on the way through the
  // engine.
  const TranscriptionResult result{" hello \n", "openai"};
  auto provider = std::make_shared<FixedProvider>(result);
  TranscriptionEngine engine(provider);
  const auto got = engine.transcribe(someRequest());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, result);
  EXPECT_EQ(provider->calls, 1);
  EXPECT_EQ(provider->seen_data, "pcm");

  const TranscriptionError error = TranscriptionKitError::httpFailure(503, "busy");
  // A 503 is a failure that a client might well try again, which makes it a good probe for the
  // single call expected below.
  auto failing = std::make_shared<FixedProvider>(failure(error));
  const auto failed = TranscriptionEngine(failing).transcribe(someRequest());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), error);
  EXPECT_EQ(failing->calls, 1) << "no retry";
}

struct SegmentCase {
  std::string id;
  std::string segment;
};

// A slash, question mark or hash would end the segment, so each is escaped, and a percent sign
// becomes %25 so that it is not read as an escape. An id that is exactly one or two dots is
// escaped because URL handling resolves such segments away, while the dots in "a..b" stay. Bytes
// outside ASCII are escaped one by one, so a two-byte character gives two escapes.
TEST(PercentEncodedPathSegment, KeepsTheIdOneSegment) {
  for (const auto& c : std::vector<SegmentCase>{
           {"5551722-f677-48a6-9287-39c0aafd9ac1", "5551722-f677-48a6-9287-39c0aafd9ac1"},
           {"a/b", "a%2Fb"},
           {"..", "%2E%2E"},
           {".", "%2E"},
           {"a..b", "a..b"},
           {"x?y#z", "x%3Fy%23z"},
           {"50%", "50%25"},
           {"a b\r\n", "a%20b%0D%0A"},
           {"~_:@!$&'()*+,;=", "~_:@!$&'()*+,;="},
           {"\xC3\xA9", "%C3%A9"},
       }) {
    EXPECT_EQ(percentEncodedPathSegment(c.id), c.segment) << c.id;
  }
}

TEST(RandomUuidString, UpperCaseVersionFourAndFresh) {
  // The 4 that opens the third group is the version, and the 8, 9, A or B that opens the fourth is
  // the variant.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    const std::string uuid = randomUuidString();
    EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 16u);
}

TEST(CancellationToken, WaitEndsAtOnceWhenCancelledFromAnotherThread) {
  CancellationToken token;
  EXPECT_FALSE(token.waitFor(std::chrono::milliseconds(1)));
  // The thread cancels its own copy of the token, so the wait below ends only if copies share one
  // state.
  std::thread canceller([copy = token] { copy.cancel(); });
  // An hour-long wait: it can only end this test by the cancellation.
  EXPECT_TRUE(token.waitFor(std::chrono::hours(1)));
  // The wait above is an EXPECT, so a failure still reaches this join; destroying a thread that
  // was not joined would terminate the program.
  canceller.join();
  EXPECT_TRUE(token.isCancelled());
}

}  // namespace
}  // namespace velmoterm::transcription
