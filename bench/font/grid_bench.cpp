// The font grid's hot paths: cache hits of glyphs and faces, rows cut into runs and
// shaped, and the first rendering of a screen's glyphs into a fresh grid.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "config/finalize.h"
#include "font/shaper/run.h"
#include "font/shaper/shaper.h"
#include "font/shared_grid_set.h"

namespace nuvix::font {
namespace {

constexpr RequestedSize kSize{13, 96, 96};

FontConfig defaultFonts() {
  auto made = config::Config::makeDefault(Allocator::heap());
  config::Config cfg = std::move(*made);
  (void)config::finalize(cfg);
  FontConfig fc = FontConfig::fromConfig(cfg);
  cfg.deinit();
  return fc;
}

struct Fixture {
  SharedGridSet set;
  SharedGrid* grid = nullptr;
  Fixture() {
    auto r = set.ref(defaultFonts(), kSize);
    if (r) grid = r->grid;
  }
  RenderOptions options() const {
    RenderOptions o;
    o.grid_metrics = grid->metrics();
    o.cell_count = 1;
    return o;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_GlyphCacheHit(benchmark::State& state) {
  Fixture& f = fixture();
  const auto index = **f.grid->getIndex('A', Style::regular, std::nullopt);
  const uint32_t glyph =
      f.grid->resolver().collection.getFace(index).value()->font().glyphForCodepoint('A');
  const RenderOptions o = f.options();
  (void)f.grid->renderGlyph(index, glyph, o);
  for (auto _ : state) {
    auto r = f.grid->renderGlyph(index, glyph, o);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_GlyphCacheHit);

void BM_CodepointCacheHit(benchmark::State& state) {
  Fixture& f = fixture();
  (void)f.grid->getIndex('A', Style::regular, std::nullopt);
  for (auto _ : state) {
    auto r = f.grid->getIndex('A', Style::regular, std::nullopt);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CodepointCacheHit);

// The first lookup of a codepoint that none of the grid's faces draws, in a fresh grid:
// the system's fallback is asked and the face found is added. The argument picks the
// codepoint: Hangul (a CJK font has it), an ideograph (the CJK branch), and a private-use
// codepoint of plane 16 that no installed font has. The grid's creation is not counted.
void BM_FallbackMiss(benchmark::State& state) {
  static constexpr uint32_t kCodepoints[] = {0xD55C, 0x6C34, 0x10FFFD};
  const uint32_t cp = kCodepoints[state.range(0)];
  const FontConfig fc = defaultFonts();
  {
    // One grid first: fontconfig's configuration and caches are loaded once per process.
    SharedGridSet warm;
    (void)warm.ref(fc, kSize);
  }
  for (auto _ : state) {
    SharedGridSet set;
    auto r = set.ref(fc, kSize);
    if (!r) {
      state.SkipWithError("no grid");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    auto index = r->grid->getIndex(cp, Style::regular, std::nullopt);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(index);
  }
}
BENCHMARK(BM_FallbackMiss)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

// How long a cache hit can wait while another thread misses in the same grid: a second
// thread looks up Hangul (a CJK font is found and opened) while this one looks up 'A' over
// and over; the time is the slowest of those hits, so it shows what of the miss runs under
// the grid's write lock.
void BM_HitDuringMiss(benchmark::State& state) {
  const FontConfig fc = defaultFonts();
  {
    SharedGridSet warm;
    (void)warm.ref(fc, kSize);
  }
  for (auto _ : state) {
    SharedGridSet set;
    auto r = set.ref(fc, kSize);
    if (!r) {
      state.SkipWithError("no grid");
      break;
    }
    SharedGrid* grid = r->grid;
    (void)grid->getIndex('A', Style::regular, std::nullopt);
    std::atomic<bool> started = false, done = false;
    std::thread miss([&] {
      started = true;
      (void)grid->getIndex(0xD55C, Style::regular, std::nullopt);
      done = true;
    });
    while (!started) {
    }
    std::chrono::steady_clock::duration slowest{};
    while (!done) {
      const auto start = std::chrono::steady_clock::now();
      auto hit = grid->getIndex('A', Style::regular, std::nullopt);
      benchmark::DoNotOptimize(hit);
      slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    }
    miss.join();
    state.SetIterationTime(std::chrono::duration<double>(slowest).count());
  }
}
BENCHMARK(BM_HitDuringMiss)->UseManualTime()->Unit(benchmark::kMicrosecond);

std::vector<shaper::RowCell> rowOf(std::u32string_view text, size_t columns) {
  std::vector<shaper::RowCell> cells;
  while (cells.size() < columns) {
    for (char32_t c : text) {
      if (cells.size() >= columns) break;
      shaper::RowCell cell;
      cell.codepoint = uint32_t(c);
      const bool wide = (c >= 0x4E00 && c <= 0x9FFF) || c >= 0x1F300;
      if (wide && cells.size() + 1 < columns) {
        cell.wide = shaper::RowCell::Wide::wide;
        cells.push_back(cell);
        shaper::RowCell tail;
        tail.wide = shaper::RowCell::Wide::spacer_tail;
        cells.push_back(tail);
      } else if (!wide) {
        cells.push_back(cell);
      } else {
        cells.push_back(shaper::RowCell{});
      }
    }
  }
  return cells;
}

// One 120-column row, cut into runs and shaped, per iteration.
void shapeRows(benchmark::State& state, std::u32string_view text) {
  Fixture& f = fixture();
  const std::vector<shaper::RowCell> cells = rowOf(text, 120);
  const std::vector<shaper::CellStyle> styles(cells.size());
  const std::string_view features[] = {"calt"};
  shaper::Shaper s(features);
  size_t glyphs = 0;
  for (auto _ : state) {
    shaper::RunIterator it(&s, f.grid, shaper::Row{cells, styles});
    for (;;) {
      auto run = it.next();
      if (!run || !*run) break;
      auto shaped = s.shape(**run);
      if (shaped) glyphs += shaped->size();
    }
  }
  state.counters["rows/s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  benchmark::DoNotOptimize(glyphs);
}

void BM_ShapeRowAscii(benchmark::State& state) {
  shapeRows(state, U"The quick brown fox jumps over the lazy dog; 0123456789 (a+b)*c ");
}
BENCHMARK(BM_ShapeRowAscii);

void BM_ShapeRowLigatureCode(benchmark::State& state) {
  shapeRows(state, U"if (x != y && a >= b) { return f(x) -> y; } // === <=> |> ");
}
BENCHMARK(BM_ShapeRowLigatureCode);

void BM_ShapeRowCjk(benchmark::State& state) {
  shapeRows(state, U"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3068\u4E2D\u6587\u7684\u53E5\u5B50 ");
}
BENCHMARK(BM_ShapeRowCjk);

void BM_ShapeRowEmoji(benchmark::State& state) {
  shapeRows(state, U"\U0001F600\U0001F680\U0001F389\U0001F44D\U0001F4BB\U0001F525 ok ");
}
BENCHMARK(BM_ShapeRowEmoji);

// The printable ASCII glyphs of a first frame rendered into a fresh grid (the grid's
// creation is not counted).
void BM_ColdFirstFrameAscii(benchmark::State& state) {
  const FontConfig fc = defaultFonts();
  for (auto _ : state) {
    SharedGridSet set;
    auto r = set.ref(fc, kSize);
    if (!r) {
      state.SkipWithError("no grid");
      break;
    }
    SharedGrid* grid = r->grid;
    RenderOptions o;
    o.grid_metrics = grid->metrics();
    o.cell_count = 1;
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t cp = '!'; cp <= '~'; ++cp) {
      auto index = grid->getIndex(cp, Style::regular, std::nullopt);
      if (!index || !*index) continue;
      uint32_t glyph = cp;
      if (!(*index)->special())
        glyph = grid->resolver().collection.getFace(**index).value()->font().glyphForCodepoint(cp);
      auto g = grid->renderGlyph(**index, glyph, o);
      benchmark::DoNotOptimize(g);
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_ColdFirstFrameAscii)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nuvix::font
