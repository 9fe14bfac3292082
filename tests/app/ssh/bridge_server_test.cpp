// The terminal bridge against the real OpenSSH server and tmux, with the surface read back
// through the core's interface; the reconnect and poll timers run on the manual clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "bridge_fixture.h"
#include "test_server.h"

namespace velmoterm::ssh::testing {
namespace {

using namespace std::chrono_literals;

class BridgeServerTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    if (!server_.start()) GTEST_SKIP() << server_.skipReason();
  }
  void TearDown() override {
    BridgeTest::TearDown();  // the bridge and its session's thread before the server
  }
  TerminalBridge::Services serverServices() {
    return {[this] {
              ConnectionSettings s = server_.settings();
              if (keepaliveMs_ > 0) s.keepaliveIntervalMs = keepaliveMs_;
              return nuvix::Result<ConnectionSettings, std::string>(std::move(s));
            },
            {}};
  }
  // Connects and waits for the tmux session. The lines written before the server's first
  // bytes are read back from the surface before those bytes are let in (tmux draws its
  // own screen over them); the later ones are seen in the log of what was written.
  void connect() {
    makeBridge(serverServices());
    giveSize();
    ASSERT_TRUE(pollUntil([&] {
      return screenText().find("[velmoterm] connecting to " + server_.settings().username +
                               "@127.0.0.1:" + std::to_string(server_.port()) +
                               " (tmux: velmoterm-main)...") != std::string::npos;
    })) << screenText();
    const std::string screen = screenText();
    EXPECT_LT(screen.find("[velmoterm] waiting for terminal size before ssh connect..."),
              screen.find("[velmoterm] connecting to "));
    ASSERT_TRUE(drainUntil(
        [&] { return statusWritten("[velmoterm] ssh connected (tmux session: velmoterm-main)"); }));
    ASSERT_TRUE(drainUntil([&] { return windows().size() == 1 && attached(); }));
  }
  bool statusWritten(const std::string& text) { return loggedTerminal("status line: " + text); }
  bool attached() {
    std::string out;
    server_.tmux("list-clients -t velmoterm-main -F '#{session_name}'", &out);
    return out == "velmoterm-main\n";
  }
  void type(const std::string& text) {
    bridge_->sendRawBytes(reinterpret_cast<const uint8_t*>(text.data()),
                          static_cast<int64_t>(text.size()));
  }
  // What tmux says of the session's windows: id, index and active flag, one line each.
  std::vector<std::string> windows() {
    std::string out;
    server_.tmux(
        "list-windows -t velmoterm-main -F '#{window_id}:#{window_index}:#{window_active}'", &out);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
  std::string activeWindow() {
    for (const std::string& w : windows()) {
      if (w.size() > 2 && w.substr(w.size() - 2) == ":1") return w.substr(0, w.find(':'));
    }
    return "";
  }
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The published triple, as list-windows gives it.
  Published fromTmux() {
    Published p{0, 0, {}};
    std::vector<std::pair<int64_t, bool>> ws;
    for (const std::string& w : windows()) {
      ws.push_back({std::stoll(w.substr(1, w.find(':') - 1)), w.substr(w.size() - 2) == ":1"});
    }
    std::sort(ws.begin(), ws.end());
    p.count = static_cast<int64_t>(ws.size());
    for (size_t i = 0; i < ws.size(); ++i) {
      p.ids.push_back(ws[i].first);
      if (ws[i].second) p.active = static_cast<int64_t>(i);
    }
    return p;
  }
  // Runs periodic polls until one publishes what list-windows says (a listing sent before
  // the last change may still come in first).
  bool publishesTmuxState() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      const size_t before = published_.size();
      advance(500ms);
      drainUntil([&] { return published_.size() > before; });
      if (!published_.empty() && published_.back() == fromTmux()) return true;
    }
    return false;
  }
  // Runs one periodic poll and waits for what it publishes.
  void poll() {
    const size_t before = published_.size();
    advance(500ms);
    EXPECT_TRUE(drainUntil([&] { return published_.size() > before; }));
  }

  TestServer server_;
  int64_t keepaliveMs_ = 0;  // the settings' own when 0
};

