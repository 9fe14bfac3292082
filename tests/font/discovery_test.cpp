/*
 * Checks how fonts are searched and ranked. A Descriptor is turned into a platform query, the
 * fonts found are scored against the descriptor and sorted, and the iterator hands them out one by
 * one as deferred faces. Scoring, hashing and query building are tested first without any search.
 * DiscoveryTest then searches the hermetic fonts, and FallbackTest adds a collection whose primary
 * face is the starting point for finding a codepoint elsewhere. Several expected lists spell out
 * the styles installed there, so a change to that font set can change them.
 */
#include "font/discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font/collection.h"
#include "font/embedded.h"
#include "font/hermetic_fonts.h"

namespace nuvix::font {
namespace {

// The fonts are set up once per suite, before the first Discovery is built. FallbackTest inherits
// the static function, so it runs again for that suite.
class DiscoveryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { nuvix::testing::useHermeticFonts(); }

  // The style names of the candidates, best first.
  static std::vector<std::string> styles(const DiscoverIterator& it) {
    std::vector<std::string> out;
    for (const auto& c : it.candidates())
      out.push_back(c.style);
    return out;
  }

  Discovery discovery;
};

// Fills the fields from the lowest up, each to its maximum, and checks that the next flag alone
// still beats them all. With the glyph count and closeness full, the lower part is at most 2^24 -
// 1, and bold_match must exceed it.
TEST(Score, FieldsRankInTheirOrder) {
  // Each field outranks every field below it together.
  Score below;
  below.glyph_count = 0xFFFF;
  below.style_closeness = 255;
  Score bold = {};
  bold.bold_match = true;
  EXPECT_GT(bold.value(), below.value());
  below.bold_match = true;
  Score italic = {};
  italic.italic_match = true;
  EXPECT_GT(italic.value(), below.value());
  below.italic_match = true;
  Score exact = {};
  exact.style_exact = true;
  EXPECT_GT(exact.value(), below.value());
  below.style_exact = true;
  Score mono = {};
  mono.monospace = true;
  EXPECT_GT(mono.value(), below.value());
  below.monospace = true;
  Score cp = {};
  cp.has_codepoint = true;
  EXPECT_GT(cp.value(), below.value());
  below.has_codepoint = true;
  // 16 bits of glyph count, 8 of closeness and five flags make 29 bits. A sum of 2^29 - 1 shows
  // that they fill the value without a gap or an overlap.
  EXPECT_EQ(below.value(), (1u << 29) - 1);
}

TEST(Score, StyleNamesAreComparedWithTheWantedOnes) {
  struct Case {
    bool bold, italic;
    std::optional<std::string_view> style;
    std::string_view candidate;
    uint8_t closeness;
  };
  // The values agree with 255 minus the candidate's characters that no wanted word covers. "Bold
  // Oblique" for a bold request has 12 characters, "Bold" covers 4, and 255 - 8 = 247. "Heavy
  // Italic" keeps 6 uncovered characters and gets 249. An empty name has nothing uncovered and so
  // gets the full 255.
  const Case cases[] = {
      {true, true, std::nullopt, "Bold Italic", 255},
      {true, true, std::nullopt, "Heavy Italic", 249},
      {true, false, std::nullopt, "Bold", 255},
      {true, false, std::nullopt, "bold", 255},  // ASCII case ignored
      {true, false, std::nullopt, "Bold Oblique", 247},
      {false, false, std::nullopt, "Regular", 255},
      {false, false, std::nullopt, "Book", 251},
      {false, true, std::nullopt, "Oblique", 255},
      {false, false, std::string_view("Condensed"), "Condensed", 255},
      {false, false, std::string_view("Condensed"), "Regular", 248},
      {false, false, std::nullopt, "", 255},
  };
  for (const Case& c : cases) {
    Descriptor d;
    d.bold = c.bold;
    d.italic = c.italic;
    // A named style replaces the default words: with "Condensed" wanted, "Regular" is no longer a
    // match and loses all of its 7 characters, giving 248.
    d.style = c.style;
    const auto wanted = Score::wantedStyles(d);
    EXPECT_EQ(Score::closeness(c.candidate, wanted), c.closeness) << c.candidate;
  }
}

TEST(Descriptor, HashIgnoresVariationFractionsOnly) {
  // A fresh hasher with the same seed each time, so two results differ only if the descriptors
  // feed it different data.
  auto hash = [](const Descriptor& d) {
    datastruct::Wyhash h(0);
    d.hash(h);
    return h.final();
  };
  // 400.2 and 400.7 both count as 400, while 401 is another value. Descriptors with the same hash
  // may therefore still differ in their exact axis values.
  const Variation a[] = {{platform::text::tag("wght"), 400.2}};
  const Variation b[] = {{platform::text::tag("wght"), 400.7}};
  const Variation c[] = {{platform::text::tag("wght"), 401}};
  Descriptor da{.family = "X", .variations = a};
  Descriptor db{.family = "X", .variations = b};
  Descriptor dc{.family = "X", .variations = c};
  EXPECT_EQ(hash(da), hash(db));
  EXPECT_NE(hash(da), hash(dc));

  // A family that is not set and one set to the empty string are different requests and must not
  // share a hash.
  Descriptor absent;
  Descriptor empty{.family = ""};
  EXPECT_NE(hash(absent), hash(empty));
  // Each has a single flag set, so the hash must depend on which flag it is and not just on how
  // many are set.
  Descriptor bold{.family = "X", .bold = true};
  Descriptor italic{.family = "X", .italic = true};
  EXPECT_NE(hash(bold), hash(italic));
  // Unlike axis values, the size counts with its fraction.
  Descriptor sized{.family = "X", .size = 12};
  Descriptor other{.family = "X", .size = 12.5f};
  EXPECT_NE(hash(sized), hash(other));
}

TEST(Descriptor, QueryRoundsTheSizeAndAsksForTraits) {
  Descriptor d{.family = "X"};
  // Fields that are not set reach the query as zero, except the family and style, which stay
  // optional.
  auto q = d.query();
  EXPECT_EQ(q.family, std::optional<std::string_view>("X"));
  EXPECT_FALSE(q.style);
  EXPECT_EQ(q.codepoint, 0u);
  EXPECT_EQ(q.size, 0.0);
  EXPECT_EQ(q.traits, 0u);
  d.size = 13.5f;
  d.bold = d.italic = d.monospace = true;
  q = d.query();
  // 13.5 rounds up to 14.
  EXPECT_EQ(q.size, 14.0);
  EXPECT_EQ(q.traits, platform::text::kTraitBold | platform::text::kTraitItalic |
                          platform::text::kTraitMonoSpace);
}

TEST_F(DiscoveryTest, FindsTheStylesOfAFamily) {
  struct Case {
    bool bold, italic;
    std::vector<std::string> want;
  };
  // The traits asked for act as a filter: a bold request lists no regular file, and bold italic
  // gives an empty list instead of the nearest style. A plain request filters nothing. There Bold
  // comes before Italic because it keeps italic_match, which outranks the bold_match that Italic
  // keeps.
  const Case cases[] = {
      {false, false, {"Regular", "Bold", "Italic"}},
      {true, false, {"Bold"}},
      {false, true, {"Italic"}},
      {true, true, {}},  // no bold italic file is installed
  };
  for (const Case& c : cases) {
    auto it = discovery.discover({.family = "JetBrains Mono", .bold = c.bold, .italic = c.italic});
    ASSERT_TRUE(it);
    EXPECT_EQ(styles(*it), c.want) << c.bold << c.italic;
  }
  // An unknown family is not an error. The search succeeds with an empty list, and next succeeds
  // with an empty value, so callers have to check both the result and what it holds.
  auto none = discovery.discover({.family = "No Such Family"});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->candidates().empty());
  auto next = none->next();
  ASSERT_TRUE(next);
  EXPECT_FALSE(*next);
}

