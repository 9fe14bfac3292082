/*
 * Tests a bounded queue of 64 items whose push can refuse at once, wait for a time or wait without
 * limit, and whose pop returns at once. Single-threaded tests check returned lengths, order and
 * index wrap. The threaded ones park a producer on a full queue, then use a peer with access to
 * the queue's private state to wake it or take its slot, and check that it goes on waiting. Those
 * tests first poll until the producer is counted as waiting, because a notification sent earlier
 * would be lost.
 */
#include "datastruct/blocking_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include "support/alloc_counter.h"

namespace nuvix::datastruct {

// Reaches into a queue's state under its lock, to drive the interleavings that decide
// whether a waiting producer gives up.
struct BlockingQueueTestPeer {
  // Lets a test see that a producer is parked before it acts on it, and that the count returns to
  // 0 afterwards.
  template <class Q>
  static uint64_t waiters(Q& q) {
    std::lock_guard lock(q.mutex_);
    return q.not_full_waiters_;
  }
  template <class Q>
  static uint64_t wakeups(Q& q) {
    std::lock_guard lock(q.mutex_);
    // Shows that a parked producer has really woken, which the number of waiters can't show once
    // it waits again.
    return q.wakeups_;
  }
  template <class Q>
  static std::pair<uint32_t, uint32_t> indices(Q& q) {
    std::lock_guard lock(q.mutex_);
    return {q.write_index_, q.read_index_};
  }
  // A pop and another producer's push with no chance for a woken waiter to run between
  // them: the slot the pop freed is taken before the waiter sees it.
  template <class Q, class V>
  static V popAndSteal(Q& q, const V& value) {
    // One lock covers both steps; a woken waiter needs the same mutex, so it can't run until the
    // slot is full again.
    std::lock_guard lock(q.mutex_);
    V popped = q.popLocked();
    q.pushLocked(value);
    return popped;
  }
  // Wakes every waiting producer without freeing a slot.
  template <class Q>
  static void spuriousWake(Q& q) {
    std::lock_guard lock(q.mutex_);
    q.cond_not_full_.notify_all();
  }
};

namespace {

using Peer = BlockingQueueTestPeer;
using Queue = BlockingQueue<int>;

// Polls `done` until it holds or ten seconds pass.
bool waitUntil(const std::function<bool()>& done) {
  // The limit turns a lost wake-up into a failed check instead of an endless wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void fill(Queue& q, uint32_t n) {
  // Expects an empty queue: pushing the value i must return the length i + 1. The contents end up
  // as range(0, n), which the tests compare against.
  for (uint32_t i = 0; i < n; ++i)
    ASSERT_EQ(q.push(static_cast<int>(i), Timeout::instant()), i + 1);
}

std::vector<int> drain(Queue& q) {
  std::vector<int> out;
  while (auto v = q.pop())
    out.push_back(*v);
  return out;
}

std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i < to; ++i)
    out.push_back(i);
  return out;
}

struct PushCase {
  uint32_t prefill;
  Timeout timeout;
  uint32_t expected;
};

void PrintTo(const PushCase& c, std::ostream* os) {
  // Indexed by the numeric value of the timeout's tag, so the order must match that enum.
  // GoogleTest finds PrintTo by argument lookup, so it has to stay in the namespace of PushCase.
  static constexpr const char* kTags[] = {"instant", "forever", "ns"};
  *os << "prefill " << c.prefill << ", " << kTags[static_cast<int>(c.timeout.tag)] << " "
      << c.timeout.nanoseconds;
}

class QueuePush : public ::testing::TestWithParam<PushCase> {};

TEST_P(QueuePush, ReturnsTheNewLengthOrZero) {
  const auto& c = GetParam();
  Queue q;
  fill(q, c.prefill);
  EXPECT_EQ(q.push(-1, c.timeout), c.expected);
  // A refused push leaves the queue as it was; an accepted one appends.
  std::vector<int> expected = range(0, static_cast<int>(c.prefill));
  // With 63 items already in and an expected length of 64, this gives 0 to 62 and then -1, a value
  // that fill never pushes.
  if (c.expected != 0) expected.push_back(-1);
  EXPECT_EQ(drain(q), expected);
}

// The cases sit on both sides of the capacity of 64. A forever push on a full queue isn't among
// them, since with no consumer it would never return.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueuePush,
    ::testing::Values(PushCase{0, Timeout::instant(), 1}, PushCase{63, Timeout::instant(), 64},
                      PushCase{64, Timeout::instant(), 0}, PushCase{0, Timeout::forever(), 1},
                      PushCase{63, Timeout::forever(), 64}, PushCase{5, Timeout::ns(0), 6},
                      PushCase{64, Timeout::ns(0), 0}, PushCase{64, Timeout::ns(1'000'000), 0}));

TEST(BlockingQueue, PopOnEmptyIsNone) {
  Queue q;
  EXPECT_FALSE(q.pop());
  EXPECT_EQ(q.len(), 0u);
}

TEST(BlockingQueue, IndicesWrapAndOrderIsFifo) {
  Queue q;
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(q.push(i, Timeout::instant()), 1u);
    ASSERT_EQ(q.pop(), i);
  }
  // After 64 rounds of one push and one pop, both indices have gone once round the ring and are
  // back at 0.
  EXPECT_EQ(Peer::indices(q), (std::pair<uint32_t, uint32_t>{0, 0}));

  // A run that straddles the end of the ring.
  for (int i = 0; i < 40; ++i)
    ASSERT_NE(q.push(i, Timeout::instant()), 0u);
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(q.pop(), i);
  for (int i = 40; i < 94; ++i)
    ASSERT_NE(q.push(i, Timeout::instant()), 0u);
  EXPECT_EQ(q.len(), 64u);
  EXPECT_EQ(q.push(-1, Timeout::instant()), 0u);
  // 94 pushes in this part put the write index at 94 - 64 = 30, and 30 pops put the read index at
  // 30 too. Equal indices therefore occur both when full and when empty, and the length has to
  // tell them apart.
  EXPECT_EQ(Peer::indices(q), (std::pair<uint32_t, uint32_t>{30, 30}));
  EXPECT_EQ(drain(q), range(30, 94));
}

