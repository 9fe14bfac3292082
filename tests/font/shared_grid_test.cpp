/*
 * Checks how a SharedGrid finds the face for a codepoint, draws its glyph into an atlas and caches
 * the result. Most tests follow one path: getIndex picks a face or the sprite index, the codepoint
 * becomes a glyph number, and renderGlyph returns the glyph's place in the greyscale or the colour
 * atlas. Further tests use very small atlases to force growth, a fresh start or an error. The last
 * one runs the same path from many threads at once.
 */
#include "font/shared_grid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "font/grid_fixture.h"
#include "support/log_capture.h"

namespace nuvix::font {
namespace {

using Index = Collection::Index;
using testing::GridTest;

class SharedGridTest : public GridTest {
 protected:
  // A failed lookup is recorded as a test failure, and a default index is returned so that the
  // test can go on without dereferencing an empty result.
  Index indexOf(SharedGrid& g, uint32_t cp, std::optional<Presentation> p = std::nullopt) {
    auto index = g.getIndex(cp, Style::regular, p);
    EXPECT_TRUE(index && *index);
    return index && *index ? **index : Index();
  }

  // Follows the whole path from codepoint to atlas. A special index has no face to ask for a glyph
  // number, so the codepoint itself takes its place.
  SharedGrid::Render render(SharedGrid& g, uint32_t cp, RenderOptions o) {
    const Index index = indexOf(g, cp);
    const uint32_t glyph = index.special() ? cp : glyphOf(g, index, cp);
    auto r = g.renderGlyph(index, glyph, o);
    EXPECT_TRUE(r) << (r ? "" : errorName(r.error()));
    return r ? *r : SharedGrid::Render{};
  }