TEST_F(DiscoveryTest, NamedInstancesOfAVariableFontAreScoredByTheirAxes) {
  auto it = discovery.discover({.family = "Inter", .bold = true});
  ASSERT_TRUE(it);
  ASSERT_FALSE(it->candidates().empty());
  // For a bold request the name "Bold" has the full closeness of 255, which lifts it above other
  // instances that match the trait equally well.
  EXPECT_EQ(it->candidates().front().style, "Bold");
  for (const auto& c : it->candidates())
    EXPECT_TRUE(Score::score({.bold = true}, c).bold_match) << c.style;
  auto regular = discovery.discover({.family = "Inter"});
  ASSERT_TRUE(regular);
  ASSERT_FALSE(regular->candidates().empty());
  EXPECT_EQ(regular->candidates().front().style, "Regular");
}

TEST_F(DiscoveryTest, HandsOutCandidatesAsDeferredFaces) {
  const Variation v[] = {{platform::text::tag("wght"), 500}};
  auto it = discovery.discover({.family = "DejaVu Sans Mono", .variations = v});
  ASSERT_TRUE(it);
  // "Book" and "Bold" are equally far from "Regular", 251 each, so the order comes from
  // bold_match: only Book agrees with a request that is not bold.
  ASSERT_EQ(styles(*it), (std::vector<std::string>{"Book", "Bold"}));
  auto first = it->next();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->name(), "DejaVu Sans Mono Book");
  // The very same pointer: the deferred face refers to the caller's array instead of copying it,
  // so the array must outlive the face.
  EXPECT_EQ((*first)->variations.data(), v);
  auto second = it->next();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->name(), "DejaVu Sans Mono Bold");
  // Running out of candidates is a successful result with nothing in it.
  auto end = it->next();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

