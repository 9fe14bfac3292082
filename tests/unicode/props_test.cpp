/*
 * Holds the property table against a second derivation of the same answers. The fixture is loaded
 * into one entry per code point, two rule functions work out width and class from it, and the main
 * test compares them with the table's answer over the whole code space. A short list of literal
 * expectations does not depend on the fixture, so it also catches a mistake shared by the rules
 * and the table. The last tests cover values beyond Unicode and the layout of the three lookup
 * stages.
 */
#include "unicode/props.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "unicode/fixture_path.h"

namespace nuvix::unicode {
namespace {

// One past the last code point, U+10FFFF, so it serves both as the array size and as the exclusive
// bound of the loops.
constexpr uint32_t kCodePoints = 0x110000;
using C = GraphemeBoundaryClass;

// The Unicode 16.0 properties that decide width and class, one entry per code point, read from
// the fixture (written from the UCD files, not from the tables under test).
struct Ucd {
  // A category that the fixture does not list stays empty and matches none of the zero-width
  // categories.
  std::vector<std::string> gc = std::vector<std::string>(kCodePoints);   // only the few kept
  std::vector<std::string> gcb = std::vector<std::string>(kCodePoints);  // empty for Other
  std::vector<bool> wide = std::vector<bool>(kCodePoints);               // EAW W or F
  std::vector<bool> ep = std::vector<bool>(kCodePoints);
  std::vector<bool> emb = std::vector<bool>(kCodePoints);
  std::vector<bool> em = std::vector<bool>(kCodePoints);
  std::vector<bool> di = std::vector<bool>(kCodePoints);
  std::vector<bool> evs = std::vector<bool>(kCodePoints);
};

// Reads lines of a field name, an inclusive range in hex and a value. It returns false at the
// first bad line, leaving ucd partly filled, so the caller must not go on after a failure.
bool loadUcd(Ucd& ucd) {
  std::ifstream in(unicodeFixture("properties-16.0.txt"));
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string field, value;
    uint32_t first = 0, last = 0;
    // The value must be present even for fields that are plain flags, or the extraction fails and
    // the line is refused. For those, and for eaw, it is not looked at: being listed is what sets
    // the flag.
    fields >> field >> std::hex >> first >> last >> value;
    // Checking last here keeps the loop's indexing inside the vectors.
    if (!fields || last >= kCodePoints || first > last) return false;
    for (uint32_t cp = first; cp <= last; ++cp) {
      if (field == "gc")
        ucd.gc[cp] = value;
      else if (field == "gcb")
        ucd.gcb[cp] = value;
      else if (field == "eaw")
        ucd.wide[cp] = true;
      else if (field == "ep")
        ucd.ep[cp] = true;
      else if (field == "emb")
        ucd.emb[cp] = true;
      else if (field == "em")
        ucd.em[cp] = true;
      else if (field == "di")
        ucd.di[cp] = true;
      else if (field == "evs")
        ucd.evs[cp] = true;
      else
        return false;
    }
  }
  return true;
}

// Both ends are included, so a single code point is written with first equal to last.
struct Range {
  uint32_t first, last;
};

template <size_t N>
bool inRanges(const Range (&ranges)[N], uint32_t cp) {
  for (const Range& r : ranges)
    if (cp >= r.first && cp <= r.last) return true;
  return false;
}

// Format characters that print: the soft hyphen, the prepended concatenation marks, the
// interlinear annotation characters and the Egyptian hieroglyph format controls.
constexpr Range kWidthOneFormat[] = {
    {0x00AD, 0x00AD}, {0x0600, 0x0605},   {0x06DD, 0x06DD},   {0x070F, 0x070F}, {0x0890, 0x0891},
    {0x08E2, 0x08E2}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0xFFF9, 0xFFFB}, {0x13430, 0x1343F},
};
// These are zero although other data says otherwise: U+115F is a leading consonant of class L,
// which would give 2 if the zero test did not come first.
constexpr Range kHangulFillers[] = {{0x115F, 0x115F}, {0x3164, 0x3164}, {0xFFA0, 0xFFA0}};
// Regional indicators and the two long dashes take two columns without being wide in the East
// Asian width data.
constexpr Range kAlsoWide[] = {{0x1F1E6, 0x1F1FF}, {0x2E3A, 0x2E3B}};

