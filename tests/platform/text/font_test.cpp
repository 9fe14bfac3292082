/*
 * Loads real fonts from files and from memory and checks what the font wrapper reports: error
 * values, raw tables, measurements and the settings that copies carry over. Most tests go through
 * one opening helper; others build byte buffers, such as a two-face collection or a font with a
 * damaged table record, to reach paths that no ordinary file takes. Many expected numbers are
 * properties of the particular test fonts, so exchanging a font means revising them.
 */
#include "platform/text/font.h"

#include <gtest/gtest.h>

#include "support/alloc_counter.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform::text {
namespace {

// A failed load is reported but not fatal: the caller gets the invalid font and goes on to its own
// checks.
Font open(const char* path, double px = 16) {
  Font f;
  EXPECT_EQ(Font::fromFile(path, 0, px, f), Error::none) << path;
  return f;
}

TEST(Font, FailuresAreErrorValues) {
  Font f;
  EXPECT_EQ(Font::fromFile("/nonexistent/font.ttf", 0, 12, f), Error::FontInitFailure);
  EXPECT_FALSE(f.valid());
  // Long enough to hold a font header, but with no font signature at its start.
  const std::vector<uint8_t> junk(300, 0xAB);
  EXPECT_EQ(Font::fromBytes(junk, 12, f), Error::FontInitFailure);
  EXPECT_EQ(Font::fromBytes({}, 12, f), Error::FontInitFailure);
  EXPECT_EQ(Font::fromFile(TEST_FONT_MONO, 7, 12, f), Error::FontInitFailure)
      << "a face index the file does not have";
  // An invalid font answers without crashing.
  EXPECT_EQ(f.glyphForCodepoint('A'), 0u);
  EXPECT_EQ(f.ascent(), 0);
  EXPECT_FALSE(f.copyTable(tag("head")));
  Font copy;
  EXPECT_EQ(f.copyWithSize(20, copy), Error::FontInitFailure);
}

std::vector<uint8_t> fileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  // The braces build the vector from an iterator pair, the second being the end of the stream. A
  // file that cannot be read gives an empty vector.
  return {std::istreambuf_iterator<char>(in), {}};
}

// How many mappings of `path` the process has.
int mappingsOf(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    // The path ends a line of the maps file, so only the tail is compared. On a shorter line the
    // subtraction would wrap round and compare() would throw.
    if (line.size() >= path.size() &&
        line.compare(line.size() - path.size(), path.size(), path) == 0)
      ++count;
  }
  return count;
}

TEST(Font, AFontFileIsReadNeverMapped) {
  // Both fonts must be alive when the mappings are counted, as a mapping could belong to the
  // original or to the resized copy.
  Font a = open(TEST_FONT_LIGATURES, 12);
  Font b;
  ASSERT_EQ(a.copyWithSize(30, b), Error::none);
  EXPECT_EQ(mappingsOf(TEST_FONT_LIGATURES), 0)
      << "a mapping keeps the pages around each glyph it loads resident";
  // Read through the file: glyphs, tables and measurements as from the bytes.
  const std::vector<uint8_t> bytes = fileBytes(TEST_FONT_LIGATURES);
  // Opened at 30 px like `b`, so the two can be compared value for value.
  Font c;
  ASSERT_EQ(Font::fromBytes(bytes, 30, c), Error::none);
  const uint32_t glyph = b.glyphForCodepoint('A');
  EXPECT_NE(glyph, 0u);
  EXPECT_EQ(glyph, c.glyphForCodepoint('A'));
  EXPECT_EQ(b.ascent(), c.ascent());
  EXPECT_EQ(b.copyTable(tag("GSUB")), c.copyTable(tag("GSUB")));
}

// Reads a big-endian number, the byte order of font files. The caller ensures that at + 3 lies
// inside `b`. The casts keep a high byte of 0x80 or more from overflowing a signed int in the
// shift.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A collection of two faces: `second`, then `first`, each an sfnt whose table offsets are
// moved to where its tables now lie.
std::vector<uint8_t> collectionOf(const std::vector<uint8_t>& first,
                                  const std::vector<uint8_t>& second) {
  // The collection header: the tag, version 1.0, a count of 2 and two face offsets, at bytes 12
  // and 16, left at zero until the faces are placed.
  std::vector<uint8_t> out = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
  // Overwrites four bytes that must already exist. It works by index, as `out` moves in memory
  // while it grows.
  auto put32 = [&out](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  };
  size_t slot = 12;
  for (const std::vector<uint8_t>* font : {&second, &first}) {
    // Each face starts on a multiple of four, so its tables keep the alignment they had in their
    // own file.
    while (out.size() % 4 != 0)
      out.push_back(0);
    const size_t start = out.size();
    put32(slot, uint32_t(start));
    slot += 4;
    out.insert(out.end(), font->begin(), font->end());
    // The table count is the 16-bit number at byte 4 of the face's header.
    const size_t tables = size_t((*font)[4]) << 8 | (*font)[5];
    // Table records are 16 bytes each and start at byte 12, with the offset 8 bytes in: at 20, 36
    // and so on. Offsets in a collection count from the start of the whole file, so a table at 300
    // in a face placed at 20 moves to 320.
    for (size_t i = 0; i < tables; ++i)
      put32(start + 12 + i * 16 + 8, uint32_t(be32(*font, 12 + i * 16 + 8) + start));
  }
  return out;
}

