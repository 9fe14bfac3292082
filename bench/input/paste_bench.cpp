// Pasting: the safety test and the encoding of a 1 MiB paste of 80-column lines, with
// and without bracketed paste. Bracketed pastes and pastes without line feeds are sent
// as they are, so only the conversion of line feeds writes (and allocates) anything.
#include <benchmark/benchmark.h>

#include <string>

#include "input/paste.h"

namespace nuvix::bench {
namespace {

namespace paste = input::paste;

std::string lines(size_t total) {
  std::string s;
  s.reserve(total);
  while (s.size() < total) {
    s.append(79, 'x');
    s.push_back('\n');
  }
  s.resize(total);
  return s;
}

// The whole text is scanned: it holds neither line endings nor the bracket end.
void BM_PasteIsSafe(benchmark::State& state) {
  std::string data = lines(1 << 20);
  for (char& c : data)
    if (c == '\n') c = ' ';
  for (auto _ : state)
    benchmark::DoNotOptimize(paste::isSafe(data, state.range(0) != 0, true));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_PasteIsSafe)->Arg(0)->Arg(1)->ArgName("bracketed");

void BM_PasteEncode(benchmark::State& state) {
  const std::string data = lines(1 << 20);
  for (auto _ : state) {
    char buf[38];
    input::ByteWriter scratch(buf, Allocator::heap());
    auto pieces = paste::encode(data, state.range(0) != 0, scratch);
    benchmark::DoNotOptimize(pieces);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_PasteEncode)->Arg(0)->Arg(1)->ArgName("bracketed");

}  // namespace
}  // namespace nuvix::bench
