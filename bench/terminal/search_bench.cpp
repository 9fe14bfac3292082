// Search benchmark: 100,000 rows of output (80 columns), searched to completion the way
// the search thread does it (active area, then the scrollback a page at a time), for a
// word on every tenth row and for a word that is nowhere.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "terminal/search/search.h"
#include "terminal/terminal.h"

namespace {

using nuvix::Allocator;
using namespace nuvix::terminal;
using search::ScreenSearch;

Terminal& filled() {
  static Terminal* t = [] {
    auto* term = new Terminal();
    Terminal::Options o;
    o.cols = 80;
    o.rows = 24;
    o.max_scrollback = 200'000'000;
    if (!term->init(Allocator::heap(), o)) std::abort();
    for (int i = 0; i < 100'000; ++i) {
      std::string line = "drwxr-xr-x  2 user staff 4096 Dec 15 file-" + std::to_string(i);
      if (i % 10 == 0) line += " needle";
      line += "\n";
      if (!term->printString(line)) std::abort();
    }
    return term;
  }();
  return *t;
}

size_t searchToCompletion(Terminal& t, std::string_view needle) {
  auto made = search::Search::init(Allocator::heap(), needle);
  if (!made) std::abort();
  search::Search& s = **made;
  s.feed(t);
  while (!s.allComplete()) {
    bool worked = false;
    for (auto& ss : s.screens) {
      if (!ss) continue;
      if (ss->state == ScreenSearch::State::search_active) {
        worked = ss->tickActive().ok() || worked;
      } else if (ss->state == ScreenSearch::State::search_history) {
        worked = ss->tickHistory().ok() || worked;
      }
    }
    if (!worked) s.feed(t);
  }
  return s.screen(ScreenSet::Key::primary)->total();
}

void BM_Search100kRows(benchmark::State& state) {
  Terminal& t = filled();
  size_t total = 0;
  for (auto _ : state)
    total = searchToCompletion(t, "NEEDLE");
  state.counters["matches"] = static_cast<double>(total);
  state.counters["rows"] = static_cast<double>(t.screen().pages().totalRows());
}
BENCHMARK(BM_Search100kRows)->Unit(benchmark::kMillisecond);

void BM_Search100kRowsNoMatch(benchmark::State& state) {
  Terminal& t = filled();
  for (auto _ : state)
    benchmark::DoNotOptimize(searchToCompletion(t, "absent word"));
}
BENCHMARK(BM_Search100kRowsNoMatch)->Unit(benchmark::kMillisecond);

}  // namespace
