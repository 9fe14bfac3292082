// Bytes typed while the link does not take them, against the real OpenSSH server stopped
// with SIGSTOP (its TCP connection stays): they are kept in order and sent once the server
// reads again; past the queue's bound, and when the link is given up, they are dropped
// and the log says so.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "session_fixture.h"

namespace velmoterm::ssh::testing {
namespace {

using namespace std::chrono_literals;

// Blocks of one letter each, a to z over and over: a lost or reordered block shows.
std::string typedBlocks(size_t total, size_t block) {
  std::string all;
  for (size_t i = 0; all.size() < total; ++i)
    all.append(block, static_cast<char>('a' + i % 26));
  return all.substr(0, total);
}

class TypingStallTest : public SessionTest {
 protected:
  // The shell copies what it reads, byte for byte, into a file in the server's home.
  void startCopying() {
    connect([](ConnectionSettings& s) { s.keepaliveIntervalMs = 1000; });
    ASSERT_TRUE(probe_.waitForReady());
    ASSERT_TRUE(waitForClient("#{session_name}", "velmoterm-main"));
    session_->send("stty raw -echo; cat > '" + path() + "'\r");
    ASSERT_TRUE(pollUntil([&] { return descendantRuns("cat"); }));
  }
  std::string copied() const {
    std::ifstream in(path(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string path() const { return server_.dir() + "/home/typed"; }
  // Sends `all` in blocks of `block` bytes.
  void type(const std::string& all, size_t block) {
    for (size_t at = 0; at < all.size(); at += block)
      session_->send(std::string_view(all).substr(at, block));
  }
};

TEST_F(TypingStallTest, BytesTypedWhileTheServerIsStoppedArriveInOrder) {
  startCopying();
  ASSERT_GT(server_.signalConnections(SIGSTOP), 0);
  ASSERT_TRUE(probe_.waitForStalls(1));
  // Keys one by one, and more than the channel's window lets through (OpenSSH opens 2 MiB).
  const std::string keys = typedBlocks(300, 1);
  const std::string all = keys + typedBlocks(2 * SSHClientSession::kMaxQueuedInputBytes, 1000);
  type(keys, 1);
  type(all.substr(keys.size()), 1000);
  server_.signalConnections(SIGCONT);
  EXPECT_TRUE(pollUntil([&] { return copied().size() >= all.size(); })) << copied().size();
  EXPECT_TRUE(copied() == all) << copied().size();
  EXPECT_TRUE(probe_.disconnects().empty());
}

TEST_F(TypingStallTest, PastTheBoundTypedBytesAreDroppedAndTheRestArrives) {
  SessionLogCapture logs;
  startCopying();
  ASSERT_GT(server_.signalConnections(SIGSTOP), 0);
  ASSERT_TRUE(probe_.waitForStalls(1));
  // The window (2 MiB), the queue's bound and as much again.
  const std::string all = typedBlocks(2 * SSHClientSession::kMaxQueuedInputBytes + (2 << 20), 1000);
  type(all, 1000);
  // The session has taken in every block once it has logged the size given after them.
  session_->updateWindowSize(100, 30, 1000, 600);
  ASSERT_TRUE(pollUntil([&] { return logs.systemContains("window update #2 reason=layout"); }));
  EXPECT_EQ(linesWith(logs, "input dropped: the server has not taken the ").size(), 1u);
  server_.signalConnections(SIGCONT);
  // What arrives is the start of what was typed, in order: as much as the window, the
  // socket's buffers and the bound let through. It is all there once nothing more has
  // come for half a second.
  std::string got;
  auto changed = std::chrono::steady_clock::now();
  ASSERT_TRUE(pollUntil([&] {
    const std::string now = copied();
    if (now.size() != got.size()) {
      got = now;
      changed = std::chrono::steady_clock::now();
    }
    return got.size() > SSHClientSession::kMaxQueuedInputBytes &&
           std::chrono::steady_clock::now() - changed > 500ms;
  }));
  EXPECT_LT(got.size(), all.size());
  EXPECT_TRUE(got == all.substr(0, got.size()))
      << got.size() << " bytes, the first "
      << std::distance(got.begin(), std::mismatch(got.begin(), got.end(), all.begin()).first)
      << " as typed";
  // Typing goes on once the server takes it, and the log says how much was dropped.
  session_->send("end");
  EXPECT_TRUE(pollUntil([&] { return copied().size() == got.size() + 3; }));
  EXPECT_EQ(linesWith(logs, "input kept again after " + std::to_string(all.size() - got.size()) +
                                " bytes were dropped")
                .size(),
            1u)
      << all.size() - got.size();
}

TEST_F(TypingStallTest, TypedBytesQueuedWhenTheLinkIsLostAreDroppedAndSaidSo) {
  SessionLogCapture logs;
  startCopying();
  ASSERT_GT(server_.signalConnections(SIGSTOP), 0);
  type(typedBlocks(2 * SSHClientSession::kMaxQueuedInputBytes + (1 << 20), 1000), 1000);
  ASSERT_TRUE(probe_.waitForDisconnect());
  server_.signalConnections(SIGCONT);
  const std::vector<std::string> lost =
      linesWith(logs, " bytes typed were not sent: connection lost");
  ASSERT_EQ(lost.size(), 1u);
  // Typed after the end: dropped, and said.
  session_->send("x");
  EXPECT_TRUE(pollUntil([&] {
    return logs.systemContains("input dropped: 1 bytes typed after the connection ended");
  }));
}

}  // namespace
}  // namespace velmoterm::ssh::testing
