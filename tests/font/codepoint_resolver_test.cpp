/*
 * Checks which font face answers for a codepoint, by asking a grid for an index and reading the
 * family name behind it. The expected order is a configured codepoint map, then built-in sprites,
 * then the loaded collection, and last a search for a fallback font outside it. Style and
 * presentation steer the choice. An index request can fail, succeed with no face, or succeed with
 * one, so the tests check both layers before using the index.
 */
#include "font/codepoint_resolver.h"

#include <gtest/gtest.h>

#include "font/grid_fixture.h"
#include "support/log_capture.h"

namespace nuvix::font {
namespace {

using Index = Collection::Index;
using testing::GridTest;

class ResolverTest : public GridTest {
 protected:
  std::string resolve(SharedGrid& g, uint32_t cp, Style style = Style::regular,
                      std::optional<Presentation> p = std::nullopt) {
    auto index = g.getIndex(cp, style, p);
    EXPECT_TRUE(index);
    if (!index || !*index) return "<none>";
    return family(g, **index);
  }
};

struct OrderCase {
  const char* name;
  uint32_t codepoint;
  std::optional<Presentation> presentation;
  const char* family;
};

// The smiley and the emoji are each asked twice in the same grid with different presentations, so
// an answer kept for one must not be given for the other.
TEST_F(ResolverTest, ResolvesInOrderSpriteCollectionAndPresentation) {
  SharedGrid& g = grid();
  const OrderCase cases[] = {
      {"box drawing is drawn by the core", 0x2500, std::nullopt, "<sprite>"},
      {"block element too", 0x2588, std::nullopt, "<sprite>"},
      {"a letter", 'A', std::nullopt, "JetBrains Mono"},
      {"emoji presentation by default", 0x1F600, std::nullopt, "Noto Color Emoji"},
      {"smiley defaults to text", 0x263A, std::nullopt, "Symbola"},
      {"smiley asked as emoji", 0x263A, Presentation::emoji, "Noto Color Emoji"},
      {"emoji asked as text finds a text face", 0x1F600, Presentation::text, "Symbola"},
  };
  for (const OrderCase& c : cases)
    EXPECT_EQ(resolve(g, c.codepoint, Style::regular, c.presentation), c.family) << c.name;
}

TEST_F(ResolverTest, BoxDrawingStaysWithTheCoreEvenWhenTheFontHasIt) {
  SharedGrid& g = grid({{"font-family", "DejaVu Sans Mono"}});
  auto mono = g.getIndex('A', Style::regular, std::nullopt);
  ASSERT_TRUE(mono && *mono);
  // Glyph 0 means that the font lacks the codepoint. Without this check the sprite could win
  // simply because there was no competitor.
  ASSERT_NE(glyphOf(g, **mono, 0x2500), 0u);
  EXPECT_EQ(resolve(g, 0x2500), "<sprite>");
}

// Both ranges cover 0x2550, and the entry given last decides it. 0x2588 is past the end of the
// first range, so it still goes to the sprite face.
TEST_F(ResolverTest, CodepointMapOverridesTheSpriteFaceAndTheLaterEntryWins) {
  SharedGrid& g = grid({{"font-codepoint-map", "U+2500-U+257F=Symbola"},
                        {"font-codepoint-map", "U+2550=DejaVu Sans Mono"}});
  EXPECT_EQ(resolve(g, 0x2500), "Symbola");
  EXPECT_EQ(resolve(g, 0x2550), "DejaVu Sans Mono");
  EXPECT_EQ(resolve(g, 0x2588), "<sprite>");
}

// Both codepoints belong to the same map entry, so the second must reuse the failed lookup and add
// no warning. After the failure the normal order applies and the sprite face answers.
TEST_F(ResolverTest, AMissingOverrideFontIsLookedForOnce) {
  nuvix::testing::LogCapture logs;
  SharedGrid& g = grid({{"font-codepoint-map", "U+2500-U+257F=No Such Font"}});
  EXPECT_EQ(resolve(g, 0x2500), "<sprite>");
  EXPECT_EQ(resolve(g, 0x2501), "<sprite>");
  size_t warnings = 0;
  // Searching backwards from position 0 matches only at the start of a line, so this counts lines
  // with that prefix. The codepoint in the message is decimal: 9472 is 0x2500.
  for (const std::string& line : logs.stderrLines())
    warnings +=
        line.rfind("warning(font_codepoint_resolver): font lookup for codepoint map", 0) == 0;
  EXPECT_EQ(warnings, 1u);
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(font_codepoint_resolver): font lookup for codepoint map failed codepoint=9472 "
      "err=FontNotFound"));
}

