#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "cpu_reference.h"
#include "renderer_fixture.h"

namespace nuvix::renderer {
namespace {

using testing::RendererTest;

uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24;
}

CellText glyph(uint16_t col, uint16_t row, uint32_t ax, uint32_t ay, uint32_t w, uint32_t h,
               int16_t bx, int16_t by, std::array<uint8_t, 4> color, uint8_t atlas = 0,
               uint8_t bools = 0) {
  CellText g;
  g.glyph_pos[0] = ax;
  g.glyph_pos[1] = ay;
  g.glyph_size[0] = w;
  g.glyph_size[1] = h;
  g.bearings[0] = bx;
  g.bearings[1] = by;
  g.grid_pos[0] = col;
  g.grid_pos[1] = row;
  std::copy(color.begin(), color.end(), g.color);
  g.atlas = atlas;
  g.bools = bools;
  return g;
}

// The cells without their colour glyphs: what a screen of plain text hands the renderer.
void dropColourGlyphs(CellBuffers& cells) {
  for (auto& list : cells.text_lists)
    std::erase_if(list, [](const CellText& t) { return t.atlas == CellText::kColorAtlas; });
}

// Compares a frame with its CPU model: ±1 on every stored byte. An sRGB target stores
// every blend step encoded, and the software rasteriser's linear-to-sRGB conversion is an
// approximation good to one step: over the three blends a pixel can see, its colour bytes
// may be off by two.
void expectMatches(const std::string& name, bool srgb_target, const platform::gpu::Pixels& got,
                   const std::vector<uint8_t>& want) {
  ASSERT_EQ(got.rgba.size(), want.size()) << name;
  int mismatches = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const int tolerance = srgb_target && i % 4 != 3 ? 2 : 1;
    if (std::abs(int(got.rgba[i]) - int(want[i])) <= tolerance) continue;
    if (++mismatches <= 5) {
      const size_t px = i / 4;
      ADD_FAILURE() << name << " pixel (" << px % got.width << ", " << px / got.width
                    << ") channel " << i % 4 << ": got " << int(got.rgba[i]) << ", want "
                    << int(want[i]);
    }
  }
  EXPECT_EQ(mismatches, 0) << name;
}

// Synthetic cells: transparent, opaque and half-transparent backgrounds, glyphs from both
// atlases, one overhanging its cell, glyphs under a wide cursor, the cursor's own glyph,
// and glyphs whose contrast with their background is too low.
struct SyntheticScene {
  CellBuffers cells;
  font::Atlas grayscale;
  font::Atlas color;

  SyntheticScene() {
    cells.size = {6, 3};
    for (int i = 0; i < 18; ++i) {
      if (i % 3 == 0)
        cells.bg_colors.push_back(0);
      else
        cells.bg_colors.push_back(rgba(uint8_t(40 * i), uint8_t(200 - 10 * i), uint8_t(90 + 7 * i),
                                       i % 3 == 1 ? 255 : 128));
    }
    std::vector<uint8_t> gray(32 * 32), bgra(32 * 32 * 4);
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 32; ++x) {
        gray[y * 32 + x] = uint8_t((x * 8 + y * 3) % 256);
        const uint8_t a = uint8_t((x * 16 + y * 5) % 256);
        uint8_t* p = &bgra[(y * 32 + x) * 4];  // premultiplied B, G, R, A
        p[0] = uint8_t(a * x / 32);
        p[1] = uint8_t(a * y / 32);
        p[2] = uint8_t(a / 2);
        p[3] = a;
      }
    grayscale = testing::atlasOf(gray, 32, font::Atlas::Format::greyscale);
    color = testing::atlasOf(bgra, 32, font::Atlas::Format::bgra);
    cells.text_lists.resize(5);
    // List 0: the cursor's own glyph, drawn in its colour.
    cells.text_lists[0] = {glyph(3, 0, 0, 0, 8, 16, 0, 16, {255, 255, 255, 160}, 0,
                                 CellText::kIsCursorGlyph | CellText::kNoMinContrast)};
    cells.text_lists[1] = {
        glyph(0, 0, 0, 0, 8, 12, 0, 13, {250, 240, 10, 255}, 0, CellText::kNoMinContrast),
        glyph(3, 0, 5, 2, 6, 10, 1, 12, {100, 100, 100, 255}),  // under the cursor
        glyph(4, 0, 9, 1, 7, 11, 0, 12, {10, 10, 10, 255}),     // under its wide half
    };
    cells.text_lists[2] = {
        glyph(2, 1, 4, 4, 10, 14, -1, 15, {20, 200, 220, 200}),  // overhangs its cell
        glyph(0, 1, 1, 7, 8, 16, 0, 16, {31, 62, 198, 255}),     // too close to its background
        glyph(5, 1, 12, 3, 8, 14, 0, 14, {230, 230, 240, 255}),
    };
    cells.text_lists[3] = {
        glyph(4, 2, 2, 3, 8, 16, 0, 16, {0, 0, 0, 255}, CellText::kColorAtlas),
        glyph(1, 2, 20, 10, 9, 16, 0, 17, {200, 40, 60, 230}),
    };
  }
};