  // The sum of the atlas bytes under a glyph.
  static uint64_t ink(const Atlas& atlas, const Glyph& g) {
    uint64_t sum = 0;
    // Offsets are counted in pixels and then multiplied by the depth: a row starts at ((atlas_y +
    // y) * size + atlas_x) * d. For a colour atlas d is 4, so a glyph 10 pixels wide covers 40
    // bytes per row.
    const uint32_t d = atlas.bytesPerPixel();
    for (uint32_t y = 0; y < g.height; ++y)
      for (uint32_t x = 0; x < g.width * d; ++x)
        sum += atlas.data()[((g.atlas_y + y) * atlas.size() + g.atlas_x) * d + x];
    return sum;
  }
};

TEST_F(SharedGridTest, TextGlyphLandsInTheGreyscaleAtlasWithInk) {
  SharedGrid& g = grid();
  const uint64_t before = g.atlasGreyscale().modified();
  const auto r = render(g, 'A', options(g));
  EXPECT_EQ(r.presentation, Presentation::text);
  EXPECT_GT(r.glyph.width, 2u);
  EXPECT_GT(r.glyph.height, 5u);
  // Asks for more ink than four fully covered pixels hold.
  EXPECT_GT(ink(g.atlasGreyscale(), r.glyph), 255u * 4);
  // Drawing one new glyph moves the counter by exactly one.
  EXPECT_EQ(g.atlasGreyscale().modified(), before + 1);
  // Baseline placement: the top of a capital is above the baseline, inside the cell.
  EXPECT_GT(r.glyph.offset_y, int32_t(g.metrics().cell_baseline));
  EXPECT_LE(r.glyph.offset_y, int32_t(g.metrics().cell_height));
}

TEST_F(SharedGridTest, SpaceIsTheEmptyGlyphAndReservesNothing) {
  SharedGrid& g = grid();
  // The number of nodes changes when space is reserved, so an equal count afterwards shows that
  // the blank glyph took none.
  const auto nodes = g.atlasGreyscale().nodes().size();
  const auto r = render(g, ' ', options(g));
  EXPECT_EQ(r.glyph, Glyph{});
  EXPECT_EQ(g.atlasGreyscale().nodes().size(), nodes);
}

TEST_F(SharedGridTest, ThickeningPadsTheBitmapByAPixel) {
  SharedGrid& g = grid();
  RenderOptions thick = options(g);
  thick.thicken = true;
  const auto plain = render(g, 'H', options(g));
  const auto padded = render(g, 'H', thick);
  // One pixel is added on each side, so both dimensions grow by 2. The left edge moves out by 1,
  // and offset_y rises by 1 because it gives the top edge, measured upwards.
  EXPECT_EQ(padded.glyph.width, plain.glyph.width + 2);
  EXPECT_EQ(padded.glyph.height, plain.glyph.height + 2);
  EXPECT_EQ(padded.glyph.offset_x, plain.glyph.offset_x - 1);
  EXPECT_EQ(padded.glyph.offset_y, plain.glyph.offset_y + 1);
  EXPECT_GT(ink(g.atlasGreyscale(), padded.glyph), ink(g.atlasGreyscale(), plain.glyph));
}

TEST_F(SharedGridTest, ColourGlyphIsFittedSnappedAndPremultiplied) {
  SharedGrid& g = grid();
  RenderOptions o = options(g);
  o.constraint_width = 2;
  o.cell_count = 2;
  o.thicken = true;  // no padding for bitmap colour glyphs
  const auto r = render(g, 0x1F600, o);
  EXPECT_EQ(r.presentation, Presentation::emoji);
  const Metrics& m = g.metrics();
  // Fitted into the face height and two cells, whole pixels, no thickening pad.
  EXPECT_LE(r.glyph.height, m.cell_height);
  EXPECT_LE(r.glyph.width, 2 * m.cell_width);
  // Wider than one cell, so the glyph really uses the second cell it was given.
  EXPECT_GT(r.glyph.width, m.cell_width);
  EXPECT_GE(r.glyph.offset_x, 0);
  const Atlas& a = g.atlasColor();
  uint64_t alpha = 0;
  for (uint32_t y = 0; y < r.glyph.height; ++y) {
    for (uint32_t x = 0; x < r.glyph.width; ++x) {
      const uint8_t* p = &a.data()[((r.glyph.atlas_y + y) * a.size() + r.glyph.atlas_x + x) * 4];
      // Byte 3 is alpha. In premultiplied colour no channel can exceed it.
      ASSERT_LE(p[0], p[3]);
      ASSERT_LE(p[1], p[3]);
      ASSERT_LE(p[2], p[3]);
      alpha += p[3];
    }
  }
  // On average the pixels must be more than a quarter opaque, which rules out an almost empty
  // bitmap.
  EXPECT_GT(alpha, uint64_t(r.glyph.width) * r.glyph.height * 255 / 4);
  // The caller's constraint is replaced, whatever it was.
  RenderOptions stretched = o;
  // The constraint is not part of the cache key, but cell_count is. Changing it forces a new
  // rendering; otherwise the cached glyph would come back and prove nothing.
  stretched.cell_count = 1;
  stretched.constraint.size = Constraint::Size::stretch;
  const auto again = render(g, 0x1F600, stretched);
  EXPECT_EQ(again.glyph.width, r.glyph.width);
  EXPECT_EQ(again.glyph.height, r.glyph.height);
}

TEST_F(SharedGridTest, AnAtlasOfTheWrongDepthIsRefused) {
  nuvix::testing::LogCapture logs;
  SharedGrid& g = grid();
  const Index text = indexOf(g, 'A');
  const Index emoji = indexOf(g, 0x1F600);
  auto grey = Atlas::init(Allocator::heap(), 64, Atlas::Format::greyscale);
  auto color = Atlas::init(Allocator::heap(), 64, Atlas::Format::bgra);
  ASSERT_TRUE(grey && color);
  // The test calls the resolver directly with atlases of its own, past the grid's choice of atlas,
  // so it takes the grid's lock itself.
  std::unique_lock write(g.lock);
  auto wrong1 = g.resolver().renderGlyph(Allocator::heap(), *grey, emoji,
                                         glyphOf(g, emoji, 0x1F600), options(g));
  ASSERT_FALSE(wrong1);
  EXPECT_EQ(wrong1.error(), Error::InvalidAtlasFormat);
  auto wrong2 =
      g.resolver().renderGlyph(Allocator::heap(), *color, text, glyphOf(g, text, 'A'), options(g));
  ASSERT_FALSE(wrong2);
  EXPECT_EQ(wrong2.error(), Error::InvalidAtlasFormat);
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(font_face): font atlas color depth doesn't equal font color depth atlas=1 font=4"));
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(font_face): font atlas color depth doesn't equal font color depth atlas=4 font=1"));
}

TEST_F(SharedGridTest, CacheKeyIgnoresTheConstraintButNotThePackedOptions) {
  SharedGrid& g = grid();
  const RenderOptions base = options(g);
  const auto first = render(g, 'x', base);
  RenderOptions constrained = base;
  constrained.constraint.size = Constraint::Size::stretch;
  // The differing constraint finds the entry made by the first call, so the same glyph comes back
  // unstretched.
  EXPECT_EQ(render(g, 'x', constrained).glyph, first.glyph);

  // Each variant changes a single option, so one that was left out of the key would show up by
  // itself.
  RenderOptions variants[4] = {base, base, base, base};
  variants[0].cell_count = 2;
  variants[1].thicken = true;
  variants[2].thicken_strength = 100;
  variants[3].constraint_width = 2;
  for (const RenderOptions& v : variants) {
    EXPECT_NE(SharedGrid::glyphKey(Index(0), 1, v), SharedGrid::glyphKey(Index(0), 1, base));
    // Another position in the atlas shows that the variant was drawn again and not taken from the
    // cache.
    EXPECT_NE(render(g, 'x', v).glyph.atlas_x, first.glyph.atlas_x);
  }
}

TEST_F(SharedGridTest, SpriteGlyphsUseTheGreyscaleAtlas) {
  SharedGrid& g = grid();
  const auto r = render(g, 0x2500, options(g));
  EXPECT_EQ(r.presentation, Presentation::text);
  // The line fills the cell from edge to edge, so that it can meet the line in the next cell.
  EXPECT_EQ(r.glyph.width, g.metrics().cell_width);
  EXPECT_GT(ink(g.atlasGreyscale(), r.glyph), 0u);
}

TEST_F(SharedGridTest, AFailedRenderLeavesNoEntry) {
  SharedGrid& g = grid();
  const Index missing(Style::regular, 200);
  // The second round matters: an entry left behind by the first failure would be found in the
  // cache and answer in place of the error.
  for (int i = 0; i < 2; ++i) {
    auto r = g.renderGlyph(missing, 1, options(g));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::IndexOutOfBounds);
  }
}

// There are three outcomes: an error for a sprite, success with an empty value when no face has
// the codepoint, and success with a glyph. Callers have to test the result and the value inside it
// separately.
TEST_F(SharedGridTest, RenderCodepointAnswersForFacesOnly) {
  SharedGrid& g = grid();
  auto sprite = g.renderCodepoint(0x2500, Presentation::text, options(g));
  ASSERT_FALSE(sprite);
  EXPECT_EQ(sprite.error(), Error::SpecialHasNoFace);
  auto none = g.renderCodepoint(0x10FFFD, Presentation::text, options(g));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto lock = g.renderCodepoint(0x41, Presentation::text, options(g));
  ASSERT_TRUE(lock && *lock);
  EXPECT_GT((*lock)->glyph.width, 0u);
}

TEST_F(SharedGridTest, AnIdeographComesFromNotoCjkTwoCellsWide) {
  SharedGrid& g = grid();
  const Index index = indexOf(g, 0x6C34);
  EXPECT_NE(family(g, index).find("Noto Sans CJK"), std::string::npos) << family(g, index);
  auto face = g.resolver().collection.getFace(index);
  ASSERT_TRUE(face);
  // The face was scaled by the font's own ideographic width.
  EXPECT_TRUE((*face)->getMetrics().ic_width);
  const double advance = (*face)->font().advance(glyphOf(g, index, 0x6C34));
  const double cell = g.metrics().cell_width;
  // The cell width comes from the main face, so the ideograph's advance has to come close to two
  // of those cells without exceeding them by more than half a pixel.
  EXPECT_GT(advance, 1.5 * cell);
  EXPECT_LE(advance, 2.0 * cell + 0.5);
  RenderOptions o = options(g);
  o.cell_count = 2;
  o.constraint_width = 2;
  const auto r = render(g, 0x6C34, o);
  EXPECT_GT(r.glyph.width, g.metrics().cell_width);
  EXPECT_LE(r.glyph.width, 2 * g.metrics().cell_width + 1);
  EXPECT_GT(ink(g.atlasGreyscale(), r.glyph), 255u * 8);
}

TEST_F(SharedGridTest, PromptIconsComeFromFontAwesomeAndTheBuiltinFace) {
  SharedGrid& g = grid();
  struct Case {
    uint32_t codepoint;
    const char* family;
  };
  // The built-in regular face has Powerline's branch and padlock itself; the Powerline
  // font behind it serves a configured family without them.
  for (const Case& c :
       {Case{0xF015, "FontAwesome"}, Case{0xF07C, "FontAwesome"}, Case{0xF126, "FontAwesome"},
        Case{0xE0A0, "JetBrains Mono"}, Case{0xE0A2, "JetBrains Mono"}}) {
    const Index index = indexOf(g, c.codepoint);
    EXPECT_EQ(family(g, index), c.family) << std::hex << c.codepoint;
    const auto r = render(g, c.codepoint, options(g));
    EXPECT_GT(ink(g.atlasGreyscale(), r.glyph), 255u * 4) << std::hex << c.codepoint;
  }
}

TEST_F(SharedGridTest, AColourOnlyFamilyKeepsTheCellOfTheBuiltinFace) {
  // A copy, so the numbers do not depend on the grid that is requested next.
  const Metrics builtin = grid().metrics();
  SharedGrid& g = grid({{"font-family", "Noto Color Emoji"}});
  EXPECT_EQ(g.metrics().cell_width, builtin.cell_width);
  EXPECT_EQ(g.metrics().cell_height, builtin.cell_height);
  // The configured family has no usable letters, so A falls through to the built-in face, while
  // the emoji below still comes from the configured one.
  EXPECT_EQ(family(g, indexOf(g, 'A')), "JetBrains Mono");
  EXPECT_EQ(family(g, indexOf(g, 0x1F600)), "Noto Color Emoji");
}

TEST_F(SharedGridTest, AFullAtlasDoublesAndKeepsEarlierGlyphs) {
  SharedGrid::Options small;
  small.atlas_size = 64;
  SharedGrid& g = grid({}, small);
  const auto first = render(g, 'A', options(g));
  // Read after the first glyph, so that only growth caused by the later ones is counted.
  const uint64_t resized = g.atlasGreyscale().resized();
  std::vector<SharedGrid::Render> all;
  // These are 57 codepoints, including the punctuation between Z and a, too many for a side of 64.
  for (uint32_t cp = 'B'; cp <= 'z'; ++cp)
    all.push_back(render(g, cp, options(g)));
  EXPECT_GT(g.atlasGreyscale().size(), 64u);
  EXPECT_GT(g.atlasGreyscale().resized(), resized);
  // The atlas grew without being emptied, which is what lets the earlier positions stay valid.
  EXPECT_EQ(g.resets(), 0u);
  // The first glyph is still where it was, and still cached there.
  EXPECT_EQ(render(g, 'A', options(g)).glyph, first.glyph);
  EXPECT_GT(ink(g.atlasGreyscale(), first.glyph), 0u);
}

// A glyph more than twice the atlas's side (a large font, or the colour atlas's small
// start) doubles it as often as it takes, up to the largest size.
TEST_F(SharedGridTest, AGlyphLargerThanTwiceTheAtlasDoublesItUntilItFits) {
  SharedGrid::Options small;
  small.atlas_size = 64;
  SharedGrid& g = grid({}, small);
  RenderOptions large = options(g);
  // Only the metrics in the options change, not those of the grid. The height of 150 does not fit
  // into 64 or 128, so the side doubles twice and ends at 256.
  large.grid_metrics.cell_width = 100;
  large.grid_metrics.cell_height = 150;
  large.cell_count = 2;
  auto block = g.renderGlyph(Index(Index::kSprite), 0x2588, large);
  ASSERT_TRUE(block) << (block ? "" : errorName(block.error()));
  EXPECT_EQ(g.atlasGreyscale().size(), 256u);
  EXPECT_GT(ink(g.atlasGreyscale(), block->glyph), 0u);
  EXPECT_EQ(g.resets(), 0u);
}

TEST_F(SharedGridTest, AtTheMaximumSizeTheAtlasStartsAfreshInsteadOfFailing) {
  nuvix::testing::LogCapture logs;
  SharedGrid::Options capped;
  capped.atlas_size = 64;
  // With both sizes equal the atlas cannot grow, so a full atlas leaves only a reset.
  capped.max_atlas_size = 64;
  SharedGrid& g = grid({}, capped);
  // The 94 glyphs do not fit into the atlas together, so the rounds keep filling it. Positions
  // returned before a reset no longer hold, which is why the results are dropped here.
  for (int round = 0; round < 3; ++round)
    for (uint32_t cp = '!'; cp <= '~'; ++cp)
      render(g, cp, options(g));  // every one succeeds
  EXPECT_EQ(g.atlasGreyscale().size(), 64u);
  EXPECT_GT(g.resets(), 0u);
  // After a reset the newest glyphs are valid in the atlas as it is now.
  const auto r = render(g, 'W', options(g));
  EXPECT_GT(ink(g.atlasGreyscale(), r.glyph), 0u);
  // A glyph larger than the largest atlas is an error, not a loop.
  RenderOptions huge = options(g);
  // A block 200 pixels high cannot fit into a side of 64 even when the atlas is empty, so starting
  // afresh would not help.
  huge.grid_metrics.cell_width = 200;
  huge.grid_metrics.cell_height = 200;
  huge.cell_count = 2;
  auto big = g.renderGlyph(Index(Index::kSprite), 0x2588, huge);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), Error::AtlasFull);
}

