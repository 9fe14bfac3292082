// Face metrics read from the font's own tables, on copies of the built-in regular font
// whose tables are patched in place: which table rule gives the vertical metrics, and how
// a table the readers reject falls back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "font/embedded.h"
#include "font/face.h"
#include "font/opentype.h"
#include "support/log_capture.h"

namespace nuvix::font {
namespace {

constexpr RequestedSize kTablesSize{12, 96, 96};  // 16 px; the font has 1000 units per em
// Turns font units into pixels: an ascent of 1100 units becomes 17.6 pixels.
constexpr double kScale = 16.0 / 1000.0;

// Owns a copy of the built-in font, so a patch in one test cannot reach another. Patches overwrite
// bytes without moving or resizing a table, which keeps the offsets in the table directory valid.
class PatchedFont {
 public:
  PatchedFont() : bytes_(embedded::regular().begin(), embedded::regular().end()) {}

  // The offset and length of a table in the font's table directory.
  std::pair<size_t, size_t> table(const char (&tag)[5]) const {
    const size_t count = u16(4);
    for (size_t i = 0; i < count; ++i) {
      // The directory starts at byte 12, with 16 bytes per record: tag, checksum, offset, length.
      // The third record is at 12 + 2 * 16 = 44, its offset field at 52 and its length at 56.
      const size_t rec = 12 + i * 16;
      if (std::memcmp(&bytes_[rec], tag, 4) == 0) return {u32(rec + 8), u32(rec + 12)};
    }
    ADD_FAILURE() << "no table " << tag;
    return {0, 0};
  }
  // Writes a big-endian value at an offset counted from the start of the table. Signed fields are
  // passed in two's complement: uint16_t(-250) is 0xFF06.
  void put16(const char (&tag)[5], size_t at, uint16_t v) {
    const size_t base = table(tag).first;
    bytes_[base + at] = uint8_t(v >> 8);
    bytes_[base + at + 1] = uint8_t(v);
  }
  // Gives a table another tag, keeping its place and bytes.
  void retag(const char (&from)[5], const char (&to)[5]) {
    const size_t count = u16(4);
    for (size_t i = 0; i < count; ++i) {
      const size_t rec = 12 + i * 16;
      if (std::memcmp(&bytes_[rec], from, 4) == 0) std::memcpy(&bytes_[rec], to, 4);
    }
  }
  std::span<const uint8_t> tableBytes(const char (&tag)[5]) const {
    auto [offset, length] = table(tag);
    return std::span<const uint8_t>(bytes_).subspan(offset, length);
  }
  // The span points into this object's buffer, so the PatchedFont has to outlive whatever uses it.
  // The same goes for tableBytes.
  std::span<const uint8_t> bytes() const { return bytes_; }
  FaceMetrics metrics() const {
    auto face = Face::init(bytes_, kTablesSize);
    EXPECT_TRUE(face);
    return face ? face->getMetrics() : FaceMetrics{};
  }

