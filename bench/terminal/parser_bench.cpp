// The escape-sequence parser alone: every byte through Parser::next, actions discarded.
#include <benchmark/benchmark.h>

#include "stream_inputs.h"
#include "terminal/vt/parser.h"

namespace nuvix::bench {
namespace {

void run(benchmark::State& state, const std::string& input) {
  // One parser serves all passes, so its state carries over from one to the next; the inputs are
  // built from whole sequences, so no pass ends inside one.
  terminal::vt::Parser parser(Allocator::heap());
  for (auto _ : state) {
    size_t actions = 0;
    for (char c : input) {
      // Where char is signed, the UTF-8 byte 0xC3 reads as -61; the cast makes it 195.
      parser.next(static_cast<uint8_t>(c),
                  [&actions](terminal::vt::Parser::Slot, const terminal::vt::Parser::Action&) {
                    ++actions;
                  });
    }
    // Keeps the count observable, so the optimizer can't discard the counting as dead work.
    benchmark::DoNotOptimize(actions);
  }
  // Uses the real length, since a generator's last piece can overshoot kInputSize.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_ParserPlainAscii(benchmark::State& state) {
  run(state, plainAscii());
}
void BM_ParserMixedUtf8(benchmark::State& state) {
  run(state, mixedUtf8());
}
void BM_ParserSgrDense(benchmark::State& state) {
  run(state, sgrDense());
}
void BM_ParserCursorDense(benchmark::State& state) {
  run(state, cursorDense());
}

BENCHMARK(BM_ParserPlainAscii);
BENCHMARK(BM_ParserMixedUtf8);
BENCHMARK(BM_ParserSgrDense);
BENCHMARK(BM_ParserCursorDense);

}  // namespace
}  // namespace nuvix::bench
