// Every process that the session's tests start (sshd, its connections, the remote shells,
// the tmux server, velmoterm-ssh) is ended and waited for by the test that started it.
// At the end of the run this process has no process below it left, and no loop thread.
#include <gtest/gtest.h>

#include "os/event_loop.h"
#include "test_server.h"

namespace velmoterm::ssh::testing {
namespace {

class NoProcessLeftBehind : public ::testing::Environment {
 public:
  void TearDown() override {
    const std::vector<std::string> left = descendantProcesses();
    EXPECT_TRUE(left.empty()) << "processes left behind: " << ::testing::PrintToString(left);
    if (!left.empty()) endDescendantProcesses();
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new NoProcessLeftBehind);

// A session's loop thread ends on its own once the session's inside is gone; it is joined
// before the process exits, as the programs do.
class NoLoopThreadAtExit : public ::testing::Environment {
 public:
  void TearDown() override { nuvix::os::EventLoopThread::joinEnded(); }
};

const auto* const kLoopThreads = ::testing::AddGlobalTestEnvironment(new NoLoopThreadAtExit);

}  // namespace
}  // namespace velmoterm::ssh::testing
