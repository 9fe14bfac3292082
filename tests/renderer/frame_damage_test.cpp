// Frames drawn in part (only the rows that changed and the cursor, over a copy of the
// last frame) must come out exactly as frames drawn whole from the same terminal state.
#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "platform/gpu/headless.h"
#include "renderer/frame_update.h"
#include "renderer/renderer_fixture.h"
#include "renderer/terminal_frame.h"

namespace nuvix::renderer {
namespace {

namespace gpu = platform::gpu;

constexpr uint16_t kDamageCols = 24, kDamageRows = 6;

// One renderer and its terminal on a headless view of their own.
struct DamageSide {
  std::unique_ptr<gpu::HeadlessView> view;
  testing::RecordingHost host;
  std::unique_ptr<Renderer> renderer;
  testing::FedTerminal term{kDamageCols, kDamageRows};
  SharedState shared;
  std::optional<FrameUpdate> update;

  void make(font::SharedGrid& grid, const DerivedConfig& config) {
    auto made_view = gpu::HeadlessView::create();
    ASSERT_TRUE(made_view) << gpu::errorName(made_view.error);
    view = std::move(made_view.value);
    const uint32_t cw = grid.metrics().cell_width, ch = grid.metrics().cell_height;
    const uint32_t width = kDamageCols * cw + 9, height = kDamageRows * ch + 7;
    view->setBounds(width, height);
    auto made = Renderer::create({view->display(), &view->context(), view.get(), 1.0, &host},
                                 config, Size{width, height, cw, ch, Padding{3, 4, 4, 5}});
    ASSERT_TRUE(made) << errorName(made.error());
    renderer = std::move(*made);
    shared.terminal = &term.term;
    update.emplace(&grid, config);
  }

  // Feeds `bytes`, updates the frame and draws it; `sync` draws whole, the other way
  // draws what changed and waits for the frame to reach the layer.
  gpu::Pixels step(std::string_view bytes, bool blink_visible, bool sync) {
    term.feed(bytes);
    EXPECT_TRUE(update->updateFrame(*renderer, shared, blink_visible));
    EXPECT_TRUE(renderer->drawFrame(sync));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A completion gives its frame back last, after posting it to the layer.
    while (renderer->swapChain().semaphore()->available() < SwapChain::kFrames &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    view->queue().drain();
    auto frame = view->readBack();
    EXPECT_TRUE(frame) << gpu::errorName(frame.error);
    return std::move(frame.value);
  }
};

struct DamageStep {
  const char* name;
  std::string_view bytes;
  bool blink_visible;
  bool partial;  // whether the frame may be drawn in part
};

void checkStepsMatchWholeFrames(const DerivedConfig& config) {
  nuvix::testing::useHermeticFonts();
  testing::GridFixture fonts;
  DamageSide part, whole;
  ASSERT_NO_FATAL_FAILURE(part.make(fonts.grid(), config));
  ASSERT_NO_FATAL_FAILURE(whole.make(fonts.grid(), config));
  const DamageStep steps[] = {
      {"first frame", "\x1b[1 q$ ls -l\r\nbuild  \x1b[41;97m error \x1b[0m  README\r\n", true,
       false},
      {"a word in the middle row", "\x1b[2;3H\x1b[1;34mgjpqy\x1b[0m", true, true},
      {"cursor blinks off", "", false, true},
      {"cursor blinks on", "", true, true},
      {"cursor moves", "\x1b[4;10H", true, true},
      {"top row with a background", "\x1b[1;1H\x1b[44m top \x1b[0m", true, true},
      {"bottom row", "\x1b[6;1H\x1b[42mbottom row\x1b[0m", true, false},
      {"row erased", "\x1b[2;1H\x1b[2K", true, true},
      {"wide and accented text", "\x1b[3;1H\xe4\xb8\xad\xe6\x96\x87 \xc3\x89\xc3\x85 \xe2\x94\x82",
       true, true},
      {"scrolled", "\x1b[6;1H\r\nnew line\r\n", true, false},
      {"cursor hidden", "\x1b[?25l", true, true},
  };
  for (const DamageStep& s : steps) {
    SCOPED_TRACE(s.name);
    whole.view->layer()->takeDamage();
    part.view->layer()->takeDamage();
    const gpu::Pixels a = part.step(s.bytes, s.blink_visible, false);
    const gpu::Pixels b = whole.step(s.bytes, s.blink_visible, true);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    size_t differing = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
      differing += a.rgba[i] != b.rgba[i];
    EXPECT_EQ(differing, 0u);
    const gpu::PixelRect damage = part.view->layer()->takeDamage();
    if (s.partial) {
      EXPECT_LT(damage.clipped({a.width, a.height}).height, a.height);
    }
  }
}

TEST(FrameDamage, PartFramesMatchWholeFrames) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  DerivedConfig config;
  config.background = {testing::kTestBackground.r, testing::kTestBackground.g,
                       testing::kTestBackground.b};
  checkStepsMatchWholeFrames(config);
}

TEST(FrameDamage, PartFramesMatchWholeFramesWithExtendedPadding) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  DerivedConfig config;
  config.background = {testing::kTestBackground.r, testing::kTestBackground.g,
                       testing::kTestBackground.b};
  config.cells.padding_color = config::WindowPaddingColor::extend;
  config.alpha_blending = AlphaBlending::linear_corrected;
  checkStepsMatchWholeFrames(config);
}

}  // namespace
}  // namespace nuvix::renderer
