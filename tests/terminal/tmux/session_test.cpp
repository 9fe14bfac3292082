// The recorded tmux 3.3a session (tests/fixtures/terminal/tmux/record.py) fed to a live
// handler that allows control mode, as a surface receives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"
#include "terminal/handlers/live_fixture.h"
#include "terminal/terminal_check.h"
#include "terminal/vt/remote_log.h"
#include "tmux_testing.h"

namespace nuvix::terminal::tmux {
namespace {

using handlers::LiveHandler;
using handlers::live_testing::Live;
using terminal::testing::rowText;

struct ControlLive : Live {
  ControlLive() {
    LiveHandler::Defaults d;
    d.tmux_control_mode = true;
    h().applyDefaults(d);
  }
  // Feeds `bytes` in pieces of `chunk` bytes.
  void feedIn(std::string_view bytes, size_t chunk) {
    for (size_t i = 0; i < bytes.size(); i += chunk)
      feed(bytes.substr(i, chunk));
  }
  const Viewer& viewer() {
    EXPECT_NE(h().tmuxViewer(), nullptr);
    return *h().tmuxViewer();
  }
};

// The session up to (not including) the first occurrence of `marker`.
std::string until(const std::string& session, std::string_view marker) {
  const size_t at = session.find(marker);
  EXPECT_NE(at, std::string::npos) << marker;
  return session.substr(0, at);
}

// However the bytes are cut, the viewer sends exactly what the recording sent, and
// nothing of control mode reaches the surface's own screen.
TEST(TmuxSessionTest, TheViewerAnswersWithTheRecordedCommands) {
  const std::string session = testing::fixture("session.bin");
  const std::string commands = testing::fixture("session.commands");
  for (const size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) {
    ControlLive l;
    l.feedIn(session, chunk);
    EXPECT_EQ(l.allReplies(), commands) << chunk;
    EXPECT_EQ(l.h().tmuxViewer(), nullptr) << chunk;  // the string terminator ended it
    for (uint16_t y = 0; y < l.term.rows(); ++y)
      EXPECT_EQ(rowText(l.term, y), "") << chunk << " row " << y;
  }
}

TEST(TmuxSessionTest, PaneTerminalsHoldTheCapturesAndTheDecodedOutput) {
  const std::string session = testing::fixture("session.bin");
  ControlLive l;
  l.feed(until(session, "%window-pane-changed"));
  const Terminal* t = l.viewer().paneTerminal(0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->cols(), 80);
  EXPECT_EQ(t->rows(), 24);
  EXPECT_FALSE(t->isAlternateActive());
  const page::PageList& pages = t->screens().get(ScreenSet::Key::primary)->pages();
  EXPECT_EQ(rowText(pages, 0, page::Tag::history), "first pane red bold plain");
  EXPECT_EQ(rowText(pages, 8, page::Tag::history), "line 8");
  EXPECT_EQ(rowText(pages, 0, page::Tag::active), "line 10");
  EXPECT_EQ(rowText(pages, 21, page::Tag::active), "tab     here");
  // %output %0 \033[32mgreen\033[0m back\134slash\015\012, after the pane state put the
  // cursor on the last row.
  EXPECT_EQ(rowText(pages, 22, page::Tag::active), "green back\\slash");
  EXPECT_EQ(rowText(pages, 23, page::Tag::active), "");
  // The SGR of the capture and of the output applied, not printed.
  const auto red = pages.pin(page::Point{page::Tag::history, {11, 0}});
  ASSERT_TRUE(red);
  const page::Page& page = red->node->data;
  const page::Style style = page.styles.get(page.memory, red->cell()->styleId());
  EXPECT_TRUE(style.flags & page::Style::kBold);
}

// The split's new pane runs on its alternate screen: the mirror shows that screen, keeps
// the normal one beneath it, and the program's end brings the normal one back.
TEST(TmuxSessionTest, APaneOnItsAlternateScreenIsMirroredTheRightWayRound) {
  const std::string session = testing::fixture("session.bin");
  ControlLive l;
  l.feed(until(session, "%session-window-changed $0 @1"));
  const Terminal* t = l.viewer().paneTerminal(1);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->isAlternateActive());
  EXPECT_EQ(rowText(*t, 0), "");
  EXPECT_EQ(rowText(*t, 1), "    alt screen");
  EXPECT_EQ(t->screen().cursor().x, 14);
  EXPECT_EQ(t->screen().cursor().y, 1);
  const Screen& normal = *t->screens().get(ScreenSet::Key::primary);
  EXPECT_EQ(rowText(normal, 0), "right pane");
  EXPECT_EQ(rowText(normal, 1), "");
  EXPECT_EQ(normal.pages().totalRows(), 24u);  // tmux holds no history for it
  l.feed("%output %1 \\033[?1049l$ ls\n");
  EXPECT_FALSE(t->isAlternateActive());
  EXPECT_EQ(rowText(*t, 0), "right pane");
  EXPECT_EQ(rowText(*t, 1), "$ ls");
}

TEST(TmuxSessionTest, WindowsFollowSplitsNewSizesClosesAndSessions) {
  const std::string session = testing::fixture("session.bin");
  ControlLive l;
  // A second window with its own pane; the split shrank the first pane to its cell.
  size_t at = until(session, "%layout-change @0 6b8b").size();
  l.feed(session.substr(0, at));
  ASSERT_EQ(l.viewer().windows().size(), 2u);
  EXPECT_EQ(l.viewer().panes().size(), 3u);
  ASSERT_NE(l.viewer().paneTerminal(2), nullptr);
  EXPECT_EQ(rowText(*l.viewer().paneTerminal(2), 0), "window two");
  EXPECT_EQ(l.viewer().paneTerminal(0)->cols(), 40);
  EXPECT_EQ(l.viewer().paneTerminal(1)->cols(), 39);
  // refresh-client -C 100x30: every window and pane takes the size tmux reports.
  size_t next = until(session, "%unlinked-window-close").size();
  l.feed(session.substr(at, next - at));
  at = next;
  for (const Viewer::Window& w : l.viewer().windows()) {
    EXPECT_EQ(w.width, 100u) << w.id;
    EXPECT_EQ(w.height, 30u) << w.id;
  }
  const struct {
    uint64_t pane;
    uint16_t cols, rows;
  } sizes[] = {{0, 50, 30}, {1, 49, 30}, {2, 100, 30}};
  for (const auto& c : sizes) {
    EXPECT_EQ(l.viewer().paneTerminal(c.pane)->cols(), c.cols) << c.pane;
    EXPECT_EQ(l.viewer().paneTerminal(c.pane)->rows(), c.rows) << c.pane;
  }
  // kill-window: the window goes with its pane.
  next = until(session, "%unlinked-window-add").size();
  l.feed(session.substr(at, next - at));
  at = next;
  ASSERT_EQ(l.viewer().windows().size(), 1u);
  EXPECT_EQ(l.viewer().windows()[0].id, 0u);
  EXPECT_EQ(l.viewer().panes().size(), 2u);
  EXPECT_EQ(l.viewer().paneTerminal(2), nullptr);
  // The control client moves to another session: a fresh mirror.
  next = until(session, "%session-changed $1").size() + 30;
  l.feed(session.substr(at, next - at));
  at = next;
  EXPECT_EQ(l.viewer().session(), 1u);
  EXPECT_TRUE(l.viewer().panes().empty());
  EXPECT_EQ(l.viewer().serverVersion(), "3.3a");
  l.feed(session.substr(at));
  EXPECT_EQ(l.h().tmuxViewer(), nullptr);
}

// A block past the string's byte limit breaks control mode; the rest of the string is
// dropped, and its end still ends control mode.
TEST(TmuxSessionTest, AStringBrokenOnItsByteLimitStillEndsControlMode) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  ControlLive l;
  l.feed("\x1bP1000p%begin 1 1 0\n%end 1 1 0\n%begin 2 2 1\n");
  ASSERT_NE(l.h().tmuxViewer(), nullptr);
  l.feed(std::string(1 << 20, 'y'));
  l.feed("\n%end 2 2 1\n%window-add @1\n");
  EXPECT_TRUE(logs.hasStderrLine(
      "info(terminal_dcs): error putting byte into DCS handler err=error.OutOfMemory"));
  EXPECT_TRUE(l.allReplies().empty());
  l.feed("\x1b\\after");
  EXPECT_EQ(l.h().tmuxViewer(), nullptr);
  EXPECT_TRUE(logs.hasStderrLine(
      "info(io_handler): tmux control mode event cmd=terminal.tmux.control.Notification{ .exit = "
      "void }"));
  EXPECT_EQ(rowText(l.term, 0), "after");
}

