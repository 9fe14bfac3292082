// app_compare_pane: the program in the tmux pane that every compared terminal shows. It
// draws what the probe asks for through a FIFO and echoes keys, always at the top left
// cell, so that the probe knows where on the window to look:
//
//   app_compare_pane COMMANDS REPLIES
//
// A key (a-z, 0-9) typed in the pane is drawn at the top left cell at once, and "key NS"
// written to REPLIES, NS the CLOCK_MONOTONIC nanoseconds when it was read. Each line read
// from COMMANDS is one command; once it is carried out "ok" (or "error ...") is written to
// REPLIES:
//   blank        clears the screen and hides the cursor
//   mark         draws a full block at the top left cell
//   glyph C      draws the character C at the top left cell (no reply: it is timed)
//   cat PATH     writes the file to the terminal, resets it, clears the screen, hides the
//                cursor and draws a full block at the top left cell
//   idle         resets, clears the screen and shows a blinking cursor at the top left
//
// The pane's terminal is in raw mode (no echo, keys one at a time) with output post-
// processing kept, as a shell would leave it for a full-screen program.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

constexpr std::string_view kBlank = "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kBlock = "\xe2\x96\x88";  // U+2588 FULL BLOCK
// A full reset undoes whatever the recordings left set (modes, margins, character sets,
// colours); the cursor is then shown again, so it is hidden anew.
constexpr std::string_view kReset =
    "\x1b"
    "c\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
constexpr std::string_view kIdle =
    "\x1b"
    "c\x1b[0m\x1b[H\x1b[2J\x1b[5 q\x1b[?25h";

bool catFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  static char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!writeAll(STDOUT_FILENO, std::string_view(buffer, static_cast<size_t>(n)))) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  // The recordings hold queries; the answers the terminal sent meanwhile are no keys.
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  return ok;
}

// Carries out one command line; the reply to write, empty for none.
std::string runCommand(std::string_view line) {
  const size_t space = line.find(' ');
  const std::string_view name = line.substr(0, space);
  const std::string_view arg = space == std::string_view::npos ? "" : line.substr(space + 1);
  if (name == "blank") return writeAll(STDOUT_FILENO, kBlank) ? "ok" : "error write";
  if (name == "mark") {
    return writeAll(STDOUT_FILENO, std::string(kHome) + std::string(kBlock)) ? "ok" : "error write";
  }
  if (name == "glyph") {
    writeAll(STDOUT_FILENO, std::string(kHome) + std::string(arg.substr(0, 1)));
    return "";
  }
  if (name == "cat") {
    if (!catFile(std::string(arg))) return "error cat " + std::string(arg);
    return writeAll(STDOUT_FILENO, std::string(kReset) + std::string(kBlock)) ? "ok"
                                                                              : "error write";
  }
  if (name == "idle") return writeAll(STDOUT_FILENO, kIdle) ? "ok" : "error write";
  return "error unknown command " + std::string(name);
}

bool isEchoed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: app_compare_pane COMMANDS REPLIES\n");
    return 2;
  }
  // Both FIFOs are opened for reading and writing, so that neither open waits for the
  // other end and the commands never reach an end of file.
  const int commands = ::open(argv[1], O_RDWR | O_CLOEXEC);
  const int replies = ::open(argv[2], O_RDWR | O_CLOEXEC);
  if (commands < 0 || replies < 0) {
    std::perror("app_compare_pane: open");
    return 1;
  }
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios raw = saved;
    ::cfmakeraw(&raw);
    raw.c_oflag |= OPOST | ONLCR;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  writeAll(STDOUT_FILENO, kBlank);
  std::string pending;
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {commands, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) return 0;  // the pane is gone
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      for (ssize_t i = 0; i < n; ++i) {
        if (!isEchoed(buffer[i])) continue;
        writeAll(STDOUT_FILENO, std::string(kHome) + buffer[i]);
        writeAll(replies, "key " + std::to_string(now.tv_sec * 1000000000LL + now.tv_nsec) + "\n");
      }
    } else if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
      return 0;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      const ssize_t n = ::read(commands, buffer, sizeof buffer);
      if (n < 0) continue;
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string reply = runCommand(std::string_view(pending).substr(0, end));
        pending.erase(0, end + 1);
        if (!reply.empty()) writeAll(replies, reply + "\n");
      }
    }
  }
}
