// Render-state snapshot benchmarks on a 200x60 viewport full of partly styled text: an
// update with nothing changed, with one printed character, and a full rebuild. Each
// reports the allocations made after the warm-up (expected: none).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "counting_allocator.h"
#include "terminal/render/render_state.h"
#include "terminal/terminal.h"

namespace {

using nuvix::Allocator;
using namespace nuvix::terminal;

struct Fixture {
  Terminal t;
  render::RenderState rs;
  nuvix::bench::CountingAllocator counter;

  Fixture() {
    Terminal::Options o;
    o.cols = 200;
    o.rows = 60;
    o.max_scrollback = 10'000'000;
    if (!t.init(Allocator::heap(), o)) std::abort();
    auto bold = ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::bold);
    auto reset = ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::unset);
    for (int i = 0; i < 100; ++i) {
      std::string line = "row " + std::to_string(i) + " ";
      while (line.size() < 150)
        line += "lorem ipsum dolor ";
      (void)t.printString(line.substr(0, 150));
      (void)t.setAttribute(bold);
      (void)t.printString(" bold e\xCC\x81 tail\n");
      (void)t.setAttribute(reset);
    }
    if (!rs.update(counter.allocator(), t)) std::abort();
    if (!rs.update(counter.allocator(), t)) std::abort();
  }
  ~Fixture() { rs.deinit(counter.allocator()); }
  void consume() {
    rs.dirty = render::RenderState::Dirty::false_;
    for (size_t i = 0; i < rs.row_data.size(); ++i)
      rs.row_data[i].dirty = false;
  }
};

template <class Change>
void run(benchmark::State& state, Change change) {
  Fixture f;
  const size_t before = f.counter.count;
  for (auto _ : state) {
    change(f.t);
    if (!f.rs.update(f.counter.allocator(), f.t)) state.SkipWithError("update failed");
    f.consume();
    benchmark::DoNotOptimize(f.rs.row_data.data());
  }
  state.counters["allocs"] = static_cast<double>(f.counter.count - before);
}

void BM_SnapshotUnchanged(benchmark::State& state) {
  run(state, [](Terminal&) {});
}
BENCHMARK(BM_SnapshotUnchanged);

void BM_SnapshotOneDirtyRow(benchmark::State& state) {
  // One row changed, as a printed character leaves it: its row dirty bit set.
  run(state, [](Terminal& t) {
    t.screen().pages().pin(page::Point::active(0, 29))->row()->set(page::Row::kDirty, true);
  });
}
BENCHMARK(BM_SnapshotOneDirtyRow);

void BM_SnapshotFullRebuild(benchmark::State& state) {
  // Setting reverse colours to what it is asks for the whole screen and keeps the cells.
  run(state, [](Terminal& t) {
    (void)t.setMode(ansi::Mode::reverse_colors, t.modes().get(ansi::Mode::reverse_colors));
  });
}
BENCHMARK(BM_SnapshotFullRebuild);

}  // namespace
