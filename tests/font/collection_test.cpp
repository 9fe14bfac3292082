/*
 * Checks how Collection stores faces and gives them back. Faces go in through add, appendLoaded,
 * addDeferred or appendAlias, and the Index that comes back leads to the entry through getEntry or
 * to the face through getFace, which loads a deferred face on first use. The fixture sets load
 * options before each of its tests, because deferred loading and synthetic styles fail without
 * them. Tests that need other options, or none, build their own Collection. The scale tests work
 * on hand-made metrics and need no font.
 */
#include "font/collection.h"

#include <gtest/gtest.h>

#include <vector>

#include "font/embedded.h"
#include "font/hermetic_fonts.h"
#include "support/log_capture.h"

namespace nuvix::font {
namespace {

using Index = Collection::Index;
using SA = Collection::SizeAdjustment;
using Mode = Collection::PresentationMode;

// 12 points at 96 dpi are 12 * 96 / 72 = 16 pixels, the 16.0 that the size checks below expect.
constexpr RequestedSize kSize{12, 96, 96};

Face builtin(std::span<const uint8_t> bytes, RequestedSize size = kSize) {
  auto face = Face::init(bytes, size);
  EXPECT_TRUE(face);
  return std::move(*face);
}

// The font is opened at size 12, not at the 16 pixels of the load options, so a later size check
// can tell whether the collection applied its own size. Only the font is filled in; the other
// fields keep their defaults.
DeferredFace deferredFile(const std::string& name) {
  DeferredFace d;
  EXPECT_EQ(platform::text::Font::fromFile(nuvix::testing::testFontFile(name), 0, 12, d.font),
            platform::text::Error::none);
  return d;
}

class CollectionTest : public ::testing::Test {
 protected:
  void SetUp() override { c.setLoadOptions({kSize, nullptr}); }
  Collection c;
};

TEST(CollectionIndex, PacksStyleAndPosition) {
  const Index i(Style::italic, 5);
  // The style takes the low three bits and the position the rest: italic is 2, so position 5 gives
  // 5 * 8 + 2 = 42.
  EXPECT_EQ(i.value, (5 << 3) | 2);
  EXPECT_EQ(i.style(), Style::italic);
  EXPECT_EQ(i.position(), 5);
  EXPECT_FALSE(i.special());
  EXPECT_TRUE(Index(Index::kSprite).special());
  // 8189 is the last position a style can use. Its value, 8189 * 8 + 3 = 65515, must stay below
  // the special ones at the top of the 16 bits.
  EXPECT_FALSE(Index(Style::bold_italic, 8189).special());
}

TEST_F(CollectionTest, IndexErrors) {
  // Fills positions 0 to 4 of the regular style, so position 5 is the first one past the end.
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(c.appendLoaded(Style::regular, builtin(embedded::regular()), false));
  struct Case {
    uint16_t index;
    Error want;
  };
  // Special values are sorted out before the range check: 0xFFFF has position 8191, which is also
  // past the end, yet it reports SpecialHasNoFace. An empty style and the style bits 4 and 7 count
  // as out of bounds.
  for (const Case& k :
       {Case{Index::kSprite, Error::SpecialHasNoFace}, Case{0xFFFF, Error::SpecialHasNoFace},
        Case{(5 << 3) | 0, Error::IndexOutOfBounds}, Case{(0 << 3) | 1, Error::IndexOutOfBounds},
        Case{(0 << 3) | 4, Error::IndexOutOfBounds}, Case{(0 << 3) | 7, Error::IndexOutOfBounds}}) {
    auto f = c.getFace(Index(k.index));
    ASSERT_FALSE(f) << k.index;
    EXPECT_EQ(f.error(), k.want) << k.index;
  }
  EXPECT_TRUE(c.getFace(Index((4 << 3) | 0)));
}

TEST_F(CollectionTest, AStyleHoldsAtMost8190Entries) {
  ASSERT_TRUE(c.add(builtin(embedded::regular()), {}));
  auto& first = **c.getEntry(Index(Style::regular, 0));
  Result<Index, Error> last = Index();
  // An alias needs no face of its own, so the list fills up without parsing thousands of fonts.
  // Only the last result is checked: position 8189 can be reached only if the 8189 appends before
  // it worked.
  for (int i = 0; i < 8190; ++i)
    last = c.appendAlias(Style::bold, first);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->position(), 8189);
  auto full = c.appendAlias(Style::bold, first);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), Error::CollectionFull);
  // The limit holds for real faces as well as aliases, and a refused entry leaves the count at
  // 8190.
  auto add = c.add(builtin(embedded::regular()), {Style::bold, SA::none, false});
  ASSERT_FALSE(add);
  EXPECT_EQ(add.error(), Error::CollectionFull);
  EXPECT_EQ(c.count(Style::bold), 8190u);
}

