#include "transcription/cancellation.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace velmoterm::transcription {

struct CancellationToken::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool cancelled = false;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
  }
  state_->changed.notify_all();
}

bool CancellationToken::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

bool CancellationToken::waitFor(std::chrono::nanoseconds duration) const {
  // In steps of at most an hour: a deadline far in the future must not overflow the clock.
  constexpr std::chrono::nanoseconds kStep = std::chrono::hours(1);
  std::unique_lock lock(state_->mutex);
  auto remaining = duration;
  while (!state_->cancelled && remaining > std::chrono::nanoseconds::zero()) {
    const auto step = std::min(remaining, kStep);
    const auto deadline = std::chrono::steady_clock::now() + step;
    state_->changed.wait_until(lock, deadline, [&] { return state_->cancelled; });
    remaining -= step;
  }
  return state_->cancelled;
}

}  // namespace velmoterm::transcription
