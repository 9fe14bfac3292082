/*
 * Plays tmux's side of control mode against a Viewer: each test hands it notifications and checks
 * the commands it answers with, its window list, its pane terminals and its log lines. A session
 * opens in a fixed order: tmux's first block, the session change, the version reply, the window
 * listing, then the replies for new panes. A block answers the oldest command in the viewer's
 * queue, so replies have to be fed in the order the commands were queued. Mirror holds the viewer,
 * turns its answers into strings and can run that opening. Tests that need a different reply at
 * some step feed the blocks themselves.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"
#include "terminal/handlers/readonly.h"
#include "terminal/terminal_check.h"
#include "terminal/tmux/viewer.h"
#include "terminal/vt/remote_log.h"
#include "tmux_testing.h"

namespace nuvix::terminal::tmux {
namespace {

using Tag = Notification::Tag;
using terminal::testing::rowText;
using ::testing::ElementsAre;

// Compared byte for byte with what the viewer sends, newline included. The window listings fed in
// the tests follow this field order: "$0 @0 80 24 b25d,80x24,0,0,0" is session 0, window 0, 80
// columns, 24 rows and its layout.
const std::string kListWindows =
    "list-windows -F '#{session_id} #{window_id} #{window_width} #{window_height} "
    "#{window_layout}'\n";
// Twenty-six fields, split at semicolons. The tab stops come last and hold commas, so a reply
// without them still ends in a semicolon to keep the count at twenty-six.
const std::string kPaneState =
    "list-panes -s -F "
    "'#{pane_id};#{cursor_x};#{cursor_y};#{cursor_flag};#{cursor_shape};#{cursor_colour};"
    "#{cursor_blinking};#{alternate_on};#{alternate_saved_x};#{alternate_saved_y};"
    "#{insert_flag};#{wrap_flag};#{keypad_flag};#{keypad_cursor_flag};#{origin_flag};"
    "#{mouse_all_flag};#{mouse_any_flag};#{mouse_button_flag};#{mouse_standard_flag};"
    "#{mouse_utf8_flag};#{mouse_sgr_flag};#{focus_flag};#{bracketed_paste};"
    "#{scroll_region_upper};#{scroll_region_lower};#{pane_tabs}'\n";
// A reply of "%0;1;2" says that pane 0 is on its alternate screen and has two lines of history.
const std::string kPaneScreens = "list-panes -s -F '#{pane_id};#{alternate_on};#{history_size}'\n";

// A tmux reply as the viewer receives it. The error flag changes only the tag; the text still
// reaches the viewer.
Notification block(std::string_view data, bool error = false) {
  Notification n = Notification::make(error ? Tag::block_err : Tag::block_end);
  n.text = data;
  return n;
}
// The id is a session, window or pane number depending on the tag, and the text is the session
// name, the layout or the pane's output.
Notification withId(Tag tag, uint64_t id, std::string_view text = {}) {
  Notification n = Notification::make(tag);
  n.id = id;
  n.text = text;
  return n;
}

// A viewer and the text form of its answers.
struct Mirror {
  Viewer v{Allocator::heap(), &handlers::replayInto};
  Mirror() { EXPECT_TRUE(v.init()); }

  // The answer: "command:<line>", "windows:<count>" or "exit".
  std::vector<std::string> next(const Notification& n) {
    // The strings are copies, so an answer can still be compared after later notifications have
    // changed the viewer.
    std::vector<std::string> out;
    for (const Viewer::Action& a : v.next(n)) {
      switch (a.tag) {
        case Viewer::Action::Tag::exit:
          out.push_back("exit");
          break;
        case Viewer::Action::Tag::command:
          out.push_back(std::string("command:") + std::string(a.command));
          break;
        case Viewer::Action::Tag::windows:
          out.push_back(std::string("windows:") + std::to_string(a.windows.size()));
          break;
      }
    }
    return out;
  }
  // Start-up with the given window listing, answering every capture with `capture`
  // and the pane state with `state` (every pane on its normal screen).
  void start(std::string_view listing, std::string_view capture = "", std::string_view state = "") {
    // The first block answers the command that started control mode; until it arrives the viewer
    // ignores a session change, so it has to come first.
    next(block(""));
    next(withId(Tag::session_changed, 0, "main"));
    next(block("3.3a"));
    next(block(listing));
    // The listing reply queues commands for the panes it introduces. Feeding replies until the
    // queue is empty leaves the viewer idle, so what a test sends next is not mixed with start-up
    // work.
    while (!v.commands().empty()) {
      // The tail is the command now waiting for its reply. It is copied before the block goes in,
      // because that reply takes it off the queue.
      const Command c = v.commands().storage()[v.commands().tail()];
      next(block(c.kind == Command::Kind::pane_state     ? state
                 : c.kind == Command::Kind::pane_screens ? std::string_view()
                                                         : capture));
    }
  }
  Terminal& pane(uint64_t id) {
    Terminal* t = v.paneTerminal(id);
    EXPECT_NE(t, nullptr) << id;
    return *t;
  }
};

// Follows the whole opening for one pane. A command goes out only once the one before it has been
// answered, so each reply yields at most one new command.
TEST(ViewerTest, StartUpSendsOneCommandAtATime) {
  Mirror m;
  EXPECT_TRUE(m.next(withId(Tag::session_changed, 9, "early")).empty());  // before tmux's block
  // An error block serves as tmux's first block just as a normal one does: the session change that
  // follows is acted on.
  EXPECT_TRUE(m.next(block("", true)).empty());
  EXPECT_THAT(m.next(withId(Tag::session_changed, 3, "main")),
              ElementsAre("command:display-message -p '#{version}'\n"));
  EXPECT_EQ(m.v.session(), 3u);
  // The version query and the window listing are both queued, but only the first has been sent; a
  // sent command stays in the queue until its reply arrives.
  EXPECT_EQ(m.v.commands().len(), 2u);
  // The blanks and the line end around the version are trimmed before it is stored.
  EXPECT_THAT(m.next(block(" 3.3a\r\n")), ElementsAre(std::string("command:") + kListWindows));
  EXPECT_EQ(m.v.serverVersion(), "3.3a");
  // The new pane: which screen tmux shows it on, its captures, its state.
  EXPECT_THAT(m.next(block("$3 @1 80 24 b25e,80x24,0,0,1")),
              ElementsAre("windows:1", "command:" + kPaneScreens));
  // From the start of the history (-S -) to its last line (-E -1), so the visible rows are not
  // part of this capture; the next command asks for those.
  EXPECT_THAT(m.next(block("")), ElementsAre("command:capture-pane -p -e -q -S - -E -1 -t %1\n"));
  EXPECT_THAT(m.next(block("")), ElementsAre("command:capture-pane -p -e -q -t %1\n"));
  EXPECT_THAT(m.next(block("")), ElementsAre("command:capture-pane -p -e -q -a -t %1\n"));
  EXPECT_THAT(m.next(block("")), ElementsAre("command:" + kPaneState));
  // The state was the fifth and last command for the pane, so its reply leaves nothing to send.
  EXPECT_TRUE(m.next(block("")).empty());
  EXPECT_EQ(m.v.state(), Viewer::State::command_queue);
}

// With an idle queue a new window sends a listing at once. The second window arrives while that
// listing is unanswered, so its own listing is held back and goes out after the reply, which does
// not yet name either new window.
TEST(ViewerTest, WindowAddWaitsForTheOutstandingCommand) {
  Mirror m;
  m.start("$0 @0 80 24 b25d,80x24,0,0,0");
  EXPECT_THAT(m.next(withId(Tag::window_add, 1)),
              ElementsAre(std::string("command:") + kListWindows));
  EXPECT_TRUE(m.next(withId(Tag::window_add, 2)).empty());  // one listing outstanding
  EXPECT_THAT(m.next(block("$0 @0 80 24 b25d,80x24,0,0,0")),
              ElementsAre("windows:1", std::string("command:") + kListWindows));
}

TEST(ViewerTest, LayoutChangesCreateAndDropPanes) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  Mirror m;
  m.start("$0 @0 80 24 b25d,80x24,0,0,0");
  // The address is kept to show that pane 0 keeps the same terminal object through the split, not
  // a new one of the right size.
  Terminal* first = m.v.paneTerminal(0);
  Notification split = withId(Tag::layout_change, 0, "8205,80x24,0,0{40x24,0,0,0,39x24,41,0,1}");
  const auto answer = m.next(split);
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0], "windows:1");
  EXPECT_EQ(answer[1], "command:" + kPaneScreens);
  // Only pane 1 is new: one query for the screens, three captures and one state. Pane 0 is not
  // captured again.
  EXPECT_EQ(m.v.commands().len(), 5u);
  EXPECT_EQ(m.v.paneTerminal(0), first);  // kept, at the size of its cell
  EXPECT_EQ(first->cols(), 40);
  EXPECT_EQ(first->rows(), 24);
  EXPECT_EQ(m.pane(1).cols(), 39);
  // Pane 0 goes; its output is no longer anyone's.
  m.next(withId(Tag::layout_change, 0, "b25e,80x24,0,0,1"));
  // Pane 0 is dropped while the commands queued for pane 1 are still unanswered; removal does not
  // wait for the queue.
  EXPECT_EQ(m.v.paneTerminal(0), nullptr);
  EXPECT_EQ(m.v.panes().size(), 1u);
  m.next(withId(Tag::output, 0, "x"));
  EXPECT_TRUE(
      logs.hasStderrLine("info(terminal_tmux_viewer): received output for untracked pane id=0"));
  // The same pane twice has one terminal.
  m.next(withId(Tag::layout_change, 0, "a452,80x24,0,0{80x24,0,0,1}"));
  EXPECT_EQ(m.v.panes().size(), 1u);
}

// tmux reports a client's new size (refresh-client -C) and a resized pane as layout
// changes: windows and pane terminals take the sizes it reports.
TEST(ViewerTest, LayoutChangesResizeWindowsAndPanes) {
  // The border between two panes takes a column: 40 + 1 + 39 makes 80 before the change, and 59 +
  // 1 + 40 makes 100 after it.
  Mirror m;
  m.start("$0 @0 80 24 8205,80x24,0,0{40x24,0,0,0,39x24,41,0,1}");
  m.next(withId(Tag::layout_change, 0, "786b,100x30,0,0{59x30,0,0,0,40x30,60,0,1}"));
  ASSERT_EQ(m.v.windows().size(), 1u);
  EXPECT_EQ(m.v.windows()[0].width, 100u);
  EXPECT_EQ(m.v.windows()[0].height, 30u);
  EXPECT_EQ(m.pane(0).cols(), 59);
  EXPECT_EQ(m.pane(0).rows(), 30);
  EXPECT_EQ(m.pane(1).cols(), 40);
  EXPECT_EQ(m.pane(1).rows(), 30);
  EXPECT_TRUE(m.v.commands().empty());  // no pane is new
}

// kill-window: tmux writes %unlinked-window-close (or %window-close); the window goes
// with the panes only it showed, and a window the mirror does not hold changes nothing.
TEST(ViewerTest, AClosedWindowGoesWithItsPanes) {
  Mirror m;
  // Window 1 stacks panes 2 and 3, where 12 + 1 + 11 rows make 24. Neither is in window 0, so both
  // must go when window 1 closes.
  m.start("$0 @0 80 24 b25d,80x24,0,0,0\n$0 @1 80 24 c19e,80x24,0,0[80x12,0,0,2,80x11,0,13,3]");
  ASSERT_EQ(m.v.panes().size(), 3u);
  EXPECT_TRUE(m.next(withId(Tag::window_close, 7)).empty());
  EXPECT_EQ(m.v.windows().size(), 2u);
  EXPECT_THAT(m.next(withId(Tag::window_close, 1)), ElementsAre("windows:1"));
  ASSERT_EQ(m.v.windows().size(), 1u);
  EXPECT_EQ(m.v.windows()[0].id, 0u);
  ASSERT_EQ(m.v.panes().size(), 1u);
  EXPECT_EQ(m.v.panes()[0].id, 0u);
  EXPECT_EQ(m.v.paneTerminal(2), nullptr);
  EXPECT_EQ(m.v.paneTerminal(3), nullptr);
  // Closing the last window is reported as an empty list, not as an exit.
  EXPECT_THAT(m.next(withId(Tag::window_close, 0)), ElementsAre("windows:0"));
  EXPECT_TRUE(m.v.panes().empty());
}

// A pane on its alternate screen (a full-screen program): tmux's capture without -a is
// that screen, with -a the normal screen it saved, and its saved cursor is the normal
// screen's. When the program ends, the shell carries on below its own text.
TEST(ViewerTest, APaneOnItsAlternateScreenIsMirroredTheRightWayRound) {
  // The opening is fed by hand because start() gives the same text to all captures and never says
  // that a pane is on its alternate screen.
  Mirror m;
  m.next(block(""));
  m.next(withId(Tag::session_changed, 0, "main"));
  m.next(block("3.3a"));
  m.next(block("$0 @0 80 24 b25d,80x24,0,0,0"));
  // The cursor is at column 12, row 2; the alternate flag is 1 and the saved cursor is at column
  // 5, row 1. The last two filled fields, 0 and 23, are the scrolling region.
  const std::string alt_state = "%0;12;2;1;block;;0;1;5;1;0;1;0;0;0;0;0;0;0;0;0;0;0;0;23;";
  // In order: the screens, the history, the grid tmux shows, the saved normal grid, the
  // state.
  for (const std::string_view reply :
       {std::string_view("%0;1;2"), std::string_view("old one\r\nold two"),
        std::string_view("\r\n\r\n    vi text"), std::string_view("$ ls\r\n$ vi"),
        std::string_view(alt_state)})
    m.next(block(reply));
  EXPECT_TRUE(m.v.commands().empty());
  Terminal& t = m.pane(0);
  ASSERT_TRUE(t.isAlternateActive());
  EXPECT_EQ(rowText(t, 2), "    vi text");
  EXPECT_EQ(t.screen().cursor().x, 12);
  EXPECT_EQ(t.screen().cursor().y, 2);
  // The normal screen is read directly because the terminal's own view shows the alternate one at
  // this point. The two lines of the history capture must be in its scrollback, not in that of the
  // alternate screen.
  const Screen& normal = *t.screens().get(ScreenSet::Key::primary);
  EXPECT_EQ(rowText(normal.pages(), 0, page::Tag::history), "old one");
  EXPECT_EQ(rowText(normal.pages(), 1, page::Tag::history), "old two");
  EXPECT_EQ(rowText(normal.pages(), 0, page::Tag::active), "$ ls");
  EXPECT_EQ(rowText(normal.pages(), 1, page::Tag::active), "$ vi");
  EXPECT_EQ(rowText(normal.pages(), 2, page::Tag::active), "");
  // The program leaves the alternate screen; the shell prints its next prompt.
  m.next(withId(Tag::output, 0, "\033[?1049l\015\012$ pwd"));
  // Leaving the alternate screen puts the cursor back at the saved column 5, row 1; the carriage
  // return and line feed then move it to column 0 of row 2, where "$ pwd" is printed below "$ vi".
  // A wrong saved cursor would put the prompt on another row.
  EXPECT_FALSE(t.isAlternateActive());
  EXPECT_EQ(rowText(t, 0), "$ ls");
  EXPECT_EQ(rowText(t, 1), "$ vi");
  EXPECT_EQ(rowText(t, 2), "$ pwd");
  EXPECT_EQ(rowText(t, 3), "");
}

// On the normal screen there is nothing saved: tmux answers the capture with -a with
// nothing, and the mirror makes no alternate screen of it. Without a history tmux
// answers the history capture with the screen's first line, which is not history.
TEST(ViewerTest, APaneOnItsNormalScreenHasNoAlternateScreen) {
  // The same replies are given twice; only the history size differs. With size 1 the line "$ x"
  // goes into the scrollback and makes 24 + 1 = 25 rows; with size 0 it is dropped and 24 remain.
  for (const bool history : {true, false}) {
    Mirror m;
    m.next(block(""));
    m.next(withId(Tag::session_changed, 0, "main"));
    m.next(block("3.3a"));
    m.next(block("$0 @0 80 24 b25d,80x24,0,0,0"));
    // The alternate flag is 0, and the saved cursor holds the largest 32-bit value in both fields,
    // far outside the pane. The cursor must still end at column 2, taken from its own field.
    const std::string state =
        "%0;2;0;1;block;;0;0;4294967295;4294967295;0;1;0;0;0;0;0;0;0;0;0;0;0;0;23;";
    const std::string screens = history ? "%0;0;1" : "%0;0;0";
    for (const std::string_view reply :
         {std::string_view(screens), std::string_view("$ x"), std::string_view("$ x"),
          std::string_view(""), std::string_view(state)})
      m.next(block(reply));
    Terminal& t = m.pane(0);
    EXPECT_FALSE(t.isAlternateActive());
    EXPECT_FALSE(t.screens().has(ScreenSet::Key::alternate));
    EXPECT_EQ(rowText(t, 0), "$ x");
    EXPECT_EQ(t.screen().cursor().x, 2);
    EXPECT_EQ(t.screen().pages().totalRows(), history ? 25u : 24u) << history;
  }
}

TEST(ViewerTest, MalformedPaneScreensMakeTheViewerDefunct) {
  // In turn: a field too few, a field too many, a pane id without its percent sign, and a history
  // size that is not a number. An empty reply, by contrast, is accepted, as start() relies on.
  for (const std::string line : {"%0;1", "%0;1;0;x", "0;1;0", "%0;1;x"}) {
    Mirror m;
    m.next(block(""));
    m.next(withId(Tag::session_changed, 0, "main"));
    m.next(block("3.3a"));
    m.next(block("$0 @0 80 24 b25d,80x24,0,0,0"));
    EXPECT_THAT(m.next(block(line)), ElementsAre("exit")) << line;
  }
}

// Many panes: each is found by its number, the map keeps their order, and a layout
// naming them all again keeps every terminal.
TEST(ViewerTest, ALayoutOfManyPanesKeepsEachTerminal) {
  std::string body = "4000x1,0,0{";
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) body += ",";
    // Pane numbers are multiples of 4096, so beyond the first pane a number never equals the
    // pane's position in the list: position 3 holds pane 12288. Using the number as an index would
    // fail here.
    body += "1x1," + std::to_string(i) + ",0," + std::to_string(i * 4096);
  }
  body += "}";
  char sum[5];
  // The checksum covers the layout after its comma and is written as four hexadecimal digits, with
  // zeros in front if needed; the fifth byte holds the terminator.
  std::snprintf(sum, sizeof sum, "%04x", Layout::checksum(body));
  const std::string layout = std::string(sum) + "," + body;
  Mirror m;
  m.start("$0 @0 4000 1 " + layout);
  ASSERT_EQ(m.v.panes().size(), 2000u);
  std::vector<Terminal*> before;
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(m.v.panes()[i].id, uint64_t(i) * 4096);
    before.push_back(m.v.paneTerminal(uint64_t(i) * 4096));
    ASSERT_NE(before.back(), nullptr) << i;
  }
  EXPECT_EQ(m.v.paneTerminal(1), nullptr);
  // The same layout again must return the same addresses; a terminal built anew would have lost
  // its contents.
  m.next(withId(Tag::layout_change, 0, layout));
  for (int i = 0; i < 2000; ++i)
    EXPECT_EQ(m.v.paneTerminal(uint64_t(i) * 4096), before[i]) << i;
}

TEST(ViewerTest, ABadLayoutMakesTheViewerDefunctAndKeepsTheOldTree) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  Mirror m;
  m.start("$0 @0 80 24 b25d,80x24,0,0,0");
  // The body itself is well formed: with the checksum b25e, other tests have it accepted. Only the
  // checksum is wrong here.
  EXPECT_THAT(m.next(withId(Tag::layout_change, 0, "ffff,80x24,0,0,1")), ElementsAre("exit"));
  EXPECT_EQ(m.v.state(), Viewer::State::defunct);
  ASSERT_EQ(m.v.windows().size(), 1u);
  // Pane 0 is from the old layout; the refused one named pane 1. The tree is replaced only once
  // the new layout has been parsed.
  EXPECT_EQ(m.v.windows()[0].layout.pane, 0u);
  // A defunct viewer stays so: a new window, which would otherwise send a listing, gets no answer.
  EXPECT_TRUE(m.next(withId(Tag::window_add, 3)).empty());
  EXPECT_TRUE(logs.hasStderrLine(
      "info(terminal_tmux_viewer): failed to parse window layout id=0 layout=ffff,80x24,0,0,1"));
  EXPECT_TRUE(logs.hasStderrLine(
      "warning(terminal_tmux_viewer): failed to handle layout change, becoming defunct"));
  EXPECT_TRUE(logs.hasStderrLine(
      "info(terminal_tmux_viewer): received notification in defunct state, ignoring"));
}

TEST(ViewerTest, ASessionChangeStartsAFreshMirror) {
  Mirror m;
  m.start("$0 @0 80 24 b25d,80x24,0,0,0");
  m.next(withId(Tag::window_add, 1));  // a listing outstanding, dropped with the session
  // The empty window list comes first, so that whoever shows the windows drops the old session's
  // before the new listing is answered.
  EXPECT_THAT(m.next(withId(Tag::session_changed, 1, "second")),
              ElementsAre("windows:0", std::string("command:") + kListWindows));
  EXPECT_EQ(m.v.session(), 1u);
  EXPECT_TRUE(m.v.panes().empty());
  EXPECT_TRUE(m.v.windows().empty());
  // Only the new listing is queued. The old one is gone, and the version is not asked for again
  // but kept from the first session.
  EXPECT_EQ(m.v.commands().len(), 1u);
  EXPECT_EQ(m.v.serverVersion(), "3.3a");
}

TEST(ViewerTest, MalformedListingsMakeTheViewerDefunct) {
  const struct {
    std::string listing;
    std::string log;
  } cases[] = {
      {"$0 @0 80 24 b25d,80x24,0,0,0 extra",
       "failed to parse list-windows line: $0 @0 80 24 "
       "b25d,80x24,0,0,0 extra"},
      {"$0 @0 80", "failed to parse list-windows line: $0 @0 80"},
      {"0 @0 80 24 b25d,80x24,0,0,0",
       "failed to parse list-windows line: 0 @0 80 24 "
       "b25d,80x24,0,0,0"},
      {"$0 @0 80 24 b25e,80x24,0,0,0",
       "failed to parse window layout id=0 layout=b25e,80x24,0,0,0"},
      {"no server running on /tmp/tmux-0/x",
       "failed to parse list-windows line: no server "
       "running on /tmp/tmux-0/x"},
  };
  // Each case has its own log capture and viewer: a line logged by an earlier case cannot satisfy
  // a later one, and a viewer that is defunct would ignore the next case.
  for (const auto& c : cases) {
    nuvix::testing::LogCapture logs;
    vt::RemoteLog::resetForTesting();
    Mirror m;
    m.next(block(""));
    m.next(withId(Tag::session_changed, 0, "main"));
    m.next(block("3.3a"));
    // The listing comes as an error block, yet its text is parsed like any other, and it is the
    // parse failure that is logged. In the fourth case b25e is the checksum for pane 1, while the
    // body names pane 0.
    EXPECT_THAT(m.next(block(c.listing, true)), ElementsAre("exit")) << c.listing;
    EXPECT_TRUE(logs.hasStderrLine(std::string("info(terminal_tmux_viewer): ") + c.log))
        << c.listing;
    EXPECT_TRUE(m.v.panes().empty());
  }
}

// A terminal holds at most 65535 columns or rows, and at least one; all panes together
// hold at most the mirror's cells, which is weighed before any terminal is made.
TEST(ViewerTest, PanesOfNoCellsOrTooManyAreRefused) {
  // The last layout has two panes of 3000 x 3000, 9,000,000 cells each. Together they hold
  // 18,000,000, more than the 16,785,409 of the single 4097 x 4097 pane that is also refused, so
  // the sum over the panes has to be checked.
  for (const std::string body :
       {"0x24,0,0,5", "80x0,0,0,5", "65536x1,0,0,5", "4097x4097,0,0,5", "65535x65535,0,0,5",
        "6001x3000,0,0{3000x3000,0,0,5,3000x3000,3001,0,6}"}) {
    // The checksum is computed to match, so that the refusal comes from the sizes and not from a
    // checksum that differs.
    char sum[5];
    std::snprintf(sum, sizeof sum, "%04x", Layout::checksum(body));
    Mirror m;
    m.next(block(""));
    m.next(withId(Tag::session_changed, 0, "main"));
    m.next(block("3.3a"));
    const std::string listing =
        std::string("$0 @0 80 24 ") + std::string(sum) + std::string(",") + body;
    EXPECT_THAT(m.next(block(listing)), ElementsAre("exit")) << body;
    EXPECT_TRUE(m.v.panes().empty());
  }
}

TEST(ViewerTest, AnEmptyListingDropsEveryPane) {
  Mirror m;
  m.start("$0 @0 80 24 b25d,80x24,0,0,0");
  m.next(withId(Tag::window_add, 1));
  // A listing of nothing but a line end is a valid answer that names no windows; unlike a
  // malformed line it does not end the viewer.
  EXPECT_THAT(m.next(block("\r\n")), ElementsAre("windows:0"));
  EXPECT_TRUE(m.v.panes().empty());
}

TEST(ViewerTest, HistoryGoesIntoTheScrollbackAndTheScreenIsFilledAfresh) {
  Mirror m;
  m.start("$0 @0 80 24 b25d,80x24,0,0,0", "");
  // The captures again, by hand, on a fresh pane of another window.
  m.next(withId(Tag::window_add, 1));
  // Only pane 1 is new, so the replies that follow are all for it.
  m.next(block("$0 @0 80 24 b25d,80x24,0,0,0\n$0 @1 80 24 b25e,80x24,0,0,1"));
  // An empty reply does not name the pane, so its history size is not known to be zero and the
  // next capture is kept as history.
  m.next(block(""));                     // which screen it is on
  m.next(block("one\r\ntwo\r\nthree"));  // history
  Terminal& t = m.pane(1);
  EXPECT_EQ(rowText(t.screen().pages(), 0, page::Tag::history), "one");
  EXPECT_EQ(rowText(t.screen().pages(), 2, page::Tag::history), "three");
  // The history has been pushed off the visible screen altogether and the cursor is home, ready
  // for the capture of the visible rows.
  EXPECT_EQ(rowText(t, 0), "");
  EXPECT_EQ(t.screen().cursor().x, 0);
  EXPECT_EQ(t.screen().cursor().y, 0);
  // Text on the screen before the visible capture arrives. If the screen were not cleared and the
  // cursor sent home, the first row would read "stalevisible".
  EXPECT_TRUE(t.printString("stale"));
  m.next(block("\x1b[1mvisible\x1b[0m\r\nrow two"));
  EXPECT_EQ(rowText(t, 0), "visible");
  EXPECT_EQ(rowText(t, 1), "row two");
  // No line end follows the last captured row, so the cursor stays on row 1 and the screen does
  // not scroll.
  EXPECT_EQ(t.screen().cursor().y, 1);
}

TEST(ViewerTest, PaneStateRestoresCursorModesRegionAndTabs) {
  Mirror m;
  m.start("$0 @0 80 24 b25d,80x24,0,0,0");
  // The pane state has no field for linefeed mode. It is switched on beforehand to show that the
  // reply leaves a mode it does not report as it was.
  Terminal& t = m.pane(0);
  (void)t.setMode(ansi::Mode::linefeed, true);
  // Values chosen to differ from a fresh terminal: cursor at 5,7 and hidden, wrap off, scrolling
  // region 2 to 20. The saved cursor 3,4 must have no effect, since the alternate flag is 0.
  const std::string fields_on =
      "%0;5;7;0;bar;red;1;0;3;4;1;0;1;1;1;0;0;0;1;1;1;1;1;2;20;8,16,word,,400";
  m.next(withId(Tag::window_add, 1));
  m.next(block("$0 @0 80 24 b25d,80x24,0,0,0"));  // the listing; no new pane
  const Command state = Command::make(Command::Kind::pane_state);
  // Queue a pane state by hand through a second listing that adds a pane.
  m.next(withId(Tag::window_add, 2));
  m.next(block("$0 @0 80 24 b25d,80x24,0,0,0\n$0 @1 80 24 b25e,80x24,0,0,1"));
  for (int i = 0; i < 4; ++i)  // the screens and the captures
    m.next(block(""));
  // The block that follows is read as the answer to the tail command, so the test stops here if
  // the count of replies before it was off.
  ASSERT_EQ(m.v.commands().storage()[m.v.commands().tail()].kind, state.kind);
  // The state query covers the whole session, so one reply has a line for each pane. Pane 0 is
  // restored from it although only pane 1 is new.
  m.next(block(fields_on + "\n%1;0;0;1;;;;0;0;0;0;1;0;0;0;0;0;0;0;0;0;;;0;23;"));
  EXPECT_EQ(t.screen().cursor().x, 5);
  EXPECT_EQ(t.screen().cursor().y, 7);
  EXPECT_EQ(t.screen().cursor().shape, Screen::CursorShape::bar);
  EXPECT_FALSE(t.isAlternateActive());
  // Of the mouse event flags only mouse_standard_flag is set in the reply, and it switches on
  // mouse_event_x10, not mouse_event_normal.
  const struct {
    ansi::Mode mode;
    bool on;
  } modes[] = {
      {ansi::Mode::cursor_visible, false},
      {ansi::Mode::cursor_blinking, true},
      {ansi::Mode::insert, true},
      {ansi::Mode::wraparound, false},
      {ansi::Mode::keypad_keys, true},
      {ansi::Mode::cursor_keys, true},
      {ansi::Mode::origin, true},
      {ansi::Mode::mouse_event_any, false},
      {ansi::Mode::mouse_event_button, false},
      {ansi::Mode::mouse_event_normal, false},
      {ansi::Mode::mouse_event_x10, true},
      {ansi::Mode::mouse_format_utf8, true},
      {ansi::Mode::mouse_format_sgr, true},
      {ansi::Mode::focus_event, true},
      {ansi::Mode::bracketed_paste, true},
      {ansi::Mode::linefeed, true},
  };
  for (const auto& c : modes)
    EXPECT_EQ(t.modes().get(c.mode), c.on) << ansi::number(c.mode);
  EXPECT_EQ(t.scrollingRegion().top, 2);
  EXPECT_EQ(t.scrollingRegion().bottom, 20);
  std::vector<size_t> stops;
  for (size_t col = 0; col < t.cols(); ++col)
    if (t.tabstops().get(col)) stops.push_back(col);
  // The stops replace the terminal's default ones. "word" and the empty entry are not numbers and
  // 400 lies beyond the 80 columns, so these are skipped without refusing the line.
  EXPECT_THAT(stops, ElementsAre(8, 16));
}

// Rows of a scrolling region that break top <= bottom < rows never reach the terminal,
// nor does a cursor outside the screen.
TEST(ViewerTest, PaneStateOutsideThePaneIsLeftOut) {
  const struct {
    std::string region;  // upper;lower
    uint16_t top, bottom;
  } cases[] = {
      {"5;30", 0, 23}, {"10;5", 0, 23}, {"24;24", 0, 23}, {"4294967295;4294967295", 0, 23},
      {"0;0", 0, 0},   {"3;23", 3, 23},
  };
  for (const auto& c : cases) {
    Mirror m;
    // Cursor 80,24 is one past the last column and the last row, so it is not applied and the
    // cursor stays at column 0.
    const std::string line =
        std::string("%0;80;24;1;block;;;0;0;0;0;1;0;0;0;0;0;0;0;0;0;;;") + c.region + ";";
    m.start("$0 @0 80 24 b25d,80x24,0,0,0", "", line);
    Terminal& t = m.pane(0);
    EXPECT_EQ(t.scrollingRegion().top, c.top) << c.region;
    EXPECT_EQ(t.scrollingRegion().bottom, c.bottom) << c.region;
    EXPECT_EQ(t.screen().cursor().x, 0) << c.region;
  }
}

TEST(ViewerTest, MalformedPaneStatesMakeTheViewerDefunct) {
  // A complete line with its 26th field empty, from which the cases depart. Numbers that parse but
  // lie outside the pane are merely left out; here the line itself cannot be read, and that ends
  // the viewer.
  const std::string full = "%0;0;0;1;;;;0;0;0;0;1;0;0;0;0;0;0;0;0;0;;;0;23;";
  const std::string lines[] = {
      full + ";extra",                                    // a 27th field
      "%0;0;0;1",                                         // too few
      "0;0;0;1;;;;0;0;0;0;1;0;0;0;0;0;0;0;0;0;;;0;23;",   // no sigil
      "%0;x;0;1;;;;0;0;0;0;1;0;0;0;0;0;0;0;0;0;;;0;23;",  // a number that is not one
      "%0;0;0;1;;;;0;0;0;0;1;0;0;0;0;0;0;0;0;0;;;0;99999999999999999999;",  // past 64 bits
  };
  for (const std::string& line : lines) {
    Mirror m;
    m.next(block(""));
    m.next(withId(Tag::session_changed, 0, "main"));
    m.next(block("3.3a"));
    m.next(block("$0 @0 80 24 b25d,80x24,0,0,0"));
    for (int i = 0; i < 4; ++i)  // the screens and the captures
      m.next(block(""));
    EXPECT_THAT(m.next(block(line)), ElementsAre("exit")) << line;
  }
}

TEST(ViewerTest, VersionReplies) {
  // An empty version is accepted and the opening goes on. A blank inside the reply is refused, and
  // nothing of it is stored.
  const struct {
    std::string reply;
    std::string version;
    bool defunct;
  } cases[] = {
      {"  3.3a \r\n", "3.3a", false},
      {"", "", false},
      {"3.3a next", "", true},
  };
  for (const auto& c : cases) {
    Mirror m;
    m.next(block(""));
    m.next(withId(Tag::session_changed, 0, "main"));
    m.next(block(c.reply));
    EXPECT_EQ(m.v.serverVersion(), c.version) << c.reply;
    EXPECT_EQ(m.v.state() == Viewer::State::defunct, c.defunct) << c.reply;
  }
}

TEST(ViewerTest, OutputIsDecodedBeforeItReachesThePane) {
  Mirror m;
  m.start("$0 @0 80 24 b25d,80x24,0,0,0", "", "%0;0;0;1;;;;0;0;0;0;1;0;0;0;0;0;0;0;0;0;;;0;23;");
  // tmux writes control bytes and the backslash as a backslash and three octal digits: \134 is a
  // backslash, \015\012 a carriage return and line feed. "\9" is not octal and the last backslash
  // has no digits after it, so both stay as they are.
  m.next(withId(Tag::output, 0, "\\033[1mbold\\033[0m a\\134b\\015\\012\\9x\\"));
  Terminal& t = m.pane(0);
  EXPECT_EQ(rowText(t, 0), "bold a\\b");
  EXPECT_EQ(rowText(t, 1), "\\9x\\");
  EXPECT_FALSE(t.isAlternateActive());
}

TEST(ViewerTest, BlocksWithoutACommandChangeNothing) {
  nuvix::testing::LogCapture logs;
  vt::RemoteLog::resetForTesting();
  Mirror m;
  m.start("$0 @0 80 24 b25d,80x24,0,0,0");
  // No command is waiting, so there is nothing this block could answer. It is logged and dropped,
  // error or not, and the viewer goes on working.
  EXPECT_TRUE(m.next(block("stray", true)).empty());
  EXPECT_EQ(m.v.state(), Viewer::State::command_queue);
  EXPECT_TRUE(logs.hasStderrLine("info(terminal_tmux_viewer): unexpected block output err=true"));
}

TEST(ViewerTest, ActionsHaveATextForm) {
  Mirror m;
  m.next(block(""));
  // The text form shows the command without the newline that is sent with it.
  for (const Viewer::Action& a : m.v.next(withId(Tag::session_changed, 0, "main")))
    EXPECT_EQ(testing::text(a),
              "terminal.tmux.viewer.Viewer.Action{ .command = \"display-message -p "
              "'#{version}'\" }");
  m.next(block("3.3a"));
  // The answer also holds the next command, so only the windows action is compared. The C host
  // program finds this form in the log and parses it field by field, so a change to it has to be
  // made there too.
  for (const Viewer::Action& a : m.v.next(block("$0 @2 80 24 b25d,80x24,0,0,0"))) {
    if (a.tag == Viewer::Action::Tag::windows) {
      EXPECT_EQ(testing::text(a),
                "terminal.tmux.viewer.Viewer.Action{ .windows = { .{ .id = 2, .width = 80, "
                ".height = 24, .layout_arena = .{ ... }, .layout = .{ .width = 80, .height = "
                "24, .x = 0, .y = 0, .content = .{ .pane = 0 } } } } }");
    }
  }
}

}  // namespace
}  // namespace nuvix::terminal::tmux
