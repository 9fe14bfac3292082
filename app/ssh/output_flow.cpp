#include "ssh/output_flow.h"

#include <algorithm>

namespace velmoterm::ssh {

size_t OutputFlow::take(size_t wanted) {
  std::lock_guard guard(lock_);
  const size_t room = in_flight_ < limit_ ? limit_ - in_flight_ : 0;
  const size_t n = std::min(room, wanted);
  in_flight_ += n;
  if (n < wanted) paused_ = true;
  return n;
}

void OutputFlow::give(size_t n) {
  std::function<void()> wake;
  {
    std::lock_guard guard(lock_);
    in_flight_ -= std::min(n, in_flight_);
    if (paused_ && in_flight_ <= limit_ / 2) {
      paused_ = false;
      wake = on_room_;
    }
  }
  if (wake) wake();
}

void OutputFlow::setOnRoom(std::function<void()> onRoom) {
  std::lock_guard guard(lock_);
  on_room_ = std::move(onRoom);
}

size_t OutputFlow::inFlight() const {
  std::lock_guard guard(lock_);
  return in_flight_;
}

bool OutputFlow::paused() const {
  std::lock_guard guard(lock_);
  return paused_;
}

}  // namespace velmoterm::ssh
