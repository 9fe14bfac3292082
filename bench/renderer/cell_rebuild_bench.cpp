// The cell rebuild over a snapshot of a real terminal: a full rebuild of 200 × 60 and one
// dirty row, and the bytes a frame uploads. Each line of the screen holds 12 runs of
// coloured shell-like text in six styles (all four faces), every one with words of its own,
// so the screen has 720 distinct runs. Caches:
// - cold:0, warm: every run shaped and every glyph remembered by an earlier frame;
// - cold:1, new text: the renderer's caches (shaped runs, remembered glyphs and faces)
//   emptied before each rebuild, as a screen of text never seen before finds them: every
//   run is shaped and every glyph fetched from the grid and added to the atlas damage;
// - cold:2, new grid: a font grid of its own for each rebuild, its faces open but nothing
//   else done, so every face lookup, shaping font, rasterised glyph and atlas place is
//   counted too.
// The counters say what the last rebuild did: runs drawn, runs shaped, glyphs; `allocs`
// counts the operator-new allocations of a rebuild.
// Targets: full rebuild < 1 ms (cold too), one row < 50 µs.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>

#include "config/config.h"
#include "config/finalize.h"
#include "font/shared_grid_set.h"
#include "renderer/cell_rebuild.h"
#include "support/alloc_counter.h"
#include "terminal/handlers/readonly.h"
#include "terminal/render/render_state.h"
#include "terminal/vt/stream.h"

namespace nuvix::renderer {
namespace {

using terminal::render::RenderState;

// 60 lines of 12 runs each: six styles in turn (neighbours never share one), each run a
// word and a number of its own. The words hold none of the letter pairs that cut a run.
std::string screenText() {
  static constexpr const char* kStyles[] = {"\x1b[1;32m",   "\x1b[0m",      "\x1b[0;34m",
                                            "\x1b[0;3;33m", "\x1b[0;4;35m", "\x1b[0;1;3;36m"};
  static constexpr const char* kWords[] = {
      "user@box", "  ~/src/app", " main.cpp:", " make -j", " lib/core_", " build-"};
  std::string text;
  for (int line = 0; line < 60; ++line) {
    for (int i = 0; i < 12; ++i) {
      text += kStyles[i % 6];
      text += kWords[i % 6];
      text += std::to_string(line * 12 + i);
    }
    text += "\x1b[0m";
    if (line != 59) text += "\r\n";
  }
  return text;
}

// A terminal, a grid and a snapshot of a screen full of coloured shell-like output.
struct Screen {
  static constexpr uint16_t kCols = 200, kRows = 60;

  std::unique_ptr<font::SharedGridSet> set;
  font::SharedGrid* grid = nullptr;
  font::FontConfig font;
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
    font = font::FontConfig::fromConfig(cfg);
    cfg.deinit();
    if (!newGrid()) return;
    terminal::Terminal::Options o;
    o.cols = kCols;
    o.rows = kRows;
    o.colors.background.default_value = terminal::ansi::RGB{0x20, 0x20, 0x20};
    o.colors.foreground.default_value = terminal::ansi::RGB{0xd0, 0xd0, 0xd0};
    (void)term.init(Allocator::heap(), o);
    terminal::vt::Stream<terminal::handlers::ReadonlyHandler> s{
        terminal::handlers::ReadonlyHandler{&term}, Allocator::heap()};
    (void)s.nextSlice(screenText());
    if (grid == nullptr) return;
    builder = std::make_unique<CellBuilder>(grid);
    (void)snapshot.update(Allocator::heap(), term);
    links.reset(kCols, kRows);
  }
  ~Screen() { snapshot.deinit(Allocator::heap()); }

  // A grid of its own, with its faces open and nothing looked up or rendered yet.
  bool newGrid() {
    builder.reset();
    set = std::make_unique<font::SharedGridSet>();
    auto ref = set->ref(font, font::RequestedSize{12, 96, 96});
    if (!ref) return false;
    grid = ref->grid;
    for (font::Style style :
         {font::Style::regular, font::Style::bold, font::Style::italic, font::Style::bold_italic}) {
      auto index = grid->getIndex(' ', style, std::nullopt);
      if (!index || !*index) return false;
      std::unique_lock write(grid->lock);
      if (!grid->resolver().collection.getFace(**index)) return false;
    }
    return true;
  }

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

// Empties the caches a cold case asks for: 1, the renderer's; 2, the grid too.
bool makeCold(Screen& screen, int64_t cold) {
  if (cold == 1) screen.builder->setGrid(screen.grid);
  if (cold == 2) {
    if (!screen.newGrid()) return false;
    screen.builder = std::make_unique<CellBuilder>(screen.grid);
  }
  return true;
}

void BM_FullRebuild(benchmark::State& state) {
  const int64_t cold = state.range(0);
  Screen screen;
  if (screen.grid == nullptr) return state.SkipWithError("no font grid");
  if (!screen.rebuild()) return state.SkipWithError("rebuild failed");
  size_t allocations = 0;
  for (auto _ : state) {
    if (cold != 0) {
      state.PauseTiming();
      if (!makeCold(screen, cold)) return state.SkipWithError("no font grid");
      state.ResumeTiming();
    }
    screen.snapshot.dirty = RenderState::Dirty::full;
    nuvix::testing::AllocationCounter count;
    if (!screen.rebuild()) return state.SkipWithError("rebuild failed");
    allocations += count.allocations();
  }
  state.counters["allocs"] =
      benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
  const RebuildStats& last = screen.builder->lastRebuild();
  state.counters["rows"] = double(last.rows);
  state.counters["runs"] = double(last.runs);
  state.counters["shaped"] = double(last.shaped);
  state.counters["upload_bytes"] = double(screen.uploadBytes());
  state.counters["glyphs"] =
      double(screen.uploadBytes() - screen.buffers.bg_colors.size() * 4) / double(sizeof(CellText));
}
BENCHMARK(BM_FullRebuild)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgNames({"cold"})
    ->Unit(benchmark::kMicrosecond);

void BM_OneRowRebuild(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  Screen screen;
  if (screen.grid == nullptr) return state.SkipWithError("no font grid");
  if (!screen.rebuild()) return state.SkipWithError("rebuild failed");
  for (auto _ : state) {
    // New text in the row: its runs are not in the cache (emptying the glyph memo too
    // would rebuild every row).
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