TEST_F(RendererTest, FramesMatchTheCpuReferenceInEveryBlendingModeAndColourSpace) {
  DerivedConfig config;
  config.background = {30, 60, 200};
  config.background_opacity = 0.8;
  config.minimum_contrast = 3.0f;
  makeRenderer(config);
  SyntheticScene scene;
  std::shared_mutex atlas_lock;
  renderer_->setAtlases(&scene.grayscale, &scene.color, &atlas_lock);
  renderer_->setPaddingExtend(padding_extend::left | padding_extend::down);
  const uint8_t cursor_color[4] = {255, 0, 255, 255};
  renderer_->setCursor(3, 0, cursor_color, true);

  struct Mode {
    const char* name;
    AlphaBlending blending;
    ColorSpace space;
  };
  const Mode modes[] = {
      {"native-srgb", AlphaBlending::native, ColorSpace::srgb},
      {"native-p3", AlphaBlending::native, ColorSpace::display_p3},
      {"linear-srgb", AlphaBlending::linear, ColorSpace::srgb},
      {"linear-p3", AlphaBlending::linear, ColorSpace::display_p3},
      {"corrected-srgb", AlphaBlending::linear_corrected, ColorSpace::srgb},
      {"corrected-p3", AlphaBlending::linear_corrected, ColorSpace::display_p3},
  };
  // The same cells without their colour glyph: such frames draw with the text program
  // that has no colour side, and must come out as the model says too.
  CellBuffers grey_only = scene.cells;
  dropColourGlyphs(grey_only);
  // And with runs of equal backgrounds, drawn as one quad each: whole rows reaching the
  // extended edges, runs around transparent cells, equal colours of another opacity.
  CellBuffers runs = scene.cells;
  const uint32_t a = rgba(200, 30, 30, 255), b = rgba(20, 180, 40, 128), c = rgba(20, 180, 40, 255);
  runs.bg_colors = {a, a, a, a, a, a, b, b, 0, 0, c, c, c, c, b, b, b, a};
  const std::pair<const char*, const CellBuffers*> scenes[] = {
      {"", &scene.cells}, {"-grey", &grey_only}, {"-runs", &runs}};
  for (const Mode& mode : modes) {
    config.alpha_blending = mode.blending;
    config.window_colorspace = mode.space;
    renderer_->changeConfig(config);
    for (const auto& [suffix, cells] : scenes) {
      const std::string name = std::string(mode.name).append(suffix);
      renderer_->setCells(*cells);
      ASSERT_TRUE(renderer_->drawFrame(true)) << name;

      auto frame = view_->readBack();
      ASSERT_TRUE(frame) << name;
      ASSERT_EQ(frame.value.width, kSize.screen_width) << name;
      ASSERT_EQ(frame.value.height, kSize.screen_height) << name;
      EXPECT_EQ(
          platform::gpu::writePng(
              std::string(::testing::TempDir()).append("renderer_").append(name).append(".png"),
              frame.value),
          platform::gpu::Error::none);

      const std::vector<uint8_t> want =
          testing::referenceFrame({kSize.screen_width, kSize.screen_height, renderer_->uniforms(),
                                   cells, &scene.grayscale, &scene.color});
      expectMatches(name, mode.blending != AlphaBlending::native, frame.value, want);
    }
  }
}

// A plain shell's frame, grey glyphs on the default background, builds no program but the
// text's; the first frame with coloured cells, translucent ones and a colour glyph builds
// theirs, and comes out as the model says.
TEST_F(RendererTest, CellBackgroundsAndColourGlyphsAfterPlainFramesMatchTheCpuReference) {
  DerivedConfig config;
  config.background = {30, 60, 200};
  makeRenderer(config);
  SyntheticScene scene;
  std::shared_mutex atlas_lock;
  renderer_->setAtlases(&scene.grayscale, &scene.color, &atlas_lock);
  CellBuffers plain = scene.cells;
  dropColourGlyphs(plain);
  std::fill(plain.bg_colors.begin(), plain.bg_colors.end(), 0);
  renderer_->setCells(plain);
  ASSERT_TRUE(renderer_->drawFrame(true));
  for (Program p : {Program::cell_bg, Program::cell_bg_opaque, Program::cell_text_color,
                    Program::image, Program::bg_image})
    EXPECT_FALSE(renderer_->hasPipeline(p)) << programName(p);

  renderer_->setCells(scene.cells);
  ASSERT_TRUE(renderer_->drawFrame(true));
  for (Program p : {Program::cell_bg, Program::cell_bg_opaque, Program::cell_text_color})
    EXPECT_TRUE(renderer_->hasPipeline(p)) << programName(p);
  auto frame = view_->readBack();
  ASSERT_TRUE(frame);
  expectMatches(
      "after plain frames", false, frame.value,
      testing::referenceFrame({kSize.screen_width, kSize.screen_height, renderer_->uniforms(),
                               &scene.cells, &scene.grayscale, &scene.color}));
}

