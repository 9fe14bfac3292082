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
#include <gtest/gtest.h>

#include "app/e2e/app_e2e_fixture.h"

namespace velmoterm::e2e {
namespace {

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
