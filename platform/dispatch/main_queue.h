// The main queue: work for the app's main thread, posted from any thread and run later,
// never inside post(); timers on an injectable clock. A waker tells the thread that owns
// the queue that there is work (the SDL event loop pushes an event; tests need none).
//
//   MainQueue queue(clock, waker);
//   queue.post([] { ... });                      // from any thread
//   queue.after(std::chrono::milliseconds(25), [] { ... });
//   queue.drain();                                // on the main thread
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace platform::dispatch {

using Duration = std::chrono::nanoseconds;
using Instant = std::chrono::nanoseconds;  // since the clock's own epoch
using Task = std::function<void()>;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};

// The monotonic clock of the machine.
class SteadyClock final : public Clock {
 public:
  Instant now() const override;
};

// A clock that moves only when told; for tests.
class ManualClock final : public Clock {
 public:
  Instant now() const override;
  void advance(Duration d);

 private:
  mutable std::mutex lock_;
  Instant now_{0};
};

// Wakes the queue's thread; called (from any thread) after each post and timer change.
class Waker {
 public:
  virtual ~Waker() = default;
  virtual void wake() = 0;
};

// A waker that only counts; the thread drains on its own schedule (tests).
class CountingWaker final : public Waker {
 public:
  void wake() override;
  uint64_t count() const;

 private:
  mutable std::mutex lock_;
  uint64_t count_ = 0;
};

class MainQueue {
 public:
  using TimerId = uint64_t;

  MainQueue(const Clock& clock, Waker& waker) : clock_(clock), waker_(waker) {}
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Thread-safe. The task runs in a later drain(), after the tasks posted before it.
  void post(Task task);
  // Thread-safe. The task runs in the first drain() at or after now + delay.
  TimerId after(Duration delay, Task task);
  // Thread-safe. False when the timer has run or was cancelled already.
  bool cancel(TimerId id);

  // On the owning thread: runs the tasks posted before this call, then the timers due by
  // now, in due order. Tasks posted meanwhile wait for the next drain. Returns how many
  // ran.
  size_t drain();
  // How long until the earliest timer is due (0 when one is due); none without timers.
  std::optional<Duration> untilNextTimer() const;
  // Whether posted tasks are waiting.
  bool hasPosted() const;
  const Clock& clock() const { return clock_; }

 private:
  const Clock& clock_;
  Waker& waker_;
  mutable std::mutex lock_;
  std::deque<Task> posted_;
  // Keyed by (due, id): equal due times run in the order they were set.
  std::map<std::pair<Instant, TimerId>, Task> timers_;
  std::map<TimerId, Instant> dueOf_;
  TimerId nextId_ = 1;
};

}  // namespace platform::dispatch