TEST_F(DiscoveryTest, CandidatesComeInDescendingScore) {
  // Every installed font with "A": the monospaced ones first, whatever their glyph counts.
  const Descriptor d{.codepoint = 'A'};
  auto it = discovery.discover(d);
  ASSERT_TRUE(it);
  const auto& candidates = it->candidates();
  ASSERT_GE(candidates.size(), 5u);
  // Among monospaced fonts the style name helps to decide: "Regular" has a closeness of 255, the
  // "Book" of DejaVu Sans Mono only 251.
  EXPECT_EQ(candidates.front().family, "JetBrains Mono");
  EXPECT_EQ(candidates.front().style, "Regular");
  // Starts at the largest value so that the first candidate passes the comparison.
  uint32_t last = UINT32_MAX;
  bool seen_proportional = false;
  for (const auto& c : candidates) {
    // Scores each candidate again with the descriptor of the search, since the order can only be
    // checked against the same request.
    const Score s = Score::score(d, c);
    EXPECT_TRUE(s.has_codepoint) << c.family;
    EXPECT_LE(s.value(), last) << c.family << " " << c.style;
    last = s.value();
    if (!s.monospace) seen_proportional = true;
    EXPECT_FALSE(s.monospace && seen_proportional) << c.family;
  }
  // Without a proportional font in the list, the check for monospaced fonts coming first could
  // never fail.
  EXPECT_TRUE(seen_proportional);
}

TEST_F(DiscoveryTest, ScoresTraitsFromFontconfigsRecords) {
  auto it = discovery.discover({.family = "DejaVu Sans Mono"});
  ASSERT_TRUE(it);
  for (const auto& c : it->candidates()) {
    // Opens the file itself to get a glyph count that does not come from the candidate's record.
    platform::text::Font font;
    ASSERT_EQ(platform::text::Font::fromFile(c.path, c.index, 12, font),
              platform::text::Error::none);
    // bold_match means agreement with the request, not boldness: the Book file matches the plain
    // descriptor and the Bold file the bold one, never the other way round.
    const Score regular = Score::score(Descriptor{}, c);
    const Score bold = Score::score(Descriptor{.bold = true}, c);
    const bool is_bold = c.style == "Bold";
    EXPECT_EQ(regular.bold_match, !is_bold) << c.style;
    EXPECT_EQ(bold.bold_match, is_bold) << c.style;
    EXPECT_TRUE(regular.italic_match);
    EXPECT_TRUE(regular.monospace);
    // The covered codepoints stand for the glyphs: close to the font's own count.
    EXPECT_GT(regular.glyph_count, font.glyphCount() / 2) << c.style;
    EXPECT_LE(regular.glyph_count, font.glyphCount()) << c.style;
  }
}

// Gives each test a collection with one regular face, which discoverCodepoint needs as its
// starting point. If SetUp fails an assertion, the test body does not run.
class FallbackTest : public DiscoveryTest {
 protected:
  void SetUp() override {
    collection.setLoadOptions({RequestedSize{12, 96, 96}, nullptr});
    auto face = Face::init(embedded::regular(), RequestedSize{12, 96, 96});
    ASSERT_TRUE(face);
    ASSERT_TRUE(collection.add(std::move(*face), {}));
  }
  Collection collection;
};