// The first frame past plain ones builds the programs of coloured cells and of colour
// glyphs together, whichever of the two it draws, and no translucent one; it comes out as
// the model says.
TEST_F(RendererTest, ColouredCellsOrColourGlyphsBuildBothOfTheirPrograms) {
  struct Case {
    const char* name;
    bool coloured_cells;
    bool colour_glyphs;
  };
  for (const Case c : {Case{"coloured cells", true, false}, Case{"colour glyphs", false, true}}) {
    DerivedConfig config;
    config.background = {30, 60, 200};
    makeRenderer(config);
    SyntheticScene scene;
    std::shared_mutex atlas_lock;
    renderer_->setAtlases(&scene.grayscale, &scene.color, &atlas_lock);
    CellBuffers cells = scene.cells;
    if (!c.colour_glyphs) dropColourGlyphs(cells);
    // Opaque cells only: translucent ones have a program of their own.
    for (uint32_t& bg : cells.bg_colors)
      bg = !c.coloured_cells ? 0 : bg == 0 ? 0 : bg | 0xFF000000u;
    CellBuffers plain = cells;
    dropColourGlyphs(plain);
    std::fill(plain.bg_colors.begin(), plain.bg_colors.end(), 0);
    renderer_->setCells(plain);
    ASSERT_TRUE(renderer_->drawFrame(true)) << c.name;
    EXPECT_FALSE(renderer_->hasPipeline(Program::cell_bg_opaque)) << c.name;
    EXPECT_FALSE(renderer_->hasPipeline(Program::cell_text_color)) << c.name;

    renderer_->setCells(cells);
    ASSERT_TRUE(renderer_->drawFrame(true)) << c.name;
    EXPECT_TRUE(renderer_->hasPipeline(Program::cell_bg_opaque)) << c.name;
    EXPECT_TRUE(renderer_->hasPipeline(Program::cell_text_color)) << c.name;
    EXPECT_FALSE(renderer_->hasPipeline(Program::cell_bg)) << c.name;
    auto frame = view_->readBack();
    ASSERT_TRUE(frame) << c.name;
    expectMatches(
        c.name, false, frame.value,
        testing::referenceFrame({kSize.screen_width, kSize.screen_height, renderer_->uniforms(),
                                 &cells, &scene.grayscale, &scene.color}));
  }
}

TEST_F(RendererTest, UniformsOfTheSizeAndConfiguration) {
  DerivedConfig config;
  config.background = {1, 2, 3};
  config.background_opacity = 1.7;  // clamped
  config.alpha_blending = AlphaBlending::linear_corrected;
  config.window_colorspace = ColorSpace::display_p3;
  makeRenderer(config);
  ASSERT_TRUE(renderer_->drawFrame(true));
  const Uniforms& u = renderer_->uniforms();
  EXPECT_EQ(u.screen_size[0], 58);
  EXPECT_EQ(u.screen_size[1], 56);
  // Grid 6 by 3 of 8 by 16: the blanks right and bottom are what the grid leaves.
  EXPECT_EQ(u.grid_padding[0], 3);
  EXPECT_EQ(u.grid_padding[1], 58 - 4 - 48);
  EXPECT_EQ(u.grid_padding[2], 56 - 3 - 48);
  EXPECT_EQ(u.grid_padding[3], 4);
  // Pixel (-left, -top) maps to clip (-1, 1); (W - left, H - top) to (1, -1).
  const float* m = u.projection_matrix;
  EXPECT_FLOAT_EQ(m[0] * -4 + m[12], -1);
  EXPECT_FLOAT_EQ(m[5] * -3 + m[13], 1);
  EXPECT_FLOAT_EQ(m[0] * 54 + m[12], 1);
  EXPECT_FLOAT_EQ(m[5] * 53 + m[13], -1);
  EXPECT_EQ(u.cursor_pos[0], 0xFFFF);
  EXPECT_EQ(u.bg_color[3], 255);
  EXPECT_TRUE(u.use_display_p3 && u.use_linear_blending && u.use_linear_correction);
}

TEST_F(RendererTest, DrawsOnlyWhenSomethingChangedOrAsked) {
  makeRenderer({});
  auto& device = renderer_->device();
  device.holdCompletions(true);
  ASSERT_TRUE(renderer_->drawFrame(false));  // first frame: a new size
  EXPECT_EQ(device.pendingCompletions(), 1u);
  ASSERT_TRUE(renderer_->drawFrame(false));  // nothing changed
  EXPECT_EQ(device.pendingCompletions(), 1u);
  renderer_->setCells(SyntheticScene().cells);
  ASSERT_TRUE(renderer_->drawFrame(false));
  EXPECT_EQ(device.pendingCompletions(), 2u);
  device.holdCompletions(false);
  ASSERT_TRUE(renderer_->drawFrame(true));  // a synchronous draw always draws
  EXPECT_NE(view_->layer()->contents(), nullptr);

  // A layer of no size draws nothing and takes no frame.
  view_->layer()->setBounds(0, 28);
  ASSERT_TRUE(renderer_->drawFrame(true));
}