// Zero is decided before wide, so the wide combining mark U+302A gives 0. Vowels and trailing
// consonants are zero so that a syllable spelled in parts takes the columns of its first letter:
// U+1100, U+1161 and U+11A8 give 2 + 0 + 0. An unassigned code point is zero only if it is default
// ignorable, so U+2FFFD still gives 2.
int expectedWidth(const Ucd& u, uint32_t cp) {
  const std::string& gc = u.gc[cp];
  const bool zero = gc == "Mn" || gc == "Me" || gc == "Cc" ||
                    (gc == "Cf" && !inRanges(kWidthOneFormat, cp)) || gc == "Zl" || gc == "Zp" ||
                    gc == "Cs" || (gc == "Cn" && u.di[cp]) || u.gcb[cp] == "V" ||
                    u.gcb[cp] == "T" || inRanges(kHangulFillers, cp);
  if (zero) return 0;
  if (u.wide[cp] || inRanges(kAlsoWide, cp)) return 2;
  return 1;
}

// The emoji properties come before the break property. U+1F3FB has the break property Extend, so
// testing that first would make it an ordinary mark and lose the modifier class. The modifier base
// property counts only for a pictograph.
C expectedClass(const Ucd& u, uint32_t cp) {
  if (u.em[cp]) return C::emoji_modifier;
  if (u.ep[cp]) return u.emb[cp] ? C::extended_pictographic_base : C::extended_pictographic;
  const std::string& gcb = u.gcb[cp];
  if (gcb == "L") return C::L;
  if (gcb == "V") return C::V;
  if (gcb == "T") return C::T;
  if (gcb == "LV") return C::LV;
  if (gcb == "LVT") return C::LVT;
  if (gcb == "Prepend") return C::prepend;
  if (gcb == "Extend") return C::extend;
  if (gcb == "ZWJ") return C::zwj;
  if (gcb == "SpacingMark") return C::spacing_mark;
  if (gcb == "Regional_Indicator") return C::regional_indicator;
  return C::other;  // Other, CR, LF and Control
}

std::string hex(uint32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", cp);
  return buf;
}

TEST(UnicodeProps, EveryCodePointFollowsTheRuleOverTheData) {
  Ucd ucd;
  ASSERT_TRUE(loadUcd(ucd)) << "cannot read " << unicodeFixture("properties-16.0.txt");

  int mismatches = 0;
  std::string firstFew;
  int bases = 0;
  for (uint32_t cp = 0; cp < kCodePoints; ++cp) {
    const Properties p = properties(cp);
    const int width = expectedWidth(ucd, cp);
    const C cls = expectedClass(ucd, cp);
    bases += p.emojiVsBase();
    // The top bit of the raw byte belongs to none of the three properties and must stay clear.
    if (p.width() == width && p.graphemeBoundary() == cls && p.emojiVsBase() == ucd.evs[cp] &&
        (p.raw & 0x80) == 0)
      continue;
    // Mismatches are all counted but only ten are described, so a badly broken table still gives a
    // readable failure.
    if (++mismatches <= 10) {
      firstFew += hex(cp) + ": table width " + std::to_string(p.width()) + " class " +
                  std::to_string(static_cast<int>(p.graphemeBoundary())) + " vs " +
                  std::to_string(p.emojiVsBase()) + ", rule width " + std::to_string(width) +
                  " class " + std::to_string(static_cast<int>(cls)) + " vs " +
                  std::to_string(ucd.evs[cp]) + "\n";
    }
  }
  EXPECT_EQ(mismatches, 0) << firstFew;
  // The comparison above would also pass if the table and the fixture had lost the same entries; a
  // fixed total does not.
  EXPECT_EQ(bases, 371);
}

struct Case {
  uint32_t cp;
  int width;
  C cls;
  bool vsBase;
};

