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

TEST_F(GlyphMemoTest, AfterAnAtlasStartsAfreshGlyphsAreWhereTheGridNowHasThem) {
  font::SharedGrid::Options capped;
  capped.atlas_size = 64;
  capped.max_atlas_size = 64;
  font::SharedGrid& g = grid({}, capped);
  auto face = g.getIndex('A', font::Style::regular, std::nullopt);
  ASSERT_TRUE(face && *face);
  const Collection::Index index = **face;
  const font::RenderOptions opts = options(g);

  GlyphMemo memo;
  memo.sync(g);
  for (uint32_t cp = '!'; cp <= '~'; ++cp)
    ASSERT_TRUE(memo.render(g, index, glyphOf(g, index, cp), opts));
  ASSERT_GT(g.resets(), 0u);

  memo.sync(g);
  const uint64_t resets = g.resets();
  for (uint32_t cp = '!'; cp <= '~' && g.resets() == resets; ++cp) {
    const uint32_t glyph = glyphOf(g, index, cp);
    auto mine = memo.render(g, index, glyph, opts);
    auto grids = g.renderGlyph(index, glyph, opts);
    ASSERT_TRUE(mine && grids);
    EXPECT_EQ(mine->glyph, grids->glyph) << char(cp);
  }
}

TEST_F(GlyphMemoTest, AFailedRenderIsAskedForAgain) {
  // A glyph larger than the largest atlas.
  font::SharedGrid::Options capped;
  capped.atlas_size = 64;
  capped.max_atlas_size = 64;
  font::SharedGrid& g = grid({}, capped);
  font::RenderOptions huge = options(g);
  huge.grid_metrics.cell_width = 200;
  huge.grid_metrics.cell_height = 200;
  huge.cell_count = 2;
  GlyphMemo memo;
  memo.sync(g);
  const Collection::Index sprite(Collection::Index::kSprite);
  EXPECT_FALSE(memo.render(g, sprite, 0x2588, huge));
  EXPECT_FALSE(memo.render(g, sprite, 0x2588, huge));
}

// A builder handed a new grid draws exactly what a builder made for that grid draws: no
// face or glyph of the old grid survives.
TEST(CellBuilderGrid, ANewGridForgetsTheFacesAndGlyphsOfTheOldOne) {
  nuvix::testing::useHermeticFonts();
  font::SharedGridSet set;
  auto first = set.ref(font::testing::fontConfig({}), font::testing::kGridSize);
  auto second = set.ref(font::testing::fontConfig({{"font-family", "DejaVu Sans Mono"}}),
                        font::RequestedSize{20, 96, 96});
  ASSERT_TRUE(first && second);

  testing::FedTerminal t(20, 2);
  t.feed("Hello, \x1b[1mworld\x1b[0m \xe2\x94\x82 ok");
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
  EXPECT_NE(bytes(before), bytes(expected));
  EXPECT_EQ(bytes(draw(reused)), bytes(expected));
}

}  // namespace
}  // namespace nuvix::renderer
