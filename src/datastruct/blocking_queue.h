// A bounded mailbox: a fixed ring of messages that many producer threads fill and one
// consumer thread drains.
//
//   BlockingQueue<Message> queue;             // capacity 64
//   queue.push(msg, Timeout::forever());      // then wake the consumer's event loop
//   while (auto m = queue.pop()) handle(*m);  // on the consumer's wake-up
//
// The queue only stores messages; it never wakes its consumer. Elements are copied in
// and out by value and the queue owns nothing an element points to: whoever pops a
// message releases what it owns. Pushes and pops never allocate.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace nuvix::datastruct {

// How long a push may wait for a free slot.
struct Timeout {
  enum class Tag : uint8_t { instant, forever, ns };
  Tag tag = Tag::instant;
  uint64_t nanoseconds = 0;

  // Never wait: a full queue refuses the push.
  static constexpr Timeout instant() { return {Tag::instant, 0}; }
  // Wait as long as it takes for a free slot.
  static constexpr Timeout forever() { return {Tag::forever, 0}; }
  // Wait at most `n` nanoseconds for a free slot.
  static constexpr Timeout ns(uint64_t n) { return {Tag::ns, n}; }
};

template <class T, uint32_t Capacity = 64>
class BlockingQueue {
  static_assert(Capacity > 0);
  static_assert(std::is_default_constructible_v<T> && std::is_copy_assignable_v<T>);

 public:
  using Timeout = datastruct::Timeout;
  static constexpr uint32_t kCapacity = Capacity;

  BlockingQueue() = default;
  BlockingQueue(const BlockingQueue&) = delete;
  BlockingQueue& operator=(const BlockingQueue&) = delete;

  // Queues a copy of `value`. Returns the length after the push, or 0 when the value was
  // not queued (full with `instant`, or still full when an `ns` wait ran out); the caller
  // then still owns whatever the value points to. A `forever` push always queues: it
  // waits again whenever it wakes to a full queue (another producer may have taken the
  // freed slot, or the wake-up was spurious).
  uint32_t push(const T& value, Timeout timeout) {
    std::unique_lock lock(mutex_);
    if (len_ == Capacity) {
      switch (timeout.tag) {
        case Timeout::Tag::instant:
          return 0;
        case Timeout::Tag::forever:
          waitForRoom(lock);
          break;
        case Timeout::Tag::ns:
          if (!waitForRoom(lock, timeout.nanoseconds)) return 0;
          break;
      }
    }
    return pushLocked(value);
  }

  // The oldest element, or none when the queue is empty. Never blocks.
  std::optional<T> pop() {
    std::lock_guard lock(mutex_);
    if (len_ == 0) return std::nullopt;
    return popLocked();
  }

  // What `mergeNewest` does with a queued element it looked at.
  enum class Visit : uint8_t { merged, stop, next };
  // Offers the queued elements, newest first, to `visit` under the queue's lock:
  // `visit(element)` answers `merged` when it folded a new value into that element,
  // `stop` to end the search, `next` to look at the one before. True when an element
  // merged (the caller then queues nothing). Never waits and never allocates.
  template <class F>
  bool mergeNewest(F&& visit) {
    std::lock_guard lock(mutex_);
    for (uint32_t i = 0; i < len_; ++i) {
      const uint32_t index = (write_index_ + Capacity - 1 - i) % Capacity;
      switch (visit(slots_[index])) {
        case Visit::merged:
          return true;
        case Visit::stop:
          return false;
        case Visit::next:
          break;
      }
    }
    return false;
  }

  // The number of queued elements at the moment of the call.
  uint32_t len() const {
    std::lock_guard lock(mutex_);
    return len_;
  }

 private:
  friend struct BlockingQueueTestPeer;

  void waitForRoom(std::unique_lock<std::mutex>& lock) {
    ++not_full_waiters_;
    while (len_ == Capacity) {
      cond_not_full_.wait(lock);
      ++wakeups_;
    }
    --not_full_waiters_;
  }

  // Waits until there is room or `ns` nanoseconds have passed on the monotonic clock.
  // Returns whether there is room.
  bool waitForRoom(std::unique_lock<std::mutex>& lock, uint64_t ns) {
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    // A wait too long for the clock's range is a wait without a deadline.
    const auto headroom =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::time_point::max() - now);
    if (ns >= static_cast<uint64_t>(headroom.count())) {
      waitForRoom(lock);
      return true;
    }
    const auto deadline = now + std::chrono::nanoseconds(static_cast<int64_t>(ns));
    ++not_full_waiters_;
    while (len_ == Capacity) {
      const auto status = cond_not_full_.wait_until(lock, deadline);
      ++wakeups_;
      if (status == std::cv_status::timeout) break;
    }
    --not_full_waiters_;
    return len_ < Capacity;
  }

  uint32_t pushLocked(const T& value) {
    slots_[write_index_] = value;
    write_index_ = write_index_ + 1 == Capacity ? 0 : write_index_ + 1;
    return ++len_;
  }

  T popLocked() {
    const uint32_t index = read_index_;
    read_index_ = read_index_ + 1 == Capacity ? 0 : read_index_ + 1;
    --len_;
    // One freed slot: wake at most one waiting producer.
    if (not_full_waiters_ > 0) cond_not_full_.notify_one();
    return std::move(slots_[index]);
  }

  T slots_[Capacity]{};
  uint64_t not_full_waiters_ = 0;
  uint32_t write_index_ = 0;
  uint32_t read_index_ = 0;
  uint32_t len_ = 0;
  // Returns from a wait of a producer, counted for tests of the waiting paths.
  uint64_t wakeups_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cond_not_full_;
};

}  // namespace nuvix::datastruct
