// The child-process side of the I/O back end: what a child running the user's shell in a
// pseudo-terminal would be given (environment, arguments, working directory, shell
// integration), and how it would be stopped.
//
// On this platform no child is started: the preparation runs in full once per surface,
// its working directory becomes the terminal's, its log lines report what it found, and
// the record is freed with the surface. The stop sequence applies as soon as a started
// command is present.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/keys.h"
#include "datastruct/result.h"
#include "os/fs_error.h"
#include "os/passwd.h"
#include "termio/command.h"
#include "termio/env_map.h"

namespace nuvix::termio::exec {

struct SubprocessOptions {
  std::optional<Command> command;
  // The process environment less what the surface removes; taken over on success, left
  // to the caller (possibly changed) on failure.
  EnvMap environment;
  // The configured `env` pairs, applied in order after everything else.
  std::vector<std::pair<std::string, std::string>> env_overrides;
  std::optional<std::string> working_directory;
  std::optional<std::string> resources_dir;
  std::string term = "xterm-nuvix";
  config::ShellIntegration shell_integration = config::ShellIntegration::detect;
  config::ShellIntegrationFeatures features{};

  // Where the preparation asks the system; tests stand in for them.
  std::function<Result<std::string, os::FsError>()> executable_path;
  std::function<Result<os::passwd::Entry, os::passwd::Error>()> user_entry;
};

// A started child. Never present on this platform.
struct StartedCommand {
  std::optional<pid_t> pid;
  // The command has no local process to watch or signal.
  bool no_local_process = false;
};

// How long stop() waits. The hang-up is repeated every 10 ms until `hangup_wait` has
// passed, then the group gets SIGKILL and the child is waited for up to `kill_wait`.
struct StopTimeouts {
  std::chrono::milliseconds group_wait{1000};
  std::chrono::milliseconds hangup_wait{2000};
  std::chrono::milliseconds kill_wait{2000};
};

class Subprocess {
 public:
  // The prepared record, or the error that ended the preparation.
  static Result<Subprocess, Error> init(SubprocessOptions& options);

  // A moved-from record holds nothing, so freeing it never stops the moved child.
  Subprocess(Subprocess&& other) noexcept { *this = std::move(other); }
  Subprocess& operator=(Subprocess&& other) noexcept;
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;
  ~Subprocess() { deinit(); }

  // Hangs up a started child's process group and waits until the child is gone; nothing
  // without a started command. The started command is cleared in every case.
  void stop(const StopTimeouts& timeouts = {});
  // stop(), then frees the environment and every prepared text.
  void deinit();

  const std::optional<std::string>& workingDirectory() const { return cwd_; }
  const std::optional<EnvMap>& environment() const { return env_; }
  const std::vector<std::string>& args() const { return args_; }
  const std::optional<StartedCommand>& command() const { return command_; }
  // For the back end that starts a child (and for tests of the stop sequence).
  void setStarted(StartedCommand command) { command_ = command; }

 private:
  Subprocess() = default;

  std::optional<std::string> cwd_;
  std::optional<EnvMap> env_;
  std::vector<std::string> args_;
  std::optional<StartedCommand> command_;
  // Pseudo-terminal size bookkeeping; nothing on this platform reads it.
  uint32_t grid_size_ = 1;
  uint32_t screen_size_ = 1;
};

// What the exit watcher reports to the surface when a started child ends.
struct ChildExited {
  uint32_t exit_code = 0;
  uint64_t runtime_ms = 0;
};

// The exit watcher's work once the event loop reports that `pid` ended with `exit_code`:
// reaps the child (a blocking waitpid, retried after an interruption; the code of a child
// reaped here is the one its status gives) and measures how
// long it ran since `started` (a CLOCK_MONOTONIC reading taken when the I/O thread
// started). The caller sets its exited flag and sends the report to the surface.
ChildExited childExited(pid_t pid, uint32_t exit_code, const timespec& started);

// Whole milliseconds from `start` to `now`, 0 when `now` is earlier.
uint64_t runtimeMs(const timespec& start, const timespec& now);

namespace detail {
// The argument list a child would be started with (step 7 of the preparation).
std::vector<std::string> buildArgs(const Command& command, const SubprocessOptions& options);
// PATH with `dir` appended unless one of its elements is `dir`.
std::string appendToPath(std::string_view path, std::string_view dir);
}  // namespace detail

}  // namespace nuvix::termio::exec