TEST(Font, TablesReadFromTheFontsBytesAreTheFacesOwn) {
  const std::vector<uint8_t> mono = fileBytes(TEST_FONT_MONO);
  const std::vector<uint8_t> ligatures = fileBytes(TEST_FONT_LIGATURES);
  // The second argument is placed first, so the mono font is face 1. Its tables are found only if
  // the reader follows the moved offsets.
  const std::vector<uint8_t> collection = collectionOf(mono, ligatures);
  struct Case {
    const char* what;
    std::span<const uint8_t> bytes;
    uint32_t index;
    const char* family;
  };
  for (const Case& c :
       {Case{"a font", mono, 0, "DejaVu Sans Mono"},
        Case{"the first face of a collection", collection, 0, nullptr},
        Case{"the second face of a collection", collection, 1, "DejaVu Sans Mono"}}) {
    Font f;
    ASSERT_EQ(Font::fromBytes(c.bytes, 12, f, c.index), Error::none) << c.what;
    if (c.family != nullptr) {
      EXPECT_EQ(f.familyName(), c.family) << c.what;
    }
    const Font::Tables tables = f.tables();
    for (const uint32_t t :
         {tag("head"), tag("cmap"), tag("GSUB"), tag("GPOS"), tag("hmtx"), tag("glyf")}) {
      EXPECT_EQ(tables.copy(t), f.copyTable(t)) << c.what << " " << t;
      EXPECT_TRUE(tables.has(t)) << c.what << " " << t;
    }
    EXPECT_FALSE(tables.copy(tag("none"))) << c.what;
    EXPECT_FALSE(tables.has(tag("Silf"))) << c.what;
    // Drops the face while `tables` is still held.
    f = Font();
    EXPECT_TRUE(tables.copy(tag("head"))) << c.what << ": the tables outlive the face";
  }
  Font none;
  EXPECT_FALSE(none.tables().copy(tag("head")));
  EXPECT_FALSE(none.tables().has(tag("head")));
}

// A table whose record claims 4 GB of a small file is refused, not allocated.
TEST(Font, ATableLongerThanItsFileIsNone) {
  std::vector<uint8_t> bytes = fileBytes(TEST_FONT_MONO);
  const size_t records = size_t(bytes[4]) << 8 | bytes[5];
  bool found = false;
  for (size_t i = 0; i < records; ++i) {
    const size_t record = 12 + i * 16;
    // A record starts with its table's tag; the other records stay intact.
    if (be32(bytes, record) != tag("GPOS")) continue;
    // Bytes 12 to 15 of a record hold the length, which becomes 0xFFFFFFF0, or 4294967280.
    for (size_t k = 0; k < 4; ++k)
      bytes[record + 12 + k] = k == 3 ? 0xF0 : 0xFF;
    found = true;
  }
  ASSERT_TRUE(found);
  Font f;
  // The font still loads: the bad record costs it that one table, not the whole face.
  ASSERT_EQ(Font::fromBytes(bytes, 12, f), Error::none);
  const Font::Tables tables = f.tables();
  size_t absent = 0;
  {
    // Counts what a refusal costs for a table that is not there, the yardstick for the damaged
    // one. The braces end this counter before the next begins.
    nuvix::testing::AllocationCounter count;
    EXPECT_FALSE(tables.copy(tag("none")));
    absent = count.allocations();
  }
  nuvix::testing::AllocationCounter count;
  EXPECT_FALSE(tables.copy(tag("GPOS")));
  EXPECT_EQ(count.allocations(), absent) << "no room is taken for the claimed length";
  EXPECT_FALSE(tables.has(tag("GPOS")));
  EXPECT_TRUE(tables.copy(tag("head")));
}

