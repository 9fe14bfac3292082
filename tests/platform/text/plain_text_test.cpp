// Runs laid out without HarfBuzz must be the runs HarfBuzz gives: every font here is shaped
// both ways, over every printable character and pair and over random punctuation-heavy
// text, and the glyphs, clusters, advances and offsets compared exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/text/font.h"
#include "platform/text/shape.h"

namespace platform::text {
namespace {

struct TwoWays {
  ShapingFont plain, shaped;  // the second always through HarfBuzz
  std::vector<Feature> features{{tag("liga"), 1}};
  std::vector<ShapedGlyph> a, b;

  explicit TwoWays(const char* path, double px = 16) {
    Font font;
    EXPECT_EQ(Font::fromFile(path, 0, px, font), Error::none) << path;
    EXPECT_EQ(ShapingFont::create(font, plain), Error::none);
    EXPECT_EQ(ShapingFont::create(font, shaped), Error::none);
    shaped.setPlainText(false);
  }
  // Shapes both ways; a failure names the text.
  const std::vector<ShapedGlyph>& shape(const std::u16string& text) {
    const std::span<const uint16_t> units(reinterpret_cast<const uint16_t*>(text.data()),
                                          text.size());
    EXPECT_EQ(plain.shape(units, features, a), Error::none);
    EXPECT_EQ(shaped.shape(units, features, b), Error::none);
    bool same = a.size() == b.size();
    for (size_t i = 0; same && i < a.size(); ++i)
      same = a[i].glyph == b[i].glyph && a[i].cluster == b[i].cluster &&
             a[i].x_advance == b[i].x_advance && a[i].y_advance == b[i].y_advance &&
             a[i].x_offset == b[i].x_offset && a[i].y_offset == b[i].y_offset;
    if (!same)
      ADD_FAILURE() << "different glyphs for \"" << std::string(text.begin(), text.end()) << "\"";
    return b;
  }
};

struct PlainFontCase {
  const char* path;
  bool some_plain;  // the font has runs no lookup acts on
};

class PlainTextFonts : public testing::TestWithParam<PlainFontCase> {};

TEST_P(PlainTextFonts, GivesWhatShapingGives) {
  TwoWays font(GetParam().path);
  const std::vector<std::vector<Feature>> feature_sets = {
      {{tag("liga"), 1}},
      {{tag("liga"), 0}, {tag("calt"), 0}, {tag("zero"), 1}},
  };
  std::mt19937 random(55);
  const std::u16string favoured = u"!#$%&()*+,-./:;<=>?@[\\]^_`{|}~ 0123xXwiIjlf";
  for (const auto& features : feature_sets) {
    font.features = features;
    for (char16_t x = 0x20; x < 0x7F; ++x) {
      font.shape(std::u16string(1, x));
      for (char16_t y = 0x20; y < 0x7F; ++y)
        font.shape({x, y});
    }
    for (int k = 0; k < 4000; ++k) {
      std::u16string text;
      for (size_t n = 1 + random() % 16; text.size() < n;)
        text += random() % 3 == 0 ? char16_t(0x20 + random() % 95)
                                  : favoured[random() % favoured.size()];
      font.shape(text);
    }
  }
  if (GetParam().some_plain) {
    EXPECT_GT(font.plain.plainRuns(), 10000u);
  }
  EXPECT_EQ(font.shaped.plainRuns(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fonts, PlainTextFonts,
                         testing::Values(PlainFontCase{TEST_FONT_LIGATURES, true},
                                         PlainFontCase{TEST_FONT_MONO, true},
                                         PlainFontCase{TEST_FONT_VARIABLE, false}));

TEST(PlainText, LigaturesContextsAndOtherTextAreShaped) {
  TwoWays font(TEST_FONT_LIGATURES);
  // Each forms a ligature or a contextual form in this font, or is not plain ASCII.
  const std::u16string shaped[] = {u"->",     u"a -> b",  u"==",     u"x == y", u"!=", u"<=",
                                   u"===",    u"::",      u"...",    u"|>",     u"/*", u"e\u0301",
                                   u"\u00e9", u"i\u0307", u"\u6f22", u"tab\t"};
  for (const std::u16string& text : shaped) {
    const uint64_t before = font.plain.plainRuns();
    font.shape(text);
    EXPECT_EQ(font.plain.plainRuns(), before) << std::string(text.begin(), text.end());
  }
  // The arrow becomes the ligature: its glyphs are not the letters' own.
  Font f;
  ASSERT_EQ(Font::fromFile(TEST_FONT_LIGATURES, 0, 16, f), Error::none);
  const auto& arrow = font.shape(u"->");
  ASSERT_EQ(arrow.size(), 2u);
  EXPECT_NE(arrow[1].glyph, f.glyphForCodepoint('>'));

  // Plain text is laid out without shaping, and so is the same text on a second call.
  const uint64_t before = font.plain.plainRuns();
  const auto& word = font.shape(u"make all");
  ASSERT_EQ(word.size(), 8u);
  EXPECT_EQ(word[0].glyph, f.glyphForCodepoint('m'));
  EXPECT_EQ(word[7].cluster, 7u);
  EXPECT_EQ(word[7].x_offset, 0);
  EXPECT_GT(word[7].x_advance, 0);
  EXPECT_EQ(font.plain.plainRuns(), before + 1);

  // Other features, other plans: with contextual alternates off the arrow is plain too.
  font.features = {{tag("calt"), 0}};
  font.shape(u"->");
  EXPECT_EQ(font.plain.plainRuns(), before + 2);
  font.features = {{tag("liga"), 1}};
  font.shape(u"->");
  EXPECT_EQ(font.plain.plainRuns(), before + 2) << "the arrow forms again";
}

TEST(PlainText, AFontAtAnotherSizeHasItsOwnAdvances) {
  // The second font shares what the first one's tables were found to hold, not its sizes.
  TwoWays small(TEST_FONT_LIGATURES, 16), large(TEST_FONT_LIGATURES, 32);
  const auto a = small.shape(u"make all");
  const auto b = large.shape(u"make all");
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(small.plain.plainRuns(), 1u);
  EXPECT_EQ(large.plain.plainRuns(), 1u);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].glyph, b[i].glyph);
    EXPECT_NEAR(b[i].x_advance, 2 * a[i].x_advance, 0.05);  // each rounded at its own scale
  }
  large.shape(u"a -> b");
  EXPECT_EQ(large.plain.plainRuns(), 1u) << "the arrow still forms";
}

}  // namespace
}  // namespace platform::text
