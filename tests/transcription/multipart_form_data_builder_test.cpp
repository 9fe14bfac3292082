/*
 * Pins the exact bytes MultipartFormDataBuilder writes and the header texts it refuses. Both
 * suites are tables: each row holds a callback that works on a fresh builder, and one test body
 * checks the outcome. The golden suite compares the whole body with the expected bytes; the
 * refusal suite checks the error and that the body did not change. Each row's name becomes part of
 * its test's name, so it must be unique in its table and hold only letters, digits and
 * underscores.
 */
#include "transcription/multipart_form_data_builder.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmoterm::transcription {
namespace {

using namespace std::string_literals;

struct GoldenCase {
  const char* name;
  std::function<void(MultipartFormDataBuilder&)> build;
  // A std::string and not a char pointer, because expected bodies may contain NUL bytes.
  std::string bytes;
};

class MultipartGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(MultipartGolden, WritesExactlyTheseBytes) {
  // The fixed boundary makes the output predictable enough to spell out in full.
  MultipartFormDataBuilder form("B0UND");
  GetParam().build(form);
  EXPECT_EQ(form.build(), GetParam().bytes);
  EXPECT_EQ(form.build(), form.build()) << "build() leaves the builder as it was";
}

// Without finalize() the body ends after its last part, with no closing "--B0UND--" line. An empty
// file still gets a full part: the blank line after its headers is followed directly by the line
// break that ends the data.
INSTANTIATE_TEST_SUITE_P(
    Bodies, MultipartGolden,
    ::testing::Values(
        GoldenCase{"FileThenField",
                   [](auto& f) {
                     // The s suffix keeps all five bytes; as a char pointer the data would end at
                     // its leading NUL. The CR and LF in it must come out untouched, since file
                     // data is not escaped.
                     f.addFile("file", "dictation.m4a", "audio/m4a", "\x00\x01\r\n\xff"s);
                     f.addField("model", "whisper-1");
                     f.finalize();
                   },
                   "--B0UND\r\n"
                   "Content-Disposition: form-data; name=\"file\"; filename=\"dictation.m4a\"\r\n"
                   "Content-Type: audio/m4a\r\n"
                   "\r\n"
                   "\x00\x01\r\n\xff\r\n"
                   "--B0UND\r\n"
                   "Content-Disposition: form-data; name=\"model\"\r\n"
                   "\r\n"
                   "whisper-1\r\n"
                   "--B0UND--\r\n"s},
        GoldenCase{"NoPartsFinalized", [](auto& f) { f.finalize(); }, "--B0UND--\r\n"},
        GoldenCase{"FinalizedTwice",
                   [](auto& f) {
                     // finalize() is not idempotent: each call appends another closing line.
                     f.finalize();
                     f.finalize();
                   },
                   "--B0UND--\r\n--B0UND--\r\n"},
        GoldenCase{"NotFinalized", [](auto& f) { f.addField("a", "1"); },
                   "--B0UND\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"},
        GoldenCase{"ArrayFieldRepeatsTheName",
                   [](auto& f) {
                     // Each item becomes a part of its own in the order given, including the empty
                     // one, so three items give three "keyterms" parts; the empty list below adds
                     // nothing.
                     f.addArrayField("keyterms", {"x", "", "z z"});
                     f.addArrayField("none", {});
                     f.finalize();
                   },
                   "--B0UND\r\nContent-Disposition: form-data; name=\"keyterms\"\r\n\r\nx\r\n"
                   "--B0UND\r\nContent-Disposition: form-data; name=\"keyterms\"\r\n\r\n\r\n"
                   "--B0UND\r\nContent-Disposition: form-data; name=\"keyterms\"\r\n\r\nz z\r\n"
                   "--B0UND--\r\n"},
        GoldenCase{"ValueLineBreaksUnchanged",
                   [](auto& f) { f.addField("prompt", "a\nb\r\n\"c\""); },
                   "--B0UND\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\n"
                   "a\nb\r\n\"c\"\r\n"},
        GoldenCase{"EmptyFileData", [](auto& f) { f.addFile("file", "x", "a/b", ""); },
                   "--B0UND\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x\"\r\n"
                   "Content-Type: a/b\r\n\r\n\r\n"}),
    [](const auto& test) { return std::string(test.param.name); });

// `add` returns the builder's status, and `message` is the complete error text, not a fragment.
struct RefusedCase {
  const char* name;
  std::function<Status<TranscriptionKitError>(MultipartFormDataBuilder&)> add;
  const char* message;
};

class MultipartRefuses : public ::testing::TestWithParam<RefusedCase> {};

// A name, file name or MIME type with CR, LF or a double quote could end its header line or
// quoted string and forge other headers or parts: refused, and nothing is written.
TEST_P(MultipartRefuses, HeaderTextThatCouldBreakOutOfItsPlace) {
  MultipartFormDataBuilder form("B");
  // A valid part goes in first, so the comparison at the end also shows that a refused add leaves
  // earlier parts intact.
  form.addField("ok", "1");
  const std::string before = form.build();
  const auto added = GetParam().add(form);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error().kind(), TranscriptionKitError::Kind::invalidRequest);
  EXPECT_EQ(added.error().message(), GetParam().message);
  EXPECT_EQ(form.build(), before);
}

// In FieldNameQuote the name a"; x="y would turn the header into name="a"; x="y", closing the
// quoted name and adding a parameter. The rows cover the field, array, file name and MIME type
// arguments, which all end up in header lines.
INSTANTIATE_TEST_SUITE_P(
    Texts, MultipartRefuses,
    ::testing::Values(
        RefusedCase{"FieldNameLf", [](auto& f) { return f.addField("a\nb", "v"); },
                    "Multipart field name must not contain CR, LF or a double quote"},
        RefusedCase{"FieldNameQuote", [](auto& f) { return f.addField("a\"; x=\"y", "v"); },
                    "Multipart field name must not contain CR, LF or a double quote"},
        RefusedCase{"ArrayNameCr", [](auto& f) { return f.addArrayField("k\r", {"v"}); },
                    "Multipart field name must not contain CR, LF or a double quote"},
        RefusedCase{"FileNameCrLf",
                    [](auto& f) { return f.addFile("file", "a\r\nX-Evil: 1", "a/b", "d"); },
                    "Multipart file name must not contain CR, LF or a double quote"},
        RefusedCase{"FileNameQuote",
                    [](auto& f) { return f.addFile("file", "a\".m4a", "a/b", "d"); },
                    "Multipart file name must not contain CR, LF or a double quote"},
        RefusedCase{"MimeTypeLf", [](auto& f) { return f.addFile("file", "a", "a/b\n", "d"); },
                    "Multipart MIME type must not contain CR, LF or a double quote"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace velmoterm::transcription
