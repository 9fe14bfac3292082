// The app's connection end to end: a rejected host key is shown once, with the settings
// file and the fix, and tried again when the file changes; a server that stops answering
// is shown as stalled, given up and reconnected with the pane as it was.
#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

#include "app/e2e/app_e2e_fixture.h"

namespace velmoterm::e2e {
namespace {

using namespace std::chrono_literals;

class ConnectionEndToEndTest : public AppEndToEndTest {
 protected:
  // The fixture's settings with another host key and keepalives every second (a stall
  // after 2 s, the end after 4 s).
  void writeSettingsWith(const std::string& hostKey) {
    const ssh::ConnectionSettings s = server_.settings();
    std::ofstream(work_ + "/config/velmoterm/settings.json.part")
        << "{\"ssh\": {\"host\": \"" << s.host << "\", \"port\": " << s.port << ", \"user\": \""
        << s.username << "\", \"knownHostKey\": \"" << hostKey
        << "\", \"connectTimeoutSeconds\": 60, \"keepaliveIntervalSeconds\": 1}}\n";
    ASSERT_EQ(::rename((work_ + "/config/velmoterm/settings.json.part").c_str(),
                       (work_ + "/config/velmoterm/settings.json").c_str()),
              0);
  }
  void launch() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = std::string("ASAN_OPTIONS=") +
                                    (asan != nullptr ? std::string(asan) + ":" : "") +
                                    "detect_leaks=0";
    ASSERT_TRUE(app_.start(
        {VELMOTERM_APP},
        {"DISPLAY=" + display_.name(), "WAYLAND_DISPLAY", "XDG_CONFIG_HOME=" + work_ + "/config",
         "XDG_DATA_HOME=" + work_ + "/data", "XDG_STATE_HOME=" + work_ + "/state",
         "XDG_CACHE_HOME=" + work_ + "/cache", asanOptions},
        logPath_));
  }
};

TEST_F(ConnectionEndToEndTest, ARejectedKeyWaitsForTheFixAndAStallReconnects) {
  writeSettings();  // the folder and the identity
  const std::string settingsFile = work_ + "/config/velmoterm/settings.json";
  writeSettingsWith(ssh::testing::TestKey::generate().publicLine);
  launch();
  const std::string rejected =
      "status line: [velmoterm] disconnected: failed to open shell channel: host key rejected "
      "(mismatch): the server presented " +
      server_.hostKeyLine() + "; if its key changed on purpose, put that in ssh.knownHostKey in " +
      settingsFile;
  ASSERT_TRUE(waitForAppLog(rejected)) << appLog();
  ASSERT_TRUE(waitForAppLog("not retrying until the settings files change")) << appLog();
  window_ = DisplayWindow::find(display_, "VelmoTerm");
  ASSERT_TRUE(window_.has_value());
  // Shown once: no back-off runs while the settings stay as they are.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(occurrences(appLog(), rejected), 1u) << appLog();
  EXPECT_EQ(occurrences(appLog(), "scheduling reconnect"), 0u) << appLog();
  EXPECT_TRUE(window_->savePng(window_->capture(), outputPath("connection-rejected-key.png")));

  // The fix: the server's key in the file.
  writeSettingsWith(server_.hostKeyLine());
  ASSERT_TRUE(waitForAppLog("ssh connected (tmux session: velmoterm-main)")) << appLog();
  ASSERT_TRUE(pollUntil([&] { return attached(); })) << server_.log();
  ASSERT_EQ(tmux(std::string("send-keys -t ") + kSession + " 'echo before-$((6*7))' Enter"), "");
  ASSERT_TRUE(pollUntil([&] { return pane().find("before-42") != std::string::npos; }));

  // The server stops answering: stalled, given up, connected again.
  const std::string before = window_->capture();
  ASSERT_GT(server_.signalConnections(SIGSTOP), 0);
  ASSERT_TRUE(
      waitForAppLog("status line: [velmoterm] connection stalled: no answer from the "
                    "server..."))
      << appLog();
  screenshotOnceChanged("connection-stalled.png", before);
  ASSERT_TRUE(waitForAppLog("disconnected: connection lost: no answer from the server for"))
      << appLog();
  const std::string stalled = window_->capture();
  ASSERT_TRUE(waitForAppLog("ssh connected (tmux session: velmoterm-main)", 2)) << appLog();
  // The pane as it was: tmux draws it again for the new connection.
  EXPECT_NE(pane().find("before-42"), std::string::npos) << pane();
  screenshotOnceChanged("connection-reconnected.png", stalled);
  server_.signalConnections(SIGCONT);
}

}  // namespace
}  // namespace velmoterm::e2e