TEST_F(BridgeServerTest, ReconnectsAfterTheServerRestartsAndFindsThePaneAgain) {
  connect();
  type("echo velmo-marker-$((6*7))\r");
  ASSERT_TRUE(waitForScreen("velmo-marker-42")) << screenText();

  server_.stop();
  ASSERT_TRUE(waitForScreen("[velmoterm] disconnected: ")) << screenText();
  ASSERT_TRUE(waitForScreen("[velmoterm] reconnecting in 1s (attempt 1)...")) << screenText();
  advance(1s);  // attempt 1 finds no server
  ASSERT_TRUE(waitForScreen("[velmoterm] reconnecting in 2s (attempt 2)...")) << screenText();
  ASSERT_TRUE(server_.restart()) << server_.log();
  advance(2s);
  ASSERT_TRUE(drainUntil([&] { return loggedTerminal("ssh generation=3 connected"); }));
  // The status lines in the order they were written.
  std::vector<std::string> written;
  for (const std::string& line : terminalLines()) {
    if (line.rfind("status line: [velmoterm] ", 0) == 0) written.push_back(line.substr(25));
  }
  ASSERT_GE(written.size(), 9u);
  const std::vector<std::string> tail(written.end() - 7, written.end());
  EXPECT_EQ(tail[0].rfind("disconnected: ", 0), 0u) << tail[0];
  EXPECT_EQ(tail[1], "reconnecting in 1s (attempt 1)...");
  EXPECT_EQ(tail[2].rfind("connecting to ", 0), 0u);
  EXPECT_EQ(tail[3].rfind("disconnected: connect failed: ", 0), 0u) << tail[3];
  EXPECT_EQ(tail[4], "reconnecting in 2s (attempt 2)...");
  EXPECT_EQ(tail[5].rfind("connecting to ", 0), 0u);
  EXPECT_EQ(tail[6], "ssh connected (tmux session: velmoterm-main)");
  // The pane lived on in tmux, and the new connection is attached to it.
  ASSERT_TRUE(drainUntil([&] { return attached(); }));
  std::string pane;
  server_.tmux("capture-pane -p -t velmoterm-main", &pane);
  EXPECT_NE(pane.find("velmo-marker-42"), std::string::npos) << pane;
  type("clear; echo after-$((1+1))\r");
  ASSERT_TRUE(waitForScreen("after-2")) << screenText();
}

TEST_F(BridgeServerTest, SwipesMoveThroughTmuxWindowsUpToTen) {
  connect();
  const std::string first = activeWindow();
  EXPECT_TRUE(publishesTmuxState());

  // Forward past the last window creates one and selects it.
  ASSERT_TRUE(bridge_->navigateTmuxShell(TerminalShellSwipeDirection::forward));
  ASSERT_TRUE(drainUntil([&] { return !bridge_->tmuxShellSwipeInFlight(); }));
  ASSERT_EQ(windows().size(), 2u);
  EXPECT_NE(activeWindow(), first);
  EXPECT_TRUE(publishesTmuxState());
  EXPECT_EQ(published_.back().active, 1);

  ASSERT_TRUE(bridge_->navigateTmuxShell(TerminalShellSwipeDirection::backward));
  ASSERT_TRUE(drainUntil([&] { return !bridge_->tmuxShellSwipeInFlight(); }));
  EXPECT_EQ(activeWindow(), first);
  EXPECT_TRUE(publishesTmuxState());

  // Ten windows, the last one current: a forward swipe creates no eleventh.
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(server_.tmux("new-window -t velmoterm-main"), 0);
  ASSERT_EQ(windows().size(), 10u);
  EXPECT_TRUE(publishesTmuxState());
  ASSERT_TRUE(bridge_->navigateTmuxShell(TerminalShellSwipeDirection::forward));
  ASSERT_TRUE(drainUntil([&] { return !bridge_->tmuxShellSwipeInFlight(); }));
  EXPECT_TRUE(loggedTerminal("tmux shell swipe ignored: max shell count (10) reached"));
  EXPECT_EQ(windows().size(), 10u);

  // A window picked by id (a notification's).
  const int64_t second = published_.back().ids[1];
  const std::string second_id = std::string("@").append(std::to_string(second));
  bridge_->selectTmuxWindow(second);
  ASSERT_TRUE(drainUntil([&] { return activeWindow() == second_id; }));
  EXPECT_TRUE(publishesTmuxState());
}