TEST_F(ResolverTest, ADisabledStyleAnswersAsRegular) {
  SharedGrid& g = grid({{"font-style-italic", "false"}});
  // One codepoint for each kind of answer: a letter, a text symbol, an emoji and a sprite.
  for (uint32_t cp : {uint32_t('A'), uint32_t(0x263A), uint32_t(0x1F600), uint32_t(0x2500)}) {
    auto italic = g.getIndex(cp, Style::italic, std::nullopt);
    auto regular = g.getIndex(cp, Style::regular, std::nullopt);
    ASSERT_TRUE(italic && regular);
    EXPECT_EQ(*italic, *regular) << cp;
  }
  // Enabled, italic has its own face.
  SharedGrid& enabled = grid();
  auto italic = enabled.getIndex('A', Style::italic, std::nullopt);
  ASSERT_TRUE(italic && *italic);
  EXPECT_EQ((*italic)->style(), Style::italic);
}

TEST_F(ResolverTest, OtherStylesFallBackToRegularFaces) {
  SharedGrid& g = grid();
  auto bold = g.getIndex(0x1F600, Style::bold, std::nullopt);
  ASSERT_TRUE(bold && *bold);
  // The index carries the style of the face that was found, not the one requested.
  EXPECT_EQ((*bold)->style(), Style::regular);
  EXPECT_EQ(family(g, **bold), "Noto Color Emoji");
}

// Absence is a successful result with an empty index, not an error, and the repeated request must
// give the same answer. The resolver logs nothing for it.
TEST_F(ResolverTest, ACodepointNoFontHasIsCachedAsAbsent) {
  nuvix::testing::LogCapture logs;
  SharedGrid& g = grid();
  for (int i = 0; i < 2; ++i) {
    auto index = g.getIndex(0x10FFFD, Style::regular, std::nullopt);
    ASSERT_TRUE(index);
    EXPECT_FALSE(*index);
  }
  EXPECT_EQ(logs.stderrText().find("font_codepoint_resolver"), std::string::npos);
}

TEST_F(ResolverTest, FallbackFindsAFontOutsideTheCollectionAndKeepsIt) {
  nuvix::testing::LogCapture logs;
  // Hebrew alef: of the hermetic fonts only DejaVu Sans has it, and it is not in the grid.
  SharedGrid& g = grid();
  const size_t before = g.resolver().collection.count(Style::regular);
  auto index = g.getIndex(0x05D0, Style::regular, std::nullopt);
  ASSERT_TRUE(index && *index);
  EXPECT_EQ(family(g, **index), "DejaVu Sans");
  // Positions count from 0, so a position equal to the old count means that the face was added at
  // the end, behind the configured ones.
  EXPECT_EQ((*index)->position(), before);
  EXPECT_TRUE(g.resolver().collection.getEntry(**index).value()->fallback);
  EXPECT_TRUE(logs.hasStderrLine(
      "info(font_codepoint_resolver): found codepoint 0x5D0 in fallback face=DejaVu Sans Book"));
  // A bold request finds the same regular face, and no second one is added.
  auto bold = g.getIndex(0x05D0, Style::bold, std::nullopt);
  ASSERT_TRUE(bold);
  // The bold request must reach the face that the first request added. If it searched again and
  // added its own copy, the count would rise by two.
  EXPECT_EQ(*bold, *index);
  EXPECT_EQ(g.resolver().collection.count(Style::regular), before + 1);
}

TEST(DefaultPresentation, FollowsEmojiPresentation) {
  EXPECT_EQ(defaultPresentation(0x1F600), Presentation::emoji);
  EXPECT_EQ(defaultPresentation(0x1F3FB), Presentation::emoji);
  // This character has an emoji form, but its default is text, so it must be asked for as emoji
  // explicitly.
  EXPECT_EQ(defaultPresentation(0x263A), Presentation::text);
  EXPECT_EQ(defaultPresentation('A'), Presentation::text);
  EXPECT_EQ(defaultPresentation(0x4E00), Presentation::text);
}

}  // namespace
}  // namespace nuvix::font