TEST_F(FallbackTest, CodepointErrors) {
  struct Case {
    uint32_t codepoint;
    Error want;
  };
  // 0x110000 is one past the last Unicode codepoint, and 0xD800 and 0xDFFF are the two ends of the
  // surrogate range.
  for (const Case& c : {Case{0x110000, Error::CodepointTooLarge},
                        Case{0xD800, Error::Utf8CannotEncodeSurrogateHalf},
                        Case{0xDFFF, Error::Utf8CannotEncodeSurrogateHalf}}) {
    auto r = discovery.discoverCodepoint(collection, {.codepoint = c.codepoint});
    ASSERT_FALSE(r) << c.codepoint;
    EXPECT_EQ(r.error(), c.want) << c.codepoint;
  }
  // The codepoint is valid here, so the error comes from the missing primary face.
  Collection empty;
  auto r = discovery.discoverCodepoint(empty, {.codepoint = 'A'});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::IndexOutOfBounds);
}

TEST_F(FallbackTest, TheCascadeFindsAFontWithTheCodepointOrNothing) {
  auto smile = discovery.discoverCodepoint(collection, {.codepoint = 0x1F600});
  ASSERT_TRUE(smile);
  ASSERT_TRUE(*smile);
  platform::text::Font font;
  ASSERT_EQ(platform::text::Font::fromFile((*smile)->path, (*smile)->index, 12, font),
            platform::text::Error::none);
  // Glyph 0 stands for a missing glyph, so this shows that the file found really maps the
  // codepoint.
  EXPECT_NE(font.glyphForCodepoint(0x1F600), 0u);

  // A private-use codepoint no installed font draws: not found, not a placeholder.
  auto none = discovery.discoverCodepoint(collection, {.codepoint = 0x10FFFD});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(FallbackTest, FallbackSearchesTheFamilyThenTheCascade) {
  // The family exists: its own candidates.
  auto family = discovery.discoverFallback(collection, {.family = "DejaVu Sans", .codepoint = 'A'});
  ASSERT_TRUE(family);
  // One candidate also shows that the family name is matched as a whole: "DejaVu Sans Mono" is
  // installed but is not listed.
  ASSERT_EQ(family->candidates().size(), 1u);
  EXPECT_EQ(family->candidates()[0].family, "DejaVu Sans");

  // The family does not exist: one candidate from the cascade that has the codepoint.
  auto cascade = discovery.discoverFallback(collection, {.family = "Nope", .codepoint = 0x2603});
  ASSERT_TRUE(cascade);
  ASSERT_EQ(cascade->candidates().size(), 1u);
  auto face = cascade->next();
  ASSERT_TRUE(face && *face);
  EXPECT_NE((*face)->font.glyphForCodepoint(0x2603), 0u);

  // Nothing anywhere: an empty list.
  auto nothing = discovery.discoverFallback(collection, {.family = "Nope", .codepoint = 0x10FFFD});
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->candidates().empty());
}

TEST_F(FallbackTest, IdeographsAskTheCascadeFirst) {
  // U+6C34 lies in the CJK block: one candidate, the cascade's, although every language of
  // Noto Sans CJK covers it and a scored query would list them all.
  auto water = discovery.discoverFallback(collection, {.codepoint = 0x6C34});
  ASSERT_TRUE(water);
  ASSERT_EQ(water->candidates().size(), 1u);
  // Asks the platform directly with the name of the collection's primary face, the same starting
  // point that discovery has.
  const auto cascade = platform::text::fallbackFor("JetBrains Mono", 0x6C34);
  ASSERT_TRUE(cascade);
  EXPECT_EQ(water->candidates()[0].path, cascade->path);
  // A font file can hold several faces, so the path alone would not identify the one chosen.
  EXPECT_EQ(water->candidates()[0].index, cascade->index);
  EXPECT_NE(water->candidates()[0].family.find("CJK"), std::string::npos)
      << water->candidates()[0].family;
  // U+D55C (Hangul) lies outside it: the scored query over every font that covers it.
  auto hangul = discovery.discoverFallback(collection, {.codepoint = 0xD55C});
  ASSERT_TRUE(hangul);
  EXPECT_GT(hangul->candidates().size(), 1u);
}

}  // namespace
}  // namespace nuvix::font
