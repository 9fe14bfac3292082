// The 80/132 column switch (DECCOLM with mode 40): the history is set aside rather than
// rewrapped at each switch. After each switch the screen and cursor are what rewrapping
// everything (a plain resize, the erase and the cursor home) gives; the history keeps
// every row, where the rewrapping lost rows at each widening.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/format/formatter.h"
#include "terminal/handlers/readonly.h"
#include "terminal/page/page_invariants.h"
#include "terminal/terminal.h"
#include "terminal/terminal_check.h"
#include "terminal/vt/stream.h"

namespace nuvix::terminal {
namespace {

using page::Point;

// Every row of the primary screen's history and screen: its wrap flags, then each cell's
// code point and style.
std::vector<std::string> rowsWithStyles(Terminal& t) {
  std::vector<std::string> out;
  const page::PageList& pages = t.primaryScreen().pages();
  auto it = pages.rowIterator(page::PageList::Direction::right_down, Point::screen(0, 0));
  while (auto r = it.next()) {
    const page::Page& p = r->node->readable();
    const page::Row* row = r->row();
    std::string line = row->wrap() ? "W" : "-";
    line += row->wrapContinuation() ? "C|" : "-|";
    const page::Cell* cells = p.getCells(row);
    for (uint16_t x = 0; x < p.size.cols; ++x) {
      const page::Cell& c = cells[x];
      line += c.hasText() ? std::to_string(c.codepoint()) : ".";
      if (c.styleId() != 0) {
        const page::Style st = p.styles.get(p.memory, c.styleId());
        line += "s" + std::to_string(st.hash());
      }
      line += ' ';
    }
    out.push_back(std::move(line));
  }
  return out;
}

// The switch as a plain resize: what DECCOLM did before the history was set aside.
void switchByResize(Terminal& t, bool columns_132) {
  ASSERT_TRUE(t.resize(columns_132 ? 132 : 80, t.rows()));
  t.eraseDisplay(ansi::EraseDisplayMode::complete, false);
  t.setCursorPos(1, 1);
}

std::string allText(Terminal& t) {
  auto text = format::plainText(t.primaryScreen(), format::Area::screen);
  EXPECT_TRUE(text);
  return text ? *text : std::string();
}

std::string activeText(Terminal& t) {
  auto text = format::plainText(t.primaryScreen(), format::Area::active);
  EXPECT_TRUE(text);
  return text ? *text : std::string();
}

// Lines of every length up to three rows of 120 columns, so that history rows wrap.
std::string history(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i)
    out += "line " + std::to_string(i) + " " +
           std::string(static_cast<size_t>(i * 37 % 330), 'a' + i % 26) + "\r\n";
  return out;
}

// Output that scrolls whole screens into the history while the width is switched.
std::string screensOfOutput() {
  std::string out;
  for (int i = 0; i < 100; ++i)
    out += "scrolled " + std::to_string(i) + std::string(60, '=') + "\r\n";
  return out;
}

// Short lines that fill the screen: no row on it wraps, so widening pulls no history row
// onto the screen (which the old switch then erased, see below).
std::string screenOfShortLines() {
  std::string out;
  for (int i = 0; i < 30; ++i)
    out += "short " + std::to_string(i) + "\r\n";
  return out;
}

struct SwitchCase {
  const char* name;
  uint16_t cols;        // the surface's width the terminal returns to
  int pairs;            // 132 then 80 columns, this many times
  const char* between;  // printed after each switch (null: screensOfOutput)
  const char* before;   // printed after the history, before the first switch
};

class ColumnSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(ColumnSwitchTest, ScreenMatchesRewrappingAtEverySwitchAndNoHistoryIsLost) {
  const SwitchCase& c = GetParam();
  Terminal fast;
  Terminal ref;
  for (Terminal* t : {&fast, &ref}) {
    ASSERT_TRUE(t->init(Allocator::heap(), testing::terminalOptions(c.cols, 24, 1 << 22)));
    ASSERT_TRUE(t->printString(history(400)));
    ASSERT_TRUE(t->printString(screenOfShortLines()));
    ASSERT_TRUE(t->printString(c.before));
  }
  ASSERT_TRUE(fast.setMode(ansi::Mode::enable_mode_3, true));
  for (int i = 0; i < 2 * c.pairs; ++i) {
    const bool wide = i % 2 == 0;
    SCOPED_TRACE(std::to_string(i) + (wide ? ": 132" : ": 80"));
    ASSERT_TRUE(fast.setMode(ansi::Mode::column_132, wide));
    switchByResize(ref, wide);
    ASSERT_EQ(testing::checkTerminal(fast), "");
    ASSERT_EQ(fast.cols(), ref.cols());
    for (Terminal* t : {&fast, &ref})
      ASSERT_TRUE(t->printString(c.between ? std::string(c.between) : screensOfOutput()));
    ASSERT_EQ(activeText(fast), activeText(ref));
    ASSERT_EQ(fast.screen().cursor().x, ref.screen().cursor().x);
    ASSERT_EQ(fast.screen().cursor().y, ref.screen().cursor().y);
  }
  // The surface sizes the terminal again (mode 40 reset, or the window's size). The old
  // switch lost history rows at every widening (see below); now every history row stays.
  ASSERT_TRUE(fast.resize(c.cols, 24));
  EXPECT_FALSE(fast.primaryScreen().pages().historyAside());
  ASSERT_EQ(testing::checkTerminal(fast), "");
  const std::string text = allText(fast);
  for (int i = 0; i < 400; ++i)
    ASSERT_NE(text.find("line " + std::to_string(i) + " "), std::string::npos) << i;
  for (int i = 0; i < 6; ++i)
    ASSERT_NE(text.find("short " + std::to_string(i) + "\r"), std::string::npos) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnSwitchTest,
    ::testing::Values(SwitchCase{"quiet_120", 120, 20, "", ""},
                      SwitchCase{"quiet_80", 80, 20, "", ""},
                      SwitchCase{"output_between_120", 120, 12,
                                 "E\x1b[1;31mrror\x1b[m at the top\r\nand a second line\r\n", ""},
                      SwitchCase{"scrolled_output_80", 80, 6, nullptr,
                                 "and the screen is left full\r\n"},
                      SwitchCase{"back_at_80_ends_aside", 80, 1, "x", "prompt$ "}),
    [](const ::testing::TestParamInfo<SwitchCase>& each) { return each.param.name; });

// Widening joins a wrapped line on the screen, which pulls the newest history row onto
// the screen; the switch's erase then took that row with it. Now the history stays.
TEST(ColumnSwitch, WideningNoLongerErasesTheNewestHistoryRow) {
  Terminal t;
  ASSERT_TRUE(t.init(Allocator::heap(), testing::terminalOptions(80, 24, 1 << 22)));
  std::string out;
  for (int i = 0; i < 100; ++i)
    out += "line " + std::to_string(i) + "\r\n";
  for (int i = 0; i < 22; ++i)
    out += "screen " + std::to_string(i) + "\r\n";
  out += std::string(100, 'w');  // two rows at 80 columns, one at 132
  ASSERT_TRUE(t.printString(out));
  ASSERT_TRUE(t.setMode(ansi::Mode::enable_mode_3, true));
  ASSERT_TRUE(t.deccolm(true));
  ASSERT_TRUE(t.deccolm(false));
  const std::string text = allText(t);
  EXPECT_NE(text.find("line 99"), std::string::npos) << text;
  EXPECT_EQ(testing::checkTerminal(t), "");
}

TEST(ColumnSwitch, SetsTheHistoryAsideAndBringsItBackAtItsWidth) {
  Terminal t;
  ASSERT_TRUE(t.init(Allocator::heap(), testing::terminalOptions(80, 24, 1 << 22)));
  ASSERT_TRUE(t.printString(history(300) + screenOfShortLines()));
  const size_t rows = t.primaryScreen().pages().totalRows();
  ASSERT_TRUE(t.setMode(ansi::Mode::enable_mode_3, true));
  ASSERT_TRUE(t.deccolm(true));
  const page::PageList& pages = t.primaryScreen().pages();
  EXPECT_TRUE(pages.historyAside());
  EXPECT_EQ(pages.historyAsideCols(), 80);
  EXPECT_EQ(pages.totalRows(), 24u);
  EXPECT_EQ(testing::checkTerminal(t), "");
  // Back at 80 columns the rows come back as they were.
  ASSERT_TRUE(t.deccolm(false));
  EXPECT_FALSE(pages.historyAside());
  EXPECT_EQ(pages.totalRows(), rows);
  EXPECT_EQ(testing::checkTerminal(t), "");
}

// The surface sizing the terminal to the width the switch left (a window of 80 columns)
// still brings the history back, rewrapped to that width.
TEST(ColumnSwitch, AResizeToTheSwitchedSizeBringsTheHistoryBack) {
  Terminal t;
  ASSERT_TRUE(t.init(Allocator::heap(), testing::terminalOptions(120, 24, 1 << 22)));
  ASSERT_TRUE(t.printString(history(300) + screenOfShortLines()));
  ASSERT_TRUE(t.setMode(ansi::Mode::enable_mode_3, true));
  ASSERT_TRUE(t.deccolm(false));
  ASSERT_TRUE(t.primaryScreen().pages().historyAside());
  ASSERT_TRUE(t.resize(80, 24));
  EXPECT_FALSE(t.primaryScreen().pages().historyAside());
  EXPECT_NE(allText(t).find("line 299 "), std::string::npos);
  EXPECT_EQ(t.cols(), 80);
  EXPECT_EQ(testing::checkTerminal(t), "");
}

TEST(ColumnSwitch, ErasingTheScrollbackOrAResetDropsTheHistoryAside) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "erase scrollback");
    Terminal t;
    ASSERT_TRUE(t.init(Allocator::heap(), testing::terminalOptions(120, 24, 1 << 22)));
    ASSERT_TRUE(t.printString(history(300) + screenOfShortLines()));
    ASSERT_TRUE(t.setMode(ansi::Mode::enable_mode_3, true));
    ASSERT_TRUE(t.deccolm(true));
    ASSERT_TRUE(t.primaryScreen().pages().historyAside());
    if (reset)
      t.fullReset();
    else
      t.eraseDisplay(ansi::EraseDisplayMode::scrollback, false);
    EXPECT_FALSE(t.primaryScreen().pages().historyAside());
    ASSERT_TRUE(t.resize(120, 24));
    EXPECT_EQ(allText(t).find("line "), std::string::npos);
    EXPECT_EQ(testing::checkTerminal(t), "");
  }
}

