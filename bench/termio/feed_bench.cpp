// The remote output feed and the road of a reply:
// - BM_Feed/<chunk>: 1 MiB of mixed terminal output (plain lines, UTF-8, dense SGR and
//   cursor movement, interleaved in 2 KiB pieces) fed through Termio::writePtyOutput
//   into a real 80x24 terminal with 10 MB of scrollback, in chunks of the size an
//   SSH channel delivers (1 to 32 KiB): lock, renderer wake-up, blink throttle, stream
//   and live handler. allocs/iter counts operator new per pass over the input.
// - BM_ReplyLatency: a CSI 18 t fed on the calling thread until its answer reaches the
//   pty-input callback on the running "io" thread; p50 and p99 in microseconds.
// Logging is switched off, so the figures are those of the code path itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "../terminal/stream_inputs.h"
#include "os/log.h"
#include "support/alloc_counter.h"
#include "termio/io_thread.h"
#include "termio/termio.h"

namespace nuvix::bench {
namespace {

struct NoWake final : termio::Wakeup {
  Result<void, os::LoopError> notify() override { return ok(); }
};

std::string mixedOutput() {
  const std::string parts[] = {plainAscii(), mixedUtf8(), sgrDense(), cursorDense()};
  std::string out;
  constexpr size_t kPiece = 2048;
  for (size_t at = 0; out.size() < kInputSize; at += kPiece) {
    for (const auto& p : parts)
      out.append(p, at % p.size(), kPiece);
  }
  return out;
}

struct Surface {
  terminal::Terminal term;
  std::mutex mutex;
  datastruct::BlockingQueue<renderer::Message, 64> renderer_queue;
  NoWake renderer_wake;
  termio::PtyInput pty;
  std::unique_ptr<termio::Termio> io;

  explicit Surface(termio::Wakeup& io_wake) {
    terminal::Terminal::Options o;
    o.cols = 80;
    o.rows = 24;
    o.max_scrollback = 10'000'000;
    (void)term.init(Allocator::heap(), o);
    termio::Termio::Options opts;
    opts.renderer_state = {&mutex, &term};
    opts.renderer = {&renderer_queue, &renderer_wake};
    opts.pty_input = &pty;
    opts.size.screen_width = 640;
    opts.size.screen_height = 408;
    opts.size.cell_width = 8;
    opts.size.cell_height = 17;
    io = std::make_unique<termio::Termio>(std::move(opts), io_wake);
  }
};

void BM_Feed(benchmark::State& state) {
  log::setDestinations(0);
  static const std::string input = mixedOutput();
  const auto chunk = static_cast<size_t>(state.range(0));
  NoWake io_wake;
  Surface s(io_wake);
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  size_t allocations = 0;
  for (auto _ : state) {
    testing::AllocationCounter count;
    for (size_t at = 0; at < input.size(); at += chunk)
      s.io->writePtyOutput({bytes + at, std::min(chunk, input.size() - at)});
    allocations += count.allocations();
    while (s.renderer_queue.pop()) {
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["allocs/iter"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Feed)->Arg(1024)->Arg(4096)->Arg(16384)->Arg(32768)->Unit(benchmark::kMillisecond);

struct Received {
  std::atomic<uint64_t> count{0};
  static void callback(void* self, const uint8_t*, size_t) {
    static_cast<Received*>(self)->count.fetch_add(1, std::memory_order_release);
  }
};

void BM_ReplyLatency(benchmark::State& state) {
  log::setDestinations(0);
  auto loop = termio::IoLoop::create();
  if (!loop) {
    state.SkipWithError("no event loop");
    return;
  }
  Surface s((*loop)->mailboxWakeup());
  Received received;
  s.pty.set(&Received::callback, &received);
  auto thread = termio::IoThread::start(std::move(*loop), *s.io);
  if (!thread) {
    state.SkipWithError("no io thread");
    return;
  }
  static constexpr uint8_t kQuery[] = {0x1b, '[', '1', '8', 't'};
  std::vector<double> us;
  uint64_t expected = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    s.io->writePtyOutput(kQuery);
    ++expected;
    while (received.count.load(std::memory_order_acquire) < expected) {
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                     .count());
    while (s.renderer_queue.pop()) {
    }
  }
  (*thread)->stop();
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
}
BENCHMARK(BM_ReplyLatency)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nuvix::bench
