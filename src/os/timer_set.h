// One one-shot timer per value of an enum, on one event loop: the timers a thread's loop
// arms by name. The callback gets the name and how the arming ended.
//
//   enum class Tick : uint8_t { render, cursor };
//   TimerSet<Tick, 2> timers;
//   timers.init(loop, [](Tick t, TimerResult r) { ... });
//   timers.run(Tick::cursor, 600);
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "datastruct/result.h"
#include "os/event_loop.h"

namespace nuvix::os {

template <typename Name, size_t N>
class TimerSet {
 public:
  // Makes the timers; on failure the ones made so far stay until reset() or the set goes.
  template <typename Callback>
  Result<void, LoopError> init(EventLoop& loop, Callback callback) {
    for (size_t i = 0; i < N; ++i) {
      const auto name = static_cast<Name>(i);
      auto timer = Timer::init(loop, [callback, name](TimerResult r) { callback(name, r); });
      if (!timer) return Err(timer.error());
      timers_[i].emplace(std::move(*timer));
    }
    return ok();
  }
  // Closes every timer: before their loop goes.
  void reset() {
    for (auto& t : timers_)
      t.reset();
  }

  void run(Name name, uint64_t delay_ms) { timers_[index(name)]->run(delay_ms); }
  void cancel(Name name) { timers_[index(name)]->cancel(); }
  bool armed(Name name) const { return timers_[index(name)]->armed(); }

 private:
  static size_t index(Name name) { return static_cast<size_t>(name); }
  std::array<std::optional<Timer>, N> timers_;
};

}  // namespace nuvix::os