TEST_F(CollectionTest, AnAliasReachesTheSameFace) {
  ASSERT_TRUE(c.add(builtin(embedded::regular()), {}));
  auto regular = c.getFace(Index(Style::regular, 0));
  ASSERT_TRUE(regular);
  auto alias = c.appendAlias(Style::italic, **c.getEntry(Index(Style::regular, 0)));
  ASSERT_TRUE(alias);
  auto through = c.getFace(*alias);
  ASSERT_TRUE(through);
  // Compares the pointers: the alias must lead to the very same face, not to an equal copy.
  EXPECT_EQ(*through, *regular);
}

TEST_F(CollectionTest, ADeferredFaceLoadsOnceAtTheCollectionSize) {
  nuvix::testing::useHermeticFonts();
  ASSERT_TRUE(c.add(builtin(embedded::regular()), {}));
  auto index = c.addDeferred(deferredFile("DejaVuSansMono.ttf"), {Style::regular, SA::none, true});
  ASSERT_TRUE(index);
  EXPECT_EQ(index->position(), 1);
  // Looking at the entry must not load it; only getFace does. The checks before and after that
  // call depend on this order.
  EXPECT_FALSE((*c.getEntry(*index))->loaded());
  auto first = c.getFace(*index);
  ASSERT_TRUE(first);
  EXPECT_TRUE((*c.getEntry(*index))->loaded());
  EXPECT_DOUBLE_EQ((*first)->font().size(), 16.0);
  auto second = c.getFace(*index);
  ASSERT_TRUE(second);
  // The same pointer again shows that the second call reuses the loaded face.
  EXPECT_EQ(*first, *second);
}

TEST_F(CollectionTest, DeferredAndSyntheticFacesNeedLoadOptions) {
  // The fixture's collection already has load options, so this test needs one without them.
  Collection bare;
  auto d = bare.addDeferred(DeferredFace{}, {});
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), Error::DeferredLoadingUnavailable);
  // appendLoaded works without load options, which gives the synthetic calls an entry to start
  // from.
  ASSERT_TRUE(bare.appendLoaded(Style::regular, builtin(embedded::regular()), false));
  auto& entry = **bare.getEntry(Index(Style::regular, 0));
  auto italic = bare.syntheticItalic(entry);
  ASSERT_FALSE(italic);
  EXPECT_EQ(italic.error(), Error::DeferredLoadingUnavailable);
  auto bold = bare.syntheticBold(entry);
  ASSERT_FALSE(bold);
  EXPECT_EQ(bold.error(), Error::DeferredLoadingUnavailable);
}

TEST_F(CollectionTest, AddedFacesEndAtTheLoadSize) {
  // 30 points would be 40 pixels, so the 16.0 below shows that add resized the face.
  auto index = c.add(builtin(embedded::regular(), RequestedSize{30, 96, 96}), {});
  ASSERT_TRUE(index);
  EXPECT_DOUBLE_EQ((*c.getFace(*index))->font().size(), 16.0);
}

TEST(CollectionScale, NoneNeedsNoPrimaryFace) {
  Collection empty;
  FaceMetrics m;
  m.px_per_em = 20;
  EXPECT_EQ(empty.scaleFactor(m, SA::none), 1.0);
  EXPECT_EQ(empty.scaleFactor(m, SA::ic_width), 1.0) << "no primary face to match";
}

TEST(CollectionScale, MatchesTheFirstMetricTheFaceHas) {
  // The primary face. As shares of its 20 pixel em, the ideograph width is 1, the x-height 0.5,
  // the cap height 0.7 and the line height (16 + 4) / 20 = 1.
  FaceMetrics p;
  p.px_per_em = 20;
  p.ascent = 16;
  p.descent = -4;
  p.cell_width = 10;
  p.ic_width = 20;
  p.ex_height = 10;
  p.cap_height = 14;

  struct Case {
    const char* name;
    SA adjustment;
    FaceMetrics m;
    double want;
  };
  FaceMetrics ic = p;
  ic.ic_width = 24;
  FaceMetrics no_ic = p;
  no_ic.ic_width.reset();
  no_ic.ex_height = 8;
  FaceMetrics cap_only = p;
  cap_only.ic_width.reset();
  // A zero metric counts as absent, just like a reset one, so the search moves on to the cap
  // height.
  cap_only.ex_height = 0.0;
  cap_only.cap_height = 7;
  FaceMetrics line_only = p;
  line_only.ic_width.reset();
  line_only.ex_height.reset();
  line_only.cap_height.reset();
  line_only.ascent = 32;
  line_only.descent = -8;
  // The same 24 pixel ideograph on an em twice as large is a share of 0.6 instead of 1.2, which
  // turns the factor from 0.83 into 1.67.
  FaceMetrics bigger_em = ic;
  bigger_em.px_per_em = 40;
  // The factor is the primary's share of the em divided by the face's share. For the missing
  // ideograph width the x-heights decide: 0.5 / 0.4 = 1.25.
  const Case cases[] = {
      {"ic width", SA::ic_width, ic, (20.0 / 20) / (24.0 / 20)},
      {"ex height instead", SA::ic_width, no_ic, (10.0 / 20) / (8.0 / 20)},
      {"cap height instead", SA::ic_width, cap_only, (14.0 / 20) / (7.0 / 20)},
      {"line height last", SA::ic_width, line_only, (20.0 / 20) / (40.0 / 20)},
      {"asked for ex height", SA::ex_height, ic, 1.0},
      {"asked for line height", SA::line_height, line_only, 0.5},
      {"share of the em", SA::ic_width, bigger_em, (20.0 / 20) / (24.0 / 40)},
  };
  for (const Case& k : cases)
    EXPECT_NEAR(Collection::scaleFactorFor(p, k.m, k.adjustment), k.want, 1e-9) << k.name;
}

