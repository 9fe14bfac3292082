// Loading hostile configuration text: a large file of garbage lines (every line a
// diagnostic) and many distinct env keys. Peak memory of the garbage load is read with
// /usr/bin/time -v on --benchmark_filter=GarbageFile.
#include <benchmark/benchmark.h>

#include <string>

#include "config/config.h"
#include "config/lines.h"
#include "config/load.h"

namespace nuvix::config {
namespace {

// `bytes` of short lines of letters and digits: unknown keys, one diagnostic each.
std::string garbage(size_t bytes) {
  std::string text;
  text.reserve(bytes);
  uint32_t x = 12345;
  while (text.size() < bytes) {
    x = x * 1103515245u + 12345u;
    const size_t len = 3 + (x >> 16) % 10;
    for (size_t i = 0; i < len; ++i) {
      x = x * 1103515245u + 12345u;
      text += static_cast<char>('a' + (x >> 16) % 26);
    }
    text += '\n';
  }
  return text;
}

void load(Config& cfg, std::string_view text) {
  StringReader reader(text);
  LineIterator lines(reader, "/home/user/.config/velmoterm/config");
  FileArgs source(lines);
  if (!loadIter(cfg, Allocator::heap(), source)) std::abort();
}

void BM_GarbageFile(benchmark::State& state) {
  const std::string text = garbage(static_cast<size_t>(state.range(0)));
  size_t diagnostics = 0, buffers = 0;
  for (auto _ : state) {
    Config cfg = *Config::makeDefault(Allocator::heap());
    load(cfg, text);
    diagnostics = cfg._diagnostics.size();
    buffers = cfg._arena->bufferCount();
    cfg.deinit();
  }
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
  state.counters["arena_buffers"] = static_cast<double>(buffers);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GarbageFile)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DistinctEnvKeys(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::string text;
  for (size_t i = 0; i < n; ++i)
    text += "env = KEY_" + std::to_string(i) + "=value\n";
  for (auto _ : state) {
    Config cfg = *Config::makeDefault(Allocator::heap());
    load(cfg, text);
    if (cfg.env.list.size() != n) std::abort();
    cfg.deinit();
  }
  state.SetComplexityN(static_cast<int64_t>(n));
}
BENCHMARK(BM_DistinctEnvKeys)
    ->RangeMultiplier(2)
    ->Range(10'000, 80'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
}  // namespace nuvix::config
