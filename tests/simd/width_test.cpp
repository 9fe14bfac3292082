/*
 * Checks how many terminal columns a code point takes, in three layers: literal expected widths,
 * agreement with the scalar reference, and the shape of the range tables behind both bounds and
 * search. Tests wrapped in `forEachTarget` repeat on each SIMD target, while the exhaustive sweep
 * runs once on whichever target the dispatcher picks. The bound test takes its probe points from
 * the same tables that the last test validates.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "nuvix.h"
#include "simd/reference.h"
#include "simd/text.h"
#include "simd/width_tables.h"
#include "targets.h"

namespace nuvix {
namespace {

struct WidthCase {
  uint32_t cp;
  int width;
};

// Both the C entry point and the reference are held to the literal widths. Without this, an error
// shared by the two would go unnoticed in the other tests, which only compare them with each
// other.
TEST(CodepointWidth, DecisionsAndTableHits) {
  const WidthCase cases[] = {
      {0x0041, 1},  {0x0007, 1},  {0x4E00, 2},   {0x0301, 0},  {0x1F1E6, 2}, {0xE0041, 0},
      {0x00AD, 1},  // below U+0100 comes first
      {0x1160, 0},  {0x2E3A, 2},  {0x2E3B, 2},   {0x200B, 0},  {0xFEFF, 0},  {0xFFFA, 0},
      {0x0488, 0},  {0x20DD, 0},  {0xA670, 0},   {0xFF01, 2},  {0xFFE6, 2},  {0xFFE8, 1},
      {0xFE0F, 0},  {0xFE30, 2},  {0xFE31, 2},   {0xFF61, 1},  {0xAC00, 2},  {0x3000, 2},
      {0x1F600, 2}, {0x1F9FF, 2}, {0x20000, 2},  {0x2FFFD, 2}, {0x323AF, 2}, {0x3FFFE, 1},
      {0x110BD, 0}, {0x1D173, 0}, {0x1D167, 0},  {0x1E944, 0}, {0xE0100, 0}, {0xE01EF, 0},
      {0xE01F0, 0}, {0xE1000, 1}, {0x10FFFF, 1}, {0x10000, 1}, {0x16FE0, 2},
  };
  testing::forEachTarget([&] {
    for (const WidthCase& c : cases) {
      EXPECT_EQ(nuvix_simd_codepoint_width(c.cp), c.width) << std::hex << "U+" << c.cp;
      EXPECT_EQ(simd::reference::CodepointWidth(c.cp), c.width) << std::hex << "U+" << c.cp;
    }
  });
}

// The sweep runs 17 values past U+10FFFF, so the answers for invalid code points must agree as
// well. ASSERT stops at the first mismatch instead of printing up to a million of them.
TEST(CodepointWidth, EveryCodePointMatchesTheReference) {
  for (uint32_t cp = 0; cp <= 0x110010; ++cp) {
    ASSERT_EQ(CodepointWidth(cp), simd::reference::CodepointWidth(cp)) << std::hex << cp;
  }
  ASSERT_EQ(CodepointWidth(0xFFFFFFFF), simd::reference::CodepointWidth(0xFFFFFFFF));
}

// The width is constant between the bounds of the table ranges and of the fixed rules, so
// checking around every bound (and a sample in between) covers each target.
TEST(CodepointWidth, EveryTargetMatchesTheReferenceAroundEveryBound) {
  std::vector<uint32_t> bounds = {0xFF,    0x100,   0x2E3A,  0x2E3B,  0x3400,  0x4DBF,  0x4E00,
                                  0x9FFF,  0xF900,  0xFAFF,  0x1160,  0x11FF,  0x2060,  0x206F,
                                  0xFFF0,  0xFFF8,  0xFFFB,  0xFFE6,  0xFE2F,  0xFFFF,  0x1F1E6,
                                  0x1F1FF, 0x20000, 0x2FFFD, 0x30000, 0x3FFFD, 0xE0000, 0xE0FFF,
                                  0xE0080, 0x323AF, 0xE01F0, 0x10FFFF};
  // `count` is the used length, not the array length, so the zero padding stays out of `bounds`. A
  // zero there would test nothing: `b - 1` wraps to 0xFFFFFFFF and the loop below ends before its
  // first pass.
  const auto add = [&](const auto& gte, const auto& lte, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      bounds.push_back(gte[i]);
      bounds.push_back(lte[i]);
    }
  };
  add(simd::eaw_gte16, simd::eaw_lte16, simd::eaw_count16);
  add(simd::nsm_gte16, simd::nsm_lte16, simd::nsm_count16);
  add(simd::eaw_gte32, simd::eaw_lte32, simd::eaw_count32);
  add(simd::nsm_gte32, simd::nsm_lte32, simd::nsm_count32);
  testing::forEachTarget([&] {
    for (const uint32_t b : bounds) {
      // Probes both sides of an edge: for 0x1160 these are 0x115F, 0x1160 and 0x1161, which
      // exposes an off-by-one in either direction. A failed ASSERT leaves only this lambda, so the
      // next target is still tried.
      for (uint32_t cp = b - 1; cp <= b + 1; ++cp) {
        ASSERT_EQ(CodepointWidth(cp), simd::reference::CodepointWidth(cp)) << std::hex << cp;
      }
    }
    // An odd step varies the low bits of the samples; this gives about 11,500 per target, far
    // cheaper than a full sweep on each one.
    for (uint32_t cp = 0; cp <= 0x110000; cp += 97) {
      ASSERT_EQ(CodepointWidth(cp), simd::reference::CodepointWidth(cp)) << std::hex << cp;
    }
  });
}

// The vector search bisects sorted blocks and reads whole vectors: the tables must be sorted,
// disjoint, above U+00FF and zero-padded to whole 64-byte blocks.
template <typename T, size_t Padded>
void expectWellFormed(const T (&gte)[Padded], const T (&lte)[Padded], size_t count) {
  // Strictly less, so at least one zero entry follows the used ones. ASSERT also returns early,
  // which keeps the loops below inside the arrays.
  ASSERT_LT(count, Padded);
  EXPECT_EQ(Padded * sizeof(T) % 64, 0u);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_GT(gte[i], 0xFFu);
    EXPECT_LE(gte[i], lte[i]);
    if (i > 0) {
      // Touching ranges fail too, not just overlapping ones: after a range ending at 0x115F, one
      // starting at 0x1160 must be merged into it. The `1u` widens the sum, so a 16-bit end of
      // 0xFFFF does not wrap to 0.
      EXPECT_GT(gte[i], lte[i - 1] + 1u) << "ranges " << i - 1 << " and " << i;
    }
  }
  for (size_t i = count; i < Padded; ++i) {
    EXPECT_EQ(gte[i], 0u);
    EXPECT_EQ(lte[i], 0u);
  }
}

TEST(CodepointWidth, RangeTablesAreWellFormed) {
  expectWellFormed(simd::eaw_gte16, simd::eaw_lte16, simd::eaw_count16);
  expectWellFormed(simd::nsm_gte16, simd::nsm_lte16, simd::nsm_count16);
  expectWellFormed(simd::eaw_gte32, simd::eaw_lte32, simd::eaw_count32);
  expectWellFormed(simd::nsm_gte32, simd::nsm_lte32, simd::nsm_count32);
  EXPECT_EQ(simd::eaw_lte32[simd::eaw_count32 - 1], 0x323AFu);
  // Pins where the last range ends. The zero width expected above for U+E01F0, one past it,
  // therefore has to come from a rule outside this table.
  EXPECT_EQ(simd::nsm_gte32[simd::nsm_count32 - 1], 0xE0100u);
  EXPECT_EQ(simd::nsm_lte32[simd::nsm_count32 - 1], 0xE01EFu);
}

}  // namespace
}  // namespace nuvix
