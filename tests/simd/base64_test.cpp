/*
 * Checks the base64 decoder against fixed texts, against a plain reference decoder and, where the
 * source bytes are known, against those bytes. The helpers turn each decoder's result into an
 * optional string, so that errors and outputs compare directly. Each text is decoded into a
 * separate buffer and over its own input, on every SIMD target that forEachTarget selects. Random
 * and position-by-position texts cover the places where a vector loop hands over to slower code.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "nuvix.h"
#include "simd/base64.h"
#include "simd/reference.h"
#include "targets.h"

namespace nuvix {
namespace {

using Bytes = std::vector<uint8_t>;

// Decodes into a buffer of exactly the size max_length promises, so a bound that is too small
// becomes an overrun that a sanitizer can see.
std::optional<std::string> decode(std::string_view text) {
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  Bytes out(nuvix_simd_base64_max_length(in, text.size()));
  const ptrdiff_t n = nuvix_simd_base64_decode(in, text.size(), out.data());
  // A negative count means an error; 0 is a valid empty result, as for a text of white space only.
  if (n < 0) return std::nullopt;
  return std::string(out.begin(), out.begin() + n);
}

// The output is given as many bytes as the text has characters, which is ample, since four
// characters yield at most three bytes.
std::optional<std::string> decodeReference(std::string_view text) {
  Bytes out(text.size());
  const ptrdiff_t n = simd::reference::Base64Decode(reinterpret_cast<const uint8_t*>(text.data()),
                                                    text.size(), out.data());
  if (n < 0) return std::nullopt;
  return std::string(out.begin(), out.begin() + n);
}

// Passes the same buffer as input and output. This works only as long as the decoder does not
// write over characters it has yet to read, which a vector loop storing whole registers could
// easily do.
std::optional<std::string> decodeInPlace(std::string_view text) {
  Bytes buf(text.begin(), text.end());
  const ptrdiff_t n = nuvix_simd_base64_decode(buf.data(), buf.size(), buf.data());
  if (n < 0) return std::nullopt;
  return std::string(buf.begin(), buf.begin() + n);
}

struct Case {
  std::string_view text;
  std::optional<std::string_view> decoded;  // nullopt: an error
};

constexpr std::optional<std::string_view> kError;

// Texts with a NUL, in the input or the result, are given an explicit length, because a plain
// literal would end there.
const Case kCases[] = {
    {"", ""},
    {"YQ==", "a"},
    {"YWI=", "ab"},
    {"YWJj", "abc"},
    {"YQ", "a"},  // padding is optional
    {"YWI", "ab"},
    {"aGVsbG8gd29ybGQ=", "hello world"},
    {"+/+/", "\xfb\xff\xbf"},
    {"AAAA", std::string_view("\0\0\0", 3)},
    // White space anywhere, also between and after the padding.
    {" Y W\tJ\nj\r\f", "abc"},
    {"YQ= =", "a"},
    {"YQ==\n", "a"},
    {"  \n ", ""},
    // Non-zero unused bits of a final partial group are ignored.
    {"YR==", "a"},
    {"YWJ=", "ab"},
    // Padding that does not complete a group of four.
    {"YQ=", kError},
    {"YWJj=", kError},
    {"YWJj==", kError},
    {"YWI==", kError},
    {"=", kError},
    {"==", kError},
    {"====", kError},
    {"Y===", kError},
    {"YQ===", kError},
    // Padding must be the end.
    {"YQ==YQ==", kError},
    {"YQ==a", kError},
    {"Y=Q=", kError},
    // A single leftover character.
    {"Y", kError},
    {"YWJjZ", kError},
    {"YWJjZ==", kError},
    // Characters outside the standard alphabet.
    {"YW-j", kError},
    {"YW_j", kError},
    {"YW.j", kError},
    {"YWJ\x80", kError},
    {std::string_view("YW\0j", 4), kError},
    {"YWJj\v", kError},  // vertical tab is not white space here
};

TEST(Base64, DecodesValidTextsAndRejectsTheRestOnEveryTarget) {
  testing::forEachTarget([&] {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.text));
      const std::optional<std::string> want =
          c.decoded ? std::optional<std::string>(std::string(*c.decoded)) : std::nullopt;
      EXPECT_EQ(decode(c.text), want);
      EXPECT_EQ(decodeInPlace(c.text), want);
      EXPECT_EQ(decodeReference(c.text), want);
      if (want) {
        const auto* in = reinterpret_cast<const uint8_t*>(c.text.data());
        // Checked for valid texts only: white space may make the bound larger than the result, but
        // it must not be smaller.
        EXPECT_GE(nuvix_simd_base64_max_length(in, c.text.size()), want->size());
      }
    }
  });
}

// The bounds are three quarters of the length, rounded down, after padding at the very end is
// taken off. "YQ==" counts as 2 characters and gives 1; in "YQ==\n" the newline hides the padding,
// so all 5 count and give 3.
TEST(Base64, MaxLengthFollowsTheFormula) {
  const std::pair<std::string_view, size_t> cases[] = {
      {"", 0},     {"Y", 0},      {"YQ", 1},       {"YWI", 2},   {"YWJj", 3}, {"YQ==", 1},
      {"YWI=", 2}, {"YQ==\n", 3}, {"YWJjYWJj", 6}, {"YWJjY", 3}, {"=", 0},    {"===", 0},
  };
  for (const auto& [text, bound] : cases) {
    EXPECT_EQ(
        nuvix_simd_base64_max_length(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
        bound)
        << text;
  }
}

// A simple encoder for test data, with padding. For the single byte 'a' (0x61) n is 1 and bits is
// 0x610000; the top two groups of six are 24 and 16, 'Y' and 'Q', and the other two places become
// '=', giving "YQ==".
std::string encode(const Bytes& data) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < data.size(); i += 3) {
    const size_t n = std::min<size_t>(3, data.size() - i);
    uint32_t bits = 0;
    // Missing bytes are shifted in as zeros, so the groups sit at the same bit positions for a
    // short last block.
    for (size_t k = 0; k < 3; ++k)
      bits = (bits << 8) | (k < n ? data[i + k] : 0);
    for (size_t k = 0; k < 4; ++k) {
      // n bytes need n + 1 characters; the places after them are padding.
      out.push_back(k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 63] : '=');
    }
  }
  return out;
}

TEST(Base64, RandomTextsMatchTheReferenceOnEveryTarget) {
  testing::forEachTarget([&] {
    // Seeded anew for each target, so that all of them decode the same texts.
    std::mt19937 rng(1215);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> edit(0, 99);
    // The first five characters are the white space the decoder skips. The order matters, because
    // the edits below pick from that prefix.
    const std::string_view noise = " \t\n\r\f=-_*\x80\v";
    for (int round = 0; round < 20000; ++round) {
      Bytes data(static_cast<size_t>(byte(rng)) % 80);
      for (auto& b : data)
        b = static_cast<uint8_t>(byte(rng));
      std::string text = encode(data);
      // Every third round drops the padding, which must not change the result.
      if (round % 3 == 1) {
        while (!text.empty() && text.back() == '=')
          text.pop_back();
      }
      // Sprinkle white space, padding and invalid characters; most edits keep it valid.
      const int edits = round % 4 == 0 ? 0 : edit(rng) % 4;
      for (int e = 0; e < edits; ++e) {
        // The + 1 lets an edit land after the last character too.
        const size_t at = static_cast<size_t>(byte(rng)) % (text.size() + 1);
        // Four edits in five take white space; the rest draw from the whole list, including
        // padding and invalid characters.
        const char ch = edit(rng) < 80 ? noise[static_cast<size_t>(edit(rng)) % 5]
                                       : noise[static_cast<size_t>(edit(rng)) % noise.size()];
        text.insert(text.begin() + static_cast<ptrdiff_t>(at), ch);
      }
      const std::optional<std::string> want = decodeReference(text);
      ASSERT_EQ(decode(text), want) << text;
      ASSERT_EQ(decodeInPlace(text), want) << text;
      // Without edits the bytes are known, so this checks the reference itself and not just that
      // the decoders agree.
      if (edits == 0) {
        ASSERT_EQ(want, std::string(data.begin(), data.end())) << text;
      }
    }
  });
}

TEST(Base64, AnyCharacterAtAnyPositionOfALongText) {
  testing::forEachTarget([&] {
    // Long enough for several vectors of the widest target; each probe breaks a vector run
    // at a different lane, or ends the text early.
    std::mt19937 rng(99);
    // 200 bytes encode to 268 characters, ending in one '='.
    Bytes data(200);
    for (auto& b : data)
      b = static_cast<uint8_t>(rng());
    const std::string base = encode(data);
    std::string every_byte;
    for (int b = 0; b < 256; ++b)
      every_byte.push_back(static_cast<char>(b));
    for (size_t at = 0; at < base.size(); ++at) {
      // Every byte value in every lane of the first vectors, a few elsewhere.
      const std::string_view probes = at < 70 ? std::string_view(every_byte)
                                              : std::string_view(
                                                    " \n-=\x80"
                                                    "A\0",
                                                    7);
      // The short list has an explicit length of 7 to keep its NUL, and is split in two so that
      // the 'A' is not read as part of the hex escape.
      for (const char probe : probes) {
        std::string replaced = base;
        replaced[at] = probe;
        std::string inserted = base;
        inserted.insert(inserted.begin() + static_cast<ptrdiff_t>(at), probe);
        // Replacing keeps the length and the alignment of what follows, inserting shifts the rest
        // by one lane, and the prefix ends the text at this position.
        for (const std::string& text : {replaced, inserted, base.substr(0, at)}) {
          const std::optional<std::string> want = decodeReference(text);
          ASSERT_EQ(decode(text), want) << "at " << at << " probe " << int{probe};
          ASSERT_EQ(decodeInPlace(text), want) << "at " << at << " probe " << int{probe};
        }
      }
    }
  });
}

}  // namespace
}  // namespace nuvix
