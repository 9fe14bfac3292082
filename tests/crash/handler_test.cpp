// The crash handler in a real crash: a child process installs it, crashes on a thread
// that works for a surface, and the parent reads what the child left.
//
// The child is this test binary run again with a filter for the CrashChild tests and the
// crash parameters in its environment. Running it afresh (rather than only forking) lets
// the parent give it ASAN_OPTIONS that keep the address sanitizer's own SEGV handler out
// of the way in sanitized builds; without that the sanitizer would report the crash
// instead of our handler, no envelope would appear, and the test would fail.
#include "crash/handler.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crash/envelope.h"
#include "crash_dir.h"
#include "support/child_process.h"


namespace nuvix::crash::sentry {
namespace {

using testing::CrashDir;

constexpr const char* kDirVar = "NUVIX_TEST_CRASH_DIR";
constexpr const char* kModeVar = "NUVIX_TEST_CRASH_MODE";

SurfaceSize childSurfaceSize(const void*) {
  return {800, 600, 10, 20, 0, 0, 0, 0};
}

// Deep recursion that no optimiser can turn into a loop.
volatile int g_depth_limit = 1 << 30;  // never reached: the stack ends long before
__attribute__((noinline)) int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth > g_depth_limit) return 0;
  return recurse(depth + 1) + frame[0];
}

void* crashingThread(void* mode_arg) {
  const std::string mode = static_cast<const char*>(mode_arg);
  ::pthread_setname_np(::pthread_self(), "io");
  static int surface = 0;
  setThreadState({&surface, &childSurfaceSize, ThreadType::io});
  if (mode == "overflow") {
    // Runs off the end of the thread's stack: the handler runs on the alternate stack
    // that setting the thread state installed.
    recurse(1);
  } else if (mode == "fault") {
    // A real fault: a write to a page without access.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
  } else {
    ::pthread_kill(::pthread_self(), SIGSEGV);
  }
  return nullptr;
}

// The child's body; skipped when the test binary runs normally.
TEST(CrashChild, CrashOnNamedThread) {
  const char* dir = std::getenv(kDirVar);
  const char* mode = std::getenv(kModeVar);
  if (dir == nullptr || mode == nullptr) GTEST_SKIP() << "runs only as the crash child";
  const Tag tags[] = {{"build-mode", "Debug"}};
  HandlerOptions options{dir, "9.9.9", tags};
  if (!install(options)) std::_Exit(3);
  if (!installed() || install(options).ok()) std::_Exit(4);  // a second install is refused
  pthread_t thread;
  ::pthread_create(&thread, nullptr, &crashingThread, const_cast<char*>(mode));
  ::pthread_join(thread, nullptr);
  std::_Exit(5);  // not reached: the crash ends the process
}

// Runs the child and returns its wait status, or -1 when it did not end within 60 s.
int runChild(const std::string& dir, const std::string& mode) {
  std::string dir_var = kDirVar;
  dir_var.append("=").append(dir);
  std::string mode_var = kModeVar;
  mode_var.append("=").append(mode);
  return nuvix::testing::rerunSelf("CrashChild.CrashOnNamedThread", {dir_var, mode_var});
}

class CrashInChild : public ::testing::TestWithParam<const char*> {};

TEST_P(CrashInChild, LeavesExactlyOneEnvelopeWithTheThreadContext) {
  CrashDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const std::string dir = tmp.path() + "/nuvix/crash";
  const int status = runChild(dir, GetParam());
  ASSERT_NE(status, -1) << "the child did not end";
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const auto files = CrashDir::list(dir);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].ends_with(".nuvixcrash"));
  const std::string text = CrashDir::read(dir + "/" + files[0]);
  auto summary = envelope::scan(text);
  ASSERT_TRUE(summary.ok()) << text;
  EXPECT_TRUE(summary->has_event);
  for (const char* part :
       {"\"thread-type\":\"io\"", "\"name\":\"io\"", "\"grid-columns\":80", "\"grid-rows\":30",
        "\"type\":\"SIGSEGV\"", "\"release\":\"9.9.9\"", "\"build-mode\":\"Debug\""}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, CrashInChild, ::testing::Values("raise", "fault", "overflow"));

}  // namespace
}  // namespace nuvix::crash::sentry