TEST_F(RendererTest, NeverMoreThanThreeFramesInFlight) {
  makeRenderer({});
  auto& device = renderer_->device();
  device.holdCompletions(true);
  SyntheticScene scene;
  for (int i = 0; i < 3; ++i) {
    renderer_->setCells(scene.cells);
    ASSERT_TRUE(renderer_->drawFrame(false));
  }
  EXPECT_EQ(renderer_->swapChain().semaphore()->available(), 0u);

  renderer_->setCells(scene.cells);
  std::atomic<bool> fourth_done = false;
  std::thread fourth([&] {
    EXPECT_TRUE(renderer_->drawFrame(false));
    fourth_done = true;
  });
  // The fourth draw waits for a frame to come back.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (renderer_->swapChain().semaphore()->waiters() == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(renderer_->swapChain().semaphore()->waiters(), 1u);
  EXPECT_FALSE(fourth_done);
  EXPECT_EQ(device.pendingCompletions(), 3u);

  device.holdCompletions(false);
  fourth.join();
  EXPECT_TRUE(fourth_done);
  // Completions present through the host queue; the newest frame is shown.
  const auto wait_until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (renderer_->swapChain().semaphore()->available() < 3 &&
         std::chrono::steady_clock::now() < wait_until)
    std::this_thread::yield();
  EXPECT_EQ(view_->queue().drain(), 4u);
  EXPECT_NE(view_->layer()->contents(), nullptr);
}

TEST_F(RendererTest, ExactlyOneUnhealthyAndOneHealthyReportAroundAFailure) {
  makeRenderer({});
  auto& device = renderer_->device();
  ASSERT_TRUE(renderer_->drawFrame(true));
  EXPECT_TRUE(host_.reports().empty());  // healthy from the start: nothing to report
  device.failNextCommandBuffers(1);
  const auto before = view_->layer()->contents();
  ASSERT_TRUE(renderer_->drawFrame(true));
  EXPECT_EQ(view_->layer()->contents(), before);  // a failed frame is not shown
  EXPECT_EQ(renderer_->health(), Health::unhealthy);
  ASSERT_TRUE(renderer_->drawFrame(true));
  ASSERT_TRUE(renderer_->drawFrame(true));
  EXPECT_EQ(host_.reports(), (std::vector<Health>{Health::unhealthy, Health::healthy}));
}

TEST_F(RendererTest, AHealthReportToAFullMailboxIsSentLaterWithoutWaiting) {
  makeRenderer({});
  host_.refuse(1);
  renderer_->device().failNextCommandBuffers(1);
  ASSERT_TRUE(renderer_->drawFrame(true));  // fails; the report finds the mailbox full
  EXPECT_TRUE(host_.reports().empty());
  renderer_->device().failNextCommandBuffers(1);
  ASSERT_TRUE(renderer_->drawFrame(true));  // still unhealthy: the pending report goes now
  EXPECT_EQ(host_.reports(), (std::vector<Health>{Health::unhealthy}));
}

TEST_F(RendererTest, ScrollbarChangesReachTheHostOnceEvenThroughAFullMailbox) {
  makeRenderer({});
  ASSERT_TRUE(renderer_->drawFrame(false));
  renderer_->setScrollbar({100, 40, 24});
  renderer_->setScrollbar({100, 40, 24});  // unchanged: nothing more to send
  host_.refuse(1);
  ASSERT_TRUE(renderer_->drawFrame(false));  // nothing drawn, the mailbox full
  EXPECT_TRUE(host_.scrollbars().empty());
  ASSERT_TRUE(renderer_->drawFrame(false));  // sent with the next draw
  ASSERT_TRUE(renderer_->drawFrame(false));
  EXPECT_EQ(host_.scrollbars(), (std::vector<Scrollbar>{{100, 40, 24}}));
}

