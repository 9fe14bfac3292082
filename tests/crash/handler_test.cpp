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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crash/envelope.h"
#include "crash/event.h"
#include "crash_dir.h"
#include "os/event_loop.h"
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

// A fault in a function of its own, for the symbolising tool to name.
__attribute__((noinline)) void deliberateCrashSite() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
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
    deliberateCrashSite();
  } else if (mode == "trap") {
    __asm__ volatile("int3");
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
  if (std::string_view(mode) == "loop-overflow") {
    // A thread the core starts for an event loop, with no surface state: it overflows
    // its stack in a task.
    auto loop = os::EventLoopThread::start("loop");
    if (!loop) std::_Exit(6);
    (*loop)->post([] { recurse(1); });
    for (;;)
      ::pause();  // the crash ends the process
  }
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

struct Way {
  const char* mode;
  int signal;  // what ends the child
  const char* thread;
  bool surface_state;  // the thread works for a surface: the report carries its context
};

class CrashInChild : public ::testing::TestWithParam<Way> {};

TEST_P(CrashInChild, LeavesExactlyOneEnvelopeWithTheThreadContext) {
  const Way way = GetParam();
  CrashDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const std::string dir = tmp.path() + "/nuvix/crash";
  const int status = runChild(dir, way.mode);
  ASSERT_NE(status, -1) << "the child did not end";
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), way.signal);

  const auto files = CrashDir::list(dir);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].ends_with(".nuvixcrash"));
  const std::string text = CrashDir::read(dir + "/" + files[0]);
  auto summary = envelope::scan(text);
  ASSERT_TRUE(summary.ok()) << text;
  EXPECT_TRUE(summary->has_event);
  std::vector<std::string> parts = {std::string("\"name\":\"") + way.thread + "\"",
                                    "\"type\":\"" + std::string(signalName(way.signal)) + "\"",
                                    "\"release\":\"9.9.9\"", "\"build-mode\":\"Debug\"",
                                    "\"debug_meta\":{\"images\":[{\"type\":\"elf\""};
  if (way.surface_state)
    parts.insert(parts.end(),
                 {"\"thread-type\":\"io\"", "\"grid-columns\":80", "\"grid-rows\":30"});
  for (const std::string& part : parts) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  if (!way.surface_state) {
    EXPECT_EQ(text.find("thread-type"), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, CrashInChild,
                         ::testing::Values(Way{"raise", SIGSEGV, "io", true},
                                           Way{"fault", SIGSEGV, "io", true},
                                           Way{"overflow", SIGSEGV, "io", true},
                                           Way{"loop-overflow", SIGSEGV, "loop", false},
                                           Way{"trap", SIGTRAP, "io", true}),
                         [](const auto& param_info) {
                           std::string name = param_info.param.mode;
                           std::erase(name, '-');
                           return name;
                         });

// Runs the symbolising tool on an envelope and returns what it printed.
std::string symbolize(const std::string& file) {
  const std::string command = std::string(NUVIX_CRASH_SYMBOLIZE) + " '" + file + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
      out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(CrashSymbolize, NamesTheFunctionOfTheCrash) {
  CrashDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const std::string dir = tmp.path() + "/nuvix/crash";
  ASSERT_NE(runChild(dir, "fault"), -1);
  const auto files = CrashDir::list(dir);
  ASSERT_EQ(files.size(), 1u);
  const std::string out = symbolize(dir + "/" + files[0]);
  EXPECT_NE(out.find("SIGSEGV on thread \"io\""), std::string::npos) << out;
  EXPECT_NE(out.find("test_crash+0x"), std::string::npos) << out;
  EXPECT_NE(out.find("deliberateCrashSite()"), std::string::npos) << out;
  EXPECT_NE(out.find("handler_test.cpp:"), std::string::npos) << out;
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;
}

}  // namespace
}  // namespace nuvix::crash::sentry
