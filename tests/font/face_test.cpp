/*
 * Checks Face objects built straight from font bytes: which bytes are rejected, what metrics come
 * out, and what a later change of size or axis values keeps or drops. Most tests use the embedded
 * fonts, while the colour and variable font tests read whole files from the test fonts. Sizes are
 * given in points and checked in pixels, so the expected numbers follow from points * dpi / 72.
 */
#include "font/face.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <vector>

#include "font/embedded.h"
#include "font/hermetic_fonts.h"
#include "support/log_capture.h"

namespace nuvix::font {
namespace {

constexpr RequestedSize kFaceSize{12, 96, 96};  // 16 px

std::vector<uint8_t> readFile(const std::string& path) {
  // Opens at the end so that tellg gives the file size, then goes back to the start to read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> bytes(size_t(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

TEST(EmbeddedFonts, AreWholeFontFiles) {
  for (auto bytes : {embedded::regular(), embedded::italic(), embedded::symbols()}) {
    ASSERT_GT(bytes.size(), 100000u);
    // A TrueType file starts with the version 0x00010000.
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 1);
  }
  auto face = Face::init(embedded::regular(), kFaceSize);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->name(), "JetBrains Mono");
  auto italic = Face::init(embedded::italic(), kFaceSize);
  ASSERT_TRUE(italic);
  // The italic is recognised by its traits, as read from the font.
  EXPECT_NE(italic->font().symbolicTraits() & platform::text::kTraitItalic, 0u);
}

TEST(Face, RejectsBytesThatAreNoFont) {
  const std::vector<uint8_t> junk(512, 0x41);
  auto face = Face::init(junk, kFaceSize);
  ASSERT_FALSE(face);
  EXPECT_EQ(face.error(), Error::FontInitFailure);
  // No bytes at all must give the same error as unreadable ones.
  auto empty = Face::init({}, kFaceSize);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), Error::FontInitFailure);
}

TEST(Face, MetricsOfAMonospacedFace) {
  // Captures from before the face is made, so the empty log below covers loading as well as the
  // metrics.
  nuvix::testing::LogCapture logs;
  auto face = Face::init(embedded::regular(), kFaceSize);
  ASSERT_TRUE(face);
  const FaceMetrics m = face->getMetrics();
  EXPECT_DOUBLE_EQ(m.px_per_em, 16.0);
  // JetBrains Mono: 1000 units per em, every ASCII advance 600 units.
  EXPECT_NEAR(m.cell_width, 9.6, 1e-6);
  EXPECT_GT(m.ascent, 0);
  EXPECT_LT(m.descent, 0);
  EXPECT_GE(m.line_gap, 0);
  ASSERT_TRUE(m.cap_height && m.ex_height && m.ascii_height);
  EXPECT_GT(*m.cap_height, *m.ex_height);
  // Some ASCII characters reach beyond the capital letters, so this height must be the larger one.
  EXPECT_GT(*m.ascii_height, *m.cap_height);
  EXPECT_TRUE(m.underline_position && m.underline_thickness);
  EXPECT_TRUE(m.strikethrough_position && m.strikethrough_thickness);
  EXPECT_FALSE(m.ic_width) << "the font has no CJK ideograph";
  EXPECT_TRUE(logs.stderrLines().empty());

  const Metrics cell = Metrics::calc(m);
  // The 9.6 pixel advance becomes a whole cell of 10 pixels.
  EXPECT_EQ(cell.cell_width, 10u);
  EXPECT_GE(cell.cell_height, 18u);
}

TEST(Face, SetSizeRebuildsAndDropsSyntheticBold) {
  auto face = Face::init(embedded::regular(), kFaceSize);
  ASSERT_TRUE(face);
  // Set before the resize to show that it does not survive: whoever resizes a face has to set the
  // bold stroke again.
  face->setSyntheticBold(1.5);
  ASSERT_TRUE(face->setSize(RequestedSize{24, 96, 96}));
  EXPECT_DOUBLE_EQ(face->getMetrics().px_per_em, 32.0);
  EXPECT_EQ(face->size(), (RequestedSize{24, 96, 96}));
  EXPECT_FALSE(face->syntheticBold());
  // Twice the point size doubles the advance from 9.6 to 19.2 pixels.
  EXPECT_NEAR(face->getMetrics().cell_width, 19.2, 1e-6);
}

TEST(Face, VariationsOnAFontWithoutAxesChangeNothing) {
  auto face = Face::init(embedded::regular(), kFaceSize);
  ASSERT_TRUE(face);
  // The FreeType handle serves as the face's identity: a rebuild would replace it.
  const FT_Face before = face->font().ftFace();
  ASSERT_TRUE(face->setVariations({}));
  EXPECT_EQ(face->font().ftFace(), before) << "an empty list does not rebuild the face";
  const Variation wght[] = {{platform::text::tag("wght"), 700}};
  ASSERT_TRUE(face->setVariations(wght));
  EXPECT_TRUE(face->font().variationAxes().empty());
  EXPECT_NEAR(face->getMetrics().cell_width, 9.6, 1e-6);
}

