// Frame drawing on the headless host: a full grid of glyphs drawn and waited for, in each
// blending mode. On Mesa's software rasteriser this measures the CPU cost of the whole
// frame, uploads and encoding included (`cpu_ms_per_frame` counts the driver's threads).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <shared_mutex>

#include "platform/gpu/headless.h"
#include "renderer/renderer.h"

namespace nuvix::renderer {
namespace {

// CPU seconds of every thread of the process.
double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_DrawFrame(benchmark::State& state) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  const auto cols = static_cast<uint16_t>(state.range(0));
  const auto rows = static_cast<uint16_t>(state.range(1));
  const auto blending = static_cast<AlphaBlending>(state.range(2));
  auto view = platform::gpu::HeadlessView::create();
  if (!view) return state.SkipWithError("no headless display");
  const Size size{cols * 10u, rows * 20u, 10, 20, {}};
  view.value->setBounds(size.screen_width, size.screen_height);
  DerivedConfig config;
  config.alpha_blending = blending;
  auto made = Renderer::create(
      {view.value->display(), &view.value->context(), view.value.get(), 1.0, nullptr}, config,
      size);
  if (!made) return state.SkipWithError("no renderer");
  Renderer& renderer = **made;

  auto atlas = font::Atlas::init(Allocator::heap(), 256, font::Atlas::Format::greyscale);
  auto color = font::Atlas::init(Allocator::heap(), 4, font::Atlas::Format::bgra);
  if (!atlas || !color) return state.SkipWithError("no atlas");
  const std::vector<uint8_t> coverage(256 * 256, 128);
  atlas->set({0, 0, 256, 256}, coverage.data());
  std::shared_mutex lock;
  renderer.setAtlases(&*atlas, &*color, &lock);
  CellBuffers cells;
  cells.size = {cols, rows};
  cells.bg_colors.assign(size_t{cols} * rows, 0xFF402010);
  cells.text_lists.resize(rows + 2);
  for (uint16_t r = 0; r < rows; ++r)
    for (uint16_t c = 0; c < cols; ++c) {
      CellText g;
      g.glyph_pos[0] = (c % 25) * 10u;
      g.glyph_size[0] = 8;
      g.glyph_size[1] = 14;
      g.bearings[1] = 16;
      g.grid_pos[0] = c;
      g.grid_pos[1] = r;
      g.color[0] = g.color[1] = g.color[2] = g.color[3] = 230;
      cells.text_lists[r + 1].push_back(g);
    }

  const double cpu_start = processCpuSeconds();
  for (auto _ : state) {
    renderer.setCells(cells);
    if (!renderer.drawFrame(true)) return state.SkipWithError("draw failed");
  }
  state.SetItemsProcessed(state.iterations() * cols * rows);
  // On software GL the driver's threads do most of the work: what a frame costs all of
  // them together is what it takes from the rest of the process.
  state.counters["cpu_ms_per_frame"] =
      (processCpuSeconds() - cpu_start) * 1e3 / double(state.iterations());
}
BENCHMARK(BM_DrawFrame)
    ->ArgNames({"cols", "rows", "blending"})
    ->Args({80, 24, 0})
    ->Args({80, 24, 2})
    ->Args({200, 60, 0})
    ->Args({200, 60, 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nuvix::renderer