TEST(Font, MeasuresAtItsPixelSize) {
  const Font f = open(TEST_FONT_MONO, 20);
  EXPECT_EQ(f.size(), 20);
  EXPECT_EQ(f.familyName(), "DejaVu Sans Mono");
  EXPECT_EQ(f.styleName(), "Book");
  EXPECT_EQ(f.postScriptName(), "DejaVuSansMono");
  EXPECT_EQ(f.unitsPerEm(), 2048u);
  EXPECT_EQ(f.symbolicTraits(), kTraitMonoSpace);
  // 1233 units per ASCII advance at 20 px per 2048 units, exactly.
  const uint32_t a = f.glyphForCodepoint('A');
  ASSERT_NE(a, 0u);
  // 12.041015625 px: the advance is not rounded to whole pixels, which is also why the copy at 40
  // px below has exactly twice as much.
  EXPECT_DOUBLE_EQ(f.advance(a), 1233.0 * 20 / 2048);
  EXPECT_GT(f.ascent(), f.capHeight());
  EXPECT_GT(f.capHeight(), f.xHeight());
  EXPECT_GT(f.descent(), 0) << "a distance below the baseline";
  const Rect box = f.boundingRect(std::vector<uint32_t>{a});
  EXPECT_NEAR(box.y, 0, 0.5) << "A stands on the baseline";
  EXPECT_NEAR(box.height, f.capHeight(), 0.5);
  EXPECT_EQ(f.boundingRect(std::vector<uint32_t>{f.glyphForCodepoint(' ')}).width, 0)
      << "a blank glyph has no box";

  Font bigger;
  ASSERT_EQ(f.copyWithSize(40, bigger), Error::none);
  EXPECT_DOUBLE_EQ(bigger.advance(a), 2 * f.advance(a));
  Font same;
  ASSERT_EQ(f.copyWithSize(0, same), Error::none);
  EXPECT_EQ(same.size(), 20) << "0 keeps the size";
}

TEST(Font, TablesByTag) {
  const Font f = open(TEST_FONT_MONO);
  auto head = f.copyTable(tag("head"));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->size(), f.tableLength(tag("head")));
  EXPECT_EQ(head->size(), 54u);
  EXPECT_FALSE(f.copyTable(tag("SVG ")));
  EXPECT_EQ(f.tableLength(tag("CBDT")), 0u);
  // The first character fills the highest byte: O is 4F, S 53, the slash 2F and 2 is 32.
  EXPECT_EQ(tag("OS/2"), 0x4F532F32u);
}

TEST(Font, ColourFontsSayTheyAre) {
  const Font f = open(TEST_FONT_EMOJI, 109);
  EXPECT_NE(f.symbolicTraits() & kTraitColorGlyphs, 0u);
  EXPECT_GT(f.tableLength(tag("CBDT")), 0u);
  EXPECT_NE(f.glyphForCodepoint(0x1F600), 0u);
  EXPECT_FALSE(f.hasColorLayers(f.glyphForCodepoint(0x1F600))) << "bitmaps, not COLR layers";
  EXPECT_EQ(open(TEST_FONT_MONO).symbolicTraits() & kTraitColorGlyphs, 0u);

  // Its bitmaps come in one strike, yet it measures at the size asked for.
  const Font small = open(TEST_FONT_EMOJI, 16);
  const uint32_t smile = small.glyphForCodepoint(0x1F600);
  // Both sizes must scale from the same strike in proportion to the pixel size.
  EXPECT_NEAR(small.advance(smile), 16 * f.advance(smile) / 109, 0.01);
  // An advance of 10 to 30 at 16 px means about 68 to 204 at 109 px, so one left unscaled would
  // fall outside these bounds.
  EXPECT_GT(small.advance(smile), 10);
  EXPECT_LT(small.advance(smile), 30);
  const Rect box = small.boundingRect(std::vector<uint32_t>{smile});
  EXPECT_GT(box.height, 10);
  EXPECT_LT(box.height, 30);
}

TEST(Font, CopiesKeepShearAndCoordinates) {
  const Font f = open(TEST_FONT_VARIABLE);
  const auto axes = f.variationAxes();
  ASSERT_FALSE(axes.empty());
  EXPECT_EQ(axes[0].name, "wght");
  EXPECT_EQ(axes[0].minimum, 100);
  EXPECT_EQ(axes[0].maximum, 900);
  EXPECT_EQ(axes[0].value, axes[0].fallback);

  Font bold;
  // 650 lies within the axis range of 100 to 900 and differs from the start value, so a copy that
  // lost it would show.
  const AxisValue wght[] = {{tag("wght"), 650}};
  ASSERT_EQ(f.copyWithVariations(wght, bold), Error::none);
  EXPECT_EQ(bold.variationAxes()[0].value, 650);
  Font slanted;
  // A c of 0.25 shifts each point sideways by a quarter of its height. Each copy is made from the
  // one before, so `resized` has to carry the weight and the shear together.
  ASSERT_EQ(bold.copyWithMatrix(Matrix{1, 0, 0.25, 1, 0, 0}, slanted), Error::none);
  EXPECT_EQ(slanted.matrix().c, 0.25);
  EXPECT_EQ(slanted.variationAxes()[0].value, 650);
  Font resized;
  ASSERT_EQ(slanted.copyWithSize(30, resized), Error::none);
  EXPECT_EQ(resized.matrix().c, 0.25);
  EXPECT_EQ(resized.variationAxes()[0].value, 650);
  EXPECT_EQ(f.variationAxes()[0].value, axes[0].fallback) << "the original is unchanged";

  // Moving hands over the face and leaves the source as an invalid font, which can still be asked
  // valid().
  Font moved(std::move(resized));
  EXPECT_TRUE(moved.valid());
  EXPECT_FALSE(resized.valid());  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace platform::text
