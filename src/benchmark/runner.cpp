#include "benchmark/runner.h"

#include <time.h>

namespace nuvix::benchmark {
namespace {

// The raw monotonic clock: not slewed by time synchronisation.
bool now(timespec& out) {
  return clock_gettime(CLOCK_MONOTONIC_RAW, &out) == 0;
}

uint64_t elapsed(const timespec& start, const timespec& end) {
  const int64_t s = static_cast<int64_t>(end.tv_sec) - static_cast<int64_t>(start.tv_sec);
  const int64_t ns = static_cast<int64_t>(end.tv_nsec) - static_cast<int64_t>(start.tv_nsec);
  const int64_t total = s * 1'000'000'000 + ns;
  return total < 0 ? 0 : static_cast<uint64_t>(total);
}

}  // namespace

Result<Benchmark::RunResult, Error> Benchmark::run(RunMode mode) const {
  if (setup != nullptr) {
    if (auto r = setup(context); !r) return Err(r.error());
  }
  // Linux has no signpost intervals to mark the measured work with; a profiler sees the
  // steps between setup and teardown.
  Result<RunResult, Error> result = RunResult{};
  timespec start{};
  if (!now(start)) {
    result = Err(errors::BenchmarkFailed);
  } else {
    const uint64_t want =
        std::holds_alternative<Duration>(mode) ? std::get<Duration>(mode).nanoseconds : 0;
    const bool once = std::holds_alternative<Once>(mode);
    RunResult out;
    while (true) {
      if (auto r = step(context); !r) {
        result = Err(r.error());
        break;
      }
      timespec end{};
      if (!now(end)) {
        result = Err(errors::BenchmarkFailed);
        break;
      }
      out.duration = elapsed(start, end);
      ++out.iterations;
      if (once || out.duration >= want) {
        result = out;
        break;
      }
    }
  }
  if (teardown != nullptr) teardown(context);
  return result;
}

}  // namespace nuvix::benchmark