TEST(ColumnSwitch, ASelectionInTheHistoryKeepsItInTheList) {
  Terminal t;
  ASSERT_TRUE(t.init(Allocator::heap(), testing::terminalOptions(120, 24, 1 << 22)));
  ASSERT_TRUE(t.printString(history(300) + screenOfShortLines()));
  Screen& s = t.primaryScreen();
  const auto a = s.pages().pin(Point::history(0, 5));
  const auto b = s.pages().pin(Point::history(10, 6));
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(s.select(page::Selection(*a, *b, false)));
  ASSERT_TRUE(t.setMode(ansi::Mode::enable_mode_3, true));
  ASSERT_TRUE(t.deccolm(true));
  EXPECT_FALSE(s.pages().historyAside());
  EXPECT_EQ(s.pages().cols(), 132);
  EXPECT_TRUE(s.selection().has_value());
  EXPECT_EQ(testing::checkTerminal(t), "");
}

// While the history is aside, output keeps the byte budget: the oldest rows set aside go
// first.
TEST(ColumnSwitch, HistoryAsideCountsAgainstTheBudget) {
  Terminal t;
  ASSERT_TRUE(t.init(Allocator::heap(), testing::terminalOptions(120, 24, 2'000'000)));
  ASSERT_TRUE(t.printString(history(3000) + screenOfShortLines()));
  ASSERT_TRUE(t.setMode(ansi::Mode::enable_mode_3, true));
  ASSERT_TRUE(t.deccolm(true));
  const page::PageList& pages = t.primaryScreen().pages();
  ASSERT_TRUE(pages.historyAside());
  const size_t budget = pages.maxSize();
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(t.printString(screensOfOutput()));
    ASSERT_LE(pages.pageSize() + pages.historyAsideBytes(), budget + page::std_page_size);
  }
  EXPECT_FALSE(pages.historyAside());  // all of it went, oldest first
  ASSERT_TRUE(t.resize(120, 24));
  EXPECT_EQ(testing::checkTerminal(t), "");
}