TEST_F(CollectionTest, SyntheticStylesFromAnEntry) {
  // Must exist before the synthetic faces are made, or their log lines would not be captured.
  nuvix::testing::LogCapture logs;
  struct Case {
    float points;
    double stroke;
  };
  // The stroke grows with the size, so each case needs a collection with its own load options.
  for (const Case& k : {Case{12, 1.0}, Case{28, 2.0}}) {
    Collection sized;
    sized.setLoadOptions({RequestedSize{k.points, 96, 96}, nullptr});
    ASSERT_TRUE(sized.add(builtin(embedded::regular()), {}));
    auto& entry = **sized.getEntry(Index(Style::regular, 0));
    auto bold = sized.syntheticBold(entry);
    ASSERT_TRUE(bold);
    ASSERT_TRUE(bold->syntheticBold());
    EXPECT_DOUBLE_EQ(*bold->syntheticBold(), k.stroke) << k.points;
  }
  EXPECT_TRUE(logs.hasStderrLine(
      "info(font_collection): font synthetic bold created family=JetBrains Mono"));

  ASSERT_TRUE(c.add(builtin(embedded::regular()), {}));
  auto italic = c.syntheticItalic(**c.getEntry(Index(Style::regular, 0)));
  ASSERT_TRUE(italic);
  // The slant is seen in the font matrix; a synthetic italic must not pick up a bold stroke as
  // well.
  EXPECT_DOUBLE_EQ(italic->font().matrix().c, Face::italic_skew.c);
  EXPECT_FALSE(italic->syntheticBold());
  EXPECT_TRUE(logs.hasStderrLine(
      "info(font_collection): font synthetic italic created family=JetBrains Mono"));
}

TEST_F(CollectionTest, PresentationDecidesForFallbackEntries) {
  nuvix::testing::useHermeticFonts();
  auto text = c.add(builtin(embedded::regular()), {});
  ASSERT_TRUE(text);
  // The same emoji file goes in twice and differs only in the last option, the fallback flag, so
  // differing answers for the two entries come from that flag.
  auto emoji_loaded =
      c.addDeferred(deferredFile("NotoColorEmoji.ttf"), {Style::regular, SA::none, false});
  auto emoji_fallback =
      c.addDeferred(deferredFile("NotoColorEmoji.ttf"), {Style::regular, SA::none, true});
  ASSERT_TRUE(emoji_loaded && emoji_fallback);
  ASSERT_TRUE(c.getFace(*emoji_loaded));  // one loaded, one still deferred

  // An explicit mode holds every entry to the presentation, a default mode only the fallback
  // entries, and any asks for no more than a glyph.
  const Mode default_text{Mode::Kind::default_, Presentation::text};
  const Mode explicit_text{Mode::Kind::explicit_, Presentation::text};
  const Mode explicit_emoji{Mode::Kind::explicit_, Presentation::emoji};
  const Mode any{Mode::Kind::any, Presentation::text};
  struct Case {
    Index index;
    uint32_t cp;
    Mode mode;
    bool want;
  };
  // Both conditions fail on their own here: the text face has 'A' but not as emoji, while the
  // emoji face has the right presentation but no 'A'.
  const Case cases[] = {
      {*text, 'A', default_text, true},
      {*text, 'A', explicit_emoji, false},
      {*text, 0x1F600, any, false},
      {*emoji_loaded, 0x1F600, default_text, true},  // not a fallback: any glyph will do
      {*emoji_loaded, 0x1F600, explicit_text, false},
      {*emoji_loaded, 0x1F600, explicit_emoji, true},
      {*emoji_fallback, 0x1F600, default_text, false},
      {*emoji_fallback, 0x1F600, Mode{Mode::Kind::default_, Presentation::emoji}, true},
      {*emoji_fallback, 0x1F600, explicit_emoji, true},
      {*emoji_fallback, 'A', explicit_emoji, false},
  };
  for (const Case& k : cases) {
    // Asks the entry directly instead of going through getFace, so the deferred entry is tested
    // without being loaded.
    const auto* entry = *c.getEntry(k.index);
    EXPECT_EQ(entry->hasCodepoint(k.cp, k.mode), k.want)
        << k.index.value << " U+" << std::hex << k.cp << " mode " << int(k.mode.kind);
  }
}

}  // namespace
}  // namespace nuvix::font
