// The deadlines of one-shot timers named by an enum, on a clock a test moves by hand:
// what the test loops keep, and which timer is due next.
//
//   ManualDeadlines<Timer, 3> d;
//   d.arm(Timer::cursor, now, 600);
//   while (auto due = d.takeDue(now + 1000)) { now = due->at; fire(due->name); }
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "os/event_loop.h"

namespace nuvix::testing {

template <typename Name, size_t N>
class ManualDeadlines {
 public:
  struct Due {
    Name name;
    uint64_t at;
  };

  // Arms `name` `delay` after `now` (saturating, as the real timers do); true when an
  // armed deadline was replaced.
  bool arm(Name name, uint64_t now, uint64_t delay) {
    auto& d = deadlines_[index(name)];
    const bool replaced = d.has_value();
    d = os::Timer::deadlineFor(now, delay);
    return replaced;
  }
  void cancel(Name name) { deadlines_[index(name)].reset(); }
  bool armed(Name name) const { return deadlines_[index(name)].has_value(); }
  std::optional<uint64_t> at(Name name) const { return deadlines_[index(name)]; }

  // The earliest deadline at or before `end`, disarmed; none when nothing is due.
  std::optional<Due> takeDue(uint64_t end) {
    std::optional<size_t> next;
    for (size_t i = 0; i < N; ++i)
      if (deadlines_[i] && *deadlines_[i] <= end && (!next || *deadlines_[i] < *deadlines_[*next]))
        next = i;
    if (!next) return std::nullopt;
    const Due due{static_cast<Name>(*next), *deadlines_[*next]};
    deadlines_[*next].reset();
    return due;
  }

 private:
  static size_t index(Name name) { return static_cast<size_t>(name); }
  std::array<std::optional<uint64_t>, N> deadlines_{};
};

}  // namespace nuvix::testing