// "" when the rows are the same, else where they first differ.
std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return "row " + std::to_string(i) + ":\n" + a[i] + "\n" + b[i];
  if (a.size() != b.size())
    return "rows " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  return "";
}

// A styled line that wraps from the history into the screen: the rows of that line stay
// in the list and are rewrapped with the screen, the history above it is set aside. With
// the alternate screen on (mode 40 set, 132 columns, mode 40 reset: the surface sizes the
// terminal back) the primary history and screen are exactly what two plain resizes give;
// on the primary screen, what the switch by resizing gives.
struct CrossingCase {
  const char* name;
  size_t line_len;   // the wrapped line's length, at 80 columns
  int screen_lines;  // lines printed after it: the line's last rows stay on the screen
  bool alternate;
  int cycles;
};

class ColumnSwitchCrossingTest : public ::testing::TestWithParam<CrossingCase> {};

std::string crossingOutput(const CrossingCase& c) {
  std::string out;
  for (int i = 0; i < 300; ++i)
    out += "\x1b[3" + std::to_string(i % 8) + "mold " + std::to_string(i) + "\x1b[m" +
           std::string(static_cast<size_t>(i * 53 % 200), 'a' + i % 26) + "\r\n";
  for (size_t i = 0; i < c.line_len; ++i)
    out += (i % 7 == 0 ? "\x1b[1;3" + std::to_string(i % 8) + "m" : std::string()) +
           static_cast<char>('A' + i % 26) + (i % 7 == 3 ? "\x1b[m" : "");
  for (int i = 0; i < c.screen_lines; ++i)
    out += "\r\n\x1b[4mscreen " + std::to_string(i) + "\x1b[m";
  return out;
}

