// A real program asks the terminal its questions over a real pseudo-terminal: its
// output is fed through writePtyOutput of a real I/O state with its I/O thread, and
// whatever reaches the pty-input callback is written back to the program, which
// records what it read.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "termio/io_fixture.h"
#include "termio/io_thread.h"

namespace nuvix::termio {
namespace {

using namespace std::chrono_literals;

// Puts its terminal in raw mode, sends each query, reads until the reply's last byte
// (or 5 s pass) and writes one hex-encoded answer per line to the file in argv[1].
constexpr const char* kQueryProgram = R"PY(
import os, select, sys, tty
fd = sys.stdin.fileno()
tty.setraw(fd)
queries = [
    (b"\x1b[c", b"c"),
    (b"\x1b[5;9H\x1b[6n", b"R"),
    (b"\x1b[?25$p", b"y"),
    (b"\x1b[?2004$p", b"y"),
    (b"\x1b]10;?\x07", b"\x07"),
    (b"\x1b]11;?\x1b\\", b"\x1b\\"),
    (b"\x1bP+q544E\x1b\\", b"\x1b\\"),
]
answers = []
for query, end in queries:
    os.write(1, query)
    got = b""
    while not got.endswith(end):
        ready, _, _ = select.select([fd], [], [], 5)
        if not ready:
            break
        got += os.read(fd, 1)
    answers.append(got.hex())
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write("\n".join(answers) + "\n")
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
)PY";

// Turns pairs of hex digits back into bytes, so "1b5b" gives ESC and "[". An empty line gives an
// empty string, and an odd last digit is ignored.
std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// Carries replies from the pty-input callback to the program. Its address is handed over as the
// callback's context, so it has to outlive the installed callback.
struct PtyBridge {
  int master = -1;
  static void write(void* self, const uint8_t* bytes, size_t len) {
    const int fd = static_cast<PtyBridge*>(self)->master;
    while (len > 0) {
      // A write may accept only part of the bytes, so the loop moves on by what was taken. An
      // error ends it and the rest of the reply is lost.
      const ssize_t n = ::write(fd, bytes, len);
      if (n <= 0) return;
      bytes += n;
      len -= static_cast<size_t>(n);
    }
  }
};

TEST(PtyRepliesTest, AProgramOnARealPtyReadsTheAnswersItExpects) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  char dir_template[] = "/tmp/nuvix-pty-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string script = dir + "/query.py";
  const std::string answers = dir + "/answers";
  { std::ofstream(script) << kQueryProgram; }

  auto loop = IoLoop::create();
  ASSERT_TRUE(loop.ok());
  DerivedConfig config;
  config.osc_color_report_format = terminal::handlers::LiveHandler::ColorReportFormat::bits16;
  testing::IoFixture f(&(*loop)->mailboxWakeup(), config);
  // The colours are 8 bits per channel while the report format is 16 bits, so each byte appears
  // doubled: 0x28 becomes 2828.
  f.term.setConfiguredColors(terminal::ansi::kDefaultPalette, terminal::ansi::RGB{0x28, 0x2c, 0x34},
                             terminal::ansi::RGB{0xff, 0xff, 0xff}, std::nullopt);
  PtyBridge bridge;
  f.pty.set(&PtyBridge::write, &bridge);
  auto thread = IoThread::start(std::move(*loop), *f.io);
  ASSERT_TRUE(thread.ok());

  struct winsize ws = {};
  ws.ws_row = 24;
  ws.ws_col = 80;
  // The bridge gets its descriptor here, before the parent feeds any output that could cause a
  // reply.
  const pid_t pid = forkpty(&bridge.master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The process already has a second thread, so the child goes straight to exec; _exit then
    // skips the parent's exit handlers if that fails.
    execl("/usr/bin/python3", "python3", script.c_str(), answers.c_str(), nullptr);
    _exit(127);
  }

  // Feed the program's output until it has exited (bounded).
  int status = 0;
  bool exited = false;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!exited && std::chrono::steady_clock::now() < deadline) {
    // The 100 ms limit lets the loop come round to waitpid even when the program is silent.
    pollfd p = {bridge.master, POLLIN, 0};
    // A hang-up can make poll return without data, so POLLIN is tested before reading.
    if (poll(&p, 1, 100) > 0 && (p.revents & POLLIN) != 0) {
      uint8_t buf[4096];
      const ssize_t n = read(bridge.master, buf, sizeof buf);
      if (n > 0) f.io->writePtyOutput({buf, static_cast<size_t>(n)});
    }
    exited = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!exited) {
    // A child that overran the 30 s is killed and reaped, so that none is left behind when the
    // test fails below.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  (*thread)->stop();
  // The callback is removed before its descriptor is closed, once the I/O thread has stopped.
  f.pty.set(nullptr, nullptr);
  close(bridge.master);
  ASSERT_TRUE(exited) << "the query program did not finish";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::ifstream in(answers);
  std::vector<std::string> got;
  for (std::string line; std::getline(in, line);)
    got.push_back(unhex(line));
  std::string tn_hex;
  // The terminal name comes back in hex, two digits per character: "x" is 0x78 and gives "78". The
  // buffer's third byte holds the terminator.
  for (unsigned char c : std::string("xterm-nuvix")) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", c);
    tn_hex += h;
  }
  // Answers are compared in the order of the queries. The second one repeats the position 5;9 that
  // its own query set just before asking.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "\x1b[?62;22;52c",
                     "\x1b[5;9R",
                     "\x1b[?25;1$y",
                     "\x1b[?2004;2$y",
                     "\x1b]10;rgb:ffff/ffff/ffff\x07",
                     "\x1b]11;rgb:2828/2c2c/3434\x1b\\",
                     "\x1bP1+r544E=" + tn_hex + "\x1b\\",
                 }));
  std::remove(answers.c_str());
  std::remove(script.c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace nuvix::termio
