#include "os/event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nuvix::os {
namespace {

constexpr auto kTimeout = std::chrono::seconds(10);

// What the loop thread records, and a way for the test thread to wait for it.
class Journal {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    cv_.notify_all();
  }
  // Waits until at least `count` entries are there; false on time-out.
  bool waitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kTimeout, [&] { return entries_.size() >= count; });
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> entries_;
};

std::unique_ptr<EventLoopThread> startThread() {
  auto t = EventLoopThread::start("test-loop");
  EXPECT_TRUE(t.ok());
  return t ? std::move(*t) : nullptr;
}

TEST(EventLoop, PostedTasksRunInOrderFromAnyThread) {
  auto thread = startThread();
  ASSERT_TRUE(thread);
  Journal journal;
  ASSERT_TRUE(thread->post([&] {
    journal.add("a");
    // Posted from the loop thread: runs after what is already queued.
    thread->post([&] { journal.add("d"); });
  }));
  thread->post([&] { journal.add("b"); });
  thread->post([&] {
    EXPECT_TRUE(thread->onLoopThread());
    journal.add("c");
  });
  ASSERT_TRUE(journal.waitFor(4));
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_FALSE(thread->onLoopThread());
}

TEST(EventLoop, StopRunsEarlierTasksAndRefusesLaterOnes) {
  auto loop = EventLoop::create();
  ASSERT_TRUE(loop);
  std::vector<int> ran;
  (*loop)->post([&] { ran.push_back(1); });
  (*loop)->post([&] { ran.push_back(2); });
  (*loop)->stop();
  EXPECT_FALSE((*loop)->post([&] { ran.push_back(3); }));
  ASSERT_TRUE((*loop)->run());  // returns: stop came before run
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// Set by a thread-local object of the loop thread when the thread releases it, as the
// crypto library's per-thread state is released.
std::atomic<bool> g_thread_state_released{false};
struct ThreadState {
  ~ThreadState() { g_thread_state_released = true; }
};

TEST(EventLoop, ThreadDestroyedFromItsOwnTaskEndsAndIsJoinedBeforeExit) {
  auto thread = startThread();
  ASSERT_TRUE(thread);
  Journal journal;
  EventLoopThread* raw = thread.release();
  raw->post([&journal, raw] {
    static thread_local ThreadState state;
    (void)state;
    delete raw;  // must neither deadlock nor end the task early
    journal.add("deleted");
  });
  ASSERT_TRUE(journal.waitFor(1));
  // The thread goes on past the task; a program waits for it to be gone before it exits.
  EventLoopThread::joinEnded();
  EXPECT_TRUE(g_thread_state_released);
}

TEST(AsyncWake, NotifyFromAnotherThreadRunsTheCallback) {
  auto thread = startThread();
  ASSERT_TRUE(thread);
  Journal journal;
  std::optional<AsyncWake> wake;
  thread->post([&] {
    auto w = AsyncWake::init(thread->loop(), [&] { journal.add("woken"); });
    ASSERT_TRUE(w);
    wake.emplace(std::move(*w));
    journal.add("ready");
  });
  ASSERT_TRUE(journal.waitFor(1));
  ASSERT_TRUE(wake->notify());
  ASSERT_TRUE(journal.waitFor(2));
  EXPECT_EQ(journal.entries()[1], "woken");
  thread->post([&] {
    wake.reset();
    journal.add("closed");
  });
  ASSERT_TRUE(journal.waitFor(3));
}

TEST(Timer, DeadlinesSaturate) {
  struct Case {
    uint64_t now, delay, deadline;
  };
  const Case cases[] = {
      {0, 0, 0},
      {100, 25, 125},
      {100, Timer::kNever, Timer::kNever},
      {Timer::kNever - 10, 10, Timer::kNever},
      {Timer::kNever - 10, 11, Timer::kNever},
      {Timer::kNever - 10, 9, Timer::kNever - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Timer::deadlineFor(c.now, c.delay), c.deadline) << c.now << " + " << c.delay;
  }
}

// A loop thread with one timer under test, whose results land in the journal.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    thread_ = startThread();
    ASSERT_TRUE(thread_);
    onLoop([&] {
      auto t = Timer::init(thread_->loop(), [&](TimerResult r) {
        journal_.add(r == TimerResult::fired ? "fired" : "canceled");
      });
      ASSERT_TRUE(t);
      timer_.emplace(std::move(*t));
    });
  }
  void TearDown() override {
    if (thread_) onLoop([&] { timer_.reset(); });
  }
  // Runs `f` on the loop thread and waits until it has run.
  template <class F>
  void onLoop(F f) {
    Journal done;
    thread_->post([&] {
      f();
      done.add("");
    });
    ASSERT_TRUE(done.waitFor(1));
  }

  std::unique_ptr<EventLoopThread> thread_;
  std::optional<Timer> timer_;
  Journal journal_;
};

