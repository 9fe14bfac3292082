// A long history: 1,000,000 lines of 70 characters printed at 120 columns into a
// scrollback large enough to keep them all. Reported beside their goals: the bytes the
// pages really take per history line (goal: all of it under 300 MB; the budget's count of
// them beside it), a column resize of it (120 to 100
// columns and back, goal < 0.5 s each), and a search of it to completion (goal < 0.5 s).
// The terminal is filled once, outside the timed loops, and shared. Last, the cost of
// printing such lines while the scrollback grows (fresh pages) beside printing them into
// a full one (recycled pages), per byte of input.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "terminal/search/search.h"
#include "terminal/terminal.h"

namespace {

using nuvix::Allocator;
using namespace nuvix::terminal;

constexpr int kHistoryLines = 1'000'000;

Terminal& longHistory() {
  static Terminal* t = [] {
    auto* term = new Terminal();
    Terminal::Options o;
    o.cols = 120;
    o.rows = 40;
    o.max_scrollback = size_t{4} << 30;
    if (!term->init(Allocator::heap(), o)) std::abort();
    std::string line;
    for (int i = 0; i < kHistoryLines; ++i) {
      line = "2026-12-17T21:43:46 host app[" + std::to_string(i) + "]: request served in ";
      line += std::to_string(i % 997) + " ms";
      if (i % 1000 == 0) line += " needle";
      line.resize(70, '.');
      line += "\r\n";
      if (!term->printString(line)) std::abort();
    }
    return term;
  }();
  return *t;
}

// What the pages really take (blocks of expanded pages, forms of compact ones), and what
// the scrollback budget counts them as (every page as its block).
void BM_HistoryMemoryPerLine(benchmark::State& state) {
  Terminal& t = longHistory();
  const auto& pages = t.screen().pages();
  for (auto _ : state)
    benchmark::DoNotOptimize(pages.memoryBytes());
  const double bytes = static_cast<double>(pages.memoryBytes());
  state.counters["MB"] = bytes / 1e6;
  state.counters["goal_MB"] = 300;
  state.counters["bytes/line"] = bytes / static_cast<double>(pages.totalRows());
  state.counters["budget_MB"] = static_cast<double>(pages.pageSize()) / 1e6;
}
BENCHMARK(BM_HistoryMemoryPerLine)->Iterations(1);

void BM_HistoryResizeCols(benchmark::State& state) {
  Terminal& t = longHistory();
  for (auto _ : state) {
    if (!t.resize(100, 40) || !t.resize(120, 40)) state.SkipWithError("resize failed");
  }
  state.counters["goal_s_per_resize"] = 0.5;
  state.counters["rows"] = static_cast<double>(t.screen().pages().totalRows());
}
BENCHMARK(BM_HistoryResizeCols)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HistorySearch(benchmark::State& state) {
  Terminal& t = longHistory();
  size_t matches = 0;
  for (auto _ : state) {
    auto made = search::Search::init(Allocator::heap(), "needle");
    if (!made) std::abort();
    search::Search& s = **made;
    s.feed(t);
    while (!s.allComplete()) {
      bool worked = false;
      for (auto& ss : s.screens) {
        if (!ss) continue;
        if (ss->state == search::ScreenSearch::State::search_active)
          worked = ss->tickActive().ok() || worked;
        else if (ss->state == search::ScreenSearch::State::search_history)
          worked = ss->tickHistory().ok() || worked;
      }
      if (!worked) s.feed(t);
    }
    matches = s.screen(ScreenSet::Key::primary)->total();
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["goal_s"] = 0.5;
}
BENCHMARK(BM_HistorySearch)->Iterations(1)->Unit(benchmark::kMillisecond);

// 200,000 lines of 70 characters, as above.
const std::string& logLines() {
  static const std::string text = [] {
    std::string all;
    std::string line;
    for (int i = 0; i < 200'000; ++i) {
      line = "2026-12-17T21:43:46 host app[" + std::to_string(i) + "]: request served in ";
      line += std::to_string(i % 997) + " ms";
      line.resize(70, '.');
      all += line + "\r\n";
    }
    return all;
  }();
  return text;
}

// Each iteration prints the lines into a fresh terminal whose scrollback takes them all:
// every page is new.
void BM_HistoryPrintGrowing(benchmark::State& state) {
  const std::string& text = logLines();
  for (auto _ : state) {
    state.PauseTiming();
    auto* term = new Terminal();
    Terminal::Options o;
    o.cols = 120;
    o.rows = 40;
    o.max_scrollback = size_t{1} << 30;
    if (!term->init(Allocator::heap(), o)) std::abort();
    state.ResumeTiming();
    if (!term->printString(text)) std::abort();
    state.PauseTiming();
    delete term;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HistoryPrintGrowing)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same lines into a terminal whose 20 MB scrollback is full: pages are recycled.
void BM_HistoryPrintFull(benchmark::State& state) {
  const std::string& text = logLines();
  Terminal term;
  Terminal::Options o;
  o.cols = 120;
  o.rows = 40;
  o.max_scrollback = 20'000'000;
  if (!term.init(Allocator::heap(), o)) std::abort();
  if (!term.printString(text)) std::abort();
  for (auto _ : state) {
    if (!term.printString(text)) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HistoryPrintFull)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
