/*
 * Checks how font feature settings are parsed and how runs of codepoints become positioned glyphs.
 * The parsing tests pass strings to parseFeatures and compare the tags, the values and the number
 * of log lines. The shaping tests fill the run_state of a Shaper, describe the run with a TextRun
 * and call shape, which gives back cells. Shaping reads what run_state holds at that moment, so
 * the state has to be cleared and filled before each call.
 */
#include "font/shaper/shaper.h"

#include <gtest/gtest.h>

#include "font/grid_fixture.h"
#include "support/log_capture.h"

namespace nuvix::font::shaper {
namespace {

using platform::text::tag;

// One string for a single parseFeatures call, the features it yields in order, and how many stderr
// lines it causes. A bad setting costs one line and does not stop those after it: "li, calt" still
// gives calt, with one failure.
struct FeatureCase {
  const char* text;
  std::vector<Feature> expected;
  size_t failures;
};

TEST(FeatureParsing, ReadsEverySpellingAndSkipsWhatItCannotRead) {
  // The edge cases come in pairs. A sign and a value may not be combined, so "+liga=1" is skipped.
  // An empty setting between two commas is a failure, while a trailing comma is not. 4294967295 is
  // the largest 32-bit value and is accepted, and one more is refused instead of wrapping to 0.
  const FeatureCase cases[] = {
      {"liga", {{tag("liga"), 1}}, 0},
      {"+liga", {{tag("liga"), 1}}, 0},
      {"liga on", {{tag("liga"), 1}}, 0},
      {"liga=1", {{tag("liga"), 1}}, 0},
      {"-liga", {{tag("liga"), 0}}, 0},
      {"liga off", {{tag("liga"), 0}}, 0},
      {"liga OFF", {{tag("liga"), 0}}, 0},
      {"liga=0", {{tag("liga"), 0}}, 0},
      {"aalt=2", {{tag("aalt"), 2}}, 0},
      {"aalt = 3", {{tag("aalt"), 3}}, 0},
      {"aalt 4", {{tag("aalt"), 4}}, 0},
      {"\"liga\" off", {{tag("liga"), 0}}, 0},
      {"'ss01'=1", {{tag("ss01"), 1}}, 0},
      {"  \tcalt", {{tag("calt"), 1}}, 0},
      {"calt, -dlig", {{tag("calt"), 1}, {tag("dlig"), 0}}, 0},
      {"+liga=1, calt", {{tag("calt"), 1}}, 1},
      {"li, calt", {{tag("calt"), 1}}, 1},
      {"calt,,dlig", {{tag("calt"), 1}, {tag("dlig"), 1}}, 1},
      {"liga onward", {}, 1},
      {"aalt=4x", {}, 1},
      {"aalt=4294967296", {}, 1},
      {"aalt=4294967295", {{tag("aalt"), 4294967295u}}, 0},
      {"-liga on", {}, 1},
      {"calt,", {{tag("calt"), 1}}, 0},
  };
  for (const FeatureCase& c : cases) {
    // A new capture for each case, so that the line count below belongs to this text alone.
    nuvix::testing::LogCapture logs;
    std::vector<Feature> got;
    parseFeatures(c.text, got);
    // Must be fatal: the loop below indexes expected by the size of got.
    ASSERT_EQ(got.size(), c.expected.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].tag, c.expected[i].tag) << c.text;
      EXPECT_EQ(got[i].value, c.expected[i].value) << c.text;
    }
    EXPECT_EQ(logs.stderrLines().size(), c.failures) << c.text;
  }
}

TEST(FeatureParsing, LogsTheSkippedSetting) {
  nuvix::testing::LogCapture logs;
  std::vector<Feature> got;
  parseFeatures("+liga=1,calt", got);
  // The message quotes just the setting that failed, not the whole list, and calt is not part of
  // it.
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(font_shaper): failed to parse font feature setting: \"+liga=1\""));
}

TEST(FeatureParsing, OneValueOrManyGiveTheSameListAfterTheDefaultLiga) {
  const std::string_view one[] = {"calt, -dlig"};
  const std::string_view two[] = {"calt", "-dlig"};
  const auto a = featureList(one);
  const auto b = featureList(two);
  // liga=1 comes first, followed by calt=1 and dlig=0, whether the settings arrive in one string
  // or in two.
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(a[0].tag, tag("liga"));
  EXPECT_EQ(a[0].value, 1u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(a[i].tag, b[i].tag);
    EXPECT_EQ(a[i].value, b[i].value);
  }
}

