/*
 * Checks that batches of object pointers handed to a release thread are released there in order,
 * and are still released when the mailbox fills up, the thread stops, never starts or loses its
 * loop. Each batch carries recordRelease as its release function, which notes the pointer value
 * and the name of the running thread in the fixture's record, reached through a global. Tests wait
 * for a number of releases, or join the thread, before they read that record. The pointers are
 * plain integers and are never dereferenced.
 */
#include "os/cf_release_thread.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"

namespace nuvix::os::cf_release_thread {

struct TestPeer {
  static void breakLoop(Thread& t) {
    // The flag is set before the wakeup, so the woken loop finds it and ends without a stop
    // request.
    t.break_loop_.store(true);
    (void)t.notifyWakeup();
  }
};

namespace {

// Records every release: the object and the name of the releasing thread.
struct Released {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<intptr_t> objects;
  std::vector<std::string> threads;

  // Returns false after ten seconds; releases made before the call count too, since the predicate
  // is tested first.
  bool waitFor(size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return objects.size() >= n; });
  }
};
// A release function gets only the object, so the current fixture's record has to be reached
// through a global.
Released* g_released = nullptr;

void recordRelease(void* object) {
  // Linux thread names take at most 16 bytes with the NUL, so this zeroed buffer stays terminated.
  char name[17] = {};
  ::prctl(PR_GET_NAME, name, 0, 0, 0);
  std::lock_guard lock(g_released->mutex);
  g_released->objects.push_back(reinterpret_cast<intptr_t>(object));
  g_released->threads.emplace_back(name);
  g_released->changed.notify_all();
}

// A batch of objects first..first+n-1, in an array from the heap.
Message batch(intptr_t first, size_t n) {
  // The message takes the allocator along with the array, so it can free the array after the
  // releases; batch(4, 2) holds 4 and 5.
  const Allocator heap = Allocator::heap();
  auto** refs = static_cast<void**>(heap.alloc(n * sizeof(void*), alignof(void*)));
  for (size_t i = 0; i < n; ++i)
    refs[i] = reinterpret_cast<void*>(first + static_cast<intptr_t>(i));
  return {refs, n, heap, &recordRelease};
}

class ReleaseThread : public ::testing::Test {
 protected:
  void SetUp() override {
    g_released = &released_;
    auto t = Thread::init(Allocator::heap());
    ASSERT_TRUE(t.ok());
    thread_ = *t;
  }
  // Releases may still run until the join and deinit are done, so g_released is cleared last. A
  // test that has called deinit itself sets thread_ to null to skip the first part.
  void TearDown() override {
    if (thread_ != nullptr) {
      (void)thread_->notifyStop();
      thread_->join();
      Thread::deinit(thread_);
    }
    g_released = nullptr;
  }
  std::vector<intptr_t> sequence(intptr_t first, size_t n) {
    std::vector<intptr_t> out;
    for (size_t i = 0; i < n; ++i)
      out.push_back(first + static_cast<intptr_t>(i));
    return out;
  }

  Released released_;
  Thread* thread_ = nullptr;
};

TEST_F(ReleaseThread, BatchesAreReleasedInOrderOnTheReleaseThread) {
  ASSERT_TRUE(thread_->start().ok());
  ASSERT_TRUE(submit(*thread_, batch(1, 3)).ok());
  ASSERT_TRUE(submit(*thread_, batch(4, 2)).ok());
  ASSERT_TRUE(released_.waitFor(5));
  EXPECT_EQ(released_.objects, sequence(1, 5));
  for (const auto& name : released_.threads)
    EXPECT_EQ(name, "cf_release");
}

TEST_F(ReleaseThread, FullMailboxMakesTheProducerWaitForRoom) {
  ASSERT_TRUE(thread_->start().ok());
  // Fill the mailbox without waking the thread.
  for (intptr_t i = 0; i < 64; ++i)
    ASSERT_NE(thread_->mailbox().push(batch(i * 10, 1), datastruct::Timeout::instant()), 0u);
  Message refused = batch(9999, 1);
  EXPECT_EQ(thread_->mailbox().push(refused, datastruct::Timeout::instant()), 0u)
      << "the mailbox must be full";
  refused.releaseAll();  // not queued: still ours
  // The refused batch was released on the test thread; its 9999 and thread name would upset the
  // count and the name check below.
  released_.objects.clear();
  released_.threads.clear();
  std::atomic<bool> handed{false};
  std::thread producer([&] {
    EXPECT_TRUE(submit(*thread_, batch(640, 1)).ok());
    handed = true;
  });
  // The queued batches got no wakeup of their own; this one starts the draining that gives the
  // producer room.
  ASSERT_TRUE(thread_->notifyWakeup().ok());
  producer.join();
  EXPECT_TRUE(handed);
  // 64 queued batches, holding 0 to 630 in steps of ten, plus the producer's 640.
  ASSERT_TRUE(released_.waitFor(65));
  EXPECT_EQ(released_.objects.back(), 640);
  for (const auto& name : released_.threads)
    EXPECT_EQ(name, "cf_release");
}

TEST_F(ReleaseThread, BatchesQueuedAtStopAreReleasedBeforeTheThreadEnds) {
  ASSERT_TRUE(thread_->start().ok());
  ASSERT_NE(thread_->mailbox().push(batch(1, 2), datastruct::Timeout::instant()), 0u);
  ASSERT_TRUE(thread_->notifyStop().ok());
  thread_->join();
  EXPECT_EQ(released_.objects, sequence(1, 2));
}

TEST_F(ReleaseThread, NeverStartedThreadFreesWhatIsQueued) {
  ASSERT_NE(thread_->mailbox().push(batch(7, 1), datastruct::Timeout::instant()), 0u);
  Thread::deinit(thread_);
  thread_ = nullptr;
  // No thread ever ran, so deinit itself must have released the batch before it returned.
  EXPECT_EQ(released_.objects, sequence(7, 1));
}

TEST_F(ReleaseThread, AfterAnAbruptLoopExitBatchesAreStillFreedUntilTheStop) {
  testing::LogCapture logs;
  ASSERT_TRUE(thread_->start().ok());
  TestPeer::breakLoop(*thread_);
  // breakLoop does not wait for the loop to end, so poll for the draining state, for ten seconds
  // at most.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!thread_->draining() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_TRUE(thread_->draining());
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(cf_release_thread): abrupt cf release thread exit detected, starting korb to "
      "drain mailbox"));
  ASSERT_TRUE(submit(*thread_, batch(1, 4)).ok());
  ASSERT_TRUE(released_.waitFor(4));  // (the sanitizer's leak check sees the arrays freed)
  ASSERT_TRUE(thread_->notifyStop().ok());
  thread_->join();
  EXPECT_EQ(released_.objects, sequence(1, 4));
}

TEST(ReleaseMessage, EmptyBatchReleasesNothing) {
  Message m;
  m.releaseAll();
  EXPECT_EQ(m.refs, nullptr);
}

}  // namespace
}  // namespace nuvix::os::cf_release_thread
