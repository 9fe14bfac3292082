// The session's link under stress against the real OpenSSH server: output that the
// terminal does not take in stays in the server's window, a server that stops answering is
// noticed by the keepalives (stopped with SIGSTOP, or behind a link that drops everything),
// and a connection that cannot be made names its cause.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_server.h"
#include "session_fixture.h"

namespace velmoterm::ssh::testing {
namespace {

using namespace std::chrono_literals;

// A TCP relay on 127.0.0.1 in front of a server: one connection at a time, copied both
// ways, except while block() holds everything back (the sockets stay open).
class Relay {
 public:
  explicit Relay(int target_port) : target_port_(target_port) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(listen_fd_, 4) == 0 &&
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
    thread_ = std::thread([this] { run(); });
  }
  ~Relay() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }
  int port() const { return port_; }
  void block(bool blocked) { blocked_ = blocked; }

 private:
  void run() {
    int client = -1, server = -1;
    char buf[65536];
    while (!stop_) {
      if (client < 0) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(target_port_));
        if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
          ::close(client);
          ::close(server);
          client = server = -1;
        }
        continue;
      }
      if (blocked_) {
        // Nothing is read or passed on: what is sent waits in the kernel, as behind a
        // link that lost its route, and TCP brings it over once the route is back.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      bool ended = false;
      for (int i = 0; i < 2; ++i) {
        if (p[i].revents == 0) continue;
        const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
        if (n <= 0) {
          ended = true;
          break;
        }
        const int to = i == 0 ? server : client;
        for (ssize_t off = 0; off < n;) {
          const ssize_t w = ::write(to, buf + off, static_cast<size_t>(n - off));
          if (w <= 0) break;
          off += w;
        }
      }
      if (ended) {
        ::close(client);
        ::close(server);
        client = server = -1;
      }
    }
    if (client >= 0) ::close(client);
    if (server >= 0) ::close(server);
  }

  int target_port_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> blocked_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Keepalives every second: a stall after 2 s of silence, the end after 4 s.
constexpr int64_t kInterval = 1000;

TEST_F(SessionTest, AStoppedServerIsStalledThenLost) {
  connect([](ConnectionSettings& s) { s.keepaliveIntervalMs = kInterval; });
  ASSERT_TRUE(probe_.waitForReady());
  ASSERT_TRUE(waitForClient("#{session_name}", "velmoterm-main"));
  // An idle link that answers is neither stalled nor lost.
  std::this_thread::sleep_for(std::chrono::milliseconds(5 * kInterval));  // keepalives pass
  EXPECT_TRUE(probe_.stalls().empty());
  EXPECT_TRUE(probe_.disconnects().empty());
  EXPECT_NE(server_.log().find("keepalive@openssh.com"), std::string::npos);

  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_GT(server_.signalConnections(SIGSTOP), 0);
  ASSERT_TRUE(probe_.waitForStalls(1));
  EXPECT_EQ(probe_.stalls(), std::vector<bool>{true});
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(kInterval));
  ASSERT_TRUE(probe_.waitForDisconnect());
  EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(3 * kInterval));
  ASSERT_EQ(probe_.disconnects().size(), 1u);
  EXPECT_EQ(probe_.disconnects()[0].rfind("connection lost: no answer from the server for ", 0), 0u)
      << probe_.disconnects()[0];
  server_.signalConnections(SIGCONT);
}