 private:
  // Returns size_t rather than a 16-bit type so that u32 can shift the upper half by 16 bits
  // without overflowing an int.
  size_t u16(size_t at) const { return size_t(bytes_[at]) << 8 | bytes_[at + 1]; }
  size_t u32(size_t at) const { return u16(at) << 16 | u16(at + 2); }
  std::vector<uint8_t> bytes_;
};

TEST(FaceTables, VerticalMetricsFollowTheTableRules) {
  const PatchedFont original;
  // Read once for the original fsSelection, so that each case changes the typo metrics bit and
  // leaves the other bits as they were.
  const auto os2 = *opentype::OS2::init(original.tableBytes("OS/2"));

  struct Case {
    const char* name;
    bool use_typo;
    bool zero_hhea;
    bool zero_typo;
    double ascent, descent, line_gap;
  };
  const double typo_gap = 77 * kScale;
  // The three sources hold different numbers, so the result shows which one was used. hhea wins
  // unless typo metrics are asked for or hhea is empty, and the win values are the last resort.
  const Case cases[] = {
      {"hhea when typo metrics are not asked for", false, false, false, 1100 * kScale,
       -300 * kScale, 10 * kScale},
      {"typo when asked for", true, false, false, 900 * kScale, -250 * kScale, typo_gap},
      {"typo when hhea is empty", false, true, false, 900 * kScale, -250 * kScale, typo_gap},
      {"win when both are empty", false, true, true, 1234 * kScale, -321 * kScale, 0},
  };
  for (const Case& c : cases) {
    PatchedFont font;
    // Clears the bit first, since the built-in font may have it set already.
    uint16_t selection = os2.fsSelection & ~opentype::OS2::kUseTypoMetrics;
    if (c.use_typo) selection |= opentype::OS2::kUseTypoMetrics;
    font.put16("OS/2", 62, selection);
    font.put16("OS/2", 68, c.zero_typo ? 0 : 900);
    font.put16("OS/2", 70, c.zero_typo ? 0 : uint16_t(-250));
    font.put16("OS/2", 72, 77);
    font.put16("OS/2", 74, 1234);
    // The win descent is stored as a positive distance below the baseline, so 321 has to come out
    // as -321.
    font.put16("OS/2", 76, 321);
    font.put16("hhea", 4, c.zero_hhea ? 0 : 1100);
    font.put16("hhea", 6, c.zero_hhea ? 0 : uint16_t(-300));
    // The gap stays at 10 even when the ascent and descent are zero, which shows that a gap alone
    // does not make hhea usable. The typo gap of 77 likewise stays in the case that falls back to
    // win, where the expected gap is 0.
    font.put16("hhea", 8, 10);
    const FaceMetrics m = font.metrics();
    EXPECT_NEAR(m.ascent, c.ascent, 1e-9) << c.name;
    EXPECT_NEAR(m.descent, c.descent, 1e-9) << c.name;
    EXPECT_NEAR(m.line_gap, c.line_gap, 1e-9) << c.name;
  }
}

TEST(FaceTables, AnUnknownOS2VersionIsLoggedAndIgnored) {
  nuvix::testing::LogCapture logs;
  PatchedFont font;
  // Changes only the version field; the rest of the table stays intact, so its values must be
  // ignored because of the version alone.
  font.put16("OS/2", 0, 6);
  font.put16("hhea", 4, 1000);
  font.put16("hhea", 6, uint16_t(-200));
  const FaceMetrics m = font.metrics();
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(font_face): error parsing OS/2 table: error.OS2VersionNotSupported"))
      << logs.stderrText();
  EXPECT_NEAR(m.ascent, 1000 * kScale, 1e-9) << "hhea, as if there were no OS/2 table";
  EXPECT_NEAR(m.descent, -200 * kScale, 1e-9);
  EXPECT_FALSE(m.strikethrough_position) << "strikethrough metrics come only from OS/2";
  EXPECT_FALSE(m.strikethrough_thickness);
  EXPECT_TRUE(m.cap_height && m.ex_height) << "from the platform instead";
}

TEST(FaceTables, UnderlineMetricsFromThePostTable) {
  struct Case {
    int16_t position, thickness;
    bool has_position, has_thickness;
  };
  // A thickness of 0 counts as missing. A position of 0 is missing only if the thickness is 0 too:
  // 0/40 has a position on the baseline, and -150/0 keeps its position of -150 * 0.016 = -2.4
  // pixels.
  for (const Case& c : {Case{-150, 0, true, false}, Case{0, 0, false, false},
                        Case{-100, 50, true, true}, Case{0, 40, true, true}}) {
    PatchedFont font;
    font.put16("post", 8, uint16_t(c.position));
    font.put16("post", 10, uint16_t(c.thickness));
    const FaceMetrics m = font.metrics();
    // Has to be ASSERT, because the values are read from the optionals below.
    ASSERT_EQ(m.underline_position.has_value(), c.has_position) << c.position << "/" << c.thickness;
    ASSERT_EQ(m.underline_thickness.has_value(), c.has_thickness)
        << c.position << "/" << c.thickness;
    if (c.has_position) {
      EXPECT_NEAR(*m.underline_position, c.position * kScale, 1e-9);
    }
    if (c.has_thickness) {
      EXPECT_NEAR(*m.underline_thickness, c.thickness * kScale, 1e-9);
    }
  }
}

TEST(FaceTables, StrikethroughMetricsFromTheOS2Table) {
  struct Case {
    int16_t size, position;
    bool has_position, has_thickness;
  };
  // The same rule as for the underline: a size of 0 drops the thickness, but a position other than
  // 0 is kept.
  for (const Case& c :
       {Case{0, 0, false, false}, Case{0, 250, true, false}, Case{60, 300, true, true}}) {
    PatchedFont font;
    font.put16("OS/2", 26, uint16_t(c.size));
    font.put16("OS/2", 28, uint16_t(c.position));
    const FaceMetrics m = font.metrics();
    EXPECT_EQ(m.strikethrough_position.has_value(), c.has_position) << c.size << "/" << c.position;
    EXPECT_EQ(m.strikethrough_thickness.has_value(), c.has_thickness)
        << c.size << "/" << c.position;
    if (c.has_thickness) {
      EXPECT_NEAR(*m.strikethrough_thickness, c.size * kScale, 1e-9);
    }
  }
}

// The shaping table GDEF (506 bytes) is turned into an SVG table.
TEST(FaceTables, SvgRecordsNameTheColourGlyphs) {
  PatchedFont font;
  // Reuses the place of a table that the font has anyway, so nothing needs to be inserted or
  // moved.
  font.retag("GDEF", "SVG ");
  font.put16("SVG ", 0, 0);  // version
  // The offset of the document list has 32 bits: the upper half is written here and the lower half
  // next.
  font.put16("SVG ", 2, 0);  // document list at offset 10
  font.put16("SVG ", 4, 10);
  font.put16("SVG ", 10, 2);  // two records: glyphs 5-9 and 20-30, one document each
  // Each record is first glyph, last glyph, then offset and length as two halves each. Offsets
  // count from the document list at 10, so the documents lie at bytes 50 to 57 and 58 to 65, well
  // inside the 506 bytes.
  const uint16_t records[2][6] = {{5, 9, 0, 40, 0, 8}, {20, 30, 0, 48, 0, 8}};
  for (size_t r = 0; r < 2; ++r)
    for (size_t f = 0; f < 6; ++f)
      font.put16("SVG ", 12 + r * 12 + f * 2, records[r][f]);
  auto face = Face::init(font.bytes(), kTablesSize);
  ASSERT_TRUE(face);
  ASSERT_TRUE(face->hasColor()) << "an SVG table makes a colour font";
  ASSERT_TRUE(face->color()->svg);
  // Both ends of a range belong to it. The second list takes the glyphs just outside each range,
  // including the gap between them.
  for (uint32_t g : {5u, 7u, 9u, 20u, 30u})
    EXPECT_TRUE(face->isColorGlyph(g)) << g;
  for (uint32_t g : {4u, 10u, 19u, 31u})
    EXPECT_FALSE(face->isColorGlyph(g)) << g;
}

}  // namespace
}  // namespace nuvix::font
