// velmoterm-ssh: connects with the app's SSH settings, starts the tmux bootstrap and
// shows the remote terminal on this one; or runs one side command and prints its result.
//
//   velmoterm-ssh [--settings DIR]               interactive: keys go to the remote side
//   velmoterm-ssh [--settings DIR] --exec CMD    one side command; exit status 0 on success
//
// DIR defaults to the app's settings folder ($XDG_CONFIG_HOME/velmoterm). Log lines go
// to standard error when NUVIX_LOG asks for it (NUVIX_LOG=stderr).
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "os/log.h"
#include "ssh/connection.h"
#include "ssh/ssh_client_session.h"

using velmoterm::ssh::ConnectionSettings;
using velmoterm::ssh::SSHClientSession;
using velmoterm::ssh::VelmoTermConnection;

namespace {

std::atomic<bool> g_disconnected{false};
std::atomic<bool> g_ready{false};

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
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

int usage() {
  std::fprintf(stderr, "usage: velmoterm-ssh [--settings DIR] [--exec COMMAND]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  nuvix::log::initDestinationsFromEnvironment();
  std::string dir, exec;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--settings" && i + 1 < argc)
      dir = argv[++i];
    else if (arg == "--exec" && i + 1 < argc)
      exec = argv[++i];
    else
      return usage();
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

  SSHClientSession::Handlers handlers;
  handlers.output = [](std::string_view bytes) { writeAll(1, bytes); };
  handlers.ready = [] { g_ready = true; };
  handlers.disconnect = [](const std::string& reason) {
    std::fprintf(stderr, "\r\nvelmoterm-ssh: disconnected: %s\r\n", reason.c_str());
    g_disconnected = true;
  };
  auto session = SSHClientSession::create(std::move(*settings), std::move(handlers));
  if (!session) {
    // A bad key is reported once; it does not get better by retrying.
    std::fprintf(stderr, "velmoterm-ssh: %s\n", session.error().c_str());
    return 1;
  }
  winsize ws{};
  if (::ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) ws = {24, 80, 0, 0};
  (*session)->updateWindowSize(ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel);
  (*session)->connect();

  if (!exec.empty()) {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false, success = false;
    std::string output;
    while (!g_ready && !g_disconnected)
      ::poll(nullptr, 0, 20);
    (*session)->runTmuxCommand(exec, [&](bool ok, const std::string& out) {
      std::lock_guard lock(mutex);
      done = true;
      success = ok;
      output = out;
      cv.notify_all();
    });
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
    std::printf("%s", output.c_str());
    std::fprintf(stderr, "velmoterm-ssh: %s\n", success ? "exit status 0" : "command failed");
    return success ? 0 : 1;
  }

  RawTerminal raw;
  char buf[4096];
  while (!g_disconnected) {
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) break;
    (*session)->send(std::string_view(buf, static_cast<size_t>(n)));
  }
  return 0;
}
