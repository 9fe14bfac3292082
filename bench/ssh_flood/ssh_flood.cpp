// Remote output flood end to end: a real OpenSSH server and tmux send 500 MB of random
// bytes (a binary file cat by mistake) through the SSH session and the terminal bridge into
// a headless surface. Printed: the process's resident memory over time and its peak, how
// long a key typed during the flood takes to reach the program on the server, and whether
// the screen shows the program's last line afterwards.
//
//   build/release/bench/ssh_flood/bench_ssh_flood [--bytes=N] [--limit=SECONDS] [--render]
//                                                 [--direct]
//
// --render draws the terminal on the main thread at 60 frames a second, as the app does;
// --direct ends the tmux session first, so that the program runs in the login shell the
// bootstrap falls back to and its output is not redrawn by tmux on the way.
//
// Needs root (the server runs sshd); says so and does nothing without it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ssh/bridge_fixture.h"
#include "ssh/test_server.h"

namespace velmoterm::ssh::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int64_t g_bytes = 500'000'000;
int64_t g_limit_s = 900;
bool g_render = false;
bool g_direct = false;

// Floods standard output with `total` random bytes (without ESC and the C1 introducers, so
// that nothing answers into the program's input) from a child while the parent writes
// the arrival time (CLOCK_MONOTONIC, as steady_clock) of every typed byte to `log`; then
// resets the terminal and prints the last line.
constexpr const char* kFloodScript = R"PERL(
use strict; use warnings; use POSIX ();
use Time::HiRes qw(clock_gettime CLOCK_MONOTONIC);
my ($total, $log) = @ARGV;
system("stty raw -echo");
open(my $lf, '>', "$log.part") or die; select((select($lf), $| = 1)[0]);
rename("$log.part", $log);
my $pid = fork();
if ($pid == 0) {
  open(my $r, '<', '/dev/urandom') or die; binmode STDOUT;
  my $left = $total; my $buf;
  while ($left > 0) {
    sysread($r, $buf, 65536);
    # No escape sequences: nothing in the flood asks the terminal (or tmux) to answer.
    $buf =~ tr/\x1b\x9b\x90\x9d\x9e\x9f//d;
    $buf = substr($buf, 0, $left) if length($buf) > $left;
    my $n = length($buf);
    my $off = 0;
    while ($off < $n) { my $w = syswrite(STDOUT, $buf, $n - $off, $off); last unless defined $w; $off += $w; }
    $left -= $n;
  }
  POSIX::_exit(0);
}
my $rin = ''; vec($rin, fileno(STDIN), 1) = 1;
while (1) {
  my $n = select(my $rout = $rin, undef, undef, 0.02);
  if ($n > 0) {
    my $b; sysread(STDIN, $b, 256);
    my $t = clock_gettime(CLOCK_MONOTONIC);
    printf $lf "%.6f %d\n", $t, length($b);
  }
  last if waitpid($pid, POSIX::WNOHANG()) == $pid;
}
system("stty sane");
print "\ec\r\nFLOOD-DONE total=$total\r\n";
)PERL";

int64_t residentKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
  }
  return -1;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class SshFlood : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    if (!server_.start()) GTEST_SKIP() << server_.skipReason();
  }
  TestServer server_;
};

