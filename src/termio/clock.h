// The monotonic clock of the remote output feed, behind an interface so that tests set
// the time.
#pragma once

#include <time.h>

#include <cstdint>
#include <string_view>

#include "datastruct/result.h"

namespace nuvix::termio {

struct Instant {
  int64_t sec = 0;
  int64_t nsec = 0;
};

// Nanoseconds from `from` to `to`, as an unsigned 64-bit number (an earlier `to` wraps
// to a large value).
inline uint64_t elapsedNs(Instant from, Instant to) {
  return static_cast<uint64_t>(to.sec - from.sec) * 1'000'000'000u +
         static_cast<uint64_t>(to.nsec - from.nsec);
}

enum class ClockError : uint8_t { Unsupported };
inline std::string_view errorName(ClockError) {
  return "Unsupported";
}

class Clock {
 public:
  virtual Result<Instant, ClockError> now() = 0;

 protected:
  ~Clock() = default;
};

// CLOCK_MONOTONIC.
class MonotonicClock final : public Clock {
 public:
  Result<Instant, ClockError> now() override {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return Err(ClockError::Unsupported);
    return Instant{ts.tv_sec, ts.tv_nsec};
  }
  static MonotonicClock& instance() {
    static MonotonicClock clock;
    return clock;
  }
};

}  // namespace nuvix::termio
