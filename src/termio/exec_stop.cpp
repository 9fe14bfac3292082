// Stopping a started child: hang up its process group and wait until it is gone, within
// bounds; a child that ignores the hang-up is killed.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/log.h"
#include "termio/exec.h"

namespace nuvix::termio::exec {
namespace {

constexpr log::Scoped kLog{"io_exec"};

enum class StopError : uint8_t { KillFailed };
[[maybe_unused]] std::string_view errorName(StopError) {
  return "KillFailed";
}

using Clock = std::chrono::steady_clock;

void sleep10ms() {
  timespec left{0, 10'000'000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The symbolic name of an error number without its E: "SRCH".
std::string_view errnoName(int err) {
  const char* name = ::strerrorname_np(err);
  if (name == nullptr) return "UNKNOWN";
  std::string_view n(name);
  if (n.starts_with("E")) n.remove_prefix(1);
  return n;
}

enum class Poll : uint8_t { running, reaped, failed };
Poll pollChild(pid_t pid) {
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r > 0) return Poll::reaped;
    if (r == 0) return Poll::running;
    if (errno != EINTR) return Poll::failed;
  }
}

}  // namespace

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
  if (this == &other) return *this;
  deinit();
  cwd_ = std::move(other.cwd_);
  env_ = std::move(other.env_);
  args_ = std::move(other.args_);
  command_ = other.command_;
  grid_size_ = other.grid_size_;
  screen_size_ = other.screen_size_;
  other.cwd_.reset();
  other.env_.reset();
  other.args_.clear();
  other.command_.reset();
  return *this;
}

void Subprocess::stop(const StopTimeouts& timeouts) {
  if (!command_) return;
  const StartedCommand started = *command_;
  command_.reset();  // whatever happens below, a second stop does nothing
  if (started.no_local_process || !started.pid) return;
  const pid_t pid = *started.pid;

  const pid_t own = ::getpgid(0);
  pid_t group = ::getpgid(pid);
  const auto group_deadline = Clock::now() + timeouts.group_wait;
  while (group >= 0 && group == own) {
    if (pollChild(pid) != Poll::running) return;  // gone before it left our group
    if (Clock::now() >= group_deadline) break;
    kLog.warn("pgid is our own, retrying");
    sleep10ms();
    group = ::getpgid(pid);
  }
  if (group == 0) return;
  if (group < 0) {
    kLog.warn("error getting pgid for kill");
    return;
  }
  // A child still in our own group is signalled alone: hanging up the group would hang
  // up the core itself.
  const bool alone = group == own;
  auto send = [&](int sig) {
    const int rc = alone ? ::kill(pid, sig) : ::killpg(group, sig);
    if (rc == 0 || errno == EPERM) return true;
    kLog.warn("error killing process group pgid={} err=.{}", group, errnoName(errno));
    kLog.err("error sending SIGHUP to command, may hang: {}", StopError::KillFailed);
    return false;
  };

  if (!send(SIGHUP)) return;
  const auto hangup_deadline = Clock::now() + timeouts.hangup_wait;
  while (true) {
    const Poll p = pollChild(pid);
    if (p != Poll::running) return;
    if (Clock::now() >= hangup_deadline) break;
    sleep10ms();
    if (!send(SIGHUP)) return;
  }

  kLog.warn("child ignored SIGHUP, sending SIGKILL pid={}", pid);
  if (!send(SIGKILL)) return;
  const auto kill_deadline = Clock::now() + timeouts.kill_wait;
  while (pollChild(pid) == Poll::running) {
    if (Clock::now() >= kill_deadline) {
      kLog.err("child did not exit after SIGKILL pid={}", pid);
      return;
    }
    sleep10ms();
  }
}

uint64_t runtimeMs(const timespec& start, const timespec& now) {
  const int64_t ns = (static_cast<int64_t>(now.tv_sec) - start.tv_sec) * 1'000'000'000 +
                     (static_cast<int64_t>(now.tv_nsec) - start.tv_nsec);
  return ns <= 0 ? 0 : static_cast<uint64_t>(ns) / 1'000'000;
}

ChildExited childExited(pid_t pid, uint32_t exit_code, const timespec& started) {
  int status = 0;
  pid_t reaped = -1;
  while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  timespec now{};
  const uint64_t runtime =
      ::clock_gettime(CLOCK_MONOTONIC, &now) == 0 ? runtimeMs(started, now) : 0;
  // The status of the child reaped here is its own word on how it ended; the code the
  // loop reported stands when the loop had reaped it already.
  if (reaped == pid && WIFEXITED(status)) exit_code = static_cast<uint32_t>(WEXITSTATUS(status));
  return {exit_code, runtime};
}

}  // namespace nuvix::termio::exec