// A layout whose checksum is wrong: the viewer goes defunct, sends nothing more, and
// control mode still lasts to the end of the string.
TEST(TmuxSessionTest, ABrokenLayoutMakesTheMirrorDefunct) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  std::string session = testing::fixture("session.bin");
  const std::string commands = testing::fixture("session.commands");
  const size_t at = session.find("%layout-change @0 8205");
  ASSERT_NE(at, std::string::npos);
  session[at + 21] = '6';
  ControlLive l;
  l.feed(session.substr(0, at));
  const std::string before = l.allReplies();
  l.feed(session.substr(at, session.size() - at - 2));
  ASSERT_NE(l.h().tmuxViewer(), nullptr);
  EXPECT_EQ(l.h().tmuxViewer()->state(), Viewer::State::defunct);
  EXPECT_EQ(l.allReplies(), before);
  EXPECT_EQ(commands.substr(0, before.size()), before);
  EXPECT_TRUE(logs.hasStderrLine(
      "info(io_handler): tmux viewer action=terminal.tmux.viewer.Viewer.Action{ .exit = void }"));
  l.feed("\x1b\\after");
  EXPECT_EQ(l.h().tmuxViewer(), nullptr);
  EXPECT_EQ(rowText(l.term, 0), "after");
}

// Inside control mode an escape is data unless it starts the string terminator; once
// the lines stop being control mode, an escape ends the string as in any other.
TEST(TmuxSessionTest, EscapesInsideControlMode) {
  const struct {
    std::string bytes;
    std::string row;
    bool viewer;
  } cases[] = {
      {"\x1bP1000p%begin\n\x1b[31mX\x1b\x1b\n%end\n", "", true},
      {"\x1bP1000p%begin\n\x1b[31mX\n%end\n\x1b\\Y", "Y", false},
      {"\x1bP1000pgarbage\x1b[32mZ", "Z", false},
      {"\x1bP1000p%begin\n\x18W", "W", false},
      {"\x1bP1000p%begin\n\x1b\x18V", "V", false},
  };
  for (const auto& c : cases) {
    ControlLive l;
    l.feed(c.bytes);
    EXPECT_EQ(rowText(l.term, 0), c.row) << c.bytes;
    EXPECT_EQ(l.h().tmuxViewer() != nullptr, c.viewer) << c.bytes;
  }
}

}  // namespace
}  // namespace nuvix::terminal::tmux
