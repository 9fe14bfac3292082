/*
 * Checks two UTF-8 decoders against reference versions on every SIMD target: one that stops at the
 * first ESC and reports how much it consumed, and one that decodes the whole input. Small wrappers
 * give each decoder its buffers and return plain values, so that a fixed table, exhaustive
 * positions and random bytes can all use the same comparison. The stopping decoder leaves an
 * unfinished sequence at the end of its input unconsumed, so that a caller can pass it again with
 * more bytes. The last test checks that neither decoder allocates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "nuvix.h"
#include "simd/reference.h"
#include "simd/text.h"
#include "support/alloc_counter.h"
#include "targets.h"

namespace nuvix {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Result of a decode that may stop early: the input bytes used up, and the code points they gave.
// The rest of the input is the caller's to pass again.
struct Decoded {
  size_t consumed;
  std::vector<uint32_t> cps;
  bool operator==(const Decoded&) const = default;
};

// Lets a failed comparison print the code points in hex. The stream is set back to decimal after
// each one, so that later numbers are not affected.
std::ostream& operator<<(std::ostream& os, const Decoded& d) {
  os << "consumed " << d.consumed << ", code points";
  for (uint32_t cp : d.cps)
    os << " U+" << std::hex << cp << std::dec;
  return os;
}

Decoded viaC(const Bytes& in) {
  // Filled with a value that is no code point, so that a slot which was counted but not written
  // shows up in the comparison. The extra element keeps the buffer from being empty for empty
  // input.
  std::vector<uint32_t> out(in.size() + 1, 0xDEADBEEF);
  // A wrong count on purpose: the decoder has to set it even when it decodes nothing, or the
  // resize below yields a vector that matches no expectation.
  size_t n = 12345;
  const size_t consumed =
      nuvix_simd_decode_utf8_until_control_seq(in.data(), in.size(), out.data(), &n);
  out.resize(n);
  return {consumed, out};
}

Decoded viaReference(const Bytes& in) {
  std::vector<uint32_t> out(in.size() + 1);
  size_t n = 0;
  const size_t consumed =
      simd::reference::DecodeUTF8UntilControlSeq(in.data(), in.size(), out.data(), &n);
  out.resize(n);
  return {consumed, out};
}

// The exact-size output matters: the vector path must never write past `len` code points,
// which ASan sees on a heap buffer of that size.
std::vector<uint32_t> decodeAll(const Bytes& in) {
  std::vector<uint32_t> out(in.size());
  // The decoder returns how many code points it wrote, and the vector is cut to that. One slot per
  // input byte is enough, since no byte gives more than one code point.
  out.resize(DecodeUTF8(in.data(), in.size(), out.data()));
  return out;
}

std::vector<uint32_t> referenceAll(const Bytes& in) {
  std::vector<uint32_t> out(in.size());
  out.resize(simd::reference::DecodeUTF8(in.data(), in.size(), out.data()));
  return out;
}

// An input with what the stopping decoder must make of it. `consumed` is smaller than the input
// when an ESC or an unfinished sequence at the end is left over.
struct DecodeCase {
  const char* name;
  Bytes input;
  size_t consumed;
  std::vector<uint32_t> cps;
};

// U+FFFD, the replacement character that invalid input decodes to.
constexpr uint32_t R = 0xFFFD;

// Built at the first call and shared by the tests that go through the table.
const std::vector<DecodeCase>& cases() {
  static const std::vector<DecodeCase> all = {
      {"ascii", bytes("abc"), 3, {'a', 'b', 'c'}},
      {"empty", {}, 0, {}},
      {"starts with ESC", bytes("\x1b[0m"), 0, {}},
      {"C0 controls are text", bytes("a\r\nb"), 4, {'a', '\r', '\n', 'b'}},
      {"unfinished 3-byte tail left", {'a', 0xE2, 0x82}, 1, {'a'}},
      {"unfinished tail before ESC is invalid", {'a', 0xE2, 0x82, 0x1B}, 3, {'a', R}},
      {"lone continuation byte", {0x80}, 1, {R}},
      {"lone lead byte left", {0xC3}, 0, {}},
      {"two-byte", {0xC3, 0xA9}, 2, {0xE9}},
      {"four-byte emoji", {0xF0, 0x9F, 0x98, 0x80}, 4, {0x1F600}},
      {"unfinished 4-byte tail of 3", {'x', 0xF0, 0x9F, 0x98}, 1, {'x'}},
      {"invalid lead 0xFF left as tail", {'x', 0xFF}, 1, {'x'}},
      {"tail rule ignores what follows the lead", {'x', 0xE2, 'A'}, 1, {'x'}},
      // Repair: every stray continuation byte is its own U+FFFD...
      {"stray continuation bytes", {0x80, 0xBF, 'a'}, 3, {R, R, 'a'}},
      // ...while a bad sequence takes all continuation bytes after its lead with it.
      {"overlong NUL", {0xC0, 0x80, 'a'}, 3, {R, 'a'}},
      {"overlong with extra continuations", {0xC0, 0x80, 0x80, 0x80, 'a'}, 5, {R, 'a'}},
      {"overlong 3-byte", {0xE0, 0x80, 0xAF, 'a'}, 4, {R, 'a'}},
      {"overlong 4-byte", {0xF0, 0x8F, 0xBF, 0xBF, 'a'}, 5, {R, 'a'}},
      {"surrogate", {0xED, 0xA0, 0x80, 'a'}, 4, {R, 'a'}},
      {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80, 'a'}, 5, {R, 'a'}},
      {"lead 0xF5", {0xF5, 0x80, 0x80, 0x80, 'a'}, 5, {R, 'a'}},
      {"0xF8 and its continuations", {0xF8, 0x88, 0x80, 'a'}, 4, {R, R, R, 'a'}},
      {"cut short by ASCII", {0xE2, 0x82, 'A', 'b'}, 4, {R, 'A', 'b'}},
      {"cut short by a lead", {0xE2, 0x82, 0xE2, 0x82, 0xAC, 'b'}, 6, {R, 0x20AC, 'b'}},
      {"valid then extra continuation", {0xC3, 0xA9, 0xA9, 'b'}, 4, {0xE9, R, 'b'}},
      {"largest code point", {0xF4, 0x8F, 0xBF, 0xBF}, 4, {0x10FFFF}},
      {"NUL is text", {'a', 0, 'b'}, 3, {'a', 0, 'b'}},
  };
  return all;
}

TEST(DecodeUntilEsc, CasesThroughTheCApiOnEveryTarget) {
  testing::forEachTarget([] {
    for (const DecodeCase& c : cases()) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(viaC(c.input), (Decoded{c.consumed, c.cps}));
      // The reference is held to the same table, since the larger tests below rely on it alone for
      // what is right.
      EXPECT_EQ(viaReference(c.input), (Decoded{c.consumed, c.cps}));
    }
  });
}

TEST(DecodeUntilEsc, EscInTheSecondBlock) {
  Bytes in(40, 'a');
  // With blocks of 16 bytes this is the first byte of the second one, so the first block is
  // decoded whole and nothing after it.
  in[16] = 0x1B;
  testing::forEachTarget([&] {
    const Decoded d = viaC(in);
    EXPECT_EQ(d.consumed, 16u);
    EXPECT_EQ(d.cps, std::vector<uint32_t>(16, 'a'));
  });
}

TEST(DecodeUntilEsc, EscAtEveryPositionAcrossBlockBoundaries) {
  testing::forEachTarget([] {
    for (size_t len = 1; len <= 200; ++len) {
      // at == len puts no ESC in the text, and all of it must then be consumed.
      for (size_t at = 0; at <= len; ++at) {
        // Text before and after, and a second ESC later that must not matter.
        Bytes in(len, 'a');
        // Every seventh byte gets a letter that depends on its position, so that output which is
        // shifted or out of order does not pass as a row of equal letters.
        for (size_t k = 0; k < len; k += 7)
          in[k] = static_cast<uint8_t>('A' + k % 26);
        if (at < len) in[at] = 0x1B;
        // A block may then hold two ESCs, of which the decoder must pick the lower one.
        if (at + 5 < len) in[at + 5] = 0x1B;
        const Decoded d = viaC(in);
        ASSERT_EQ(d.consumed, at) << "len " << len;
        ASSERT_EQ(d, viaReference(in)) << "len " << len << " ESC at " << at;
      }
    }
  });
}

// Mixed text: ASCII, two-, three- and four-byte sequences, a control and an ESC sequence.
const std::string kMixed =
    "ls -la\r\n\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x98\x80\xf0\x9f\x91\x8d\xc3\xa9t\xc3"
    "\xa9 \x1b[1mbold\x1b[0m \xe2\x94\x80\xe2\x94\x82 \xf0\x9f\x87\xa9\xf0\x9f\x87\xaa done\r\n";

TEST(DecodeUntilEsc, EverySplitOfMixedTextMatchesTheReference) {
  const Bytes all = bytes(kMixed);
  testing::forEachTarget([&] {
    // A start inside a sequence gives stray continuation bytes, an end inside one gives an
    // unfinished tail, and start == end gives empty input.
    for (size_t start = 0; start < all.size(); ++start) {
      for (size_t end = start; end <= all.size(); ++end) {
        const Bytes part(all.begin() + static_cast<ptrdiff_t>(start),
                         all.begin() + static_cast<ptrdiff_t>(end));
        ASSERT_EQ(viaC(part), viaReference(part)) << "bytes " << start << ".." << end;
      }
    }
  });
}

TEST(DecodeUntilEsc, FeedingInPiecesLosesNothing) {
  // A caller that passes the unconsumed rest again with more input decodes the text in
  // pieces exactly as in one go, wherever the pieces split a sequence.
  std::string text;
  for (int k = 0; k < 8; ++k)
    text += kMixed;
  // ESC is not consumed, so one left in the text would stay at the front of `pending` and stop all
  // later progress.
  std::erase(text, '\x1b');
  const Bytes all = bytes(text);
  const std::vector<uint32_t> whole = referenceAll(all);
  for (size_t step = 1; step <= 70; ++step) {
    std::vector<uint32_t> got;
    Bytes pending;
    for (size_t i = 0; i < all.size(); i += step) {
      // New bytes go behind the unconsumed rest, which joins the two halves of a split sequence.
      // With a step of 1, the bytes E6 97 A5 consume 0, 0 and then 3.
      pending.insert(pending.end(), all.begin() + static_cast<ptrdiff_t>(i),
                     all.begin() + static_cast<ptrdiff_t>(std::min(i + step, all.size())));
      const Decoded d = viaC(pending);
      got.insert(got.end(), d.cps.begin(), d.cps.end());
      pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(d.consumed));
    }
    // The text ends in a complete character, so nothing may be held back after the last piece.
    EXPECT_TRUE(pending.empty()) << "step " << step;
    EXPECT_EQ(got, whole) << "step " << step;
  }
}

// Bytes drawn so that valid sequences, broken ones and stray bytes all occur often.
Bytes randomUtf8ish(std::mt19937& rng, size_t len) {
  // Complete sequences, lead bytes cut short, stray continuation bytes and leads that are invalid
  // in themselves. Drawn one after another they also form sequences across the seams.
  static const std::vector<Bytes> pieces = {
      {'a'},
      {' '},
      {0x1B},
      {'\n'},
      {0xC3, 0xA9},
      {0xE6, 0x97, 0xA5},
      {0xF0, 0x9F, 0x98, 0x80},
      {0x80},
      {0xBF},
      {0xC0},
      {0xC1, 0x81},
      {0xE0, 0x80},
      {0xED, 0xA0},
      {0xED, 0x9F, 0xBF},
      {0xF4, 0x90},
      {0xF8},
      {0xFF},
      {0xC3},
      {0xE2, 0x82},
      {0xF0, 0x9F},
      {0xF0, 0x9F, 0x98},
      {0xEF, 0xBB, 0xBF},
      {0xF4, 0x8F, 0xBF, 0xBF},
  };
  Bytes out;
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> mode(0, 9);
  while (out.size() < len) {
    // Of the ten modes, five add a run of 0 to 89 letters, four add one of the pieces and one adds
    // a random byte.
    const int m = mode(rng);
    if (m < 5) {
      // Long ASCII runs exercise the vector path.
      out.insert(out.end(), static_cast<size_t>(byte(rng) % 90), 'x');
    } else if (m < 9) {
      const Bytes& p = pieces[pick(rng)];
      out.insert(out.end(), p.begin(), p.end());
    } else {
      out.push_back(static_cast<uint8_t>(byte(rng)));
    }
  }
  // The last addition may overshoot; cutting it to length can also leave an unfinished sequence at
  // the end.
  out.resize(len);
  return out;
}

TEST(DecodeUntilEsc, RandomAndAdversarialInputMatchTheReference) {
  testing::forEachTarget([] {
    // The seed is the same for each target, so a round number from a failure names the same input
    // on all of them.
    std::mt19937 rng(20261215);
    for (int round = 0; round < 3000; ++round) {
      // Lengths run from 0 to 299, ten times over.
      const Bytes in = randomUtf8ish(rng, static_cast<size_t>(round % 300));
      ASSERT_EQ(viaC(in), viaReference(in)) << "round " << round;
      ASSERT_EQ(decodeAll(in), referenceAll(in)) << "round " << round;
    }
  });
}

TEST(DecodeUTF8, WholeInputDecodesLikeReplaceThenDecode) {
  testing::forEachTarget([] {
    for (const DecodeCase& c : cases()) {
      SCOPED_TRACE(c.name);
      // This decoder reports no consumed count, so only the code points are compared; the table's
      // own expectations are for the stopping decoder.
      EXPECT_EQ(decodeAll(c.input), referenceAll(c.input));
      // Callers size the output by the input's bytes, which holds only while there is at most one
      // code point per byte.
      EXPECT_LE(decodeAll(c.input).size(), c.input.size());
    }
    // Sequences that are bad, or valid at the edge of a range, in every lane of a block,
    // amid ASCII, three-byte and two-byte text (each decoded several sequences at a time).
    const Bytes ascii(150, 'q');
    Bytes cjk;
    // Three bytes at a time reach exactly 150, as do the five-byte groups below, so no filler ends
    // inside a sequence.
    while (cjk.size() < 150)
      cjk.insert(cjk.end(), {0xE6, 0x97, 0xA5});
    Bytes cyrillic;  // "жы " over and over: two-byte sequences between spaces
    while (cyrillic.size() < 150)
      cyrillic.insert(cyrillic.end(), {0xD0, 0xB6, 0xD1, 0x8B, ' '});
    // Includes both sides of several limits, such as ED 9F BF and EE 80 80, which lie just outside
    // the surrogates, against ED A0 80 just inside.
    const Bytes probes[] = {
        {0x80},
        {0xE2, 0x82},
        {0xF0, 0x9F, 0x98, 0x80},
        {0xED, 0xA0, 0x80},
        {0xED, 0x9F, 0xBF},
        {0xEE, 0x80, 0x80},
        {0xE0, 0x80, 0x80},
        {0xE0, 0xA0, 0x80},
        {0xE0, 0x9F, 0xBF},
        {0xEF, 0xBF, 0xBF},
        {0xC3, 0xA9},
        {0xE6, 0x97, 'a'},
        {0xE6, 0x97, 0xA5, 0x97},
        {0x1B},
        {0xC0, 0x80},
        {0xC1, 0xBF},
        {0xC2, 0x80},
        {0xDF, 0xBF},
        {0xC3},
        {0xC3, 'a'},
        {0xD0, 0xB6, 0xB6},
    };
    for (const Bytes& filler : {ascii, cjk, cyrillic}) {
      // The longest probe has 4 bytes, so the last position writes up to byte 132 and stays inside
      // the 150 of the filler.
      for (size_t at = 0; at < 130; ++at) {
        for (const Bytes& probe : probes) {
          Bytes in = filler;
          // Overwrites the filler without regard to its sequences. At position 1 of the three-byte
          // text it leaves the lead E6 alone in front of the probe, so the neighbours are tested
          // as broken too.
          std::copy(probe.begin(), probe.end(), in.begin() + static_cast<ptrdiff_t>(at));
          ASSERT_EQ(decodeAll(in), referenceAll(in)) << "at " << at;
          ASSERT_EQ(viaC(in), viaReference(in)) << "at " << at;
        }
      }
    }
  });
}

TEST(DecodeUntilEsc, AllocatesNothingForValidOrInvalidText) {
  Bytes in = bytes(kMixed);
  // The text before these bytes contains an ESC, where the first decoder stops. Only the second
  // one gets as far as the invalid sequences, which is why both are called below.
  in.insert(in.end(), {0xC0, 0x80, 0xED, 0xA0, 0x80, 0xFF, 'z'});
  // Allocated before counting starts, and with one slot per byte, so that both calls can share it.
  std::vector<uint32_t> out(in.size());
  testing::forEachTarget([&] {
    size_t n = 0;
    size_t consumed = 0;
    {
      // Counts allocations from here to the end of the block, which therefore holds little besides
      // the two calls.
      nuvix::testing::AllocationCounter count;
      consumed = nuvix_simd_decode_utf8_until_control_seq(in.data(), in.size(), out.data(), &n);
      n = DecodeUTF8(in.data(), in.size(), out.data());
      EXPECT_EQ(count.allocations(), 0u);
    }
    // Makes sure that the first call did decode something, since a call that returned at once
    // would allocate nothing either.
    EXPECT_GT(consumed, 0u);
  });
}

}  // namespace
}  // namespace nuvix
