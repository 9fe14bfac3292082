// The terminal view with a real bridge to a real OpenSSH server and its tmux, wired as the
// app wires them: a vertical pan through the gesture layer puts the tmux pane into copy
// mode, the core's replies to tmux's queries reach the server, and a horizontal swipe makes
// a new tmux window, whose data ends the cover's wait while the window list reaches the
// view through the shell indicator's state. The gestures run on the manual clock; the
// server's side is waited for in real time, bounded.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ssh/test_server.h"
#include "app/view/view_fixture.h"
#include "shell/shell_indicator_state.h"
#include "ssh/terminal_bridge.h"

namespace velmoterm::view {
namespace {

using ssh::testing::pollUntil;
using Dir = ssh::TerminalShellSwipeDirection;

class RemoteTmuxTest : public testing::TouchViewTest {
 protected:
  void SetUp() override {
    TouchViewTest::SetUp();
    if (!server_.start()) GTEST_SKIP() << server_.skipReason();
  }
  void TearDown() override {
    router_.reset();
    root_.reset();
    view_.reset();  // the bridge and its session go with the view
    ssh::SSHClientSession::joinEndedThreads();
    TouchViewTest::TearDown();
  }

  // The view, its bridge and the shell state in the app's order: the bridge is attached
  // before the view's first size, which starts the connection. False without GL.
  bool makeConnectedView() {
    if (!runtime_) start();
    auto host = std::make_unique<testing::HeadlessViewHost>();
    host->scale = 2;
    if (!host->view) return false;
    host_ = std::move(host);
    view_ = TerminalSurfaceView::create({runtime_, *host_, queue_, lifecycle_, frames_});
    if (!view_) return false;
    ssh::TerminalBridge::Services services{
        [this] { return nuvix::Result<ssh::ConnectionSettings, std::string>(server_.settings()); },
        {}};
    auto bridge = ssh::TerminalBridge::create(runtime_, view_->nuvixSurface(), services);
    bridge->shellStateDidChange = [this](int64_t count, int64_t active,
                                         const std::vector<int64_t>& ids) {
      shellState_.update(count, active, ids);
    };
    view_->attachBridge(std::move(bridge));
    view_->attachShellState(&shellState_);
    view_->sizeDidChange({400, 600});
    view_->didMoveToWindow();
    root_ = std::make_shared<platform::ui::View>(platform::ui::Rect{0, 0, 400, 800});
    root_->addSubview(view_->uiView());
    router_ = std::make_unique<platform::ui::TouchRouter>(root_, queue_);
    return true;
  }
  // Drains the main queue while polling the server's tmux (another process).
  bool pollWhileDraining(const std::function<bool()>& condition) {
    return pollUntil([&] {
      queue_.drain();
      return condition();
    });
  }
  std::string tmuxOutput(const std::string& args) {
    std::string out;
    server_.tmux(args, &out);
    return out;
  }
  bool attached() {
    return tmuxOutput("list-clients -t velmoterm-main -F '#{session_name}'") == "velmoterm-main\n";
  }
  std::string screenText() {
    const nuvix_point_s tl{NUVIX_POINT_SCREEN, NUVIX_POINT_COORD_TOP_LEFT, 0, 0};
    const nuvix_point_s br{NUVIX_POINT_SCREEN, NUVIX_POINT_COORD_BOTTOM_RIGHT, 0, 0};
    nuvix_text_s text{};
    if (!nuvix_surface_read_text(view_->nuvixSurface(), {tl, br, false}, &text)) return "";
    std::string out(text.text, text.text_len);
    nuvix_surface_free_text(view_->nuvixSurface(), &text);
    return out;
  }
  // Until the tmux client is attached and the screen shows the pane's first line (the
  // shell's prompt).
  void waitForSession() {
    ASSERT_TRUE(pollWhileDraining([&] {
      return log_.contains("terminal",
                           "status line: [velmoterm] ssh connected (tmux session: velmoterm-main)");
    })) << server_.log();
    ASSERT_TRUE(pollWhileDraining([&] { return attached(); }));
    std::string first;
    ASSERT_TRUE(pollWhileDraining([&] {
      const std::string pane = tmuxOutput("capture-pane -p -t velmoterm-main");
      first = pane.substr(0, pane.find('\n'));
      while (!first.empty() && first.back() == ' ')
        first.pop_back();
      return !first.empty() && screenText().find(first) != std::string::npos;
    })) << "pane: "
        << first << "\nscreen: " << screenText() << "\napp log:\n"
        << appLog();
  }
  // The app's log lines, for a failure's message.
  std::string appLog() const {
    std::string out;
    for (const auto& line : log_.lines())
      out += line.category + ": " + line.text + "\n";
    return out;
  }

