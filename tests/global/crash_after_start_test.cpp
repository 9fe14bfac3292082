// A crash after a real start-up: the set-up thread has installed the handler, and the
// envelope carries the build's tags. The child is this binary run again (so that it can
// be given ASAN_OPTIONS that keep the sanitizer's SEGV handler out of the way).
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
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

extern char** environ;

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

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 && std::strncmp(*e, "XDG_STATE_HOME=", 15) != 0)
      env_text.emplace_back(*e);
  env_text.push_back(std::string(kStateVar) + "=1");
  env_text.push_back("XDG_STATE_HOME=" + state);
  env_text.push_back("NUVIX_LOG=false");
  env_text.push_back("ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0");
  std::vector<char*> envp;
  for (auto& s : env_text)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=StartCrashChild.CrashAfterStart";
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, filter.data(), nullptr};

  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::execve(exe, argv, envp.data());
    std::_Exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the child did not end";
    }
    ::poll(nullptr, 0, 5);
  }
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
