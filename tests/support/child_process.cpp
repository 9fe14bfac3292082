/*
 * Starts the running executable again through /proc/self/exe with a rebuilt environment and a
 * one-test filter, then polls until it ends or the deadline passes. The result is the raw wait
 * status, to be read with macros such as WIFSIGNALED; -1 also reports a failed fork.
 */
#include "support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace nuvix::testing {

int rerunSelf(const std::string& test_filter, const std::vector<std::string>& add,
              const std::vector<std::string>& drop, int timeout_s) {
  auto dropped = [&drop](const char* entry) {
    if (std::strncmp(entry, "ASAN_OPTIONS=", 13) == 0) return true;
    // The child runs the one test it is named, whichever shard of the binary asked.
    if (std::strncmp(entry, "GTEST_TOTAL_SHARDS=", 19) == 0) return true;
    if (std::strncmp(entry, "GTEST_SHARD_INDEX=", 18) == 0) return true;
    for (const std::string& name : drop) {
      // The '=' check demands the whole name: dropping TERM must leave TERMINFO in place.
      if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=')
        return true;
    }
    return false;
  };
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!dropped(*e)) env_text.emplace_back(*e);
  }
  env_text.insert(env_text.end(), add.begin(), add.end());
  env_text.emplace_back("ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0");
  // These pointers refer into `env_text`, which must not change from here on. Everything is
  // prepared before the fork, so the child need not allocate, which could deadlock if another
  // thread held the heap lock.
  std::vector<char*> envp;
  for (std::string& s : env_text)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=";
  filter.append(test_filter);
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, filter.data(), nullptr};

  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::execve(exe, argv, envp.data());
    // Reached only if execve failed. _Exit skips the atexit handlers and stdio flushing that
    // belong to the parent.
    std::_Exit(127);
  }
  if (pid < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::poll(nullptr, 0, 5);
  }
  return status;
}

}  // namespace nuvix::testing
