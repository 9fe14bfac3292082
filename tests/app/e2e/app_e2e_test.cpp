// The app end to end, as its user meets it: velmoterm on a virtual X display of its own,
// connected to a real OpenSSH server on the loopback interface and its tmux, touched only
// through the window with the pointer as one finger. It types on the on-screen keyboard
// (the key centres come from velmoterm-keys, the keyboard's own layout code) and finds the
// typed command's reply in the tmux pane; it loses the server and gets the session back
// with what was printed before; it selects a line's word by long press, copies it from the
// edit menu and reads the X clipboard, which holds what the app's terminal shows (the
// core's own read-back of its screen); it drags the terminal down and tmux scrolls back
// through its history in copy mode. Screenshots of the window and the app's log stay in
// the build directory.
//
// Every wait is for a condition of another process (the app's log, the server's tmux, the
// clipboard), bounded; the pointer's pauses inside a drag are the finger's pace.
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
namespace {

using ssh::testing::pollUntil;

constexpr const char* kSession = "velmoterm-main";
constexpr const char* kMarker = "velmotermmarker";

std::string outputPath(const std::string& name) {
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
         "XDG_CACHE_HOME=" + work_ + "/cache", asanOptions},
        logPath_));
    ASSERT_TRUE(waitForAppLog("ssh connected (tmux session: velmoterm-main)")) << appLog();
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
  std::string logPath_ = outputPath("e2e-app.log");
  ChildProcess app_;
  std::optional<DisplayWindow> window_;
};

TEST_F(AppEndToEndTest, TypesReconnectsCopiesAndScrollsBackInTheWindow) {
  startApp();
  if (HasFatalFailure()) return;

  // Typing on the on-screen keyboard reaches the shell.
  const std::string beforeTyping = window_->capture();
  type("echo hi\n");
  EXPECT_TRUE(pollUntil([&] { return paneRowOf("hi").has_value(); })) << pane();
  screenshotOnceChanged("e2e-1-echo-hi.png", beforeTyping);

  // A marker before the loss; the server goes, comes back on the same port, and the app
  // attaches to the same tmux session again.
  type(std::string("echo ") + kMarker + "\n");
  ASSERT_TRUE(pollUntil([&] { return paneRowOf(kMarker).has_value(); })) << pane();
  server_.stop();
  ASSERT_TRUE(waitForAppLog("disconnected reason=")) << appLog();
  ASSERT_TRUE(server_.restart()) << server_.skipReason();
  ASSERT_TRUE(waitForAppLog("ssh connected (tmux session: velmoterm-main)", 2)) << appLog();
  ASSERT_TRUE(pollUntil([&] { return attached(); })) << server_.log();
  EXPECT_EQ(tmux("list-sessions -F '#{session_name}'"), std::string(kSession) + "\n");
  const std::optional<int> markerRow = paneRowOf(kMarker);
  ASSERT_TRUE(markerRow.has_value()) << pane();

  // The marker is on the app's screen: a long press selects its line and the edit menu
  // copies it. (Until tmux has redrawn the app's screen after the reconnection the
  // selection may hold something else: then the gesture is repeated.)
  const std::string beforeSelecting = window_->capture();
  bool copied = false;
  for (int attempt = 0; attempt < 5 && !copied; ++attempt)
    copied = copyByLongPress(*markerRow, std::strlen(kMarker), kMarker);
  EXPECT_TRUE(copied) << "clipboard: " << clipboardText(display_).value_or("<none>") << "\n"
                      << appLog();
  screenshotOnceChanged("e2e-2-copied-after-reconnect.png", beforeSelecting);

  // History to scroll back through; a slow drag down on the terminal shows older output,
  // in tmux's copy mode.
  const std::string beforeHistory = window_->capture();
  server_.tmux(std::string("send-keys -t ") + kSession + " 'seq 1 300' Enter");
  ASSERT_TRUE(pollUntil([&] {
    return std::atoi(
               tmux(std::string("display -p -t ") + kSession + " '#{history_size}'").c_str()) > 200;
  }));
  const std::optional<GridPlacement> grid = lastGridPlacement(appLog());
  ASSERT_TRUE(grid.has_value()) << appLog();
  const double middleX = grid->originX + grid->columns * grid->cellWidth / 2;
  const double top = grid->originY + grid->rows * grid->cellHeight / 4;
  const std::string beforeDragging = changedPicture(beforeHistory);
  ASSERT_TRUE(window_->drag({middleX, top}, {middleX, top * 3}, 15, 0.02));
  const std::string mode =
      std::string("display -p -t ") + kSession + " '#{pane_mode}:#{scroll_position}'";
  EXPECT_TRUE(pollUntil([&] {
    const std::string state = tmux(mode);
    return state.rfind("copy-mode:", 0) == 0 && std::atoi(state.c_str() + 10) > 0;
  })) << tmux(mode);
  screenshotOnceChanged("e2e-3-scrolled-back.png", beforeDragging);

  // The app ends cleanly when asked to.
  const std::optional<int> status = app_.terminate(kAppTimeout);
  ASSERT_TRUE(status.has_value()) << "the app did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << "\n"
                                                               << appLog();
}

}  // namespace
}  // namespace velmoterm::e2e
