// The cell rebuild over a snapshot of a real terminal: a full rebuild of 200 × 60 and one
// dirty row, with the shaped-run cache warm and cold, and the bytes a frame uploads. Every
// line of the screen has its own words, so a cold rebuild shapes about 700 distinct runs
// (the `runs` counter says how many the cache then holds).
// Targets: full rebuild < 1 ms (cold too), one row < 50 µs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "config/config.h"
#include "config/finalize.h"
#include "font/shared_grid_set.h"
#include "renderer/cell_rebuild.h"
#include "terminal/handlers/readonly.h"
#include "terminal/render/render_state.h"
#include "terminal/vt/stream.h"

namespace nuvix::renderer {
namespace {

using terminal::render::RenderState;

// A terminal, a grid and a snapshot of a screen full of coloured shell-like output.
struct Screen {
  static constexpr uint16_t kCols = 200, kRows = 60;

  font::SharedGridSet set;
  font::SharedGrid* grid = nullptr;
  terminal::Terminal term;
  RenderState snapshot;
  std::unique_ptr<CellBuilder> builder;
  CellBuffers buffers;
  CellUniforms uniforms;
  LinkSet links;

  Screen() {
    auto made = config::Config::makeDefault(Allocator::heap());
    config::Config cfg = std::move(*made);
    (void)config::finalize(cfg);
    auto ref = set.ref(font::FontConfig::fromConfig(cfg), font::RequestedSize{12, 96, 96});
    cfg.deinit();
    if (!ref) return;
    grid = ref->grid;
    terminal::Terminal::Options o;
    o.cols = kCols;
    o.rows = kRows;
    o.colors.background.default_value = terminal::ansi::RGB{0x20, 0x20, 0x20};
    o.colors.foreground.default_value = terminal::ansi::RGB{0xd0, 0xd0, 0xd0};
    (void)term.init(Allocator::heap(), o);
    terminal::vt::Stream<terminal::handlers::ReadonlyHandler> s{
        terminal::handlers::ReadonlyHandler{&term}, Allocator::heap()};
    std::string text;
    for (int line = 0; line < kRows; ++line) {
      const std::string n = std::to_string(line);
      text += "\x1b[1;32muser@host" + n + "\x1b[0m:\x1b[34m~/src/project" + n + "\x1b[0m$ ";
      for (int w = 0; w < 7; ++w) {
        const std::string k = std::to_string(line * 7 + w);
        text += (w % 2 == 0 ? "\x1b[33mword" + k + "\x1b[0m other_text_" + k + " "
                            : "\x1b[35m" + k + "2345\x1b[0m file" + k + ".txt ");
      }
      text += "\x1b[4munder" + n + "\x1b[0m \xe2\x94\x82 done\r\n";
    }
    (void)s.nextSlice(text);
    builder = std::make_unique<CellBuilder>(grid);
    (void)snapshot.update(Allocator::heap(), term);
    links.reset(kCols, kRows);
  }
  ~Screen() { snapshot.deinit(Allocator::heap()); }

  bool rebuild() {
    CellFrame frame;
    frame.cursor = CursorStyle::block;
    frame.links = &links;
    return static_cast<bool>(builder->rebuildCells(snapshot, buffers, uniforms, frame));
  }
  size_t uploadBytes() const {
    size_t n = buffers.bg_colors.size() * 4;
    for (const auto& list : buffers.text_lists)
      n += list.size() * sizeof(CellText);
    return n;
  }
};

void BM_FullRebuild(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  Screen screen;
  if (screen.grid == nullptr) return state.SkipWithError("no font grid");
  if (!screen.rebuild()) return state.SkipWithError("rebuild failed");
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      screen.builder->runCache().clear();
      state.ResumeTiming();
    }
    screen.snapshot.dirty = RenderState::Dirty::full;
    if (!screen.rebuild()) return state.SkipWithError("rebuild failed");
  }
  screen.builder->runCache().clear();
  if (!screen.rebuild()) return state.SkipWithError("rebuild failed");
  state.counters["runs"] = double(screen.builder->runCache().size());
  state.counters["upload_bytes"] = double(screen.uploadBytes());
  state.counters["glyphs"] =
      double(screen.uploadBytes() - screen.buffers.bg_colors.size() * 4) / double(sizeof(CellText));
}
BENCHMARK(BM_FullRebuild)->Arg(0)->Arg(1)->ArgNames({"cold"})->Unit(benchmark::kMicrosecond);

void BM_OneRowRebuild(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  Screen screen;
  if (screen.grid == nullptr) return state.SkipWithError("no font grid");
  if (!screen.rebuild()) return state.SkipWithError("rebuild failed");
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      screen.builder->runCache().clear();
      state.ResumeTiming();
    }
    screen.snapshot.row_data[30].dirty = true;
    screen.snapshot.dirty = RenderState::Dirty::partial;
    if (!screen.rebuild()) return state.SkipWithError("rebuild failed");
  }
}
BENCHMARK(BM_OneRowRebuild)->Arg(0)->Arg(1)->ArgNames({"cold"})->Unit(benchmark::kMicrosecond);

void BM_CleanFrame(benchmark::State& state) {
  Screen screen;
  if (screen.grid == nullptr) return state.SkipWithError("no font grid");
  if (!screen.rebuild()) return state.SkipWithError("rebuild failed");
  for (auto _ : state)
    if (!screen.rebuild()) return state.SkipWithError("rebuild failed");
}
BENCHMARK(BM_CleanFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nuvix::renderer
