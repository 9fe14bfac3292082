// The stream with a handler that only counts its actions: the cost of decoding,
// parsing and dispatch without a terminal behind it.
#include <benchmark/benchmark.h>

#include "stream_inputs.h"
#include "terminal/stream.h"

namespace nuvix::bench {
namespace {

struct NoopHandler {
  enum class Error : uint8_t { Never };
  friend std::string_view errorName(Error) { return "Never"; }
  size_t actions = 0;
  template <terminal::stream::Action A>
  Result<void, Error> vt(const terminal::stream::Payload<A>&) {
    ++actions;
    return ok();
  }
};

void run(benchmark::State& state, const std::string& input) {
  terminal::stream::Stream<NoopHandler> stream(NoopHandler{}, Allocator::heap());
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

}  // namespace
}  // namespace nuvix::bench
