// What a frame costs for what changed, on the headless host at the app's grid (71 × 48 cells
// of the default font, a screen full of text): a cursor blink, one row of new text, the
// same blink drawn whole for comparison, a whole screen of new lines scrolled in (what
// each frame of a long cat costs), and a band of rows rewritten at another place each
// frame (what a program redrawing parts of the screen, tmux passing on a cat, gives). Each frame is
// updated from the terminal, drawn as the renderer thread draws (not waiting) and waited for. On
// Mesa's software rasteriser `cpu_ms_per_frame` counts the driver's threads too. Goal: a blink or a
// row costs a small fraction of a whole frame.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "config/config.h"
#include "config/finalize.h"
#include "font/shared_grid_set.h"
#include "platform/gpu/headless.h"
#include "renderer/frame_update.h"
#include "renderer/renderer.h"
#include "terminal/handlers/readonly.h"
#include "terminal/vt/stream.h"

namespace nuvix::renderer {
namespace {

double cpuSecondsOfProcess() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

enum Change : int64_t { blink = 0, row = 1, blink_whole = 2, new_screen = 3, moving_band = 4 };

void BM_FrameForAChange(benchmark::State& state) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  constexpr uint16_t kCols = 71, kRows = 48;
  const auto change = static_cast<Change>(state.range(0));
  auto made_config = config::Config::makeDefault(Allocator::heap());
  config::Config cfg = std::move(*made_config);
  (void)config::finalize(cfg);
  const font::FontConfig font = font::FontConfig::fromConfig(cfg);
  cfg.deinit();
  font::SharedGridSet set;
  auto ref = set.ref(font, font::RequestedSize{7, 96, 96});
  if (!ref) return state.SkipWithError("no font grid");
  font::SharedGrid& grid = *ref->grid;
  const uint32_t cw = grid.metrics().cell_width, ch = grid.metrics().cell_height;

  auto view = platform::gpu::HeadlessView::create();
  if (!view) return state.SkipWithError("no headless display");
  const Size size{kCols * cw + 4, kRows * ch + 4, cw, ch, {2, 2, 2, 2}};
  view.value->setBounds(size.screen_width, size.screen_height);
  DerivedConfig config;
  auto made = Renderer::create(
      {view.value->display(), &view.value->context(), view.value.get(), 1.0, nullptr}, config,
      size);
  if (!made) return state.SkipWithError("no renderer");
  Renderer& renderer = **made;

  terminal::Terminal term;
  terminal::Terminal::Options o;
  o.cols = kCols;
  o.rows = kRows;
  (void)term.init(Allocator::heap(), o);
  terminal::vt::Stream<terminal::handlers::ReadonlyHandler> stream{
      terminal::handlers::ReadonlyHandler{&term}, Allocator::heap()};
  // A listing line; its number makes every line's text new.
  const auto listing = [](uint64_t line) {
    return "\x1b[" + std::to_string(31 + line % 7) + "m" + std::to_string(line) +
           " drwxr-xr-x  2 user user  4096 Dec 18 01:02 \x1b[0msome_directory_name";
  };
  std::string text = "\x1b[1 q";  // a blinking block
  for (int line = 0; line < kRows; ++line) {
    text += listing(uint64_t(line));
    if (line + 1 < kRows) text += "\r\n";
  }
  (void)stream.nextSlice(text);
  std::string screen;
  SharedState shared;
  shared.terminal = &term;
  FrameUpdate update(&grid, config);

  bool visible = true;
  uint64_t n = 0;
  const auto frame = [&]() -> bool {
    if (change == Change::row) {
      const std::string line = "\x1b[20;1H\x1b[2K" + std::to_string(n) + " a new line of text";
      (void)stream.nextSlice(line);
    } else if (change == Change::new_screen) {
      screen.clear();
      for (int line = 0; line < kRows; ++line)
        screen += "\r\n" + listing(n * kRows + uint64_t(line));
      (void)stream.nextSlice(screen);
    } else if (change == Change::moving_band) {
      // Eight rows, a sixth of the screen, at the next of six places.
      screen = "\x1b[" + std::to_string(1 + (n % 6) * 8) + ";1H";
      for (int line = 0; line < 8; ++line)
        screen += "\x1b[2K" + listing(n * 8 + uint64_t(line)) + (line < 7 ? "\r\n" : "");
      (void)stream.nextSlice(screen);
    } else {
      visible = !visible;
    }
    ++n;
    if (!update.updateFrame(renderer, shared, visible)) return false;
    if (change == Change::blink_whole)
      renderer.setPaddingExtend(renderer.uniforms().padding_extend);
    if (!renderer.drawFrame(false)) return false;
    // Every frame of the swap chain back, waited for asleep: a thread spinning here would
    // count as the frame's CPU.
    FrameSemaphore& frames = *renderer.swapChain().semaphore();
    uint32_t back = 0;
    while (back < SwapChain::kFrames && frames.tryAcquireFor(std::chrono::seconds(10)))
      ++back;
    for (uint32_t i = 0; i < back; ++i)
      frames.release();
    if (back < SwapChain::kFrames) return false;
    view.value->queue().drain();
    return true;
  };
  for (int i = 0; i < 4; ++i)  // every frame of the swap chain drawn once
    if (!frame()) return state.SkipWithError("frame failed");
  const double cpu_start = cpuSecondsOfProcess();
  for (auto _ : state)
    if (!frame()) return state.SkipWithError("frame failed");
  state.counters["cpu_ms_per_frame"] =
      (cpuSecondsOfProcess() - cpu_start) * 1e3 / double(state.iterations());
}
BENCHMARK(BM_FrameForAChange)
    ->ArgName("change")  // 0 blink, 1 one row, 2 blink drawn whole, 3 a new screen, 4 a band
    ->Arg(Change::blink)
    ->Arg(Change::row)
    ->Arg(Change::blink_whole)
    ->Arg(Change::new_screen)
    ->Arg(Change::moving_band)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nuvix::renderer
