/*
 * Posts a hundred numbered tasks to a serial queue and checks, once its destructor has returned,
 * that they ran in order and off the posting thread.
 */
#include "platform/dispatch/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace platform::dispatch {
namespace {

TEST(SerialQueue, RunsTasksInOrderOnItsOwnThreadAndFinishesThemAtTheEnd) {
  std::vector<int> ran;
  std::atomic<bool> onCaller{false};
  const auto caller = std::this_thread::get_id();
  {
    SerialQueue q("test-serial");
    for (int i = 0; i < 100; ++i)
      q.post([&, i] {
        ran.push_back(i);
        if (std::this_thread::get_id() == caller) onCaller = true;
      });
    EXPECT_FALSE(q.isCurrent());
  }  // the destructor runs what is left
  // No lock guards ran, so it is read only after the queue is gone.
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(ran[i], i);
  EXPECT_FALSE(onCaller);
}

}  // namespace
}  // namespace platform::dispatch
