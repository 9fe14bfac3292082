// The session where a server, the network or a caller misbehaves: a shell that ends while
// the connection stays, refused requests, servers that are no SSH server or never speak,
// callbacks that block, and teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "fake_server.h"
#include "session_fixture.h"
#include "ssh/auth.h"

namespace velmoterm::ssh::testing {
namespace {

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
    ++n;
  return n;
}

// A session against a fake server, given a window size and connecting; `deadline_ms`,
// when given, replaces the default connect-and-handshake deadline.
std::unique_ptr<SSHClientSession> connectTo(const FakeServer& server, SessionProbe& probe,
                                            int64_t deadline_ms = 0) {
  ConnectionSettings settings = server.settings(TestKey::generate().seedBase64);
  if (deadline_ms != 0) settings.connectTimeoutMs = deadline_ms;
  auto session = SSHClientSession::create(std::move(settings), probe.handlers());
  if (!session) {
    ADD_FAILURE() << session.error();
    return nullptr;
  }
  (*session)->updateWindowSize(80, 24, 0, 0);
  (*session)->connect();
  return std::move(*session);
}

TEST_F(SessionTest, NoSecondShellAfterTheFirstEnds) {
  SessionLogCapture logs;
  connect();
  ASSERT_TRUE(probe_.waitForReady());
  ASSERT_TRUE(waitForClient("#{session_name}", "velmoterm-main"));
  ASSERT_EQ(server_.tmux("kill-session -t velmoterm-main"), 0);
  ASSERT_TRUE(probe_.waitForOutput("zsh> "));
  session_->send("exit\r");
  ASSERT_TRUE(probe_.waitForDisconnect());
  // The connection is still up: side commands run, one after the other.
  for (const char* command : {"echo one", "echo two"}) {
    CommandWaiter side;
    session_->runTmuxCommand(command, side.completion());
    ASSERT_TRUE(side.wait()) << command;
    EXPECT_TRUE(side.result().success) << command;
  }
  EXPECT_EQ(count(server_.log(), " req pty-req"), 1u) << server_.log();
  EXPECT_EQ(probe_.readyCount(), 1);
  EXPECT_EQ(linesWith(logs, "tmux bootstrap ready").size(), 1u);
  std::string sessions;
  server_.tmux("list-sessions", &sessions);
  EXPECT_EQ(sessions, "");  // the killed session did not come back
  EXPECT_EQ(probe_.disconnects(), std::vector<std::string>{"shell channel closed"});
}

TEST_F(SessionTest, HandshakeFailuresAreLoggedWithTheirCause) {
  // The server has an Ed25519 host key only; a configured ECDSA key leaves the key
  // exchange without a common host-key algorithm.
  const std::string ecdsa_blob = std::string("\0\0\0\x13", 4) + "ecdsa-sha2-nistp256";
  SessionLogCapture logs;
  connect([&](ConnectionSettings& s) {
    s.knownHostKey = "ecdsa-sha2-nistp256 " + encodeBase64(ecdsa_blob);
  });
  ASSERT_TRUE(probe_.waitForDisconnect());
  ASSERT_EQ(probe_.disconnects().size(), 1u);
  EXPECT_EQ(
      probe_.disconnects()[0].rfind("host key type ssh-ed25519, expected ecdsa-sha2-nistp256", 0),
      0u)
      << probe_.disconnects()[0];
  const auto errors = linesWith(logs, "ssh root pipeline error: ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("ecdsa-sha2-nistp256"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("ssh-ed25519"), std::string::npos) << errors[0];
}

TEST(SessionAgainstFakeServers, ANonSshServiceIsLoggedWithWhatItSaid) {
  FakeServer server(FakeServer::Mode::notSsh);
  ASSERT_TRUE(server.listening());
  SessionLogCapture logs;
  SessionProbe probe;
  auto session = connectTo(server, probe);
  ASSERT_TRUE(session);
  ASSERT_TRUE(probe.waitForDisconnect());
  EXPECT_EQ(
      probe.disconnects(),
      std::vector<std::string>{"not an SSH server: it answered \"HTTP/1.1 400 Bad Request\""});
  const auto errors = linesWith(logs, "ssh root pipeline error: ");
  ASSERT_EQ(errors.size(), 1u);
  // The server's own words, escaped: no raw control character reaches the log.
  EXPECT_NE(errors[0].find("HTTP/1.1 400 Bad Request"), std::string::npos) << errors[0];
  EXPECT_EQ(errors[0].find('\r'), std::string::npos) << errors[0];
}

TEST(SessionAgainstFakeServers, ARefusedExecIsOnlyLogged) {
  FakeServer server(FakeServer::Mode::refuseExec);
  ASSERT_TRUE(server.listening());
  SessionLogCapture logs;
  SessionProbe probe;
  auto session = connectTo(server, probe);
  ASSERT_TRUE(session);
  ASSERT_TRUE(probe.waitForReady()) << ::testing::PrintToString(probe.disconnects());
  EXPECT_TRUE(logs.systemContains("shell inbound event=exec failure"));
  // The channel stays: the size still goes out on it.
  session->updateWindowSize(90, 25, 0, 0);
  EXPECT_TRUE(pollUntil([&] {
    const auto r = server.requests();
    return std::count(r.begin(), r.end(), "window-change") >= 2;
  })) << ::testing::PrintToString(server.requests());
  EXPECT_TRUE(probe.disconnects().empty()) << ::testing::PrintToString(probe.disconnects());
  const auto r = server.requests();
  EXPECT_EQ(std::count(r.begin(), r.end(), "exec"), 1);
}

TEST(SessionAgainstFakeServers, ASilentServerEndsAtTheHandshakeDeadline) {
  FakeServer server(FakeServer::Mode::silent);
  ASSERT_TRUE(server.listening());
  SessionProbe probe;
  auto session = connectTo(server, probe, 300);
  ASSERT_TRUE(session);
  ASSERT_TRUE(probe.waitForDisconnect());
  EXPECT_EQ(probe.disconnects(), std::vector<std::string>{"ssh handshake timed out after 0.3 s"});
}

TEST(SessionAgainstFakeServers, TheDeadlineEndsAnUnansweredChannelOpen) {
  FakeServer server(FakeServer::Mode::neverOpenChannels);
  ASSERT_TRUE(server.listening());
  SessionProbe probe;
  auto session = connectTo(server, probe, 2000);
  ASSERT_TRUE(session);
  ASSERT_TRUE(probe.waitForDisconnect());
  EXPECT_EQ(probe.disconnects(),
            std::vector<std::string>{"failed to open shell channel: timed out after 2 s"});
}

TEST_F(SessionTest, DestructionDoesNotWaitForABlockedOutputCallback) {
  auto entered = std::make_shared<std::promise<void>>();
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  SSHClientSession::Handlers handlers = probe_.handlers();
  handlers.output = [entered, released, calls = 0](std::string_view) mutable {
    if (++calls == 1) {
      entered->set_value();
      released.wait();  // the loop thread is stuck here until the test lets it go
    }
  };
  auto session = SSHClientSession::create(server_.settings(), std::move(handlers));
  ASSERT_TRUE(session);
  (*session)->updateWindowSize(80, 24, 0, 0);
  (*session)->connect();
  ASSERT_EQ(entered->get_future().wait_for(kTimeout), std::future_status::ready);
  auto destroyed =
      std::async(std::launch::async, [s = std::move(*session)]() mutable { s.reset(); });
  const auto status = destroyed.wait_for(std::chrono::seconds(20));
  release->set_value();
  EXPECT_EQ(status, std::future_status::ready) << "the destructor waited for the loop thread";
  destroyed.wait();
  // The inside goes on its own once the callback has returned.
  EXPECT_TRUE(pollUntil([&] { return probe_.handlersReleased(); }));
}

TEST_F(SessionTest, NoReportAfterTheSessionIsGone) {
  connect();
  ASSERT_TRUE(probe_.waitForReady());
  session_.reset();
  ASSERT_TRUE(pollUntil([&] { return probe_.handlersReleased(); }));
  EXPECT_TRUE(probe_.disconnects().empty()) << ::testing::PrintToString(probe_.disconnects());
}

}  // namespace
}  // namespace velmoterm::ssh::testing