TEST_F(RendererTest, ASmallerAtlasOfANewGridIsUploadedWhole) {
  // Display P3 without linear blending draws colours exactly as given.
  DerivedConfig config;
  config.window_colorspace = ColorSpace::display_p3;
  makeRenderer(config);
  CellBuffers cells;
  cells.size = {6, 3};
  cells.bg_colors.assign(18, 0);
  cells.text_lists = {{glyph(0, 0, 0, 0, 8, 16, 0, 16, {200, 100, 50, 255})}};
  std::shared_mutex lock;
  font::Atlas big =
      testing::atlasOf(std::vector<uint8_t>(64 * 64, 0), 64, font::Atlas::Format::greyscale);
  font::Atlas empty_color =
      testing::atlasOf(std::vector<uint8_t>(4 * 4 * 4, 0), 4, font::Atlas::Format::bgra);
  renderer_->setAtlases(&big, &empty_color, &lock);
  renderer_->setCells(cells);
  ASSERT_TRUE(renderer_->drawFrame(true));
  auto frame = view_->readBack();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame.value.at(5, 10)[0], 0);  // no coverage in the big atlas: background only

  // A new grid with a smaller atlas: every frame takes the whole new atlas.
  font::Atlas small =
      testing::atlasOf(std::vector<uint8_t>(16 * 16, 255), 16, font::Atlas::Format::greyscale);
  renderer_->setAtlases(&small, &empty_color, &lock);
  for (int i = 0; i < 3; ++i) {
    renderer_->setCells(cells);
    ASSERT_TRUE(renderer_->drawFrame(true));
    frame = view_->readBack();
    ASSERT_TRUE(frame);
    const uint8_t* p = frame.value.at(5, 10);
    EXPECT_EQ(p[0], 200) << i;
    EXPECT_EQ(p[1], 100) << i;
    EXPECT_EQ(p[2], 50) << i;
  }
}

