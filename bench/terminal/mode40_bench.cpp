// Mode 40 toggles and column switches on the alternate screen over a full primary
// history: a 120x40 terminal behind the live handler (whose host's grid is the
// terminal's size), 10 MB of wrapped and unwrapped lines in the primary history, the
// alternate screen on, then cycles of CSI ? 40 h, CSI ? 3 h, CSI ? 40 l (18 bytes), as
// recorded sessions that leave the alternate screen on replay them. The argument is the
// number of cycles per iteration; a cycle's cost must not grow with the history.
#include <benchmark/benchmark.h>

#include <string>

#include "terminal/handlers/live.h"
#include "terminal/terminal.h"
#include "terminal/vt/stream.h"

namespace {

using nuvix::Allocator;
using namespace nuvix::terminal;

struct GridHost final : handlers::LiveHandler::Host {
  handlers::LiveHandler::Res reply(std::span<const uint8_t>) override { return nuvix::ok(); }
  void request(const handlers::IoRequest&) override {}
  void post(const handlers::SurfaceMessage& m) override {
    handlers::SurfaceMessage copy = m;
    copy.data.deinit();
  }
  void surfaceGrid(uint16_t& cols, uint16_t& rows) const override {
    cols = 120;
    rows = 40;
  }
};

std::string mixedHistory() {
  std::string out;
  for (int i = 0; i < 4000; ++i)
    out += "line " + std::to_string(i) + " \x1b[3" + std::to_string(i % 8) + "m" +
           std::string(static_cast<size_t>(i * 37 % 300), static_cast<char>('a' + i % 26)) +
           "\x1b[0m\r\n";
  return out;
}

void BM_Mode40CyclesOnAlternateScreen(benchmark::State& state) {
  Terminal t;
  Terminal::Options o;
  o.cols = 120;
  o.rows = 40;
  o.max_scrollback = 10'000'000;
  if (!t.init(Allocator::heap(), o)) {
    state.SkipWithError("terminal init failed");
    return;
  }
  GridHost host;
  vt::Stream<handlers::LiveHandler> s(handlers::LiveHandler(&t, &host), Allocator::heap());
  const std::string fill = mixedHistory();
  const page::PageList& pages = t.primaryScreen().pages();
  while (pages.pageSize() + page::std_page_size <= pages.maxSize())
    (void)s.nextSlice(fill);
  (void)s.nextSlice("\x1b[?1049h");
  std::string cycles;
  for (int64_t i = 0; i < state.range(0); ++i)
    cycles += "\x1b[?40h\x1b[?3h\x1b[?40l";
  for (auto _ : state) {
    auto r = s.nextSlice(cycles);
    benchmark::DoNotOptimize(r);
  }
  state.counters["cycles/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["history_MB"] =
      static_cast<double>(pages.pageSize() + pages.historyAsideBytes()) / 1e6;
}
BENCHMARK(BM_Mode40CyclesOnAlternateScreen)
    ->Arg(10)
    ->Arg(100)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
