// What a surface draws: remote output, the input method's composition, font size changes
// and the focus reach the frame its renderer hands the host's view, drawn with the real
// fonts.
#include <glslang/Include/glslang_c_interface.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <unistd.h>

#include "apprt/handles.h"
#include "apprt/headless_host.h"

namespace nuvix::apprt {
namespace {

using platform::gpu::Pixels;
using Rgb = std::array<int, 3>;

class SurfaceFrameTest : public ::testing::Test, protected testing::HeadlessHost {
 protected:
  static constexpr uint32_t kWidth = 320;
  static constexpr uint32_t kHeight = 160;

  // What nuvix_init sets up for custom shaders, which these tests use without it.
  static void SetUpTestSuite() { glslang_initialize_process(); }

  void SetUp() override {
    openView();
    view_->setBounds(kWidth, kHeight);
    // Colours that pass unconverted and no padding, so that cell (c, r) starts at
    // (c * width, r * height).
    makeApp(
        "background = #000000\nforeground = #ffffff\nwindow-colorspace = display-p3\n"
        "window-padding-x = 0\nwindow-padding-y = 0\ncursor-style-blink = false\n");
    surface_ = newSurface();
    ASSERT_NE(surface_, nullptr);
    nuvix_surface_set_size(surface_, kWidth, kHeight);
  }
  void TearDown() override { closeApp(); }

  void feed(std::string_view bytes) { HeadlessHost::feed(surface_, bytes); }
  nuvix_surface_size_s size() const { return nuvix_surface_size(surface_); }

