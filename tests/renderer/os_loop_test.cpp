// The renderer thread's loop over the core's event loop, run on the test thread.
#include "renderer/os_loop.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nuvix::renderer {
namespace {

using Timer = Loop::Timer;

// Stops `loop` if the test has not finished within a bound, so that a fault shows as a
// failure instead of a hang.
class Watchdog {
 public:
  explicit Watchdog(OsLoop& loop)
      : thread_([this, &loop] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) {
            fired_ = true;
            loop.stop();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

TEST(OsLoopTest, NotificationsMergeAndOnlyReachedDeadlinesTick) {
  auto made = OsLoop::create();
  ASSERT_TRUE(made);
  OsLoop& loop = **made;

  struct Handler final : LoopHandler {
    OsLoop* loop = nullptr;
    int wakeups = 0;
    int draw_nows = 0;
    std::array<int, kTimers> ticks{};
    uint64_t armed_at = 0;
    uint64_t fired_at = 0;
    bool draw_armed_at_tick = false;

    void onWakeup() override {
      ++wakeups;
      armed_at = loop->nowMs();
      loop->arm(Timer::render, 5'000);
      loop->arm(Timer::render, 2);  // replaces the first deadline
      loop->arm(Timer::cursor, 1);
      loop->cancel(Timer::cursor);
      loop->arm(Timer::draw, UINT64_MAX);  // saturates: armed, never due
    }
    void onDrawNow() override { ++draw_nows; }
    void onTimer(Timer t) override {
      ++ticks[static_cast<size_t>(t)];
      if (t != Timer::render) return;
      fired_at = loop->nowMs();
      draw_armed_at_tick = loop->armed(Timer::draw);
      EXPECT_FALSE(loop->armed(Timer::render));
      EXPECT_FALSE(loop->armed(Timer::cursor));
      loop->stop();
    }
  } handler;
  handler.loop = &loop;
  loop.setHandler(&handler);

  // Notifications before the loop gets to them run their callback once.
  for (int i = 0; i < 100; ++i)
    loop.notifyWakeup();
  for (int i = 0; i < 3; ++i)
    loop.notifyDrawNow();
  {
    Watchdog watchdog(loop);
    ASSERT_TRUE(loop.run());
    ASSERT_FALSE(watchdog.fired());
  }
  loop.setHandler(nullptr);

  EXPECT_EQ(handler.wakeups, 1);
  EXPECT_EQ(handler.draw_nows, 1);
  // The replaced and the cancelled armings end without a tick.
  EXPECT_EQ(handler.ticks[static_cast<size_t>(Timer::render)], 1);
  EXPECT_EQ(handler.ticks[static_cast<size_t>(Timer::cursor)], 0);
  EXPECT_EQ(handler.ticks[static_cast<size_t>(Timer::draw)], 0);
  EXPECT_TRUE(handler.draw_armed_at_tick);
  EXPECT_GE(handler.fired_at, handler.armed_at + 2);
}

TEST(OsLoopTest, WallClockIsNanosecondsSinceTheEpoch) {
  auto made = OsLoop::create();
  ASSERT_TRUE(made);
  const int64_t now = (*made)->wallNs();
  const int64_t system = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  EXPECT_LT(std::abs(system - now), int64_t{60} * 1'000'000'000);
}

}  // namespace
}  // namespace nuvix::renderer

namespace nuvix::renderer {
namespace {

int threadNice() {
  return getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

// Drops CAP_SYS_NICE from the calling thread's effective set (capabilities are per
// thread), as an unprivileged process runs.
bool dropSysNice() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

TEST(OsLoopTest, AHiddenPeriodNeverLeavesTheThreadAtALowerPriority) {
  for (const bool privileged : {true, false}) {
    // A loop per thread: it keeps the level of the thread that first set a class.
    auto made = OsLoop::create();
    ASSERT_TRUE(made);
    OsLoop& loop = **made;
    std::thread([&] {
      if (!privileged) {
        ASSERT_TRUE(dropSysNice());
      }
      const int base = threadNice();
      QosError error{};
      ASSERT_TRUE(loop.setQosClass(QosClass::utility, &error));
      const int hidden = threadNice();
      if (base >= lowestNiceReachable()) {
        EXPECT_EQ(hidden, std::min(base + 10, 19)) << privileged;
      } else {
        EXPECT_EQ(hidden, base) << "a level it could not come back from";
      }
      EXPECT_TRUE(loop.setQosClass(QosClass::user_interactive, &error))
          << privileged << " " << errorName(error);
      EXPECT_EQ(threadNice(), base) << privileged;
    }).join();
  }
}

}  // namespace
}  // namespace nuvix::renderer
