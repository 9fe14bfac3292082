// One runnable micro-benchmark and the runner that times it.
//
// A benchmark is a context pointer and up to three operations: `setup` once before the
// clock starts, `step` for each measured unit of work, `teardown` once after the clock
// stops. Only the steps lie between the two clock readings.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "cli/error.h"
#include "datastruct/result.h"

namespace nuvix::benchmark {

using Error = cli::Error;
using Res = Result<void, Error>;

namespace errors {
inline constexpr Error BenchmarkFailed{"BenchmarkFailed"};
}  // namespace errors

struct Benchmark {
  void* context = nullptr;
  Res (*step)(void* context) = nullptr;
  Res (*setup)(void* context) = nullptr;
  void (*teardown)(void* context) = nullptr;

  // Exactly one step, or steps until at least `nanoseconds` have passed (at least one).
  struct Once {};
  struct Duration {
    uint64_t nanoseconds = 0;
  };
  using RunMode = std::variant<Once, Duration>;

  struct RunResult {
    uint64_t duration = 0;  // nanoseconds from just before the first step to after the last
    uint32_t iterations = 0;
  };

  Result<RunResult, Error> run(RunMode mode) const;
};

}  // namespace nuvix::benchmark
