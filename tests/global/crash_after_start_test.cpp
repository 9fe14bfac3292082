// A crash after a real start-up: the set-up thread has installed the handler, and the
// envelope carries the build's tags. The child is this binary run again (so that it can
// be given ASAN_OPTIONS that keep the sanitizer's SEGV handler out of the way).
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crash/handler.h"
#include "nuvix.h"
#include "support/child_process.h"


namespace {

constexpr const char* kStateVar = "NUVIX_TEST_CRASH_STATE";

TEST(StartCrashChild, CrashAfterStart) {
  const char* state = std::getenv(kStateVar);
  if (state == nullptr) GTEST_SKIP() << "runs only as the crash child";
  static char name[] = "velmoterm";
  static char* args[] = {name, nullptr};
  if (nuvix_init(1, args) != 0) std::_Exit(3);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!nuvix::crash::sentry::installed()) {
    if (std::chrono::steady_clock::now() > deadline) std::_Exit(4);
    ::poll(nullptr, 0, 2);
  }
  ::raise(SIGSEGV);
  std::_Exit(5);
}

TEST(StartCrash, EnvelopeCarriesTheBuildTags) {
  char tmpl[] = "/tmp/nuvix-startcrash-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string state = tmpl;

  std::string state_var = kStateVar;
  state_var.append("=1");
  const int status = nuvix::testing::rerunSelf(
      "StartCrashChild.CrashAfterStart", {state_var, "XDG_STATE_HOME=" + state, "NUVIX_LOG=false"},
      {"XDG_STATE_HOME"});
  ASSERT_NE(status, -1) << "the child did not end";
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const std::string dir = state + "/nuvix/crash";
  std::vector<std::string> files;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name).ends_with(".nuvixcrash")) files.emplace_back(e->d_name);
    ::closedir(d);
  }
  ASSERT_EQ(files.size(), 1u);
  std::ifstream in(dir + "/" + files[0]);
  std::stringstream text;
  text << in.rdbuf();
  for (const char* part : {"\"app-runtime\":\"none\"", "\"font-backend\":\"freetype\"",
                           "\"renderer\":\"opengl\"", "\"build-mode\":\"", "\"release\":\""}) {
    EXPECT_NE(text.str().find(part), std::string::npos) << part << "\n" << text.str();
  }
  // A crash on a thread with no surface state carries neither the tag nor the context.
  EXPECT_EQ(text.str().find("thread-type"), std::string::npos);
  [[maybe_unused]] int rc = std::system(("rm -rf " + state).c_str());
}

}  // namespace
