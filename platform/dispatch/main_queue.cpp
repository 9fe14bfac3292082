/*
 * Runs posted tasks and timers on whichever thread calls drain(), while other threads add work
 * under one mutex. post() and after() store the task and then call the waker; drain() takes tasks
 * out under the lock and runs them without it, so a task may itself call post(), after() or
 * cancel().
 */
#include "platform/dispatch/main_queue.h"

#include <vector>

namespace platform::dispatch {

Instant SteadyClock::now() const {
  return std::chrono::duration_cast<Instant>(std::chrono::steady_clock::now().time_since_epoch());
}

Instant ManualClock::now() const {
  std::lock_guard guard(lock_);
  return now_;
}

void ManualClock::advance(Duration d) {
  std::lock_guard guard(lock_);
  now_ += d;
}

void CountingWaker::wake() {
  std::lock_guard guard(lock_);
  ++count_;
}

uint64_t CountingWaker::count() const {
  std::lock_guard guard(lock_);
  return count_;
}

void MainQueue::post(Task task) {
  {
    std::lock_guard guard(lock_);
    posted_.push_back(std::move(task));
  }
  // Called after the lock is released, so a waker that looks into the queue does not deadlock.
  waker_.wake();
}

MainQueue::TimerId MainQueue::after(Duration delay, Task task) {
  if (delay < Duration::zero()) delay = Duration::zero();
  TimerId id;
  {
    std::lock_guard guard(lock_);
    id = nextId_++;
    const Instant due = clock_.now() + delay;
    // Both maps change together under the lock: `dueOf_` lets cancel() rebuild the (due, id) key
    // from the id alone.
    timers_.emplace(std::make_pair(due, id), std::move(task));
    dueOf_.emplace(id, due);
  }
  waker_.wake();
  return id;
}

bool MainQueue::cancel(TimerId id) {
  std::lock_guard guard(lock_);
  auto it = dueOf_.find(id);
  if (it == dueOf_.end()) return false;
  timers_.erase(std::make_pair(it->second, id));
  dueOf_.erase(it);
  return true;
}

size_t MainQueue::drain() {
  std::deque<Task> batch;
  {
    std::lock_guard guard(lock_);
    batch.swap(posted_);
  }
  size_t ran = 0;
  for (Task& t : batch) {
    t();
    ++ran;
  }
  // Timers due now; one at a time, so that a timer may cancel or set others.
  // Timers set while these run wait for the next drain, like posts.
  const Instant now = clock_.now();
  // Ids only grow, so `limit` marks timers set from here on. With limit 5, a due timer 4 runs, but
  // a zero-delay timer 5 it sets is skipped; a timer that keeps setting itself again cannot hold
  // drain() forever.
  TimerId limit;
  {
    std::lock_guard guard(lock_);
    limit = nextId_;
  }
  for (;;) {
    Task task;
    {
      std::lock_guard guard(lock_);
      auto it = timers_.begin();
      while (it != timers_.end() && it->first.first <= now && it->first.second >= limit)
        ++it;
      if (it == timers_.end() || it->first.first > now) break;
      task = std::move(it->second);
      // Forgotten before it runs, so cancelling a timer from its own task returns false.
      dueOf_.erase(it->first.second);
      timers_.erase(it);
    }
    task();
    ++ran;
  }
  return ran;
}

std::optional<Duration> MainQueue::untilNextTimer() const {
  std::lock_guard guard(lock_);
  if (timers_.empty()) return std::nullopt;
  // Negative once a timer is overdue, hence the clamp below. Posted tasks do not count here;
  // hasPosted() covers them.
  const Duration d = timers_.begin()->first.first - clock_.now();
  return d < Duration::zero() ? Duration::zero() : d;
}

bool MainQueue::hasPosted() const {
  std::lock_guard guard(lock_);
  return !posted_.empty();
}

}  // namespace platform::dispatch
