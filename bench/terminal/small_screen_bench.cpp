// What a small screen holds in memory: 500 terminals of 10×4 cells (a layout of many
// tmux panes), each with a line printed, measured by the process's resident memory.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "terminal/terminal.h"

namespace {

using nuvix::Allocator;
using nuvix::terminal::Terminal;

constexpr int kScreens = 500;

// Resident bytes of this process.
double residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

void BM_ManySmallScreens(benchmark::State& state) {
  double per_screen = 0;
  for (auto _ : state) {
    const double before = residentBytes();
    std::vector<std::unique_ptr<Terminal>> screens;
    for (int i = 0; i < kScreens; ++i) {
      auto t = std::make_unique<Terminal>();
      Terminal::Options o;
      o.cols = 10;
      o.rows = 4;
      if (!t->init(Allocator::heap(), o) || !t->printString("$ ls\r\n")) std::abort();
      screens.push_back(std::move(t));
    }
    per_screen = (residentBytes() - before) / kScreens;
  }
  state.counters["KB/screen"] = per_screen / 1e3;
}
BENCHMARK(BM_ManySmallScreens)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
