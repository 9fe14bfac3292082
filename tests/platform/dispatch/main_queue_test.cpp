// The main queue: posts run in a later drain and in order, from any thread; timers on
// the manual clock.
#include "platform/dispatch/main_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform::dispatch {
namespace {

using std::chrono::milliseconds;

// The queue is built on the clock and the waker, so both must be declared before it; they are then
// also destroyed after it.
struct QueueTest : ::testing::Test {
  ManualClock clock;
  CountingWaker waker;
  MainQueue queue{clock, waker};
  std::vector<int> ran;
};

TEST_F(QueueTest, PostsRunInALaterDrainInOrderAndNeverInline) {
  queue.post([&] { ran.push_back(1); });
  queue.post([&] {
    ran.push_back(2);
    queue.post([&] { ran.push_back(3); });  // waits for the next drain
  });
  EXPECT_TRUE(ran.empty());
  // Each post wakes on its own, even with a task already waiting.
  EXPECT_EQ(waker.count(), 2u);
  EXPECT_EQ(queue.drain(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_F(QueueTest, PostsFromOtherThreadsAllArriveAndWake) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // The tasks only run in the drain below, on the test's thread, so ran needs no lock although
      // four threads post. Joining them first makes the count exact: 4 times 250 is 1000.
      for (int i = 0; i < 250; ++i)
        queue.post([&] { ran.push_back(0); });
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(queue.drain(), 1000u);
  EXPECT_EQ(waker.count(), 1000u);
}

TEST_F(QueueTest, TimersRunWhenTheClockReachesThemInDueOrder) {
  queue.after(milliseconds(20), [&] { ran.push_back(20); });
  const auto id = queue.after(milliseconds(10), [&] { ran.push_back(10); });
  // Due at the same moment as the timer before it, so the order of adding decides.
  queue.after(milliseconds(10), [&] { ran.push_back(11); });
  EXPECT_EQ(queue.untilNextTimer(), milliseconds(10));
  EXPECT_EQ(queue.drain(), 0u);
  clock.advance(milliseconds(15));
  // The timers due at 10 ms are 5 ms late by now, and the wait is given as zero, not as a negative
  // time.
  EXPECT_EQ(queue.untilNextTimer(), milliseconds(0));
  EXPECT_EQ(queue.drain(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{10, 11}));
  EXPECT_FALSE(queue.cancel(id));  // ran already
  clock.advance(milliseconds(5));
  queue.drain();
  EXPECT_EQ(ran, (std::vector<int>{10, 11, 20}));
  EXPECT_EQ(queue.untilNextTimer(), std::nullopt);
}

TEST_F(QueueTest, CancelledTimersNeverRunAndZeroDelayTimersWaitForTheNextDrain) {
  const auto id = queue.after(milliseconds(5), [&] { ran.push_back(5); });
  EXPECT_TRUE(queue.cancel(id));
  queue.after(milliseconds(0), [&] {
    ran.push_back(0);
    queue.after(milliseconds(0), [&] { ran.push_back(1); });
  });
  // The inner timer is due as soon as it is added, yet it is left for the next drain. Otherwise a
  // timer that keeps adding itself could hold one drain forever.
  clock.advance(milliseconds(10));
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(ran, (std::vector<int>{0}));
  EXPECT_EQ(queue.drain(), 1u);
  EXPECT_EQ(ran, (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace platform::dispatch