TEST_F(TimerTest, FiresOnce) {
  onLoop([&] { timer_->run(1); });
  ASSERT_TRUE(journal_.waitFor(1));
  onLoop([&] { EXPECT_FALSE(timer_->armed()); });
  EXPECT_EQ(journal_.entries(), (std::vector<std::string>{"fired"}));
}

TEST_F(TimerTest, ResetCancelsTheEarlierArming) {
  onLoop([&] {
    timer_->run(60'000);
    timer_->reset(1);
  });
  ASSERT_TRUE(journal_.waitFor(2));
  EXPECT_EQ(journal_.entries(), (std::vector<std::string>{"canceled", "fired"}));
}

TEST_F(TimerTest, CancelReportsCanceledAndNeverFires) {
  onLoop([&] {
    timer_->run(1);
    timer_->cancel();
    timer_->cancel();  // not armed any more: nothing owed
  });
  ASSERT_TRUE(journal_.waitFor(1));
  // A second timer that fires later shows that the first one stayed quiet.
  std::optional<Timer> later;
  onLoop([&] {
    auto t = Timer::init(thread_->loop(), [&](TimerResult) { journal_.add("later"); });
    ASSERT_TRUE(t);
    later.emplace(std::move(*t));
    later->run(20);
  });
  ASSERT_TRUE(journal_.waitFor(2));
  EXPECT_EQ(journal_.entries(), (std::vector<std::string>{"canceled", "later"}));
  onLoop([&] { later.reset(); });
}

TEST_F(TimerTest, SaturatedDeadlineStaysArmedWithoutFiring) {
  onLoop([&] {
    timer_->run(Timer::kNever);
    EXPECT_TRUE(timer_->armed());
    EXPECT_EQ(timer_->deadlineMs(), Timer::kNever);
    timer_->reset(1);  // the saturated arming is replaced like any other
  });
  ASSERT_TRUE(journal_.waitFor(2));
  EXPECT_EQ(journal_.entries(), (std::vector<std::string>{"canceled", "fired"}));
}

TEST_F(TimerTest, CallbackMayDestroyItsTimer) {
  onLoop([&] {
    auto t = Timer::init(thread_->loop(), [&](TimerResult) {
      timer_.reset();
      journal_.add("destroyed");
    });
    ASSERT_TRUE(t);
    timer_.emplace(std::move(*t));
    timer_->run(1);
  });
  ASSERT_TRUE(journal_.waitFor(1));
  EXPECT_EQ(journal_.entries(), (std::vector<std::string>{"destroyed"}));
}

TEST(FdWatch, ReportsReadableAndWritable) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto thread = startThread();
  ASSERT_TRUE(thread);
  Journal journal;
  std::optional<FdWatch> reader, writer;
  thread->post([&] {
    auto r = FdWatch::init(thread->loop(), fds[0], [&](Result<uint8_t, LoopError> ev) {
      ASSERT_TRUE(ev);
      EXPECT_EQ(*ev, FdWatch::kReadable);
      char c;
      EXPECT_EQ(::read(fds[0], &c, 1), 1);
      journal.add(std::string("read ") + c);
      EXPECT_TRUE(reader->watch(0));
    });
    auto w = FdWatch::init(thread->loop(), fds[1], [&](Result<uint8_t, LoopError> ev) {
      ASSERT_TRUE(ev);
      ASSERT_TRUE(*ev & FdWatch::kWritable);
      EXPECT_TRUE(writer->watch(0));  // level-triggered: stop, or it reports again at once
      journal.add("writable");
      EXPECT_EQ(::write(fds[1], "x", 1), 1);
    });
    ASSERT_TRUE(r && w);
    reader.emplace(std::move(*r));
    writer.emplace(std::move(*w));
    ASSERT_TRUE(reader->watch(FdWatch::kReadable));
    ASSERT_TRUE(writer->watch(FdWatch::kWritable));
  });
  ASSERT_TRUE(journal.waitFor(2));
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"writable", "read x"}));
  Journal closed;
  thread->post([&] {
    EXPECT_EQ(reader->events(), 0);
    reader.reset();
    writer.reset();
    closed.add("");
  });
  ASSERT_TRUE(closed.waitFor(1));
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace nuvix::os
