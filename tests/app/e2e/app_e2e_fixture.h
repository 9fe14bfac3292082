// The end-to-end fixture: velmoterm on a virtual X display of its own, connected to a real
// OpenSSH server on the loopback interface and its tmux, touched only through the window
// with the pointer as one finger. Each test file of this binary builds on it.
//
// Every wait is for a condition of another process (the app's log, the server's tmux, the
// clipboard), bounded; the pointer's pauses inside a drag are the finger's pace.
#pragma once

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/e2e/app_driver.h"
#include "app/ssh/test_server.h"

namespace velmoterm::e2e {

using ssh::testing::pollUntil;

inline constexpr const char* kSession = "velmoterm-main";
inline constexpr const char* kMarker = "velmotermmarker";

inline std::string outputPath(const std::string& name) {
  return std::string(VELMOTERM_E2E_OUTPUT_DIR) + "/" + name;
}

class AppEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.start()) GTEST_SKIP() << server_.skipReason();
    if (!display_.start()) GTEST_SKIP() << display_.skipReason();
    char dir[] = "/tmp/velmoterm-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    work_ = dir;
  }
  void TearDown() override {
    app_.terminate(std::chrono::seconds(5));
    if (!work_.empty()) ssh::testing::runShell("rm -rf '" + work_ + "'");
  }

  // The app's settings (the server, its host key, the identity) in a configuration folder
  // of its own; its data, state and caches beside it.
  void writeSettings() {
    const ssh::ConnectionSettings s = server_.settings();
    ASSERT_EQ(ssh::testing::runShell("mkdir -p -m 700 '" + work_ + "/config/velmoterm'"), 0);
    std::ofstream(work_ + "/config/velmoterm/settings.json")
        << "{\"ssh\": {\"host\": \"" << s.host << "\", \"port\": " << s.port << ", \"user\": \""
        << s.username << "\", \"knownHostKey\": \"" << s.knownHostKey
        << "\", \"connectTimeoutSeconds\": 60}}\n";
    const std::string identity = work_ + "/config/velmoterm/ssh_identity";
    ASSERT_EQ(ssh::testing::runShell("umask 077 && printf '%s' '" + s.privateKeyRawBase64 +
                                     "' > '" + identity + "'"),
              0);
  }

  // Starts the app and waits until its session shows: connected, the tmux client
  // attached, the window found.
  void startApp() {
    writeSettings();
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The app is not a leak test: system libraries (fontconfig, D-Bus) keep caches to the
    // end; errors still end it with a failing status.
    const std::string asanOptions = std::string("ASAN_OPTIONS=") +
                                    (asan != nullptr ? std::string(asan) + ":" : "") +
                                    "detect_leaks=0";
    ASSERT_TRUE(app_.start(
        {VELMOTERM_APP},
        {"DISPLAY=" + display_.name(), "WAYLAND_DISPLAY", "XDG_CONFIG_HOME=" + work_ + "/config",
         "XDG_DATA_HOME=" + work_ + "/data", "XDG_STATE_HOME=" + work_ + "/state",
         "XDG_CACHE_HOME=" + work_ + "/cache", asanOptions, extraEnvironment_},
        logPath_));
    ASSERT_TRUE(waitForAppLog("ssh connected (tmux session: velmoterm-main)"))
        << "the app: " << (app_.running() ? "running" : app_.endDescription()) << "\n"
        << appLog();
    ASSERT_TRUE(pollUntil([&] { return attached(); })) << server_.log();
    window_ = DisplayWindow::find(display_, "VelmoTerm");
    ASSERT_TRUE(window_.has_value()) << "no VelmoTerm window on " << display_.name();
    // tmux asked the terminal for its version on attach and has the core's reply: typed
    // before that, keys could mix with a late reply, which tmux would then hand to the
    // shell as typed text.
    const std::string termtype =
        std::string("list-clients -t ") + kSession + " -F '#{client_termtype}'";
    ASSERT_TRUE(pollUntil([&] { return tmux(termtype).rfind("nuvix ", 0) == 0; }))
        << "tmux did not get the terminal's reply: " << tmux(termtype) << "\n"
        << pane();
    // The shell's prompt is in the pane.
    ASSERT_TRUE(pollUntil([&] { return pane().find_first_not_of(" \n") != std::string::npos; }));
  }

  std::string appLog() const { return readWholeFile(logPath_); }
  bool waitForAppLog(const std::string& text, size_t count = 1) {
    return pollUntil([&] { return occurrences(appLog(), text) >= count || !app_.running(); }) &&
           occurrences(appLog(), text) >= count;
  }

  std::string tmux(const std::string& args) {
    std::string out;
    server_.tmux(args, &out);
    return out;
  }
  bool attached() {
    return tmux(std::string("list-clients -t ") + kSession + " -F '#{session_name}'") ==
           std::string(kSession) + "\n";
  }
  std::string pane() { return tmux(std::string("capture-pane -p -t ") + kSession); }
  // The window row of the first pane line that is exactly `line` (trailing blanks aside).
  std::optional<int> paneRowOf(const std::string& line) {
    std::istringstream lines(pane());
    const int top =
        std::atoi(tmux(std::string("display -p -t ") + kSession + " '#{pane_top}'").c_str());
    int row = 0;
    for (std::string text; std::getline(lines, text); ++row) {
      while (!text.empty() && text.back() == ' ')
        text.pop_back();
      if (text == line) return top + row;
    }
    return std::nullopt;
  }

  // Taps the keys that type `text` on the on-screen keyboard.
  void type(const std::string& text) {
    std::string centres;
    ASSERT_EQ(ssh::testing::runShell(std::string(VELMOTERM_KEYS_TOOL) + " " +
                                         std::to_string(window_->width()) + " " +
                                         std::to_string(window_->height()) + " '" + text + "'",
                                     &centres),
              0)
        << text;
    std::vector<WindowPoint> taps;
    std::istringstream lines(centres);
    for (WindowPoint p; lines >> p.x >> p.y;)
      taps.push_back(p);
    ASSERT_EQ(taps.size(), text.size());
    ASSERT_TRUE(window_->tap(taps));
  }

  // A long press at the start of window row `row`, dragged past `columns` cells, then the
  // edit menu's "Copy". True once the clipboard holds `expected`.
  bool copyByLongPress(int row, size_t columns, const std::string& expected) {
    const std::optional<GridPlacement> grid = lastGridPlacement(appLog());
    if (!grid) return false;
    const WindowPoint start = grid->cellCentre(0, row);
    const WindowPoint from{start.x - grid->cellWidth / 4, start.y};
    const WindowPoint to = grid->cellCentre(static_cast<int>(columns) + 2, row);
    const std::string log = appLog();
    const size_t began = occurrences(log, "touch selection began");
    const size_t menus = occurrences(log, "touch selection menu shown");
    // The finger stays down until the app has seen a long press.
    if (!window_->press(from) || !waitForAppLog("touch selection began", began + 1)) return false;
    if (!window_->moveAndLift(from, to, 4, 0.02) ||
        !waitForAppLog("touch selection menu shown", menus + 1))
      return false;
    const std::optional<MenuPlacement> menu = lastMenuPlacement(appLog());
    if (!menu || menu->actions.empty() || menu->actions.front() != "Copy") return false;
    // Inside the first action, near its left end.
    if (!window_->tap({{menu->x + 16, menu->y + menu->height / 2}})) return false;
    return pollUntil([&] { return clipboardText(display_) == expected; }, std::chrono::seconds(10));
  }

  // Waits until the window shows a change from `before` (a capture) and has stopped
  // changing; returns its capture. The app's own views show a change at once, the
  // terminal's frames a little later (the renderer draws them on its own thread).
  std::string changedPicture(const std::string& before) {
    // More than the cursor's blink.
    constexpr size_t kRedrawBytes = 400;
    std::string previous = before, current;
    const bool settled = pollUntil(
        [&] {
          current = window_->capture();
          const bool changed = differingBytes(current, before) > kRedrawBytes;
          const bool still = differingBytes(current, previous) <= kRedrawBytes;
          previous = current;
          return changed && still;
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(settled) << "the window did not show the change";
    return current;
  }
  // The window's picture once it shows a change from `before`, kept as a PNG.
  void screenshotOnceChanged(const std::string& name, const std::string& before) {
    EXPECT_TRUE(window_->savePng(changedPicture(before), outputPath(name))) << name;
  }

  ssh::testing::TestServer server_;  // ends everything below this process last
  VirtualDisplay display_;
  std::string work_;
  // Each test keeps its app log under its own name.
  std::string logPath_ = outputPath(
      std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log");
  ChildProcess app_;
  std::optional<DisplayWindow> window_;
  // One more "NAME=value" for the app's environment (a bare name removes that variable).
  std::string extraEnvironment_ = "VELMOTERM_NOTIFICATION_FIFO";
};

}  // namespace velmoterm::e2e
