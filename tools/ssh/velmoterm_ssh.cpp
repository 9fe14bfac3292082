// velmoterm-ssh: connects with the app's SSH settings, starts the tmux bootstrap and
// shows the remote terminal on this one; or runs one side command and prints its result.
//
//   velmoterm-ssh [--settings DIR]                          interactive: keys go to the remote
//                                                           side, size changes follow
//   velmoterm-ssh [--settings DIR] --exec CMD [--timeout S] one side command: its output on
//                                                           standard output, exit status 0 on
//                                                           success
//
// DIR defaults to the app's settings folder ($XDG_CONFIG_HOME/velmoterm). A disconnect
// ends the program with status 1 and its reason on standard error; --exec gives up after
// S seconds (default 60) with status 1. Log lines go to standard error when NUVIX_LOG
// asks for it (NUVIX_LOG=stderr).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "os/event_loop.h"
#include "os/log.h"
#include "platform/log/logger.h"
#include "ssh/connection.h"
#include "ssh/ssh_client_session.h"

using velmoterm::ssh::SSHClientSession;
using velmoterm::ssh::VelmoTermConnection;

namespace {

// What the session reports, for the main thread to wait on.
struct Reports {
  std::mutex mutex;
  std::condition_variable cv;
  bool ready = false;
  bool disconnected = false;
  bool closing = false;  // our own close: its report is not shown
};

// Wakes the interactive loop: a window-size change (from the signal handler) or a
// disconnect (from the session's thread).
int g_wake_pipe[2] = {-1, -1};

void wake(char what) {
  const int saved = errno;
  (void)!::write(g_wake_pipe[1], &what, 1);
  errno = saved;
}

void onWindowChange(int) {
  wake('w');
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Puts the local terminal in raw mode for the session's life.
class RawTerminal {
 public:
  RawTerminal() {
    if (!::isatty(0) || ::tcgetattr(0, &saved_) != 0) return;
    termios raw = saved_;
    ::cfmakeraw(&raw);
    active_ = ::tcsetattr(0, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (active_) ::tcsetattr(0, TCSANOW, &saved_);
  }

 private:
  termios saved_{};
  bool active_ = false;
};

winsize terminalSize() {
  winsize ws{};
  for (int fd : {0, 1}) {
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col != 0) return ws;
  }
  return {24, 80, 0, 0};
}

void sendSize(SSHClientSession& session) {
  const winsize ws = terminalSize();
  session.updateWindowSize(ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel);
}

int usage() {
  std::fprintf(stderr,
               "usage: velmoterm-ssh [--settings DIR] [--exec COMMAND [--timeout SECONDS]]\n");
  return 2;
}

// Runs one side command once the session is ready; gives up at `deadline`.
int runExec(SSHClientSession& session, Reports& reports, const std::string& command,
            std::chrono::steady_clock::time_point deadline, long timeout_s) {
  {
    std::unique_lock lock(reports.mutex);
    if (!reports.cv.wait_until(lock, deadline,
                               [&] { return reports.ready || reports.disconnected; })) {
      std::fprintf(stderr, "velmoterm-ssh: timed out after %ld s waiting for the session\n",
                   timeout_s);
      return 1;
    }
    if (!reports.ready) return 1;  // the disconnect has been reported
  }
  struct Outcome {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool success = false;
    std::string output;
  };
  auto outcome = std::make_shared<Outcome>();
  session.runTmuxCommand(command, [outcome](bool ok, const std::string& out) {
    std::lock_guard lock(outcome->mutex);
    outcome->done = true;
    outcome->success = ok;
    outcome->output = out;
    outcome->cv.notify_all();
  });
  std::unique_lock lock(outcome->mutex);
  if (!outcome->cv.wait_until(lock, deadline, [&] { return outcome->done; })) {
    std::fprintf(stderr, "velmoterm-ssh: timed out after %ld s waiting for the command\n",
                 timeout_s);
    return 1;
  }
  writeAll(1, outcome->output);
  std::fprintf(stderr, "velmoterm-ssh: %s\n",
               outcome->success ? "exit status 0" : "command failed");
  return outcome->success ? 0 : 1;
}

// Carries keys to the session and size changes after it until the local input ends (0)
// or the session disconnects (1).
int runInteractive(SSHClientSession& session, Reports& reports) {
  struct sigaction sa {};
  sa.sa_handler = onWindowChange;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &sa, nullptr);
  RawTerminal raw;
  char buf[4096];
  for (;;) {
    {
      std::lock_guard lock(reports.mutex);
      if (reports.disconnected) return 1;
    }
    pollfd p[2] = {{0, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (p[1].revents & POLLIN) {
      bool size_changed = false;
      char what[64];
      for (ssize_t n; (n = ::read(g_wake_pipe[0], what, sizeof what)) > 0;)
        size_changed = size_changed || std::memchr(what, 'w', static_cast<size_t>(n)) != nullptr;
      if (size_changed) sendSize(session);
      continue;
    }
    if (p[0].revents == 0) continue;
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    session.send(std::string_view(buf, static_cast<size_t>(n)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  nuvix::log::initDestinationsFromEnvironment();
  // The session logs through the app's logger: its lines reach standard error when
  // NUVIX_LOG asks for it, as the core's do. Static: the session's threads may log late.
  static platform::log::SyslogSink sink((nuvix::log::destinations() & nuvix::log::kStderr) != 0);
  platform::log::setSink(&sink);
  std::string dir, exec;
  long timeout_s = 60;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--settings" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--exec" && i + 1 < argc) {
      exec = argv[++i];
    } else if (arg == "--timeout" && i + 1 < argc) {
      char* end = nullptr;
      timeout_s = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || timeout_s < 1 || timeout_s > 86400) return usage();
    } else {
      return usage();
    }
  }
  if (dir.empty()) {
    auto d = VelmoTermConnection::settingsDir();
    if (!d) {
      std::fprintf(stderr, "velmoterm-ssh: %s\n", std::string(describe(d.error())).c_str());
      return 1;
    }
    dir = *d;
  }
  auto settings = VelmoTermConnection::load(dir);
  if (!settings) {
    std::fprintf(stderr, "velmoterm-ssh: %s (in %s)\n",
                 std::string(describe(settings.error())).c_str(), dir.c_str());
    return 1;
  }
  if (::pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "velmoterm-ssh: %s\n", std::strerror(errno));
    return 1;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  auto reports = std::make_shared<Reports>();
  SSHClientSession::Handlers handlers;
  // With --exec, standard output carries the command's output alone.
  if (exec.empty()) handlers.output = [](std::string_view bytes) { writeAll(1, bytes); };
  handlers.ready = [reports] {
    std::lock_guard lock(reports->mutex);
    reports->ready = true;
    reports->cv.notify_all();
  };
  handlers.disconnect = [reports](const std::string& reason) {
    std::lock_guard lock(reports->mutex);
    if (!reports->closing)
      std::fprintf(stderr, "\r\nvelmoterm-ssh: disconnected: %s\r\n", reason.c_str());
    reports->disconnected = true;
    reports->cv.notify_all();
    wake('d');
  };
  auto session = SSHClientSession::create(std::move(*settings), std::move(handlers));
  if (!session) {
    // A bad key is reported once; it does not get better by retrying.
    std::fprintf(stderr, "velmoterm-ssh: %s\n", session.error().c_str());
    return 1;
  }
  sendSize(**session);
  (*session)->connect();
  const int status = exec.empty() ? runInteractive(**session, *reports)
                                  : runExec(**session, *reports, exec, deadline, timeout_s);
  // The session ends before the program does: the library's globals go at exit, and its
  // thread must be done with them by then. The close is reported at the end of the
  // shutdown, and the handlers (which hold `reports`) go with the session's inside.
  std::unique_lock lock(reports->mutex);
  reports->closing = true;
  lock.unlock();
  (*session)->close();
  lock.lock();
  reports->cv.wait_for(lock, std::chrono::seconds(5), [&] { return reports->disconnected; });
  lock.unlock();
  session->reset();
  for (int i = 0; i < 500 && reports.use_count() > 1; ++i)
    ::poll(nullptr, 0, 10);
  // The inside went on the loop thread, which still ends: it must be gone before exit
  // tears down the crypto library's globals that its thread-local state points into.
  nuvix::os::EventLoopThread::joinEnded();
  return status;
}