// Many threads asking for the same and different glyphs and faces at once: every answer
// is the one a single thread gets, and the atlas holds each glyph once.
TEST_F(SharedGridTest, ConcurrentRenderGlyphAgreesWithASingleThread) {
  SharedGrid::Options small;
  small.atlas_size = 64;  // growth happens while others read
  SharedGrid& g = grid({}, small);
  const RenderOptions o = options(g);
  std::vector<uint32_t> cps;
  for (uint32_t cp = '!'; cp <= '~'; ++cp)
    cps.push_back(cp);
  for (uint32_t cp : {0x2500u, 0x2588u, 0x1F600u, 0x263Au, 0x05D0u})
    cps.push_back(cp);

  constexpr int kThreads = 8;
  std::vector<std::vector<SharedGrid::Render>> seen(kThreads);
  std::atomic<int> errors{0};
  // Holds the threads back until all of them exist, so that they compete from the first glyph on.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load())
        std::this_thread::yield();
      for (int round = 0; round < 20; ++round) {
        for (size_t k = 0; k < cps.size(); ++k) {
          // Each thread starts 7 codepoints further on, so at one moment threads ask for different
          // glyphs and later for the same ones. Thread 0 starts at 0 and so follows the order of
          // cps, which the check at the end relies on.
          const uint32_t cp = cps[(k + size_t(t) * 7) % cps.size()];
          auto index = g.getIndex(cp, Style(t % 4), std::nullopt);
          if (!index || !*index) {
            ++errors;
            continue;
          }
          uint32_t glyph = cp;
          if (!(*index)->special()) {
            // The face and its glyph number are read under the shared lock, because other threads
            // may be changing the grid. The block ends before renderGlyph, which is called with no
            // lock held.
            std::shared_lock read(g.lock);
            glyph = g.resolver().collection.getFace(**index).value()->font().glyphForCodepoint(cp);
          }
          auto r = g.renderGlyph(**index, glyph, o);
          if (!r) ++errors;
          // Only thread 0 writes here, and only in its first round, so the vector needs no lock.
          // The main thread reads it after the join.
          if (round == 0 && t == 0 && r) seen[0].push_back(*r);
        }
      }
    });
  }
  go = true;
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(errors.load(), 0);
  // The cached answers now agree with a lookup made after the storm.
  size_t k = 0;
  for (size_t i = 0; i < cps.size(); ++i) {
    const uint32_t cp = cps[(i) % cps.size()];
    auto index = g.getIndex(cp, Style::regular, std::nullopt);
    ASSERT_TRUE(index && *index);
    const uint32_t glyph = (*index)->special() ? cp : glyphOf(g, **index, cp);
    auto r = g.renderGlyph(**index, glyph, o);
    ASSERT_TRUE(r);
    // Thread 0 got these positions while the atlas was still growing. They must still hold now, so
    // growth moved no glyph.
    EXPECT_EQ(r->glyph, seen[0][k].glyph) << cp;
    ++k;
  }
}

}  // namespace
}  // namespace nuvix::font
