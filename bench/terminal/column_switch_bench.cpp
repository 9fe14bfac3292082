// The 80/132 column switch with a full scrollback: a 120x40 terminal whose 10 MB of
// history holds wrapped and unwrapped lines, mode 40 set, then pairs of DECCOLM
// (CSI ? 3 h, CSI ? 3 l) fed through the stream, as vttest's column tests send them.
// The argument is the number of pairs per iteration; the time of one pair is what a
// program pays for 8 bytes of output.
#include <benchmark/benchmark.h>

#include <string>

#include "terminal/handlers/readonly.h"
#include "terminal/terminal.h"
#include "terminal/vt/stream.h"

namespace {

using nuvix::Allocator;
using namespace nuvix::terminal;

constexpr size_t kScrollback = 10'000'000;

std::string history() {
  std::string out;
  for (int i = 0; i < 4000; ++i)
    out += "line " + std::to_string(i) + " " +
           std::string(static_cast<size_t>(i * 37 % 300), 'a' + i % 26) + "\r\n";
  return out;
}

void BM_ColumnSwitchFullScrollback(benchmark::State& state) {
  Terminal t;
  Terminal::Options o;
  o.cols = 120;
  o.rows = 40;
  o.max_scrollback = kScrollback;
  if (!t.init(Allocator::heap(), o)) {
    state.SkipWithError("terminal init failed");
    return;
  }
  vt::Stream<handlers::ReadonlyHandler> s(handlers::ReadonlyHandler{&t}, Allocator::heap());
  const std::string fill = history();
  const page::PageList& pages = t.primaryScreen().pages();
  while (pages.pageSize() + page::std_page_size <= pages.maxSize())
    (void)s.nextSlice(fill);
  (void)s.nextSlice("\x1b[?40h");
  std::string pairs;
  for (int64_t i = 0; i < state.range(0); ++i)
    pairs += "\x1b[?3h\x1b[?3l";
  for (auto _ : state) {
    auto r = s.nextSlice(pairs);
    benchmark::DoNotOptimize(r);
  }
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                 benchmark::Counter::kIsIterationInvariantRate);
  state.counters["history_MB"] =
      static_cast<double>(pages.pageSize() + pages.historyAsideBytes()) / 1e6;
}
BENCHMARK(BM_ColumnSwitchFullScrollback)->Arg(100)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