  ssh::testing::TestServer server_;
  shell::ShellIndicatorState shellState_;
};

TEST_F(RemoteTmuxTest, APanDownPutsThePaneIntoCopyMode) {
  ASSERT_TRUE(makeConnectedView());
  waitForSession();
  // tmux turned the mouse on in the terminal it is attached to.
  ASSERT_TRUE(
      pollWhileDraining([&] { return nuvix_surface_mouse_captured(view_->nuvixSurface()); }));
  // tmux asked the terminal for its version on attach: the core's reply reached it.
  const auto termtype = [&] {
    return tmuxOutput("list-clients -t velmoterm-main -F '#{client_termtype}'");
  };
  EXPECT_TRUE(pollWhileDraining([&] { return termtype().rfind("nuvix ", 0) == 0; })) << termtype();
  ASSERT_EQ(tmuxOutput("display -p -t velmoterm-main '#{pane_in_mode}'"), "0\n");

  // A slow pan down (older output), lifted without momentum: a few wheel-up reports.
  router_->fingerUp(1, drag({200, 200}, {0, 3}, 30));
  EXPECT_TRUE(log_.contains("terminal",
                            "touch scroll routed directly to SSH as SGR mouse wheel sequences"));
  EXPECT_FALSE(view_->touchScrollController().momentumRunning());
  EXPECT_TRUE(pollWhileDraining([&] {
    return tmuxOutput("display -p -t velmoterm-main '#{pane_in_mode}:#{pane_mode}'") ==
           "1:copy-mode\n";
  })) << tmuxOutput("display -p -t velmoterm-main '#{pane_in_mode}:#{pane_mode}'");
}

TEST_F(RemoteTmuxTest, ASwipeMakesAWindowWhoseDataEndsTheCoversWait) {
  ASSERT_TRUE(makeConnectedView());
  waitForSession();
  // The bridge's window polls reach the view through the shell state: one window, so
  // there is no way back and a new window forward.
  ASSERT_TRUE(pollWhileDraining([&] {
    advance(ssh::TerminalBridge::shellPollInterval);
    return shellState_.windowCount() == 1;
  }));
  EXPECT_FALSE(view_->canSwipeShell(Dir::backward));
  ASSERT_TRUE(view_->canSwipeShell(Dir::forward));

  router_->fingerUp(1, drag({300, 300}, {-15, 0}, 12));  // 180 of 400 points to the left
  ASSERT_TRUE(view_->isWaitingForSwipeData());
  // The clock stands still, so the wait's time limit cannot end it: the bridge's data
  // callback does, once the window is made.
  EXPECT_TRUE(pollWhileDraining([&] { return !view_->isWaitingForSwipeData(); }));
  EXPECT_EQ(tmuxOutput("list-windows -t velmoterm-main -F '#{window_active}'"), "0\n1\n");
  ASSERT_TRUE(pollWhileDraining([&] {
    advance(ssh::TerminalBridge::shellPollInterval);
    return shellState_.windowCount() == 2 && shellState_.activePosition() == 1;
  }));
  EXPECT_TRUE(view_->canSwipeShell(Dir::backward));
}

}  // namespace
}  // namespace velmoterm::view
