#include <gtest/gtest.h>

#include "renderer/kitty_placement.h"
#include "renderer_fixture.h"
#include "support/log_capture.h"
#include "terminal/kitty/graphics_command.h"
#include "terminal/terminal_kitty.h"
#include "terminal_frame.h"

namespace nuvix::renderer {
namespace {

namespace kp = kitty_placement;
using image::Placement;
using nuvix::testing::LogCapture;

Placement at(int32_t z, uint32_t id) {
  Placement p;
  p.z = z;
  p.image_id = id;
  return p;
}

TEST(KittyPlacementOrder, ZRangeBoundariesSplitTheThreeLayers) {
  std::vector<Placement> list = {at(0, 1), at(-1, 1), at(-1'073'741'824, 1), at(-1'073'741'825, 1),
                                 at(5, 3), at(5, 2)};
  uint32_t bg_end = 99, text_end = 99;
  kp::sortAndSplit(list, bg_end, text_end);
  EXPECT_EQ(bg_end, 1u);    // only -1,073,741,825 below the cell backgrounds
  EXPECT_EQ(text_end, 3u);  // -1,073,741,824 and -1 below the text
  EXPECT_EQ(list[0].z, -1'073'741'825);
  EXPECT_EQ(list[3].z, 0);
  EXPECT_EQ(list[4].image_id, 2u);  // equal z: by image id
  EXPECT_EQ(list[5].image_id, 3u);

  std::vector<Placement> empty;
  kp::sortAndSplit(empty, bg_end, text_end);
  EXPECT_EQ(bg_end, 0u);
  EXPECT_EQ(text_end, 0u);
  std::vector<Placement> below = {at(-2'000'000'000, 1)};
  kp::sortAndSplit(below, bg_end, text_end);
  EXPECT_EQ(bg_end, 1u);
  EXPECT_EQ(text_end, 1u);
}

TEST(KittyPlacementPinned, SizeOnScreenAndSourceRectangle) {
  const kp::Grid grid{10, 5, 100, 100};  // cells of 10 by 20
  struct Case {
    const char* name;
    kp::PinnedRequest request;
    std::optional<std::array<uint32_t, 6>> want;  // width, height, source x, y, w, h
  };
  const Case cases[] = {
      {"natural size", {}, std::array<uint32_t, 6>{40, 30, 0, 0, 40, 30}},
      {"columns and rows",
       {.columns = 3, .rows = 2},
       std::array<uint32_t, 6>{30, 40, 0, 0, 40, 30}},
      // 30 wide: 30 / 40 * 30 = 22.5, rounded away from zero.
      {"only columns", {.columns = 3}, std::array<uint32_t, 6>{30, 23, 0, 0, 40, 30}},
      {"only rows", {.rows = 1}, std::array<uint32_t, 6>{27, 20, 0, 0, 40, 30}},
      {"source cut at the edge",
       {.source_x = 30, .source_y = 10, .source_width = 20, .source_height = 5},
       std::array<uint32_t, 6>{20, 5, 30, 10, 10, 5}},
      {"source past the image",
       {.source_x = 50, .source_width = 5},
       std::array<uint32_t, 6>{5, 30, 40, 0, 0, 30}},
      // The image's own width from a source corner: up to the edge, not past it.
      {"whole width from an offset",
       {.source_x = 10, .source_y = 25},
       std::array<uint32_t, 6>{40, 30, 10, 25, 30, 5}},
  };
  for (const Case& c : cases) {
    auto p = kp::pinned(7, 40, 30, c.request, grid, 2, -1);
    ASSERT_EQ(p.has_value(), c.want.has_value()) << c.name;
    const auto& w = *c.want;
    EXPECT_EQ(p->image_id, 7u);
    EXPECT_EQ(p->x, 2u);
    EXPECT_EQ(p->y, -1);
    EXPECT_EQ((std::array<uint32_t, 6>{p->width, p->height, p->source_x, p->source_y,
                                       p->source_width, p->source_height}),
              w)
        << c.name;
  }
  EXPECT_FALSE(kp::pinned(7, 0, 30, {}, grid, 0, 0)) << "an image of no width";
}

TEST(KittyPlacementVirtual, AWideImageIsCentredVerticallyInItsGrid) {
  // 3 columns by 2 rows of 10 by 20 cells, a 60 by 20 image: s = 0.5, 15 pixels of padding
  // above and below.
  kp::Run run;
  run.width = 3;
  auto top = kp::virtualSlice(run, 60, 20, 3, 2, 10, 20);
  ASSERT_TRUE(top && *top);
  EXPECT_EQ((*top)->height, 5u);
  EXPECT_EQ((*top)->cell_offset_y, 15u);
  EXPECT_EQ((*top)->source_y, 0u);
  EXPECT_EQ((*top)->source_height, 10u);
  EXPECT_EQ((*top)->width, 30u);
  EXPECT_EQ((*top)->source_width, 60u);
  EXPECT_EQ((*top)->z, -1);

  run.row = 1;
  run.y = 4;
  auto bottom = kp::virtualSlice(run, 60, 20, 3, 2, 10, 20);
  ASSERT_TRUE(bottom && *bottom);
  EXPECT_EQ((*bottom)->height, 5u);
  EXPECT_EQ((*bottom)->cell_offset_y, 0u);
  EXPECT_EQ((*bottom)->source_y, 10u);
  EXPECT_EQ((*bottom)->source_height, 10u);
  EXPECT_EQ((*bottom)->y, 4);

  // Four rows: the first lies wholly in the top padding and draws nothing.
  run.row = 0;
  auto padding = kp::virtualSlice(run, 60, 20, 3, 4, 10, 20);
  ASSERT_TRUE(padding);
  EXPECT_FALSE(*padding);
}

TEST(KittyPlacementVirtual, AGridPastTheLimitIsAnError) {
  kp::Run run;
  auto r = kp::virtualSlice(run, 10, 10, 65'536, 1, 10, 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kp::Error::PlacementGridOutOfBounds);
  // Derived from the image: 1,310,720 pixels of 20-pixel rows are 65,536 rows.
  EXPECT_FALSE(kp::virtualSlice(run, 10, 1'310'720, 1, 0, 10, 20));
  EXPECT_TRUE(kp::virtualSlice(run, 10, 1'310'700, 1, 0, 10, 20));
}

TEST(KittyPlacementRuns, MarksDecideWhereARunContinues) {
  kp::PlaceholderCell first;
  first.image_id_low = 5;
  first.row = 1;
  first.col = 0;
  kp::Run run = kp::startRun(first, 2, 0);
  kp::PlaceholderCell bare;  // no marks: continues, the column advancing by one
  bare.image_id_low = 5;
  EXPECT_TRUE(kp::continues(run, bare, 3));
  run.width = 2;
  kp::PlaceholderCell next = bare;
  next.col = 2;
  EXPECT_TRUE(kp::continues(run, next, 4));
  next.col = 1;  // a repeated column value
  EXPECT_FALSE(kp::continues(run, next, 4));
  next = bare;
  next.row = 2;
  EXPECT_FALSE(kp::continues(run, next, 4));
  next = bare;
  next.image_id_low = 6;
  EXPECT_FALSE(kp::continues(run, next, 4));
  next = bare;
  next.placement_id = 9;
  EXPECT_FALSE(kp::continues(run, next, 4));
  next = bare;
  next.high = 1;  // the run has no high byte
  EXPECT_FALSE(kp::continues(run, next, 4));
}

TEST(KittyPlacementRuns, TheDiacriticsTable) {
  const auto table = kp::diacritics();
  ASSERT_EQ(table.size(), 297u);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
  EXPECT_EQ(kp::diacriticIndex(0x0305), 0u);
  EXPECT_EQ(kp::diacriticIndex(0x030D), 1u);
  EXPECT_EQ(kp::diacriticIndex(0x1D244), 296u);
  EXPECT_EQ(kp::diacriticIndex(0x0306), std::nullopt);
}

std::string base64(std::span<const uint8_t> in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = uint32_t{in[i]} << 16;
    if (i + 1 < in.size()) v |= uint32_t{in[i + 1]} << 8;
    if (i + 2 < in.size()) v |= in[i + 2];
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < in.size() ? kAlphabet[v >> 6 & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// A 6 by 3 terminal of 8 by 16 pixel cells behind a real renderer.
class KittyFrames : public testing::RendererTest {
 protected:
  KittyFrames() : t_(6, 3) { t_.term.setPixelSize(48, 48); }
  void SetUp() override {
    RendererTest::SetUp();
    DerivedConfig config;
    config.background = {0, 0, 0};
    config.window_colorspace = ColorSpace::display_p3;
    makeRenderer(config);
  }

  void run(const std::string& control, std::span<const uint8_t> payload = {}) {
    std::string body = control;
    if (!payload.empty()) body.append(";").append(base64(payload));
    terminal::kitty::CommandParser parser(Allocator::heap());
    for (char c : body)
      ASSERT_TRUE(parser.feed(static_cast<uint8_t>(c))) << body;
    auto command = parser.complete();
    ASSERT_TRUE(command) << body;
    terminal::executeKittyGraphics(Allocator::heap(), t_.term, *command);
  }
  // A solid `w` by `h` RGBA image.
  void transmit(uint32_t id, uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
    std::vector<uint8_t> px;
    for (uint32_t i = 0; i < w * h; ++i)
      px.insert(px.end(), rgba.begin(), rgba.end());
    run("a=t,f=32,s=" + std::to_string(w) + ",v=" + std::to_string(h) + ",i=" + std::to_string(id) +
            ",q=2",
        px);
  }
  platform::gpu::Pixels draw() {
    EXPECT_TRUE(renderer_->prepKittyGraphics(t_.term));
    CellBuffers cells;
    cells.size = {6, 3};
    cells.bg_colors.assign(18, 0);
    renderer_->setCells(cells);
    EXPECT_TRUE(renderer_->drawFrame(true));
    auto f = view_->readBack();
    EXPECT_TRUE(f);
    return f.value;
  }
  static std::array<int, 4> px(const platform::gpu::Pixels& p, uint32_t x, uint32_t y) {
    const uint8_t* c = p.at(x, y);
    return {c[0], c[1], c[2], c[3]};
  }

  testing::FedTerminal t_;
};

// Padding left 4, top 3: cell (c, r) starts at (4 + 8c, 3 + 16r).
TEST_F(KittyFrames, APinnedPlacementIsDrawnAtItsCellAndGoesWithItsImage) {
  transmit(1, 2, 2, {255, 0, 0, 255});
  t_.feed("\x1b[2;3H");  // row 2, column 3
  run("a=p,i=1,c=2,r=1,q=2");
  const auto frame = draw();
  const auto list = renderer_->imagePlacements();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].x, 2u);
  EXPECT_EQ(list[0].y, 1);
  EXPECT_EQ(list[0].width, 16u);
  EXPECT_EQ(list[0].height, 16u);
  EXPECT_EQ(renderer_->imageLayerEnds(), (std::pair<uint32_t, uint32_t>{0, 0}));
  EXPECT_EQ(renderer_->kittyImageState(1), image::Image::State::ready);
  EXPECT_EQ(px(frame, 4 + 16, 3 + 16), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(frame, 4 + 31, 3 + 31), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(frame, 4 + 32, 3 + 16), (std::array<int, 4>{0, 0, 0, 255}));
  EXPECT_FALSE(t_.term.screen().kitty_images.dirty);

  // Deleted: the list empties and the image's copy is freed by the next frame.
  run("a=d,d=I,i=1,q=2");
  EXPECT_TRUE(renderer_->prepKittyGraphics(t_.term));
  EXPECT_TRUE(renderer_->imagePlacements().empty());
  EXPECT_EQ(renderer_->kittyImageState(1), image::Image::State::unload_ready);
  const auto after = draw();
  EXPECT_EQ(renderer_->kittyImageState(1), std::nullopt);
  EXPECT_EQ(px(after, 4 + 16, 3 + 16), (std::array<int, 4>{0, 0, 0, 255}));
}

// Frames without images never build the image program; the first frame with a placement
// builds it and draws the image, and so does a frame after the shaders are made again.
TEST_F(KittyFrames, AnImageAfterFramesWithoutOneIsDrawnByTheProgramItsFirstFrameBuilds) {
  EXPECT_EQ(px(draw(), 4 + 16, 3 + 16), (std::array<int, 4>{0, 0, 0, 255}));
  EXPECT_FALSE(renderer_->hasPipeline(Program::image));

  transmit(1, 2, 2, {255, 0, 0, 255});
  t_.feed("\x1b[2;3H");
  run("a=p,i=1,c=2,r=1,q=2");
  EXPECT_EQ(px(draw(), 4 + 16, 3 + 16), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_TRUE(renderer_->hasPipeline(Program::image));

  DerivedConfig config;
  config.background = {0, 0, 0};
  config.window_colorspace = ColorSpace::display_p3;
  config.alpha_blending = AlphaBlending::linear;  // every program is made again
  renderer_->changeConfig(config);
  EXPECT_EQ(px(draw(), 4 + 16, 3 + 16), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST_F(KittyFrames, APlacementScrolledPartlyAboveTheViewportHasANegativeRow) {
  transmit(1, 2, 2, {255, 0, 0, 255});
  run("a=p,i=1,c=1,r=2,C=1,q=2");  // rows 0 and 1, the cursor stays
  t_.feed("\x1b[3;1H\n");          // one line scrolls into the scrollback
  EXPECT_TRUE(renderer_->prepKittyGraphics(t_.term));
  auto list = renderer_->imagePlacements();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].y, -1);
  t_.feed("\n");  // now wholly above the viewport
  EXPECT_TRUE(renderer_->prepKittyGraphics(t_.term));
  EXPECT_TRUE(renderer_->imagePlacements().empty());
  // Still in the storage: its copy stays.
  EXPECT_EQ(renderer_->kittyImageState(1), image::Image::State::pending);
}

TEST_F(KittyFrames, ARetransmittedImageReplacesTheCopy) {
  transmit(1, 1, 1, {255, 0, 0, 255});
  run("a=p,i=1,c=1,r=1,q=2");
  draw();
  transmit(1, 1, 1, {0, 255, 0, 255});
  run("a=p,i=1,c=1,r=1,q=2");
  EXPECT_TRUE(renderer_->prepKittyGraphics(t_.term));
  EXPECT_EQ(renderer_->kittyImageState(1), image::Image::State::replace);
  EXPECT_EQ(px(draw(), 6, 6), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST_F(KittyFrames, PlaceholderCellsShowAVirtualPlacementSliceBySlice) {
  // Image 5, 16 by 32 pixels: top half blue, bottom half white. Its virtual placement
  // spans 2 columns by 2 rows; the placeholders name it by their foreground colour.
  std::vector<uint8_t> pixels;
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const std::array<uint8_t, 4> c = y < 16 ? std::array<uint8_t, 4>{0, 0, 255, 255}
                                              : std::array<uint8_t, 4>{255, 255, 255, 255};
      pixels.insert(pixels.end(), c.begin(), c.end());
    }
  run("a=t,f=32,s=16,v=32,i=5,q=2", pixels);
  run("a=p,U=1,i=5,c=2,r=2,q=2");
  // Row 0: two cells without marks; row 1: marks row 1, column 0, then none.
  t_.feed("\x1b[H\x1b[38;5;5m\xf4\x8e\xbb\xae\xf4\x8e\xbb\xae");
  t_.feed("\x1b[2;1H\xf4\x8e\xbb\xae\xcc\x8d\xcc\x85\xf4\x8e\xbb\xae");
  const auto frame = draw();
  EXPECT_TRUE(renderer_->imageVirtual());
  const auto list = renderer_->imagePlacements();
  ASSERT_EQ(list.size(), 2u);
  for (const Placement& p : list) {
    EXPECT_EQ(p.z, -1);
    EXPECT_EQ(p.width, 16u);
    EXPECT_EQ(p.height, 16u);
    EXPECT_EQ(p.source_height, 16u);
  }
  EXPECT_EQ(list[0].source_y + list[1].source_y, 16u);  // one slice each
  EXPECT_EQ(renderer_->imageLayerEnds(), (std::pair<uint32_t, uint32_t>{0, 2}));
  EXPECT_EQ(px(frame, 4 + 3, 3 + 3), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(px(frame, 4 + 12, 3 + 20), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(px(frame, 4 + 20, 3 + 3), (std::array<int, 4>{0, 0, 0, 255}));
}

TEST_F(KittyFrames, ABackgroundColourCellIsNoPlaceholderWhateverItsColour) {
  transmit(5, 4, 4, {255, 0, 0, 255});
  run("a=p,U=1,i=5,c=1,r=1,q=2");
  LogCapture logs;
  // One placeholder, then the rest of the row erased to the colour whose bits spell the
  // placeholder's codepoint (0xEE, 0xEE, 0x10).
  t_.feed("\x1b[H\x1b[38;5;5m\xf4\x8e\xbb\xae\x1b[48;2;238;238;16m\x1b[K");
  draw();
  EXPECT_EQ(logs.stderrText(), "");
  const auto list = renderer_->imagePlacements();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].width, 8u);  // the one placeholder cell
}

TEST_F(KittyFrames, AMissingPlacementOrImageIsLoggedAndSkipped) {
  transmit(5, 4, 4, {255, 0, 0, 255});
  run("a=p,U=1,i=5,c=1,r=1,q=2");
  LogCapture logs;
  // Placement id 9 (underline colour) does not exist; image 6 does not either.
  t_.feed("\x1b[H\x1b[38;5;5;58;5;9m\xf4\x8e\xbb\xae\x1b[38;5;6;59m\xf4\x8e\xbb\xae");
  // A mark outside the table.
  t_.feed("\x1b[2;1H\x1b[38;5;5m\xf4\x8e\xbb\xae\xcc\x86");
  draw();
  EXPECT_TRUE(
      logs.hasStderrLine("warning(generic_renderer): error rendering virtual placement "
                         "err=error.PlacementMissingPlacement"))
      << logs.stderrText();
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(generic_renderer): missing image for virtual placement, ignoring image_id=6"));
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(kitty_gfx): virtual placement with invalid row diacritic cp=306"));
  EXPECT_EQ(renderer_->imagePlacements().size(), 1u);  // the last row's
}

}  // namespace
}  // namespace nuvix::renderer