TEST_F(SshFlood, RandomOutput) {
  TerminalBridge::Services services;
  services.loadSettings = [this] {
    return nuvix::Result<ConnectionSettings, std::string>(server_.settings());
  };
  makeBridge(std::move(services));
  giveSize();
  ASSERT_TRUE(drainUntil([&] {
    return loggedTerminal("status line: [velmoterm] ssh connected (tmux session: velmoterm-main)");
  }));
  ASSERT_TRUE(drainUntil([&] {
    std::string out;
    server_.tmux("list-clients -t velmoterm-main -F '#{session_name}'", &out);
    return out == "velmoterm-main\n";
  }));
  const std::string script = server_.dir() + "/flood.pl";
  const std::string keylog = server_.dir() + "/keys.log";
  { std::ofstream(script) << kFloodScript; }
  const std::string run = "perl " + script + " " + std::to_string(g_bytes) + " " + keylog;
  if (g_direct) {
    // Without tmux the bootstrap goes on to a login shell on the channel itself: the
    // program's output reaches the session as fast as the server sends it.
    ASSERT_EQ(server_.tmux("kill-session -t velmoterm-main"), 0);
    ASSERT_TRUE(drainUntil([&] { return screenText().find("zsh> ") != std::string::npos; }));
    const std::string line = run + "\r";
    bridge_->sendRawBytes(reinterpret_cast<const uint8_t*>(line.data()),
                          static_cast<int64_t>(line.size()));
  } else {
    ASSERT_EQ(server_.tmux("send-keys -t velmoterm-main '" + run + "' Enter"), 0);
  }
  ASSERT_TRUE(drainUntil([&] { return access(keylog.c_str(), F_OK) == 0; }));

  const double cpu0 = cpuSeconds();
  const auto start = Clock::now();
  auto nextKey = start;
  auto nextSample = start;
  auto nextFrame = start;
  // One key on its way at a time: it is typed, and the next one follows 200 ms after the
  // program on the server has read it.
  std::optional<double> keySent;
  size_t keysArrived = 0;
  std::vector<double> latency;  // ms
  const auto monotonic = [] {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
  };
  const auto arrivals = [&] {
    std::vector<double> out;
    std::ifstream in(keylog);
    for (double t; in >> t;) {
      int64_t n = 0;
      in >> n;
      out.push_back(t);
    }
    return out;
  };
  int64_t peakSampled = 0;
  std::printf("t(s)  rss(MB)  keys  worst key latency so far (ms)\n");
  bool done = false;
  int64_t samples = 0;
  while (!done && Clock::now() - start < std::chrono::seconds(g_limit_s)) {
    if (queue_.drain() == 0) std::this_thread::sleep_for(1ms);
    const auto now = Clock::now();
    if (g_render && now >= nextFrame) {
      // As the app's frame clock does: the main thread draws the terminal 60 times a second.
      nextFrame = now + 16ms;
      runtime_->render(surface_);
    }
    if (!keySent && now >= nextKey) {
      const char key = 'k';
      keySent = monotonic();
      bridge_->sendRawBytes(reinterpret_cast<const uint8_t*>(&key), 1);
    }
    if (now >= nextSample) {
      nextSample = now + 20ms;
      if (keySent) {
        const std::vector<double> got = arrivals();
        if (got.size() > keysArrived) {
          latency.push_back((got[keysArrived] - *keySent) * 1000);
          keysArrived = got.size();
          keySent.reset();
          nextKey = now + 200ms;
        }
      }
      const int64_t rss = residentKiB("VmRSS:");
      peakSampled = std::max(peakSampled, rss);
      if (samples++ % 50 == 0) {
        const double worst =
            latency.empty() ? 0 : *std::max_element(latency.begin(), latency.end());
        const double pending = keySent ? (monotonic() - *keySent) * 1000 : 0;
        std::printf("%5.1f %7.1f %5zu %8.1f\n", std::chrono::duration<double>(now - start).count(),
                    static_cast<double>(rss) / 1024, latency.size(), std::max(worst, pending));
        std::fflush(stdout);
      }
      if (samples % 5 == 0) done = screenText().find("FLOOD-DONE total=") != std::string::npos;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_TRUE(done) << "not shown within the limit";
  if (keySent) latency.push_back((monotonic() - *keySent) * 1000);  // still on its way
  std::sort(latency.begin(), latency.end());
  const auto pct = [&](double p) {
    return latency.empty() ? -1.0 : latency[static_cast<size_t>(p * (latency.size() - 1))];
  };
  std::printf("flood %lld bytes: shown after %.1f s, cpu %.1f s\n", static_cast<long long>(g_bytes),
              seconds, cpuSeconds() - cpu0);
  std::printf("rss peak %.1f MB (sampled %.1f MB)\n",
              static_cast<double>(residentKiB("VmHWM:")) / 1024,
              static_cast<double>(peakSampled) / 1024);
  std::printf("keys %zu; latency ms median %.1f p95 %.1f max %.1f%s\n", latency.size(), pct(0.5),
              pct(0.95), pct(1.0), keySent ? " (the last one never arrived)" : "");
}

}  // namespace
}  // namespace velmoterm::ssh::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--bytes=", 8) == 0)
      velmoterm::ssh::testing::g_bytes = std::stoll(argv[i] + 8);
    if (std::strcmp(argv[i], "--render") == 0) velmoterm::ssh::testing::g_render = true;
    if (std::strcmp(argv[i], "--direct") == 0) velmoterm::ssh::testing::g_direct = true;
    if (std::strncmp(argv[i], "--limit=", 8) == 0)
      velmoterm::ssh::testing::g_limit_s = std::stoll(argv[i] + 8);
  }
  return RUN_ALL_TESTS();
}