class ShaperTest : public testing::GridTest {
 protected:
  // Shapes text as a single run. The text must not be empty, and its first codepoint picks the
  // face for the whole run, so that face should cover the rest too. Without clusters codepoint i
  // belongs to cell i; otherwise clusters needs one entry for each codepoint.
  std::vector<Cell> shapeText(Shaper& s, SharedGrid& g, std::u32string_view text,
                              std::vector<uint32_t> clusters = {}) {
    // Tests reuse one Shaper for several texts, so codepoints of the previous run have to go
    // first.
    s.run_state.clear();
    for (size_t i = 0; i < text.size(); ++i)
      s.run_state.add(text[i], clusters.empty() ? uint32_t(i) : clusters[i]);
    auto index = g.getIndex(text[0], Style::regular, std::nullopt);
    EXPECT_TRUE(index && *index);
    TextRun run;
    run.grid = &g;
    run.cells = uint16_t(text.size());
    run.font_index = **index;
    auto cells = s.shape(run);
    EXPECT_TRUE(cells);
    // The cells are copied out, so a test can still compare them after it has shaped something
    // else.
    return cells ? std::vector<Cell>(cells->begin(), cells->end()) : std::vector<Cell>{};
  }
};

TEST_F(ShaperTest, ALigatureIsOneGlyphInItsFirstCell) {
  SharedGrid& g = grid({{"font-family", "DejaVu Sans"}});
  Shaper shaper;
  const auto lig = shapeText(shaper, g, U"fi");
  ASSERT_GE(lig.size(), 1u);
  EXPECT_EQ(lig[0].x, 0);
  EXPECT_EQ(lig[0].x_offset, 0);
  for (size_t i = 1; i < lig.size(); ++i)
    EXPECT_EQ(lig[i].x, 1);   // only empty glyphs may follow, in the second cell
  EXPECT_EQ(lig.size(), 1u);  // this font emits nothing for the second letter

  // This setting comes after the default liga=1 in the feature list and overrides it.
  const std::string_view off[] = {"-liga"};
  Shaper plain(off);
  const auto apart = shapeText(plain, g, U"fi");
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_EQ(apart[0].x, 0);
  EXPECT_EQ(apart[1].x, 1);
  EXPECT_EQ(apart[1].x_offset, 0);  // each cell starts afresh
  EXPECT_NE(apart[0].glyph_index, lig[0].glyph_index);
}

TEST_F(ShaperTest, ACombiningMarkStaysInItsBaseCell) {
  SharedGrid& g = grid({{"font-family", "DejaVu Sans"}});
  Shaper shaper;
  // q has no precomposed acute form, so the mark stays a glyph of its own.
  const auto cells = shapeText(shaper, g, U"q\u0301x", {0, 0, 1});
  // q and the accent share cluster 0 and x has cluster 1, which gives three glyphs in cells 0, 0
  // and 1.
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].x, 0);
  EXPECT_EQ(cells[1].x, 0);
  EXPECT_EQ(cells[2].x, 1);
  EXPECT_EQ(cells[0].x_offset, 0);
  // The mark sits over its base: its offset from the cell start lies within the base.
  EXPECT_GE(cells[1].x_offset, 0);
  EXPECT_LE(cells[1].x_offset, int(g.metrics().cell_width) + 1);
  EXPECT_EQ(cells[2].x_offset, 0);
}

TEST_F(ShaperTest, SpriteRunsGiveOneCellPerCodepoint) {
  SharedGrid& g = grid();
  Shaper shaper;
  shaper.run_state.clear();
  shaper.run_state.add(0x2500, 0);
  shaper.run_state.add(0x1FB00, 1);  // a surrogate pair: two units, one cell
  shaper.run_state.add(0x2502, 2);
  TextRun run;
  run.grid = &g;
  run.cells = 3;
  // A sprite run has no face to shape with, so the codepoint itself comes back as the glyph index.
  run.font_index = Collection::Index(Collection::Index::kSprite);
  auto cells = shaper.shape(run);
  ASSERT_TRUE(cells);
  const std::vector<Cell> expected = {{0, 0, 0, 0x2500}, {1, 0, 0, 0x1FB00}, {2, 0, 0, 0x2502}};
  EXPECT_EQ(std::vector<Cell>(cells->begin(), cells->end()), expected);
  // The units add up to 1 + 2 + 1, while the run still has three cells.
  EXPECT_EQ(shaper.run_state.unichars.size(), 4u);
}

TEST_F(ShaperTest, RunsOfAnotherGridUseThatGridsFaces) {
  Shaper shaper;
  SharedGridSet other_set;
  auto other =
      other_set.ref(testing::fontConfig({{"font-family", "DejaVu Sans"}}), testing::kGridSize);
  ASSERT_TRUE(other);
  SharedGrid& mono = grid();
  // One Shaper goes from one grid to the other and back. If anything it keeps from a face outlived
  // the change of grid, b or c would come out wrong.
  const auto a = shapeText(shaper, mono, U"fi");
  const auto b = shapeText(shaper, *other->grid, U"fi");
  const auto c = shapeText(shaper, mono, U"fi");
  EXPECT_EQ(a.size(), 2u);  // JetBrains Mono keeps f and i apart
  EXPECT_EQ(b.size(), 1u);
  EXPECT_EQ(a, c);
}

}  // namespace
}  // namespace nuvix::font::shaper