// Text pasted through a tmux buffer reaches the program in the pane byte for byte (tmux
// turns line feeds into carriage returns, as a terminal's paste does).
TEST_F(BridgeServerTest, PastedTextArrivesByteExact) {
  connect();
  std::mt19937 random(7);
  const auto mixed = [&](size_t size) {
    const std::string pieces[] = {"'single' ",
                                  "\"double\" ",
                                  "$(id) ",
                                  "`uname` ",
                                  "\x1b[31m ",
                                  "\xF0\x9F\x98\x80 ",
                                  "\xE6\xBC\xA2\xE5\xAD\x97 ",
                                  "\\ back ",
                                  "; && | > ",
                                  "\t",
                                  "\n"};
    std::string text;
    while (text.size() < size)
      text += pieces[random() % std::size(pieces)];
    return text;
  };
  const std::string texts[] = {
      "quotes ' \" $(touch /tmp/velmo-pwned) `id` \x1b[2J emoji \xF0\x9F\x91\x8D CJK "
      "\xE4\xB8\xAD\xE6\x96\x87",
      mixed(64 * 1024), mixed(1024 * 1024)};
  int n = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    std::string expected = text;
    std::replace(expected.begin(), expected.end(), '\n', '\r');
    const std::string file = server_.dir() + "/paste-" + std::to_string(n++);
    // Raw mode: no line editing, no line length limit, every byte as it comes.
    type("stty raw -echo; head -c " + std::to_string(expected.size()) + " > " + file +
         "; stty sane; echo pasted-$((" + std::to_string(n) + "*11))\r");
    ASSERT_TRUE(drainUntil([&] { return std::filesystem::exists(file); }));
    bridge_->insertClipboardText(text, "\x16");
    ASSERT_TRUE(drainUntil([&] {
      std::string pane;
      server_.tmux("capture-pane -p -t velmoterm-main", &pane);
      return pane.find("pasted-" + std::to_string(n * 11)) != std::string::npos;
    }));
    const std::string got = readFile(file);
    EXPECT_EQ(got.size(), expected.size());
    const auto diff = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    EXPECT_TRUE(got == expected) << "first difference at byte " << (diff.first - got.begin())
                                 << ": " << ::testing::PrintToString(got.substr(0, 200));
    EXPECT_TRUE(drainUntil([&] {
      return loggedTerminal("clipboard text inserted via tmux paste-buffer bytes=" +
                            std::to_string(text.size()));
    }));
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/velmo-pwned"));
  // Every paste buffer was deleted after its paste.
  std::string buffers;
  server_.tmux("list-buffers", &buffers);
  EXPECT_EQ(buffers, "");
}

TEST_F(BridgeServerTest, ImageUploadLandsPrivateAndItsPathIsTyped) {
  connect();
  std::string image(300 * 1024, '\0');
  randombytes_buf(image.data(), image.size());
  image.replace(0, 8, "\x89PNG\r\n\x1a\n");
  bridge_->insertClipboardImage(image, "png", "\x16");
  std::string path;
  ASSERT_TRUE(drainUntil([&] {
    for (const std::string& line : terminalLines()) {
      const std::string head =
          "clipboard image uploaded bytes=" + std::to_string(image.size()) + " remote_path=";
      if (line.rfind(head, 0) == 0) path = line.substr(head.size());
    }
    return !path.empty();
  }));
  ASSERT_TRUE(waitForScreen(path.substr(0, 40))) << screenText();  // typed at the prompt
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
  const std::string stored = readFile(path);
  unsigned char want[crypto_hash_sha256_BYTES], got[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(want, reinterpret_cast<const unsigned char*>(image.data()), image.size());
  crypto_hash_sha256(got, reinterpret_cast<const unsigned char*>(stored.data()), stored.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(want), sizeof want),
            std::string(reinterpret_cast<char*>(got), sizeof got));
  std::filesystem::remove(path);
}