TEST_P(ColumnSwitchCrossingTest, HistoryAndScreenMatchTheFullRewrap) {
  const CrossingCase& c = GetParam();
  Terminal fast;
  Terminal ref;
  for (Terminal* t : {&fast, &ref}) {
    ASSERT_TRUE(t->init(Allocator::heap(), testing::terminalOptions(80, 24, 1 << 22)));
    vt::Stream<handlers::ReadonlyHandler> stream(handlers::ReadonlyHandler{t}, Allocator::heap());
    ASSERT_TRUE(stream.nextSlice(crossingOutput(c) + (c.alternate ? "\x1b[?1049h" : "")));
  }
  ASSERT_TRUE(fast.setMode(ansi::Mode::enable_mode_3, true));
  // The primary screen as it reads (behind the alternate screen it takes its size then).
  auto pages = [&]() -> const page::PageList& { return fast.primaryScreen().pages(); };
  ASSERT_TRUE(pages().pin(Point::active(0, 0))->row()->wrapContinuation());
  const std::vector<std::string> before = rowsWithStyles(fast);
  for (int i = 0; i < c.cycles; ++i) {
    SCOPED_TRACE("cycle " + std::to_string(i));
    ASSERT_TRUE(fast.setMode(ansi::Mode::column_132, true));
    ASSERT_TRUE(pages().historyAside());
    // Only the wrapped line's rows in the history stay in the list.
    ASSERT_LT(pages().totalRows(), pages().rows() + c.line_len / 80 + 2);
    ASSERT_EQ(testing::checkTerminal(fast), "");
    switchByResize(ref, true);
    if (c.alternate) {
      ASSERT_TRUE(fast.resize(80, 24));
      ASSERT_TRUE(ref.resize(80, 24));
    } else {
      ASSERT_TRUE(fast.setMode(ansi::Mode::column_132, false));
      switchByResize(ref, false);
    }
    ASSERT_FALSE(pages().historyAside());
    ASSERT_EQ(testing::checkTerminal(fast), "");
    // On the primary screen the rewrapping erased the history rows that widening pulled
    // onto the screen, which the switch keeps: there only the screens compare.
    if (c.alternate) {
      ASSERT_EQ(firstDifference(rowsWithStyles(fast), rowsWithStyles(ref)), "");
    } else {
      ASSERT_EQ(activeText(fast), activeText(ref));
    }
    ASSERT_EQ(fast.screen().cursor().x, ref.screen().cursor().x);
    ASSERT_EQ(fast.screen().cursor().y, ref.screen().cursor().y);
  }
  if (c.alternate) {
    EXPECT_EQ(firstDifference(rowsWithStyles(fast), before), "");
  }
  const std::string text = allText(fast);
  for (int i = 0; i < 300; ++i)
    ASSERT_NE(text.find("old " + std::to_string(i)), std::string::npos) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, ColumnSwitchCrossingTest,
                         ::testing::Values(CrossingCase{"alternate_ten_rows", 780, 23, true, 1},
                                           CrossingCase{"alternate_three_rows", 200, 22, true, 1},
                                           CrossingCase{"alternate_repeated", 780, 23, true, 50},
                                           CrossingCase{"primary_ten_rows", 780, 23, false, 1},
                                           CrossingCase{"primary_repeated", 200, 22, false, 20}),
                         [](const ::testing::TestParamInfo<CrossingCase>& each) {
                           return each.param.name;
                         });

