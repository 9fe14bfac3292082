// BM_Queries: the questions programs ask at start-up (DA1, DSR 6, DECRQM, the kitty
// keyboard flags, OSC 4/10/11 colour queries, DECRQSS, XTGETTCAP) fed through
// Termio::writePtyOutput 100 times per pass, the queued answers drained after each
// pass. queries/s and allocs/iter (operator new per pass; the answers are meant to be
// composed on the stack and travel inline or as static bytes).
#include <benchmark/benchmark.h>

#include <string>

#include "os/log.h"
#include "support/alloc_counter.h"
#include "termio/termio.h"

namespace nuvix::bench {
namespace {

struct NoWakeup final : termio::Wakeup {
  Result<void, os::LoopError> notify() override { return ok(); }
};

void BM_Queries(benchmark::State& state) {
  log::setDestinations(0);
  constexpr int kRepeat = 100;
  constexpr int kQueriesPerBatch = 9;
  std::string input;
  for (int i = 0; i < kRepeat; ++i) {
    input +=
        "\x1b[c\x1b[6n\x1b[?2004$p\x1b[?u\x1b]4;1;?\x07\x1b]10;?\x07\x1b]11;?\x1b\\"
        "\x1bP$qm\x1b\\\x1bP+q544E\x1b\\";
  }
  terminal::Terminal term;
  terminal::Terminal::Options o;
  o.cols = 80;
  o.rows = 24;
  (void)term.init(Allocator::heap(), o);
  term.setConfiguredColors(terminal::ansi::kDefaultPalette, terminal::ansi::RGB{0, 0, 0},
                           terminal::ansi::RGB{0xff, 0xff, 0xff}, std::nullopt);
  std::mutex mutex;
  NoWakeup wake;
  termio::PtyInput pty;
  termio::Termio::Options opts;
  opts.renderer_state = {&mutex, &term};
  opts.pty_input = &pty;
  termio::Termio io(std::move(opts), wake);
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  size_t allocations = 0;
  // The mailbox holds 64 messages: feed in pieces of 6 batches (54 answers) and drain.
  const size_t batch = input.size() / kRepeat;
  for (auto _ : state) {
    testing::AllocationCounter count;
    for (size_t at = 0; at < input.size(); at += 6 * batch) {
      io.writePtyOutput({bytes + at, std::min(6 * batch, input.size() - at)});
      while (auto m = io.mailbox().queue().pop())
        m->deinit();
    }
    allocations += count.allocations();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRepeat * kQueriesPerBatch);
  state.counters["allocs/iter"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Queries)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nuvix::bench