TEST_F(BridgeServerTest, PushTokenIsUploadedAndAQuotingTokenRunsNothing) {
  const std::string pwned = server_.dir() + "/pwned";
  struct Case {
    std::string token;
    bool uploaded;
  };
  const Case cases[] = {{"x'; touch " + pwned + "; '", false}, {"0a1b2c3d", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    bridge_.reset();
    log_.clear();
    defaults_.set("apns_device_token", c.token);
    connect();
    // A poll after ready: side commands sent at ready have run by its end.
    poll();
    const std::string file = server_.dir() + "/home/.velmoterm/apns_device_token";
    if (c.uploaded) {
      ASSERT_TRUE(drainUntil([&] { return loggedTerminal("APNs token uploaded to server"); }));
      EXPECT_EQ(readFile(file), c.token);
    } else {
      EXPECT_FALSE(std::filesystem::exists(file));
      EXPECT_FALSE(loggedTerminal("APNs token uploaded to server"));
      EXPECT_FALSE(loggedTerminal("APNs token upload failed"));
    }
    EXPECT_FALSE(std::filesystem::exists(pwned));
  }
}

TEST_F(BridgeServerTest, UploadedTokenIsPrivateAlsoWhereAnEarlierUploadLeftItOpen) {
  const std::string folder = server_.dir() + "/home/.velmoterm";
  const std::string file = folder + "/apns_device_token";
  for (const bool leftOpen : {false, true}) {
    SCOPED_TRACE(leftOpen ? "left open" : "new");
    std::filesystem::remove_all(folder);
    if (leftOpen) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
      std::ofstream(file) << "old";
      ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
      ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    }
    bridge_.reset();
    log_.clear();
    defaults_.set("apns_device_token", std::string("00ff"));
    connect();
    ASSERT_TRUE(drainUntil([&] { return loggedTerminal("APNs token uploaded to server"); }));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(readFile(file), "00ff");
  }
}

// Keepalives every second: the stall is shown after 2 s of silence, the connection is
// given up after 4 s and made again, and tmux shows what the pane printed meanwhile.
TEST_F(BridgeServerTest, AStalledServerIsShownThenReplacedWithNothingLost) {
  keepaliveMs_ = 1000;
  connect();
  type("echo before-$((6*7))\r");
  ASSERT_TRUE(waitForScreen("before-42")) << screenText();
  ASSERT_GT(server_.signalConnections(SIGSTOP), 0);
  ASSERT_TRUE(waitForScreen("[velmoterm] connection stalled: no answer from the server..."))
      << screenText();
  ASSERT_TRUE(
      drainUntil([&] { return loggedTerminal("scheduling reconnect attempt=1 delay=1s"); }));
  EXPECT_TRUE(
      statusWritten("[velmoterm] disconnected: connection lost: no answer from the "
                    "server for 4 s"));
  // The pane goes on while the app is away.
  ASSERT_EQ(server_.tmux("send-keys -t velmoterm-main 'echo during-$((6*7))' Enter"), 0);
  advance(1s);
  ASSERT_TRUE(drainUntil([&] { return loggedTerminal("ssh generation=2 connected"); }));
  ASSERT_TRUE(waitForScreen("during-42")) << screenText();
  EXPECT_NE(screenText().find("before-42"), std::string::npos) << screenText();
  type("echo after-$((6*7))\r");
  EXPECT_TRUE(waitForScreen("after-42")) << screenText();
  server_.signalConnections(SIGCONT);
}

}  // namespace
}  // namespace velmoterm::ssh::testing
