// velmoterm-ssh against the real OpenSSH server: its exit status, its standard output
// with --exec, its bounded wait and the window size it forwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "session_fixture.h"

namespace velmoterm::ssh::testing {
namespace {

// Besides a tool that did not end in time, status stays -1 when a signal ended it or when run()
// could not make its pipes.
struct ToolRun {
  int status = -1;  // the exit status, or -1 when the tool did not end in time
  std::string out, err;
};

// Each test writes a settings folder with settingsDir() and hands its path to the tool as
// --settings. run() covers the cases that need only pipes; the window size test starts the tool on
// a pseudo-terminal itself.
class VelmoTermSshTest : public SessionTest {
 protected:
  // A settings folder for the tool: the server's settings, changed by `edit`.
  std::string settingsDir(const std::function<void(ConnectionSettings&)>& edit = nullptr) {
    ConnectionSettings s = server_.settings();
    if (edit) edit(s);
    // Every call uses the same folder, and writeText() truncates, so a later call in one test
    // replaces the earlier settings.
    const std::string dir = server_.dir() + "/client";
    ::mkdir(dir.c_str(), 0700);
    // The values go into the JSON text unescaped, so an edit must not bring in quotes or
    // backslashes.
    writeText(dir + "/settings.json",
              "{\"ssh\": {\"host\": \"" + s.host + "\", \"port\": " + std::to_string(s.port) +
                  ", \"user\": \"" + s.username + "\", \"knownHostKey\": \"" + s.knownHostKey +
                  "\", \"connectTimeoutSeconds\": 60}}");
    writeText(dir + "/ssh_identity", s.privateKeyRawBase64 + "\n");
    return dir;
  }
  static void writeText(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A fatal assertion needs a function that returns void, and it leaves only this function:
    // settingsDir() still returns its path after a failure.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }

  // Runs the tool with `args`; its standard input is a pipe that stays open until it ends.
  static ToolRun run(const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the pipe ends out of the tool except for the copies dup2 makes as 0, 1
    // and 2. If it inherited in[1], its standard input could never reach end of file.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      return {};
    std::vector<std::string> argv_text{VELMOTERM_SSH_TOOL};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into argv_text, which must not change from here until the exec.
    for (std::string& a : argv_text)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ToolRun result;
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    // Both pipes are read together so that the tool cannot block on a full one. End of file comes
    // only because the parent closed its own write ends above.
    for (bool out_open = true, err_open = true; out_open || err_open;) {
      // poll skips a negative descriptor and reports no events for it, which retires a finished
      // stream.
      pollfd p[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(p, 2, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      for (int i = 0; i < 2; ++i) {
        if (p[i].revents == 0) continue;
        const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
        if (n <= 0)
          (i == 0 ? out_open : err_open) = false;
        else
          (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
    int status = 0;
    // Closed output does not mean the process has ended, so it gets ten more seconds before it is
    // killed; the status then stays -1.
    if (!pollUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                   std::chrono::seconds(10))) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
      result.status = WEXITSTATUS(status);
    }
    for (int fd : {in[1], out[0], err[0]})
      ::close(fd);
    return result;
  }
};

TEST_F(VelmoTermSshTest, ExecPrintsTheCommandsOutputAlone) {
  // No local shell touches the argument, so the 42 shows that the remote side evaluated it.
  const ToolRun r = run({"--settings", settingsDir(), "--exec", "echo side-$((6*7))"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "side-42\n");
}

TEST_F(VelmoTermSshTest, ARejectedHostKeyEndsWithStatusOneAndTheReason) {
  const std::string other = TestKey::generate().publicLine;
  const std::string dir = settingsDir([&](ConnectionSettings& s) { s.knownHostKey = other; });
  // An empty mode is the interactive session; both modes must report the same failure.
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{}, std::vector<std::string>{"--exec", "true"}}) {
    std::vector<std::string> args{"--settings", dir};
    args.insert(args.end(), mode.begin(), mode.end());
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(
        r.err.find("disconnected: failed to open shell channel: host key rejected (mismatch)"),
        std::string::npos)
        << r.err;
  }
}

TEST_F(VelmoTermSshTest, ExecGivesUpAfterItsTimeout) {
  // The sleep outlasts run()'s own limits, so a tool that ignored --timeout would be killed and
  // give -1, not 1.
  const ToolRun r = run({"--settings", settingsDir(), "--exec", "sleep 100", "--timeout", "3"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("timed out after 3 s"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(VelmoTermSshTest, WindowSizeChangesReachTmux) {
  const std::string dir = settingsDir();
  // winsize holds rows before columns, so {30, 100} is the "100x30" that tmux reports.
  winsize size{30, 100, 0, 0};
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(VELMOTERM_SSH_TOOL, VELMOTERM_SSH_TOOL, "--settings", dir.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The remote screen is drained so that the tool never blocks on its output.
  std::atomic<bool> draining{true};
  std::thread drain([&] {
    char buf[4096];
    while (draining) {
      // The 50 ms limit lets the thread notice that draining was cleared even when no output
      // comes.
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0 && ::read(master, buf, sizeof buf) <= 0) break;
    }
  });
  // The first size must have arrived before the change, or the second check could pass on the size
  // sent at connection.
  EXPECT_TRUE(waitForClient("#{client_width}x#{client_height}", "100x30"));
  size = {27, 91, 0, 0};
  ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);  // the tool gets SIGWINCH
  EXPECT_TRUE(waitForClient("#{client_width}x#{client_height}", "91x27"));
  ::kill(pid, SIGHUP);
  int status = 0;
  if (!pollUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                 std::chrono::seconds(10))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // The thread is joined before master is closed, since it still polls and reads that descriptor.
  draining = false;
  drain.join();
  ::close(master);
}

}  // namespace
}  // namespace velmoterm::ssh::testing
