// A stack overflow on the host thread that feeds a surface its remote output leaves one
// crash report: the thread's first write gave it an alternate signal stack, on which the
// crash handler runs when the thread's own stack is gone.
//
// The child is this test binary run again with a filter for the child test; it installs
// the crash handler, opens a surface and starts the feeding thread.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "apprt/headless_host.h"
#include "crash/crash_dir.h"
#include "crash/handler.h"
#include "support/child_process.h"

namespace nuvix {
namespace {

constexpr const char* kDirVar = "NUVIX_TEST_FEED_CRASH_DIR";

// Deep recursion that no optimiser can turn into a loop.
volatile int g_depth_limit = 1 << 30;  // never reached: the stack ends long before
__attribute__((noinline)) int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth > g_depth_limit) return 0;
  return recurse(depth + 1) + frame[0];
}

void* feedThenOverflow(void* surface) {
  ::pthread_setname_np(::pthread_self(), "feeder");
  const uint8_t bytes[] = {'h', 'i'};
  nuvix_surface_write_pty_output(static_cast<nuvix_surface_t>(surface), bytes, sizeof bytes);
  recurse(1);
  return nullptr;
}

class FeedCrashChild : public ::testing::Test, protected testing::HeadlessHost {};

TEST_F(FeedCrashChild, OverflowOnTheFeedingThread) {
  const char* dir = std::getenv(kDirVar);
  if (dir == nullptr) GTEST_SKIP() << "runs only as the crash child";
  openView();
  makeApp("");
  if (!crash::sentry::install({dir, "9.9.9", {}})) std::_Exit(3);
  nuvix_surface_t surface = newSurface();
  if (surface == nullptr) std::_Exit(4);
  pthread_t thread;
  ::pthread_create(&thread, nullptr, &feedThenOverflow, surface);
  ::pthread_join(thread, nullptr);
  std::_Exit(5);  // not reached: the crash ends the process
}

TEST(FeedCrash, AStackOverflowOnTheFeedingThreadLeavesExactlyOneEnvelope) {
  testing::CrashDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const std::string dir = tmp.path() + "/nuvix/crash";
  const int status =
      nuvix::testing::rerunSelf("FeedCrashChild.*", {std::string(kDirVar) + "=" + dir});
  ASSERT_NE(status, -1) << "the child did not end";
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const auto files = testing::CrashDir::list(dir);
  ASSERT_EQ(files.size(), 1u);
  const std::string text = testing::CrashDir::read(dir + "/" + files[0]);
  EXPECT_NE(text.find("\"name\":\"feeder\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"type\":\"SIGSEGV\""), std::string::npos) << text;
}

}  // namespace
}  // namespace nuvix
