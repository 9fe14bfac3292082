// What the renderer remembers of the grid between rebuilds (faces of ASCII codepoints,
// rendered glyphs) must never outlive what the grid itself still holds.
#include "renderer/glyph_memo.h"

#include <gtest/gtest.h>

#include <vector>

#include "renderer/cell_rebuild.h"
#include "renderer/terminal_frame.h"

namespace nuvix::renderer {
namespace {

using font::Collection;
using terminal::render::RenderState;

class GlyphMemoTest : public font::testing::GridTest {};

// Fills the memo, makes the grid drop its atlas without the memo's help, and checks that sync()
// notices and that the memo then agrees with the grid.
TEST_F(GlyphMemoTest, AfterAnAtlasStartsAfreshGlyphsAreWhereTheGridNowHasThem) {
  font::SharedGrid::Options capped;
  // With the first size equal to the largest, the atlas cannot grow, so filling it forces a fresh
  // start.
  capped.atlas_size = 64;
  capped.max_atlas_size = 64;
  font::SharedGrid& g = grid({}, capped);
  auto face = g.getIndex('A', font::Style::regular, std::nullopt);
  ASSERT_TRUE(face && *face);
  const Collection::Index index = **face;
  const font::RenderOptions opts = options(g);
  const uint32_t remembered[] = {'A', 'B', 'C'};

  GlyphMemo memo;
  EXPECT_TRUE(memo.sync(g)) << "the first sync starts the memo";
  std::vector<font::Glyph> before;
  for (uint32_t cp : remembered) {
    auto r = memo.render(g, index, glyphOf(g, index, cp), opts);
    ASSERT_TRUE(r);
    before.push_back(r->glyph);
  }
  EXPECT_FALSE(memo.sync(g));
  // Other glyphs until the atlas starts afresh.
  const uint64_t resets = g.resets();
  // These glyphs go straight to the grid, so the memo can learn of the reset only from the next
  // sync(). The bound on cp ends the loop if no reset ever comes.
  for (uint32_t cp = 'D'; g.resets() == resets; ++cp) {
    ASSERT_LE(cp, uint32_t('~')) << "the atlas never filled";
    ASSERT_TRUE(g.renderGlyph(index, glyphOf(g, index, cp), opts));
  }
  EXPECT_TRUE(memo.sync(g));

  // Every remembered glyph is where the grid has it now, which is not where it was.
  bool moved = false;
  // The memo is asked first and the grid second, so a place kept from before the reset would
  // differ from the grid's answer.
  for (size_t i = 0; i < std::size(remembered); ++i) {
    const uint32_t glyph = glyphOf(g, index, remembered[i]);
    auto mine = memo.render(g, index, glyph, opts);
    auto grids = g.renderGlyph(index, glyph, opts);
    ASSERT_TRUE(mine && grids);
    EXPECT_EQ(mine->glyph, grids->glyph) << char(remembered[i]);
    moved = moved || !(grids->glyph == before[i]);
  }
  // Another reset during the loop would mean comparing places from two different atlases.
  ASSERT_EQ(g.resets(), resets + 1) << "the three glyphs fit in the fresh atlas";
  // At least one glyph must have moved, otherwise a memo that forgot nothing would pass as well.
  EXPECT_TRUE(moved);
}

TEST_F(GlyphMemoTest, DamageHoldsTheGlyphsTheMemoDidNotHave) {
  font::SharedGrid& g = grid();
  auto face = g.getIndex('A', font::Style::regular, std::nullopt);
  ASSERT_TRUE(face && *face);
  const Collection::Index index = **face;
  const font::RenderOptions opts = options(g);
  GlyphMemo memo;
  memo.sync(g);
  auto a = memo.render(g, index, glyphOf(g, index, 'A'), opts);
  auto b = memo.render(g, index, glyphOf(g, index, 'B'), opts);
  ASSERT_TRUE(a && b);
  // The expected damage is built from the places of both glyphs. Taking it also empties it, which
  // is why the later take, after a glyph the memo already had, finds nothing.
  AtlasDamage want;
  want.add(a->glyph.atlas_x, a->glyph.atlas_y, a->glyph.width, a->glyph.height);
  want.add(b->glyph.atlas_x, b->glyph.atlas_y, b->glyph.width, b->glyph.height);
  EXPECT_EQ(memo.takeDamage(font::Presentation::text), want);
  EXPECT_TRUE(memo.takeDamage(font::Presentation::emoji).empty());
  // Remembered: no damage.
  ASSERT_TRUE(memo.render(g, index, glyphOf(g, index, 'A'), opts));
  EXPECT_TRUE(memo.takeDamage(font::Presentation::text).empty());
}

TEST_F(GlyphMemoTest, AFailedRenderIsAskedForAgain) {
  // A glyph larger than the largest atlas.
  font::SharedGrid::Options capped;
  capped.atlas_size = 64;
  capped.max_atlas_size = 64;
  font::SharedGrid& g = grid({}, capped);
  font::RenderOptions huge = options(g);
  // Two cells of 200 pixels each cannot fit an atlas capped at 64, so the render has to fail.
  huge.grid_metrics.cell_width = 200;
  huge.grid_metrics.cell_height = 200;
  huge.cell_count = 2;
  GlyphMemo memo;
  memo.sync(g);
  const Collection::Index sprite(Collection::Index::kSprite);
  EXPECT_FALSE(memo.render(g, sprite, 0x2588, huge));
  // The second call must fail too: a remembered failure could come back as if it were a rendered
  // glyph.
  EXPECT_FALSE(memo.render(g, sprite, 0x2588, huge));
}

// A builder handed a new grid draws exactly what a builder made for that grid draws: no
// face or glyph of the old grid survives.
TEST(CellBuilderGrid, ANewGridForgetsTheFacesAndGlyphsOfTheOldOne) {
  nuvix::testing::useHermeticFonts();
  font::SharedGridSet set;
  auto first = set.ref(font::testing::fontConfig({}), font::testing::kGridSize);
  // The second grid differs in both family and size, so faces and glyphs kept from the first would
  // show in the entries.
  auto second = set.ref(font::testing::fontConfig({{"font-family", "DejaVu Sans Mono"}}),
                        font::RequestedSize{20, 96, 96});
  ASSERT_TRUE(first && second);

  testing::FedTerminal t(20, 2);
  // The text needs a regular face, a bold face and a box-drawing character, so more than one kind
  // of lookup is remembered.
  t.feed("Hello, \x1b[1mworld\x1b[0m \xe2\x94\x82 ok");
  // Each call starts with a new snapshot and empty buffers, so whatever carries over between two
  // draws is held by the builder.
  auto draw = [&](CellBuilder& builder) {
    RenderState snapshot;
    EXPECT_TRUE(snapshot.update(Allocator::heap(), t.term));
    CellBuffers buffers;
    CellUniforms uniforms;
    LinkSet links;
    links.reset(20, 2);
    CellFrame frame;
    frame.links = &links;
    EXPECT_TRUE(builder.rebuildCells(snapshot, buffers, uniforms, frame));
    snapshot.deinit(Allocator::heap());
    std::vector<CellText> all;
    for (const auto& list : buffers.text_lists)
      all.insert(all.end(), list.begin(), list.end());
    return all;
  };
  // Compares the entries as raw bytes, so a difference in any field counts.
  auto bytes = [](const std::vector<CellText>& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    return std::vector<unsigned char>(p, p + v.size() * sizeof(CellText));
  };

  CellBuilder reused(first->grid);
  const auto before = draw(reused);
  reused.setGrid(second->grid);
  CellBuilder fresh(second->grid);
  const auto expected = draw(fresh);
  ASSERT_FALSE(expected.empty());
  // Shows that the two grids really draw differently; without it the last check would prove
  // nothing about forgetting.
  EXPECT_NE(bytes(before), bytes(expected));
  EXPECT_EQ(bytes(draw(reused)), bytes(expected));
}

}  // namespace
}  // namespace nuvix::renderer
