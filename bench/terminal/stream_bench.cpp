// The stream at two levels (the parser alone is parser_bench.cpp):
// - BM_Stream*: a handler that only counts its actions: the cost of decoding, parsing
//   and dispatch without a terminal behind it;
// - BM_Terminal*: the read-only handler applying every action to a real terminal (80x24
//   unless the name says otherwise) with 10 MB of scrollback, the road of replayed
//   output. The counter allocs/iter is the number of heap allocations per pass over the
//   input once the scrollback is full.
#include <benchmark/benchmark.h>

#include <string>

#include "stream_inputs.h"
#include "support/alloc_counter.h"
#include "terminal/handlers/readonly.h"
#include "terminal/terminal.h"
#include "terminal/vt/stream.h"

namespace nuvix::bench {
namespace {

struct NoopHandler {
  enum class Error : uint8_t { Never };
  friend std::string_view errorName(Error) { return "Never"; }
  size_t actions = 0;
  template <terminal::vt::Action A>
  Result<void, Error> vt(const terminal::vt::Payload<A>&) {
    ++actions;
    return ok();
  }
};

void run(benchmark::State& state, const std::string& input) {
  terminal::vt::Stream<NoopHandler> stream(NoopHandler{}, Allocator::heap());
  for (auto _ : state) {
    auto r = stream.nextSlice(input);
    benchmark::DoNotOptimize(r);
  }
  benchmark::DoNotOptimize(stream.handler().actions);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_StreamPlainAscii(benchmark::State& state) {
  run(state, plainAscii());
}
void BM_StreamMixedUtf8(benchmark::State& state) {
  run(state, mixedUtf8());
}
void BM_StreamSgrDense(benchmark::State& state) {
  run(state, sgrDense());
}
void BM_StreamCursorDense(benchmark::State& state) {
  run(state, cursorDense());
}

BENCHMARK(BM_StreamPlainAscii);
BENCHMARK(BM_StreamMixedUtf8);
BENCHMARK(BM_StreamSgrDense);
BENCHMARK(BM_StreamCursorDense);

void runTerminal(benchmark::State& state, const std::string& input, uint16_t cols = 80,
                 uint16_t rows = 24) {
  terminal::Terminal t;
  terminal::Terminal::Options o;
  o.cols = cols;
  o.rows = rows;
  o.max_scrollback = 10'000'000;
  if (!t.init(Allocator::heap(), o)) {
    state.SkipWithError("terminal init failed");
    return;
  }
  terminal::vt::Stream<terminal::handlers::ReadonlyHandler> stream(
      terminal::handlers::ReadonlyHandler{&t}, Allocator::heap());
  // Fill the scrollback first, so that the timed passes recycle pages as a long-running
  // terminal does.
  for (size_t fed = 0; fed < 3 * o.max_scrollback; fed += input.size())
    (void)stream.nextSlice(input);
  size_t allocations = 0;
  for (auto _ : state) {
    testing::AllocationCounter count;
    auto r = stream.nextSlice(input);
    benchmark::DoNotOptimize(r);
    allocations += count.allocations();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["allocs/iter"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_TerminalPlainAscii(benchmark::State& state) {
  runTerminal(state, plainAscii());
}
void BM_TerminalMixedUtf8(benchmark::State& state) {
  runTerminal(state, mixedUtf8());
}
void BM_TerminalSgrDense(benchmark::State& state) {
  runTerminal(state, sgrDense());
}
void BM_TerminalCursorDense(benchmark::State& state) {
  runTerminal(state, cursorDense());
}

// Lines of 40-109 characters as a log writes them, into a 120x40 screen: most rows are
// only partly written, and every line feed adds a row at the bottom.
std::string logLines() {
  std::string out;
  std::string line;
  for (int i = 0; out.size() < kInputSize; ++i) {
    line = "2026-12-17T21:43:46 host app[" + std::to_string(i) + "]: request served in ";
    line += std::to_string(i % 997) + " ms";
    line.resize(40 + (i * 37) % 70, '.');
    out += line + "\r\n";
  }
  return out;
}

void BM_TerminalPlainAscii120x40(benchmark::State& state) {
  runTerminal(state, plainAscii(), 120, 40);
}
void BM_TerminalLogLines120x40(benchmark::State& state) {
  runTerminal(state, logLines(), 120, 40);
}

BENCHMARK(BM_TerminalPlainAscii);
BENCHMARK(BM_TerminalPlainAscii120x40);
BENCHMARK(BM_TerminalLogLines120x40);
BENCHMARK(BM_TerminalMixedUtf8);
BENCHMARK(BM_TerminalSgrDense);
BENCHMARK(BM_TerminalCursorDense);

}  // namespace
}  // namespace nuvix::bench
