// Printing benchmarks: 80-column lines with line feeds into a primary screen whose 10 MB
// scrollback is already full, so every line feed recycles the oldest page. After the
// warm-up nothing may be allocated.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "counting_allocator.h"
#include "support/alloc_counter.h"
#include "terminal/terminal.h"

namespace {

using nuvix::Allocator;
using namespace nuvix::terminal;
using nuvix::bench::CountingAllocator;

bool printLine(Terminal& t, const std::vector<uint32_t>& line) {
  for (const uint32_t cp : line)
    if (!t.print(cp)) return false;
  t.carriageReturn();
  return static_cast<bool>(t.index());
}

// Prints `line` (its code points, then CR LF) per iteration; `line_bytes` is its UTF-8
// length with the CR LF.
void printLines(benchmark::State& state, const std::vector<uint32_t>& line, size_t line_bytes) {
  CountingAllocator counting;
  Terminal t;
  Terminal::Options o;
  o.cols = 80;
  o.rows = 24;
  o.max_scrollback = 10'000'000;
  if (!t.init(counting.allocator(), o)) {
    state.SkipWithError("init failed");
    return;
  }
  // Warm up until the scrollback budget is used and pages are being recycled.
  page::PageList& pages = t.screen().pages();
  while (pages.pageSize() + page::std_page_size <= pages.maxSize())
    if (!printLine(t, line)) {
      state.SkipWithError("print failed");
      return;
    }
  for (int i = 0; i < 2000; ++i)
    (void)printLine(t, line);

  const size_t terminal_allocs = counting.count;
  const size_t bytes = pages.pageSize();
  nuvix::testing::AllocationCounter heap_allocs;
  for (auto _ : state) {
    if (!printLine(t, line)) {
      state.SkipWithError("print failed");
      break;
    }
  }
  state.counters["allocations"] =
      static_cast<double>(counting.count - terminal_allocs + heap_allocs.allocations());
  state.counters["page_bytes_changed"] = static_cast<double>(pages.pageSize() - bytes);
  state.counters["codepoints/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * line.size()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line_bytes));
}

void BM_PrintAsciiLines(benchmark::State& state) {
  std::vector<uint32_t> line;
  for (int i = 0; i < 80; ++i)
    line.push_back(static_cast<uint32_t>(' ' + 1 + (i * 7) % 94));
  printLines(state, line, line.size() + 2);
}
BENCHMARK(BM_PrintAsciiLines);

void BM_PrintWideCjkLines(benchmark::State& state) {
  std::vector<uint32_t> line;
  for (int i = 0; i < 40; ++i)
    line.push_back(static_cast<uint32_t>(0x4E00 + (i * 131) % 0x5000));
  printLines(state, line, line.size() * 3 + 2);
}
BENCHMARK(BM_PrintWideCjkLines);

// Printing alone, on one row: the cost per character without line feeds.
void BM_PrintAsciiOneRow(benchmark::State& state) {
  Terminal t;
  Terminal::Options o;
  o.cols = 80;
  o.rows = 24;
  (void)t.init(Allocator::heap(), o);
  for (auto _ : state) {
    for (int i = 0; i < 80; ++i)
      (void)t.print(static_cast<uint32_t>('a' + i % 26));
    t.carriageReturn();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 80));
}
BENCHMARK(BM_PrintAsciiOneRow);

}  // namespace
