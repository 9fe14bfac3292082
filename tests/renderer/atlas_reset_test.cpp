// A font grid whose atlas reaches its cap starts it afresh. What a renderer then shows must
// still be its text: drawn frames are read back and compared with the frame of a renderer
// whose grid never started afresh (the same glyph rasters, at other atlas places).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "renderer/frame_update.h"
#include "renderer/renderer_fixture.h"
#include "renderer/terminal_frame.h"

namespace nuvix::renderer {
namespace {

constexpr uint16_t kShownCols = 40, kShownRows = 4;

// `count` distinct printable codepoints from `first` on, Latin and Greek letters that the
// hermetic fonts have.
std::string letters(uint32_t first, int count) {
  std::string out;
  for (uint32_t cp = first; count > 0; ++cp, --count) {
    if (cp < 0x80) {
      out += char(cp);
    } else {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

class AtlasReset : public testing::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    nuvix::testing::useHermeticFonts();
    font::SharedGrid::Options capped;
    capped.atlas_size = 128;
    capped.max_atlas_size = 128;
    capped_set_.emplace(capped);
    auto ref = capped_set_->ref(font::testing::fontConfig({}), font::testing::kGridSize);
    ASSERT_TRUE(ref);
    capped_ = ref->grid;
    auto roomy = roomy_set_.ref(font::testing::fontConfig({}), font::testing::kGridSize);
    ASSERT_TRUE(roomy);
    roomy_ = roomy->grid;
    makeRenderer({});
    shared_.terminal = &shown_.term;
  }

  // The frame `grid` gives the shown terminal, drawn by a new frame update.
  platform::gpu::Pixels frameOf(font::SharedGrid& grid) {
    FrameUpdate update(&grid, {});
    EXPECT_TRUE(update.updateFrame(*renderer_, shared_, true));
    return draw();
  }
  platform::gpu::Pixels draw() {
    EXPECT_TRUE(renderer_->drawFrame(true));
    auto frame = view_->readBack();
    EXPECT_TRUE(frame);
    return frame.value;
  }
  // Another surface on the capped grid draws `text`: its own rebuild places its glyphs.
  void otherSurfaceDraws(const std::string& text) {
    testing::FedTerminal other(kShownCols, kShownRows);
    other.feed(text);
    terminal::render::RenderState snapshot;
    ASSERT_TRUE(snapshot.update(Allocator::heap(), other.term));
    CellBuilder builder(capped_);
    CellBuffers buffers;
    CellUniforms uniforms;
    LinkSet links;
    links.reset(kShownCols, kShownRows);
    CellFrame f;
    f.links = &links;
    ASSERT_TRUE(builder.rebuildCells(snapshot, buffers, uniforms, f));
    snapshot.deinit(Allocator::heap());
  }

  std::optional<font::SharedGridSet> capped_set_;
  font::SharedGridSet roomy_set_;
  font::SharedGrid* capped_ = nullptr;
  font::SharedGrid* roomy_ = nullptr;
  testing::FedTerminal shown_{kShownCols, kShownRows};
  SharedState shared_;
};

TEST_F(AtlasReset, CleanRowsAreDrawnAgainAfterAnotherSurfaceStartedTheAtlasAfresh) {
  shown_.feed("Hello,\r\nworld");
  const auto want = frameOf(*roomy_);

  FrameUpdate update(capped_, {});
  ASSERT_TRUE(update.updateFrame(*renderer_, shared_, true));
  EXPECT_EQ(draw().rgba, want.rgba) << "before any reset";

  // The other surface needs more glyphs than the atlas holds: it starts afresh, and the
  // glyphs of "Hello, world" are no longer where the shown surface's rows point.
  const uint64_t resets = capped_->resets();
  otherSurfaceDraws(letters(0x391, 40) + "\r\n" + letters(0x3B1, 40) + "\r\n" + letters(0x410, 40) +
                    "\r\n" + letters(0x430, 32));
  ASSERT_GT(capped_->resets(), resets);

  // Nothing changed on the shown surface: its rows are clean.
  ASSERT_TRUE(update.updateFrame(*renderer_, shared_, true));
  EXPECT_EQ(draw().rgba, want.rgba);
}

TEST_F(AtlasReset, ADrawBeforeTheNextRebuildKeepsTheLastImage) {
  shown_.feed("Hello,\r\nworld");
  const auto want = frameOf(*roomy_);

  FrameUpdate update(capped_, {});
  ASSERT_TRUE(update.updateFrame(*renderer_, shared_, true));
  EXPECT_EQ(draw().rgba, want.rgba) << "before any reset";

  const uint64_t resets = capped_->resets();
  otherSurfaceDraws(letters(0x391, 40) + "\r\n" + letters(0x3B1, 40) + "\r\n" + letters(0x410, 40) +
                    "\r\n" + letters(0x430, 32));
  ASSERT_GT(capped_->resets(), resets);

  // The host asks for frames before this surface rebuilt its cells: each of its frames
  // would take glyphs from the atlas as it is now, at the places of the old one.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(draw().rgba, want.rgba) << "host draw " << i;

  ASSERT_TRUE(update.updateFrame(*renderer_, shared_, true));
  EXPECT_EQ(draw().rgba, want.rgba) << "after the rebuild";
}

TEST_F(AtlasReset, AResetInTheMiddleOfARebuildRedrawsTheRowsBeforeIt) {
  // Row 0 shows "Hello,"; the rows after it need enough new glyphs that the atlas, nearly
  // full of other glyphs, starts afresh while they are placed.
  shown_.feed("Hello,\r\n" + letters(0x391, 25) + "\r\n" + letters(0x3B1, 25));
  const auto want = frameOf(*roomy_);

  // The atlas is filled until it starts afresh (n glyphs fit), then all but about 15
  // glyphs' room is taken again.
  font::RenderOptions opts;
  opts.grid_metrics = capped_->metrics();
  opts.cell_count = 1;
  opts.constraint_width = 1;
  uint32_t cp = 0x100;
  int fitted = 0;
  for (const uint64_t start = capped_->resets(); capped_->resets() == start; ++cp, ++fitted)
    ASSERT_TRUE(capped_->renderCodepoint(cp, std::nullopt, opts));
  ASSERT_GT(fitted, 70);
  for (int i = 0; i < fitted - 16; ++i, ++cp)
    ASSERT_TRUE(capped_->renderCodepoint(cp, std::nullopt, opts));
  const uint64_t resets = capped_->resets();
  FrameUpdate update(capped_, {});
  ASSERT_TRUE(update.updateFrame(*renderer_, shared_, true));
  ASSERT_EQ(capped_->resets(), resets + 1) << "one reset, during the rebuild";
  EXPECT_EQ(draw().rgba, want.rgba);
}

}  // namespace
}  // namespace nuvix::renderer