  // Draws until a frame satisfies `ready` (the renderer thread takes the terminal's
  // state on its own ticks), for at most five seconds; the last frame either way.
  Pixels drawUntil(const std::function<bool(const Pixels&)>& ready) {
    Pixels frame;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      nuvix_surface_draw(surface_);
      auto read = view_->readBack();
      if (read && read.value.width != 0) {
        frame = std::move(read.value);
        if (ready(frame)) return frame;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return frame;
  }

  // The colour at the middle of cell (column, row), or at its top-left pixel.
  Rgb cellMiddle(const Pixels& p, uint32_t column, uint32_t row) const {
    const nuvix_surface_size_s s = size();
    return at(p, column * s.cell_width_px + s.cell_width_px / 2,
              row * s.cell_height_px + s.cell_height_px / 2);
  }
  Rgb cellCorner(const Pixels& p, uint32_t column, uint32_t row) const {
    const nuvix_surface_size_s s = size();
    return at(p, column * s.cell_width_px, row * s.cell_height_px);
  }
  static Rgb at(const Pixels& p, uint32_t x, uint32_t y) {
    if (x >= p.width || y >= p.height) return {-1, -1, -1};
    const uint8_t* px = p.at(x, y);
    return {px[0], px[1], px[2]};
  }
  static bool near(const Rgb& a, const Rgb& b) {
    for (size_t i = 0; i < 3; ++i)
      if (std::abs(a[i] - b[i]) > 2) return false;
    return true;
  }
  // Pixels of cell (column, row) brighter than half white.
  uint32_t litPixels(const Pixels& p, uint32_t column, uint32_t row) const {
    const nuvix_surface_size_s s = size();
    uint32_t lit = 0;
    for (uint32_t y = row * s.cell_height_px; y < (row + 1) * s.cell_height_px; ++y)
      for (uint32_t x = column * s.cell_width_px; x < (column + 1) * s.cell_width_px; ++x)
        if (at(p, x, y)[0] > 128) ++lit;
    return lit;
  }

  nuvix_surface_t surface_ = nullptr;
};

TEST_F(SurfaceFrameTest, RemoteOutputIsDrawnWithTheRealFonts) {
  // Row 0: two green cells from column 2; row 1: "HI" in white; the cursor parked on
  // row 3 so that it covers none of them.
  feed("\x1b[2C\x1b[48;2;0;255;0m  \x1b[m\r\nHI\x1b[4;1H");
  const Pixels frame = drawUntil([&](const Pixels& p) {
    return near(cellMiddle(p, 2, 0), {0, 255, 0}) && litPixels(p, 0, 1) > 0;
  });
  EXPECT_TRUE(near(cellMiddle(frame, 2, 0), {0, 255, 0}));
  EXPECT_TRUE(near(cellMiddle(frame, 3, 0), {0, 255, 0}));
  EXPECT_TRUE(near(cellMiddle(frame, 1, 0), {0, 0, 0}));
  EXPECT_TRUE(near(cellMiddle(frame, 4, 0), {0, 0, 0}));
  // The glyphs cover part of their cells, and nothing is drawn beside them.
  const nuvix_surface_size_s s = size();
  const uint32_t cell_pixels = s.cell_width_px * s.cell_height_px;
  for (uint32_t column : {0u, 1u}) {
    EXPECT_GT(litPixels(frame, column, 1), cell_pixels / 20) << column;
    EXPECT_LT(litPixels(frame, column, 1), cell_pixels / 2) << column;
  }
  EXPECT_EQ(litPixels(frame, 2, 1), 0u);
}

TEST_F(SurfaceFrameTest, ACompositionIsDrawnInvertedAtTheCursorAndGoesAway) {
  feed("\x1b[2;3H");  // the cursor at column 2, row 1
  // Two characters: the second one's cell, right of the cursor, turns the foreground
  // colour (the cursor's own cell may be drawn white by a block cursor as well).
  nuvix_surface_preedit(surface_, "ab", 2);
  Pixels frame = drawUntil([&](const Pixels& p) {
    return near(cellCorner(p, 3, 1), {255, 255, 255});
  });
  EXPECT_TRUE(near(cellCorner(frame, 3, 1), {255, 255, 255}));
  EXPECT_TRUE(near(cellCorner(frame, 4, 1), {0, 0, 0}));
  nuvix_surface_preedit(surface_, "", 0);
  frame = drawUntil([&](const Pixels& p) { return near(cellCorner(p, 3, 1), {0, 0, 0}); });
  EXPECT_TRUE(near(cellCorner(frame, 3, 1), {0, 0, 0}));
}

TEST_F(SurfaceFrameTest, AFontSizeChangeRedrawsTheCellsWithTheNewGrid) {
  feed("\x1b[2C\x1b[48;2;0;255;0m \x1b[m\x1b[4;1H");
  const nuvix_surface_size_s before = size();
  Pixels frame = drawUntil([&](const Pixels& p) { return near(cellMiddle(p, 2, 0), {0, 255, 0}); });
  ASSERT_TRUE(near(cellMiddle(frame, 2, 0), {0, 255, 0}));

  const std::string action = "increase_font_size:6";
  ASSERT_TRUE(nuvix_surface_binding_action(surface_, action.data(), action.size()));
  const nuvix_surface_size_s after = size();
  ASSERT_GT(after.cell_width_px, before.cell_width_px);
  ASSERT_GT(after.cell_height_px, before.cell_height_px);
  // The green cell at column 2 of the new grid: the old grid's column 3 is black there
  // only when the renderer took the new cell size too.
  const uint32_t old_right = 4 * before.cell_width_px;
  const uint32_t new_right = 3 * after.cell_width_px;
  ASSERT_LT(old_right, new_right);
  frame = drawUntil([&](const Pixels& p) {
    return near(at(p, new_right - 1, after.cell_height_px / 2), {0, 255, 0});
  });
  EXPECT_TRUE(near(at(frame, new_right - 1, after.cell_height_px / 2), {0, 255, 0}));
  EXPECT_TRUE(near(at(frame, 2 * after.cell_width_px - 1, after.cell_height_px / 2), {0, 0, 0}));
  EXPECT_TRUE(near(at(frame, new_right + 1, after.cell_height_px / 2), {0, 0, 0}));
  // Back to the first size: the grid of that size is found again, not built twice.
  const std::string reset = "reset_font_size";
  ASSERT_TRUE(nuvix_surface_binding_action(surface_, reset.data(), reset.size()));
  EXPECT_EQ(size().cell_width_px, before.cell_width_px);
  frame = drawUntil([&](const Pixels& p) { return near(cellMiddle(p, 2, 0), {0, 255, 0}); });
  EXPECT_TRUE(near(cellMiddle(frame, 3, 0), {0, 0, 0}));
  // The renderer thread gave back the larger grid once it had switched: the set holds
  // the surface's one grid again.
  font::SharedGridSet& grids = app_->app->gridSet();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (grids.size() != 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(grids.size(), 1u);
}

// Focus goes to the app, which keeps the focused surface, and to the renderer: an
// unfocused surface draws its block cursor hollow, a focused one filled.
TEST_F(SurfaceFrameTest, FocusIsReportedToTheAppAndShown) {
  // A second surface, on a view of its own so that its frames do not mix with these.
  auto other_view = platform::gpu::HeadlessView::create();
  ASSERT_TRUE(other_view);
  nuvix_surface_config_s c = surfaceConfig();
  c.platform = other_view.value.get();
  nuvix_surface_t other = nuvix_surface_new(app_, &c);
  ASSERT_NE(other, nullptr);
  nuvix_surface_set_focus(other, false);
  nuvix_surface_set_focus(other, true);
  EXPECT_EQ(app_->app->focusedSurface(), other->core.get());

  // The cursor sits in cell (0, 0) of an empty screen.
  const auto filled = [&](const Pixels& p) { return near(cellMiddle(p, 0, 0), {255, 255, 255}); };
  const auto hollow = [&](const Pixels& p) {
    return near(cellMiddle(p, 0, 0), {0, 0, 0}) && litPixels(p, 0, 0) > 0;
  };
  Pixels frame = drawUntil(filled);
  EXPECT_TRUE(filled(frame));
  nuvix_surface_set_focus(surface_, false);
  frame = drawUntil(hollow);
  EXPECT_TRUE(hollow(frame)) << "middle " << cellMiddle(frame, 0, 0)[0] << ", lit "
                             << litPixels(frame, 0, 0);
  EXPECT_EQ(app_->app->focusedSurface(), other->core.get());
  nuvix_surface_set_focus(surface_, true);
  EXPECT_EQ(app_->app->focusedSurface(), surface_->core.get());
  frame = drawUntil(filled);
  EXPECT_TRUE(filled(frame));

  nuvix_surface_free(surface_);
  surface_ = nullptr;
  EXPECT_EQ(app_->app->focusedSurface(), nullptr);
  nuvix_surface_free(other);
}

// The renderer thread runs with the configured custom-shader-animation: "always" keeps
// an animated shader drawing while the surface is unfocused, "true" stops with the focus.
TEST_F(SurfaceFrameTest, CustomShaderAnimationFollowsTheConfiguration) {
  const std::string shader = std::filesystem::temp_directory_path().string() + "/nuvix-anim-" +
                             std::to_string(getpid()) + ".glsl";
  std::ofstream(shader) << "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
                           "  fragColor = vec4(fract(iTime), 0.0, 0.0, 1.0);\n}\n";
  // Frames presented to the view within `window`, stopping early once `enough` came.
  const auto framesWithin = [&](std::chrono::milliseconds window, size_t enough) {
    size_t frames = 0;
    const auto end = std::chrono::steady_clock::now() + window;
    while (frames < enough && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frames += view_->queue().drain();
    }
    return frames;
  };
  for (const auto& [value, animates] : {std::pair{"always", true}, std::pair{"true", false}}) {
    nuvix_surface_free(surface_);
    surface_ = nullptr;
    makeApp("custom-shader = " + shader + "\ncustom-shader-animation = " + value + "\n");
    surface_ = newSurface();
    ASSERT_NE(surface_, nullptr);
    nuvix_surface_set_size(surface_, kWidth, kHeight);
    // A first frame: the shader is built and drawing is under way (generous bounds: a
    // sanitizer build compiles the shader and draws slowly).
    ASSERT_GE(framesWithin(std::chrono::seconds(30), 1), 1u) << value;
    nuvix_surface_set_focus(surface_, false);
    if (animates) {
      EXPECT_GE(framesWithin(std::chrono::seconds(30), 5), 5u) << value;
      continue;
    }
    // Only frames drawn before the focus change went through still arrive: the three the
    // swap chain may hold in flight, the tick already due and a draw or two before the
    // thread read the message (completions can lag far behind in a sanitizer build, so
    // this counts them rather than waiting for quiet). Animating, the surface presents
    // one every few milliseconds.
    EXPECT_LE(framesWithin(std::chrono::milliseconds(1500), SIZE_MAX), 6u) << value;
  }
  std::filesystem::remove(shader);
}

// A background picture is decoded beside the surface: the surface is made without it,
// and the renderer thread's own frames (the host asks for none) show it once it is ready.
TEST_F(SurfaceFrameTest, ABackgroundPictureShowsOnceDecoded) {
  const std::string path = std::filesystem::temp_directory_path().string() + "/nuvix-bg-" +
                           std::to_string(getpid()) + ".png";
  Pixels red;
  red.width = red.height = 600;
  red.rgba.resize(size_t{red.width} * red.height * 4);
  for (size_t i = 0; i < red.rgba.size(); i += 4) {
    red.rgba[i] = 255;
    red.rgba[i + 3] = 255;
  }
  ASSERT_EQ(platform::gpu::writePng(path, red), platform::gpu::Error::none);
  nuvix_surface_free(surface_);
  surface_ = nullptr;
  makeApp(
      "background = #000000\nwindow-colorspace = display-p3\ncursor-style-blink = false\n"
      "background-image-fit = stretch\nbackground-image = " +
      path + "\n");
  surface_ = newSurface();
  ASSERT_NE(surface_, nullptr);
  nuvix_surface_set_size(surface_, kWidth, kHeight);
  bool shown = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!shown && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    view_->queue().drain();
    auto read = view_->readBack();
    shown = read && read.value.width != 0 &&
            near(at(read.value, kWidth - 10, kHeight - 10), {255, 0, 0});
  }
  EXPECT_TRUE(shown);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace nuvix::apprt