TEST_F(SessionTest, ABlockedLinkIsLostAndOneThatComesBackIsNot) {
  Relay relay(server_.port());
  ASSERT_GT(relay.port(), 0);
  connect([&](ConnectionSettings& s) {
    s.port = relay.port();
    s.keepaliveIntervalMs = kInterval;
  });
  ASSERT_TRUE(probe_.waitForReady());
  ASSERT_TRUE(waitForClient("#{session_name}", "velmoterm-main"));

  // Blocked for a stall, then open again before the end: the link answers again.
  relay.block(true);
  ASSERT_TRUE(probe_.waitForStalls(1));
  relay.block(false);
  ASSERT_TRUE(probe_.waitForStalls(2));
  EXPECT_EQ(probe_.stalls(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(probe_.disconnects().empty());
  // Bytes still go both ways.
  session_->send("echo after-$((40+2))\r");
  ASSERT_TRUE(probe_.waitForOutput("after-42"));

  // Blocked for good: the connection ends.
  relay.block(true);
  ASSERT_TRUE(probe_.waitForDisconnect());
  EXPECT_EQ(probe_.disconnects()[0].rfind("connection lost: no answer from the server for ", 0), 0u)
      << probe_.disconnects()[0];
}

// The output flow with nothing given back: what the session hands on stops at the bound,
// and everything arrives once the bytes are given back.
TEST_F(SessionTest, OutputStopsAtTheFlowsBoundAndResumes) {
  auto flow = std::make_shared<OutputFlow>(256 * 1024);
  auto handed = std::make_shared<std::atomic<size_t>>(0);
  ConnectionSettings s = server_.settings();
  SSHClientSession::Handlers h = probe_.handlers();
  h.flow = flow;
  auto record = h.output;
  h.output = [record, handed](std::string_view bytes) {
    handed->fetch_add(bytes.size());
    record(bytes);
  };
  auto session = SSHClientSession::create(std::move(s), h);
  ASSERT_TRUE(session) << session.error();
  session_ = std::move(*session);
  session_->updateWindowSize(100, 30, 0, 0);
  session_->connect();
  ASSERT_TRUE(probe_.waitForReady());
  ASSERT_TRUE(waitForClient("#{session_name}", "velmoterm-main"));
  // Drawn by tmux, the output of a long listing reaches the session as redraws: 20 MB of
  // text is far more than the bound.
  session_->send("seq 1 3000000; echo flood-$((6*7))-end\r");
  ASSERT_TRUE(pollUntil([&] { return flow->paused(); })) << handed->load();
  std::this_thread::sleep_for(500ms);  // the server has had time to send more
  EXPECT_LE(handed->load(), flow->limit());
  EXPECT_EQ(flow->inFlight(), handed->load());
  EXPECT_FALSE(probe_.output().find("flood-42-end") != std::string::npos);
  // The terminal takes everything in from now on.
  std::atomic<bool> done{false};
  std::thread giver([flow, &done] {
    while (!done) {
      if (const size_t n = flow->inFlight(); n > 0) flow->give(n);
      std::this_thread::sleep_for(1ms);
    }
  });
  EXPECT_TRUE(probe_.waitForOutput("flood-42-end"));
  done = true;
  giver.join();
  EXPECT_TRUE(probe_.disconnects().empty());
}

// Causes of connections that cannot be made, as the session reports them.
TEST_F(SessionTest, AHostKeyOfAnotherTypeIsNamed) {
  const std::string ecdsa_blob = std::string("\0\0\0\x13", 4) + "ecdsa-sha2-nistp256";
  connect([&](ConnectionSettings& s) {
    s.knownHostKey = "ecdsa-sha2-nistp256 " + encodeBase64(ecdsa_blob);
    s.settingsFile = "/home/me/.config/velmoterm/settings.json";
  });
  ASSERT_TRUE(probe_.waitForDisconnect());
  EXPECT_EQ(probe_.disconnects(),
            std::vector<std::string>{"host key type ssh-ed25519, expected ecdsa-sha2-nistp256: put "
                                     "the server's ssh-ed25519 key in ssh.knownHostKey in "
                                     "/home/me/.config/velmoterm/settings.json"});
}

class PasswordOnlyServerTest : public SessionTest {
 protected:
  void SetUp() override {
    server_.setConfig({"PubkeyAuthentication no", "PasswordAuthentication yes"});
    SessionTest::SetUp();
  }
};

TEST_F(PasswordOnlyServerTest, IsNamed) {
  connect();
  ASSERT_TRUE(probe_.waitForDisconnect());
  EXPECT_EQ(probe_.disconnects(),
            std::vector<std::string>{"server offers only password authentication"});
}

TEST(SessionAgainstFakeServers, ServiceCausesAreNamed) {
  const struct {
    FakeServer::Mode mode;
    std::string reason;
  } cases[] = {
      {FakeServer::Mode::notSsh, "not an SSH server: it answered \"HTTP/1.1 400 Bad Request\""},
      {FakeServer::Mode::bannerThenClose,
       "server closed the connection after its banner (SSH-2.0-OpenSSH_9.2p1 Fake)"},
  };
  for (const auto& c : cases) {
    FakeServer server(c.mode);
    ASSERT_TRUE(server.listening());
    SessionProbe probe;
    auto session =
        SSHClientSession::create(server.settings(TestKey::generate().seedBase64), probe.handlers());
    ASSERT_TRUE(session);
    (*session)->updateWindowSize(80, 24, 0, 0);
    (*session)->connect();
    ASSERT_TRUE(probe.waitForDisconnect());
    ASSERT_EQ(probe.disconnects().size(), 1u);
    EXPECT_EQ(probe.disconnects()[0].substr(0, c.reason.size()), c.reason);
  }
}

}  // namespace
}  // namespace velmoterm::ssh::testing