// A line that makes up the whole history leaves nothing to set aside: the switch rewraps.
TEST(ColumnSwitch, AHistoryOfOneWrappedLineIsRewrapped) {
  Terminal t;
  ASSERT_TRUE(t.init(Allocator::heap(), testing::terminalOptions(80, 24, 1 << 22)));
  ASSERT_TRUE(t.printString(std::string(80 * 30, 'x')));
  ASSERT_TRUE(t.setMode(ansi::Mode::enable_mode_3, true));
  ASSERT_TRUE(t.deccolm(true));
  EXPECT_FALSE(t.primaryScreen().pages().historyAside());
  EXPECT_EQ(t.cols(), 132);
  EXPECT_EQ(testing::checkTerminal(t), "");
}

// ---- the primary screen behind the alternate one ----

// A program on the alternate screen that switches columns resizes the primary screen
// behind it. Each step's resize applied at once (what reading the primary after every
// step gives) and the steps' resizes left until the primary is shown must leave the same
// primary screen, history, cursor and saved cursor.
struct HiddenCase {
  const char* name;
  // Steps: "40h"/"40l" (mode 40, then the surface sizes the terminal, as the live handler
  // does), "3h"/"3l" (DECCOLM), "7h"/"7l" (autowrap), "rCxR" (the surface's new size),
  // "p" (output on the alternate screen).
  const char* steps;
};

// History of wrapped, styled and wide lines, a line wrapping into the screen, and the
// cursor in the middle of a wrapped line.
std::string hiddenPrimaryContent() {
  std::string out;
  for (int i = 0; i < 300; ++i) {
    out += "row " + std::to_string(i) + " \x1b[3" + std::to_string(i % 8) + "m";
    out += std::string(static_cast<size_t>(i * 53 % 290), static_cast<char>('a' + i % 26));
    if (i % 7 == 0) out += "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97";  // three wide characters
    out += "\x1b[m\r\n";
  }
  out += std::string(250, 'L') + "\r\n";
  for (int i = 0; i < 20; ++i)
    out += "screen " + std::to_string(i) + std::string(static_cast<size_t>(i * 17), '-') + "\r\n";
  out += "prompt$ " + std::string(150, 'c');
  return out;
}

void runHiddenSteps(Terminal& t, std::string_view steps, bool read_after_each) {
  uint16_t surface_cols = 120;  // the size every case starts at
  uint16_t surface_rows = 40;
  while (!steps.empty()) {
    const size_t end = std::min(steps.find(' '), steps.size());
    const std::string step(steps.substr(0, end));
    steps.remove_prefix(std::min(end + 1, steps.size()));
    SCOPED_TRACE(step);
    if (step == "40h" || step == "40l") {
      ASSERT_TRUE(t.setMode(ansi::Mode::enable_mode_3, step == "40h"));
      ASSERT_TRUE(t.resize(surface_cols, surface_rows));
    } else if (step == "3h" || step == "3l") {
      ASSERT_TRUE(t.setMode(ansi::Mode::column_132, step == "3h"));
    } else if (step == "7h" || step == "7l") {
      ASSERT_TRUE(t.setMode(ansi::Mode::wraparound, step == "7h"));
    } else if (step[0] == 'r') {
      surface_cols = static_cast<uint16_t>(std::stoi(step.substr(1)));
      surface_rows = static_cast<uint16_t>(std::stoi(step.substr(step.find('x') + 1)));
      ASSERT_TRUE(t.resize(surface_cols, surface_rows));
    } else {
      ASSERT_TRUE(t.printString("alternate output\r\n" + std::string(140, 'A')));
    }
    ASSERT_EQ(testing::checkTerminal(t), "");
    if (read_after_each) (void)t.primaryScreen();
  }
}