// Several rows sit at the edge of a rule: the format characters U+00AD and U+200B differ in width,
// and U+2764 and U+1F600 share a class but differ in width and as a variation selector base.
TEST(UnicodeProps, KnownCodePoints) {
  const Case cases[] = {
      {0x0041, 1, C::other, false},
      {0x0300, 0, C::extend, false},
      {0x1100, 2, C::L, false},
      {0x1160, 0, C::V, false},
      {0x11A8, 0, C::T, false},
      {0xAC00, 2, C::LV, false},
      {0xAC01, 2, C::LVT, false},
      {0x3000, 2, C::other, false},
      {0xFF01, 2, C::other, false},
      {0x00AD, 1, C::other, false},
      {0x200B, 0, C::other, false},
      {0x200D, 0, C::zwj, false},
      {0x0600, 1, C::prepend, false},
      {0x0903, 1, C::spacing_mark, false},
      {0x1F600, 2, C::extended_pictographic, false},
      {0x2764, 1, C::extended_pictographic, true},
      {0x1F44D, 2, C::extended_pictographic_base, true},
      {0x1F3FB, 2, C::emoji_modifier, false},
      {0x1F1E6, 2, C::regional_indicator, false},
      {0x0023, 1, C::other, true},
      {0x2E3A, 2, C::other, false},
      {0x115F, 0, C::L, false},
      {0x3164, 0, C::other, false},
      {0xD800, 0, C::other, false},
      {0x2028, 0, C::other, false},
      {0xE0001, 0, C::other, false},
      {0xE0020, 0, C::extend, false},
      {0xE0FFF, 0, C::other, false},
      {0x302A, 0, C::extend, false},  // a mark of wide East Asian width is still 0
      {0x20000, 2, C::other, false},
      {0x2FFFD, 2, C::other, false},  // unassigned, in a wide plane
      {0xE000, 1, C::other, false},
      {0x10FFFF, 1, C::other, false},
  };
  for (const Case& c : cases) {
    const Properties p = properties(c.cp);
    EXPECT_EQ(p.width(), c.width) << hex(c.cp);
    EXPECT_EQ(p.graphemeBoundary(), c.cls) << hex(c.cp);
    EXPECT_EQ(p.emojiVsBase(), c.vsBase) << hex(c.cp);
  }
}

TEST(UnicodeProps, ValuesPastTheLastCodePointReadInsideTheTable) {
  // 21-bit values past U+10FFFF read as width 1, class other; wider values keep their low 21
  // bits, so no value reads outside the table.
  for (const uint32_t cp : {0x110000u, 0x1ABCDEu, 0x1FFFFFu}) {
    // A raw byte of 1 is width 1, class other and no variation selector base.
    EXPECT_EQ(properties(cp), Properties{1}) << hex(cp);
  }
  // Keeping 21 bits turns 0xFFFFFFFF into 0x1FFFFF, and 0x200301 into 0x0301, the code point of a
  // combining mark.
  EXPECT_EQ(properties(0xFFFFFFFFu), properties(0x1FFFFFu));
  EXPECT_EQ(properties(0x200301u), properties(0x0301u));
}

// A stage 1 entry is the start of a 256-entry block in stage 2, whose entries index the distinct
// property bytes of stage 3. A start that is a multiple of 256 and below the size leaves room for
// a whole block: with 512 entries the last start is 256 and the last index 511.
TEST(UnicodeProps, StagesAreCompactAndInRange) {
  // An ASSERT, because the copying of blocks below would run past the end of the array if the size
  // were not a whole number of blocks.
  ASSERT_EQ(props::kStage2Size % 256, 0u);
  for (const uint16_t start : props::kStage1) {
    EXPECT_EQ(start % 256, 0u);
    EXPECT_LT(start, props::kStage2Size);
  }
  // A set keeps equal blocks once, so a repeated block makes it smaller than the block count.
  std::set<std::vector<uint16_t>> blocks;
  for (size_t start = 0; start < props::kStage2Size; start += 256) {
    blocks.emplace(props::kStage2 + start, props::kStage2 + start + 256);
  }
  EXPECT_EQ(blocks.size(), props::kStage2Size / 256) << "a block of stage 2 is stored twice";
  for (size_t i = 0; i < props::kStage2Size; ++i)
    ASSERT_LT(props::kStage2[i], props::kStage3Size);
  std::set<uint8_t> bytes(props::kStage3, props::kStage3 + props::kStage3Size);
  EXPECT_EQ(bytes.size(), props::kStage3Size) << "a property byte is stored twice";
  for (const uint8_t b : bytes) {
    const Properties p{b};
    EXPECT_LE(p.width(), 2) << int{b};
    // The highest class is 13, the same bound that the break table is indexed with.
    EXPECT_LE(static_cast<int>(p.graphemeBoundary()), 13) << int{b};
    EXPECT_EQ(b & 0x80, 0) << int{b};
  }
}

}  // namespace
}  // namespace nuvix::unicode
