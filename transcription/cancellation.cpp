#include "transcription/cancellation.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

namespace velmoterm::transcription {

struct CancellationToken::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool cancelled = false;
  // The wake-ups of onCancel; cancel() runs them while it holds `hooksMutex`, so a handle
  // that is gone is never run.
  std::mutex hooksMutex;
  std::map<uint64_t, std::function<void()>> hooks;
  uint64_t nextHook = 0;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
  }
  state_->changed.notify_all();
  std::lock_guard hooks(state_->hooksMutex);
  for (const auto& [id, wake] : state_->hooks)
    wake();
}

std::shared_ptr<void> CancellationToken::onCancel(std::function<void()> wake) const {
  std::lock_guard hooks(state_->hooksMutex);
  const uint64_t id = state_->nextHook++;
  state_->hooks.emplace(id, std::move(wake));
  if (isCancelled()) state_->hooks[id]();
  // The handle removes the hook; it holds the state, which may outlive every token.
  return std::shared_ptr<void>(nullptr, [state = state_, id](void*) {
    std::lock_guard lock(state->hooksMutex);
    state->hooks.erase(id);
  });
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