TEST_F(RendererTest, AnSrgbTargetGetsEveryColourAsGiven) {
  // Pure red behind cell 0 and a full-coverage pure green glyph in cell 1, on a pure blue
  // background: the target is sRGB, no primaries are converted.
  DerivedConfig config;
  config.background = {0, 0, 255};
  makeRenderer(config);
  CellBuffers cells;
  cells.size = {6, 3};
  cells.bg_colors.assign(18, 0);
  cells.bg_colors[0] = rgba(255, 0, 0, 255);
  cells.text_lists = {{glyph(1, 0, 0, 0, 8, 16, 0, 16, {0, 255, 0, 255})}};
  font::Atlas gray =
      testing::atlasOf(std::vector<uint8_t>(16 * 16, 255), 16, font::Atlas::Format::greyscale);
  font::Atlas color =
      testing::atlasOf(std::vector<uint8_t>(4 * 4 * 4, 0), 4, font::Atlas::Format::bgra);
  std::shared_mutex lock;
  renderer_->setAtlases(&gray, &color, &lock);
  renderer_->setCells(cells);
  ASSERT_TRUE(renderer_->drawFrame(true));
  auto frame = view_->readBack();
  ASSERT_TRUE(frame);
  auto px = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = frame.value.at(x, y);
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // Padding left 4, top 3.
  EXPECT_EQ(px(4 + 3, 3 + 8), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(4 + 8 + 3, 3 + 8), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(px(4 + 16 + 3, 3 + 8), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST_F(RendererTest, OnlyTheGlyphsAddedAreUploadedAndEachFrameGetsThem) {
  DerivedConfig config;
  config.background = {0, 0, 0};
  makeRenderer(config);
  CellBuffers cells;
  cells.size = {6, 3};
  cells.bg_colors.assign(18, 0);
  // Cell 0 draws atlas pixels (0, 0)–(8, 16), cell 1 the pixels (8, 0)–(16, 16).
  cells.text_lists = {{glyph(0, 0, 0, 0, 8, 16, 0, 16, {255, 255, 255, 255}),
                       glyph(1, 0, 8, 0, 8, 16, 0, 16, {255, 255, 255, 255})}};
  font::Atlas gray =
      testing::atlasOf(std::vector<uint8_t>(16 * 16, 0), 16, font::Atlas::Format::greyscale);
  font::Atlas color =
      testing::atlasOf(std::vector<uint8_t>(4 * 4 * 4, 0), 4, font::Atlas::Format::bgra);
  std::shared_mutex lock;
  renderer_->setAtlases(&gray, &color, &lock);
  auto draw = [&] { return firstTwoCellsDrawn(cells); };
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(draw(), (std::pair<int, int>{0, 0})) << "frame " << i;

  // Both halves change in the grid's atlas; only the left one is said to have changed:
  // the atlas texture the frames share takes that one and keeps its right half.
  const std::vector<uint8_t> full(8 * 16, 255);
  gray.set({0, 0, 8, 16}, full.data());
  gray.set({8, 0, 8, 16}, full.data());
  AtlasDamage left;
  left.add(0, 0, 8, 16);
  renderer_->addAtlasDamage(left, {});
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(draw(), (std::pair<int, int>{255, 0})) << "frame " << i;
}

// The frames share one atlas texture: a glyph uploaded while an earlier frame is still in
// flight reaches the next frame and leaves the earlier one as it was drawn.
TEST_F(RendererTest, AnAtlasUploadLeavesFramesInFlightAsTheyWereDrawn) {
  DerivedConfig config;
  config.background = {0, 0, 0};
  makeRenderer(config);
  CellBuffers cells;
  cells.size = {6, 3};
  cells.bg_colors.assign(18, 0);
  cells.text_lists = {{glyph(0, 0, 0, 0, 8, 16, 0, 16, {255, 255, 255, 255})}};
  font::Atlas gray =
      testing::atlasOf(std::vector<uint8_t>(16 * 16, 0), 16, font::Atlas::Format::greyscale);
  font::Atlas color =
      testing::atlasOf(std::vector<uint8_t>(4 * 4 * 4, 0), 4, font::Atlas::Format::bgra);
  std::shared_mutex lock;
  renderer_->setAtlases(&gray, &color, &lock);
  renderer_->setCells(cells);
  ASSERT_TRUE(renderer_->drawFrame(false));
  const uint32_t before = renderer_->swapChain().index();
  const std::vector<uint8_t> full(8 * 16, 255);
  gray.set({0, 0, 8, 16}, full.data());
  AtlasDamage glyph_area;
  glyph_area.add(0, 0, 8, 16);
  renderer_->addAtlasDamage(glyph_area, {});
  renderer_->setCells(cells);
  ASSERT_TRUE(renderer_->drawFrame(false));
  const uint32_t after = renderer_->swapChain().index();
  ASSERT_NE(before, after);

  // Every frame back from the GPU, then each frame's own image.
  FrameSemaphore& frames = *renderer_->swapChain().semaphore();
  for (uint32_t i = 0; i < SwapChain::kFrames; ++i)
    ASSERT_TRUE(frames.tryAcquireFor(std::chrono::seconds(10)));
  for (uint32_t i = 0; i < SwapChain::kFrames; ++i)
    frames.release();
  platform::gpu::Context::Current current(renderer_->device().context());
  ASSERT_TRUE(current.ok());
  const auto redAtCellZero = [&](uint32_t index) {
    const auto& image = *renderer_->swapChain().frames()[index].target->image();
    std::vector<uint8_t> rgba(size_t{image.width()} * image.height() * 4);
    EXPECT_EQ(platform::gpu::readPixels(image, rgba.data(), 1'000'000'000),
              platform::gpu::Error::none);
    return int(rgba[(size_t{3 + 8} * image.width() + 4 + 3) * 4]);
  };
  EXPECT_EQ(redAtCellZero(before), 0);
  EXPECT_EQ(redAtCellZero(after), 255);
}

// Frames without a colour glyph leave the colour atlas alone; what changed in it meanwhile
// reaches the texture once a frame draws colour glyphs again, and only that, for every frame.
TEST_F(RendererTest, ColourGlyphsAddedWhileNoneWasDrawnReachEachFrameLater) {
  DerivedConfig config;
  config.background = {0, 0, 0};
  makeRenderer(config);
  CellBuffers colour;
  colour.size = {6, 3};
  colour.bg_colors.assign(18, 0);
  // Cell 0 draws colour atlas pixels (0, 0)–(8, 16), cell 1 the pixels (8, 0)–(16, 16).
  colour.text_lists = {
      {glyph(0, 0, 0, 0, 8, 16, 0, 16, {255, 255, 255, 255}, CellText::kColorAtlas),
       glyph(1, 0, 8, 0, 8, 16, 0, 16, {255, 255, 255, 255}, CellText::kColorAtlas)}};
  CellBuffers grey = colour;
  grey.text_lists = {{glyph(2, 0, 0, 0, 8, 16, 0, 16, {255, 255, 255, 255})}};
  font::Atlas gray =
      testing::atlasOf(std::vector<uint8_t>(16 * 16, 0), 16, font::Atlas::Format::greyscale);
  font::Atlas color =
      testing::atlasOf(std::vector<uint8_t>(16 * 16 * 4, 0), 16, font::Atlas::Format::bgra);
  std::shared_mutex lock;
  renderer_->setAtlases(&gray, &color, &lock);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(firstTwoCellsDrawn(colour), (std::pair<int, int>{0, 0})) << "frame " << i;

  // Both halves change while only grey glyphs are drawn; only the left one is said to
  // have changed.
  const std::vector<uint8_t> white(8 * 16 * 4, 255);
  color.set({0, 0, 8, 16}, white.data());
  color.set({8, 0, 8, 16}, white.data());
  AtlasDamage left;
  left.add(0, 0, 8, 16);
  renderer_->addAtlasDamage({}, left);
  for (int i = 0; i < 3; ++i)
    firstTwoCellsDrawn(grey);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(firstTwoCellsDrawn(colour), (std::pair<int, int>{255, 0})) << "frame " << i;
}

TEST_F(RendererTest, TheHostViewReceivesEachSurfacesLayer) {
  makeRenderer({});
  ASSERT_EQ(view_->layer(), renderer_->layer());
  EXPECT_EQ(view_->layer()->pixelSize(), (platform::gpu::PixelSize{58, 56}));  // scale 2

  // A second surface on the same host: its own layer and device, the same share group.
  auto second =
      Renderer::create({view_->display(), &view_->context(), view_.get(), 1.0, &host_}, {}, kSize);
  ASSERT_TRUE(second);
  ASSERT_EQ(view_->layer(), (*second)->layer());
  EXPECT_NE(renderer_->layer(), (*second)->layer());
  ASSERT_TRUE(renderer_->drawFrame(true));
  ASSERT_TRUE((*second)->drawFrame(true));
  EXPECT_EQ(renderer_->layer()->contents()->width(), 58u);
  EXPECT_EQ((*second)->layer()->contents()->width(), 29u);
  auto frame = view_->readBack();  // the host's context reads the second surface's image
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame.value.width, 29u);
}

TEST_F(RendererTest, BoundsChangesDrawAtTheNewSizeAtOnce) {
  makeRenderer({});
  view_->layer()->setBounds(20, 10);  // the layer's display callback: a synchronous draw
  auto shown = view_->layer()->contents();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->width(), 40u);
  EXPECT_EQ(shown->height(), 20u);
  renderer_.reset();
  view_->layer()->setBounds(30, 10);  // a layer that outlives its renderer calls nothing
  EXPECT_EQ(view_->layer()->contents(), shown);
}

TEST_F(RendererTest, AnAsynchronousFrameCompletingLateNeverHidesANewerOne) {
  makeRenderer({});
  renderer_->device().holdCompletions(true);
  renderer_->setCells(SyntheticScene().cells);
  ASSERT_TRUE(renderer_->drawFrame(false));  // still on the GPU
  ASSERT_TRUE(renderer_->drawFrame(true));   // the host asks for a frame now
  const auto newest = view_->layer()->contents();
  ASSERT_NE(newest, nullptr);
  renderer_->device().holdCompletions(false);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (view_->queue().pending() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(view_->queue().drain(), 1u);
  EXPECT_EQ(view_->layer()->contents(), newest);
}

TEST_F(RendererTest, ALayerLargerThanTheLargestTextureStillPresents) {
  makeRenderer({});
  const uint32_t max = renderer_->device().maxTextureSize();
  view_->layer()->setContentsScale(1);
  view_->layer()->setBounds(max + 100.0, 8);  // the display callback draws at once
  ASSERT_TRUE(renderer_->drawFrame(false));
  renderer_->setCells(SyntheticScene().cells);
  ASSERT_TRUE(renderer_->drawFrame(false));  // presented through the host queue
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (view_->queue().pending() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  view_->queue().drain();
  const auto shown = view_->layer()->contents();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->width(), max);
  EXPECT_EQ(shown->height(), 8u);
}

TEST_F(RendererTest, TeardownWithFramesInFlightIsBoundedAndSafe) {
  makeRenderer({});
  renderer_->device().holdCompletions(true);
  SyntheticScene scene;
  for (int i = 0; i < 3; ++i) {
    renderer_->setCells(scene.cells);
    ASSERT_TRUE(renderer_->drawFrame(false));
  }
  // The frames never come back in time; teardown gives up waiting and the completions,
  // run as the device stops, touch only state they share.
  renderer_.reset();
  EXPECT_EQ(view_->queue().drain(), 3u);
  EXPECT_NE(view_->layer()->contents(), nullptr);  // the layer keeps the last frame
}

testing::RgbaImage patternImage(uint32_t w, uint32_t h) {
  testing::RgbaImage image{w, h, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      image.rgba.push_back(uint8_t(40 + 50 * x));
      image.rgba.push_back(uint8_t(220 - 45 * y));
      image.rgba.push_back(uint8_t(90 + 30 * ((x + y) % 5)));
      image.rgba.push_back(uint8_t((x + y) % 3 == 0 ? 255 : 90 + 40 * ((x * y) % 4)));
    }
  return image;
}

ImageInstance imageAt(float col, float row, float ox, float oy, std::array<float, 4> source,
                      float w, float h) {
  ImageInstance in;
  in.grid_pos[0] = col;
  in.grid_pos[1] = row;
  in.cell_offset[0] = ox;
  in.cell_offset[1] = oy;
  std::copy(source.begin(), source.end(), in.source_rect);
  in.dest_size[0] = w;
  in.dest_size[1] = h;
  return in;
}

TEST_F(RendererTest, ImagesAndTheBackgroundImageMatchTheCpuReference) {
  DerivedConfig config;
  config.background = {200, 90, 30};
  config.background_opacity = 0.7;
  makeRenderer(config);
  SyntheticScene scene;
  std::shared_mutex atlas_lock;
  renderer_->setAtlases(&scene.grayscale, &scene.color, &atlas_lock);

  const testing::RgbaImage small = patternImage(5, 4);
  const testing::RgbaImage half = patternImage(29, 28);  // half the screen: contain scales by 2
  auto small_texture = renderer_->makeImageTexture(small.width, small.height, small.rgba.data());
  auto half_texture = renderer_->makeImageTexture(half.width, half.height, half.rgba.data());
  ASSERT_TRUE(small_texture && half_texture);

  // Below the cell backgrounds, below the text (scaled by 2) and above the text.
  const ImageInstance below_bg = imageAt(0, 2, 1, 2, {0, 0, 5, 4}, 5, 4);
  const ImageInstance below_text = imageAt(1, 0, 2, 3, {1, 1, 3, 2}, 6, 4);
  const ImageInstance above_text = imageAt(3, 1, 1, 5, {0, 1, 5, 3}, 5, 3);
  renderer_->setImages(ImageLayer::below_background, {{*small_texture, below_bg}});
  renderer_->setImages(ImageLayer::below_text, {{*small_texture, below_text}});
  renderer_->setImages(ImageLayer::above_text, {{*small_texture, above_text}});

  struct Background {
    const char* name;
    const testing::RgbaImage* image;
    std::shared_ptr<platform::gpu::Texture> texture;
    uint8_t position, fit;
    bool repeat;
    float opacity;
  };
  const Background backgrounds[] = {
      {"tiled from the bottom right", &small, *small_texture, 8, 3, true, 0.6f},
      {"contained", &half, *half_texture, 4, 0, false, 1.0f},
      {"centred, not repeated", &small, *small_texture, 4, 3, false, 2.5f},
  };
  const std::pair<AlphaBlending, ColorSpace> modes[] = {
      {AlphaBlending::native, ColorSpace::srgb},
      {AlphaBlending::linear, ColorSpace::display_p3},
      {AlphaBlending::linear_corrected, ColorSpace::srgb},
  };
  for (const Background& b : backgrounds)
    for (const auto& [blending, space] : modes) {
      const std::string name = std::string(b.name) + " blending " + std::to_string(int(blending)) +
                               " p3 " + std::to_string(int(space));
      config.alpha_blending = blending;
      config.window_colorspace = space;
      renderer_->changeConfig(config);
      BgImageInstance record;
      record.opacity = b.opacity;
      record.info = BgImageInstance::packInfo(b.position, b.fit, b.repeat);
      renderer_->setBackgroundImage(BackgroundImage{b.texture, record});
      renderer_->setCells(scene.cells);
      ASSERT_TRUE(renderer_->drawFrame(true)) << name;
      auto frame = view_->readBack();
      ASSERT_TRUE(frame) << name;

      testing::Scene model{kSize.screen_width, kSize.screen_height, renderer_->uniforms(),
                           &scene.cells,       &scene.grayscale,    &scene.color};
      model.images[0] = {{&small, below_bg}};
      model.images[1] = {{&small, below_text}};
      model.images[2] = {{&small, above_text}};
      model.bg_image = b.image;
      model.bg_record = record;
      expectMatches(name, blending != AlphaBlending::native, frame.value,
                    testing::referenceFrame(model));
    }
}

TEST_F(RendererTest, ABackgroundImageNotYetReadyLeavesTheBackgroundTransparent) {
  DerivedConfig config;
  config.background = {200, 90, 30};
  makeRenderer(config);
  CellBuffers cells;
  cells.size = {6, 3};
  cells.bg_colors.assign(18, 0);  // every cell transparent
  renderer_->setCells(cells);
  renderer_->setBackgroundImage(BackgroundImage{nullptr, {}});
  ASSERT_TRUE(renderer_->drawFrame(true));
  auto frame = view_->readBack();
  ASSERT_TRUE(frame);
  for (uint8_t byte : frame.value.rgba)
    ASSERT_EQ(byte, 0);
  renderer_->setBackgroundImage(std::nullopt);  // no image: the colour again
  ASSERT_TRUE(renderer_->drawFrame(true));
  frame = view_->readBack();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame.value.at(0, 0)[3], 255);
}

// The GPU's completion thread is one the core starts: a stack overflow on it (in a frame's
// completion) must still be reported, so it has an alternate signal stack.
TEST_F(RendererTest, TheCompletionThreadHasAnAlternateSignalStack) {
  makeRenderer(DerivedConfig{});
  std::mutex mutex;
  std::condition_variable cond;
  std::optional<bool> alternate;
  {
    platform::gpu::Context::Current current(renderer_->device().context());
    renderer_->device().commandBuffer().commit([&](platform::gpu::CommandStatus) {
      stack_t ss{};
      const bool has = ::sigaltstack(nullptr, &ss) == 0 && !(ss.ss_flags & SS_DISABLE);
      std::lock_guard lock(mutex);
      alternate = has;
      cond.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  ASSERT_TRUE(cond.wait_for(lock, std::chrono::seconds(10), [&] { return alternate.has_value(); }));
  EXPECT_TRUE(*alternate);
}

}  // namespace
}  // namespace nuvix::renderer