TEST(BlockingQueue, NsPushGivesUpAtItsDeadline) {
  Queue q;
  fill(q, 64);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(q.push(-1, Timeout::ns(20'000'000)), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  // A push that times out must also take itself off the count of waiters.
  EXPECT_EQ(Peer::waiters(q), 0u);
  EXPECT_EQ(drain(q), range(0, 64));
}

TEST(BlockingQueue, NsPushKeepsWaitingThroughSpuriousWakeUps) {
  Queue q;
  fill(q, 64);
  // 999 can't be a real result, as a push returns 0 to 64, so it means the push hasn't returned
  // yet.
  std::atomic<uint32_t> result{999};
  // The 60 seconds are far longer than the polls' ten, so the push doesn't time out while the test
  // is still watching it.
  std::thread producer([&] { result = q.push(-1, Timeout::ns(60'000'000'000)); });
  ASSERT_TRUE(waitUntil([&] { return Peer::waiters(q) == 1; }));
  Peer::spuriousWake(q);
  ASSERT_TRUE(waitUntil([&] { return Peer::wakeups(q) >= 1; }));
  EXPECT_EQ(result, 999u);  // still waiting
  EXPECT_EQ(q.pop(), 0);
  producer.join();
  EXPECT_EQ(result, 64u);
  std::vector<int> expected = range(1, 64);
  expected.push_back(-1);
  EXPECT_EQ(drain(q), expected);
}

// Here the wake-up is genuine but the slot is gone again. The steal removes 0 and appends 2000,
// leaving the length at 64; the next pop removes 1, and just then can 1000 go in, behind 2000.
TEST(BlockingQueue, ForeverPushThatLosesTheFreedSlotStillLands) {
  Queue q;
  fill(q, 64);
  std::atomic<uint32_t> result{999};
  std::thread producer([&] { result = q.push(1000, Timeout::forever()); });
  ASSERT_TRUE(waitUntil([&] { return Peer::waiters(q) == 1; }));

  // The pop wakes the producer, but another producer takes the slot first.
  EXPECT_EQ(Peer::popAndSteal(q, 2000), 0);
  // The woken producer finds the queue full and waits again instead of giving up.
  ASSERT_TRUE(waitUntil([&] { return Peer::wakeups(q) >= 1; }));
  EXPECT_EQ(Peer::waiters(q), 1u);
  EXPECT_EQ(result, 999u);

  EXPECT_EQ(q.pop(), 1);
  producer.join();
  EXPECT_EQ(result, 64u);
  std::vector<int> expected = range(2, 64);
  expected.push_back(2000);
  expected.push_back(1000);
  EXPECT_EQ(drain(q), expected);
}

// The same wake-up without a free slot as in the timed test, for the wait that has no deadline to
// recheck.
TEST(BlockingQueue, ForeverPushWokenWhileFullKeepsWaiting) {
  Queue q;
  fill(q, 64);
  std::atomic<uint32_t> result{999};
  std::thread producer([&] { result = q.push(-1, Timeout::forever()); });
  ASSERT_TRUE(waitUntil([&] { return Peer::waiters(q) == 1; }));
  Peer::spuriousWake(q);
  ASSERT_TRUE(waitUntil([&] { return Peer::wakeups(q) >= 1; }));
  EXPECT_EQ(result, 999u);
  EXPECT_EQ(q.pop(), 0);
  producer.join();
  EXPECT_EQ(result, 64u);
}

TEST(BlockingQueue, ManyForeverProducersLoseNothing) {
  constexpr int kProducers = 4;
  constexpr int kEach = 20000;
  Queue q;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&q, p] {
      // Each value carries its producer and sequence number: producer 2's item 5 is 40005, and the
      // consumer gets 2 back by dividing by 20000 and 5 from the remainder.
      for (int i = 0; i < kEach; ++i)
        ASSERT_NE(q.push(p * kEach + i, Timeout::forever()), 0u);
    });
  }
  std::vector<int> next(kProducers, 0);
  int received = 0;
  while (received < kProducers * kEach) {
    auto v = q.pop();
    if (!v) {
      // pop doesn't wait, so the consumer gives up its time slice to let the producers refill the
      // queue.
      std::this_thread::yield();
      continue;
    }
    const int p = *v / kEach;
    // Items of different producers may interleave freely, but those of one producer must arrive in
    // order. A lost or repeated item shows up here as a gap.
    ASSERT_EQ(*v % kEach, next[p]) << "producer " << p << " out of order";
    ++next[p];
    ++received;
  }
  for (auto& t : producers)
    t.join();
  EXPECT_FALSE(q.pop());
  EXPECT_EQ(Peer::waiters(q), 0u);
}

TEST(BlockingQueue, PushAndPopDoNotAllocate) {
  Queue q;
  // Declared after the queue, so what the queue may allocate when it is built stays out of the
  // count. Each round fills the queue, lets one push time out after a microsecond to cover the
  // waiting path, and drains it.
  testing::AllocationCounter count;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 64; ++i)
      (void)q.push(i, Timeout::instant());
    (void)q.push(-1, Timeout::ns(1000));
    while (q.pop()) {
    }
  }
  EXPECT_EQ(count.allocations(), 0u);
}

}  // namespace
}  // namespace nuvix::datastruct