TEST(Face, ColourGlyphsOfABitmapEmojiFont) {
  const auto bytes = readFile(nuvix::testing::testFontFile("NotoColorEmoji.ttf"));
  ASSERT_FALSE(bytes.empty());
  auto face = Face::init(bytes, kFaceSize);
  ASSERT_TRUE(face);
  ASSERT_TRUE(face->hasColor());
  EXPECT_TRUE(face->color()->bitmap);
  const uint32_t smile = face->font().glyphForCodepoint(0x1F600);
  // Glyph 0 would mean that the font lacks the codepoint, and the colour check after it would test
  // the wrong glyph.
  ASSERT_NE(smile, 0u);
  EXPECT_TRUE(face->isColorGlyph(smile));

  auto text = Face::init(embedded::regular(), kFaceSize);
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->hasColor());
  EXPECT_FALSE(text->isColorGlyph(text->font().glyphForCodepoint('A')));
}

TEST(Face, VariationsMoveTheAxesOfAVariableFont) {
  const auto bytes = readFile(nuvix::testing::testFontFile("Inter-roman.var.ttf"));
  ASSERT_FALSE(bytes.empty());
  auto face = Face::init(bytes, kFaceSize);
  ASSERT_TRUE(face);
  // Reads the axes afresh at each call, so it shows the state after the latest change. Without a
  // wght axis it gives -1, which matches none of the expected weights.
  auto weight = [&] {
    for (const auto& a : face->font().variationAxes())
      if (a.name == "wght") return a.value;
    return -1.0;
  };
  const double regular_width = face->getMetrics().cell_width;
  EXPECT_EQ(weight(), 400);
  const Variation bold[] = {{platform::text::tag("wght"), 700}};
  ASSERT_TRUE(face->setVariations(bold));
  EXPECT_EQ(weight(), 700);
  EXPECT_GT(face->getMetrics().cell_width, regular_width) << "bolder glyphs are wider";
  // A resize keeps the coordinates; values beyond an axis are clamped to it.
  ASSERT_TRUE(face->setSize(RequestedSize{20, 96, 96}));
  EXPECT_EQ(weight(), 700);
  // 5000 is cut to 900, the end of the axis, and the unknown tag is skipped without making the
  // call fail.
  const Variation heavy[] = {{platform::text::tag("wght"), 5000}, {platform::text::tag("XXXX"), 1}};
  ASSERT_TRUE(face->setVariations(heavy));
  EXPECT_EQ(weight(), 900);
}

TEST(Face, PixelSizeFollowsTheVerticalResolution) {
  EXPECT_DOUBLE_EQ((RequestedSize{12, 96, 96}).pixels(), 16.0);
  // Only the second resolution is doubled and the pixel size doubles with it. In the last case
  // 13.5 * 144 / 72 = 27.
  EXPECT_DOUBLE_EQ((RequestedSize{12, 96, 192}).pixels(), 32.0);
  EXPECT_DOUBLE_EQ((RequestedSize{13.5f, 144, 144}).pixels(), 27.0);
}

// A host passes its font size as a float: whatever it is, the face gets a finite size in
// range (with sanitizers on, a NaN or infinite size used to reach an integer conversion).
TEST(Face, AnyFloatSizeGivesAFaceOfAFiniteSize) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float points;
    double px;
  };
  // Sizes above 255 points are cut to 255, which is 255 * 96 / 72 = 340 pixels. NaN, zero and
  // negative sizes, including negative infinity, become 12 points, or 16 pixels, rather than a
  // smallest size.
  for (const Case& c : {Case{inf, 340.0}, Case{3e38f, 340.0}, Case{nan, 16.0}, Case{-inf, 16.0},
                        Case{-3.0f, 16.0}, Case{0.0f, 16.0}, Case{255.0f, 340.0}}) {
    const RequestedSize size{c.points, 96, 96};
    EXPECT_DOUBLE_EQ(size.pixels(), c.px) << c.points;
    auto face = Face::init(embedded::regular(), size);
    ASSERT_TRUE(face) << c.points;
    // Goes on to the cell metrics, because these turn the size into integers and must stay in
    // range too.
    const Metrics cell = Metrics::calc(face->getMetrics());
    EXPECT_GT(cell.cell_width, 0u) << c.points;
    EXPECT_LT(cell.cell_height, 1000u) << c.points;
  }
}

}  // namespace
}  // namespace nuvix::font
