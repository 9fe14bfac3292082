/*
 * Starts the URL's handler as a child process and gives each child a thread that waits for it and
 * reports the result. Failures before the child runs are reported on the caller's thread.
 */
#include "platform/ui/url_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform::ui {

XdgUrlOpener::~XdgUrlOpener() {
  std::vector<std::thread> waiters;
  {
    // Joined outside the lock: a completion still running on a waiter might need it.
    std::lock_guard guard(lock_);
    waiters.swap(waiters_);
  }
  for (std::thread& t : waiters)
    t.join();
}

void XdgUrlOpener::open(const std::string& url, Completion done) {
  if (url.empty() || url.front() == '-' || url.find('\0') != std::string::npos) {
    if (done) done(false);
    return;
  }
  std::string program = program_;
  // The argument vector takes mutable pointers, hence the copies.
  std::string arg = url;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = -1;
  const int rc = program.find('/') == std::string::npos
                     ? ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ)
                     : ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) {
    if (done) done(false);
    return;
  }
  std::lock_guard guard(lock_);
  waiters_.emplace_back([pid, done = std::move(done)] {
    int status = 0;
    pid_t r;
    // A signal can interrupt the wait, which is then repeated.
    do {
      r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    const bool ok = r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done) done(ok);
  });
}

// The callback runs after the lock is released, so it may call opened().
void RecordingUrlOpener::open(const std::string& url, Completion done) {
  {
    std::lock_guard guard(lock_);
    opened_.push_back(url);
  }
  if (done) done(result_);
}

std::vector<std::string> RecordingUrlOpener::opened() const {
  std::lock_guard guard(lock_);
  return opened_;
}

}  // namespace platform::ui