class HiddenPrimaryTest : public ::testing::TestWithParam<HiddenCase> {};

TEST_P(HiddenPrimaryTest, LeavesThePrimaryAsResizingItAtEveryStep) {
  Terminal at_once;
  Terminal deferred;
  for (Terminal* t : {&at_once, &deferred}) {
    ASSERT_TRUE(t->init(Allocator::heap(), testing::terminalOptions(120, 40, 1 << 22)));
    ASSERT_TRUE(t->printString(hiddenPrimaryContent()));
    ASSERT_TRUE(t->setMode(ansi::Mode::alt_screen_save_cursor_clear_enter, true));
    runHiddenSteps(*t, GetParam().steps, t == &at_once);
    ASSERT_TRUE(t->setMode(ansi::Mode::alt_screen_save_cursor_clear_enter, false));
    ASSERT_EQ(testing::checkTerminal(*t), "");
  }
  EXPECT_EQ(rowsWithStyles(deferred), rowsWithStyles(at_once));
  const Screen& a = at_once.primaryScreen();
  const Screen& d = deferred.primaryScreen();
  EXPECT_EQ(d.cursor().x, a.cursor().x);
  EXPECT_EQ(d.cursor().y, a.cursor().y);
  EXPECT_EQ(d.cursor().pending_wrap, a.cursor().pending_wrap);
  EXPECT_EQ(d.pages().historyAside(), a.pages().historyAside());
  EXPECT_EQ(d.pages().cols(), a.pages().cols());
  // The next surface resize brings back any history aside: that too is the same.
  for (Terminal* t : {&at_once, &deferred})
    ASSERT_TRUE(t->resize(120, 40));
  EXPECT_EQ(rowsWithStyles(deferred), rowsWithStyles(at_once));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, HiddenPrimaryTest,
    ::testing::Values(HiddenCase{"mode40_cycles", "40h 3h 40l 40h 3h 40l 40h 3h 40l 40h 3h 40l"},
                      HiddenCase{"switches_then_surface", "40h 3h p 3l 3h 3l 3h 40l"},
                      HiddenCase{"left_at_132", "40h 3h p"},
                      HiddenCase{"left_at_80", "40h 3l 3h 3l"},
                      HiddenCase{"surface_sizes", "r100x30 p r140x50 r120x40 r90x40"},
                      HiddenCase{"surface_to_the_switched_size", "40h 3h r132x40 40l"},
                      HiddenCase{"resize_between_switches", "40h r80x24 3h p 3l r120x40 3h 40l"},
                      HiddenCase{"without_autowrap", "7l r90x40 7h r120x40 40h 3h 7l 3l 7h 40l"}),
    [](const ::testing::TestParamInfo<HiddenCase>& each) { return each.param.name; });

// The mode 40 cycle of a program on the alternate screen leaves the primary alone: its
// pages are not rewrapped while it is hidden.
TEST(HiddenPrimary, ASwitchAndBackDoesNotTouchThePrimary) {
  Terminal t;
  ASSERT_TRUE(t.init(Allocator::heap(), testing::terminalOptions(120, 40, 1 << 22)));
  ASSERT_TRUE(t.printString(hiddenPrimaryContent()));
  ASSERT_TRUE(t.setMode(ansi::Mode::alt_screen_save_cursor_clear_enter, true));
  const Screen& primary = *t.screens().get(ScreenSet::Key::primary);
  const page::PageList::Node* first = primary.pages().first();
  runHiddenSteps(t, "40h 3h", false);
  EXPECT_EQ(t.cols(), 132);
  EXPECT_EQ(primary.pages().cols(), 120);
  runHiddenSteps(t, "40l", false);
  EXPECT_FALSE(primary.resizeDeferredPending());
  EXPECT_EQ(primary.pages().first(), first);
  EXPECT_FALSE(primary.pages().historyAside());
}

}  // namespace
}  // namespace nuvix::terminal
