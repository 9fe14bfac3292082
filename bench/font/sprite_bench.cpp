// Cost of drawing sprite glyphs: one glyph-cache miss each (draw on a fresh padded canvas,
// trim), per family, at a common cell size. The "glyphs" rate is glyphs per second.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "font/sprite/face.h"

namespace {

using nuvix::Allocator;
using namespace nuvix::font::sprite;

// Every family is drawn with these same metrics, so differences between their rates come from the
// glyphs and not from the cell.
Metrics cell() {
  Metrics m;
  m.cell_width = 10;
  m.cell_height = 20;
  m.underline_position = 16;
  m.underline_thickness = 1;
  m.strikethrough_position = 10;
  m.strikethrough_thickness = 1;
  m.overline_thickness = 1;
  m.box_thickness = 1;
  m.cursor_thickness = 1;
  return m;
}

// Both ends are included and one iteration draws the whole range: 0x2500 to 0x254B is 76 glyphs,
// so the time per iteration grows with the range.
void renderRange(benchmark::State& state, uint32_t first, uint32_t last) {
  // Built before the timed loop, so its construction is not measured.
  const Face face{cell()};
  int64_t glyphs = 0;
  for (auto _ : state) {
    for (uint32_t cp = first; cp <= last; ++cp) {
      auto r = face.renderGlyph(Allocator::heap(), cp);
      benchmark::DoNotOptimize(r);
      // Counts calls, whatever `r` holds.
      ++glyphs;
    }
  }
  // kIsRate divides the total by the elapsed time, which makes ranges of different lengths
  // comparable.
  state.counters["glyphs"] = benchmark::Counter(double(glyphs), benchmark::Counter::kIsRate);
}

void BM_BoxLineSets(benchmark::State& s) {
  renderRange(s, 0x2500, 0x254B);
}
void BM_BoxArcsAndDiagonals(benchmark::State& s) {
  renderRange(s, 0x256D, 0x2573);
}
void BM_BlockElements(benchmark::State& s) {
  renderRange(s, 0x2580, 0x259F);
}
void BM_Braille(benchmark::State& s) {
  renderRange(s, 0x2800, 0x28FF);
}
void BM_Powerline(benchmark::State& s) {
  renderRange(s, 0xE0B0, 0xE0BF);
}
void BM_SmoothMosaics(benchmark::State& s) {
  renderRange(s, 0x1FB3C, 0x1FB67);
}
void BM_Octants(benchmark::State& s) {
  renderRange(s, 0x1CD00, 0x1CDE5);
}
// These 11 values lie above 0x10FFFF, the last Unicode codepoint, so they cannot collide with real
// text.
void BM_Decorations(benchmark::State& s) {
  renderRange(s, 0x200000, 0x20000A);
}

BENCHMARK(BM_BoxLineSets);
BENCHMARK(BM_BoxArcsAndDiagonals);
BENCHMARK(BM_BlockElements);
BENCHMARK(BM_Braille);
BENCHMARK(BM_Powerline);
BENCHMARK(BM_SmoothMosaics);
BENCHMARK(BM_Octants);
BENCHMARK(BM_Decorations);

}  // namespace
