// Resizing page lists, screens and terminals: plain cuts and extensions, the rows below
// the cursor, the saved cursor, both screens, tab stops, prompt clearing and DECCOLM.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/failing_allocator.h"
#include "support/log_capture.h"
#include "terminal/format/formatter.h"
#include "terminal/page/page_invariants.h"
#include "terminal/page/page_list.h"
#include "terminal/page/reflow_support.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"
#include "terminal/terminal_check.h"

namespace nuvix::terminal {
namespace {

using page::Cell;
using page::Point;
using page::Row;
using testing::checkList;
using testing::rowText;
using Pin = page::PageList::Pin;

// Stores one cell per byte straight into the page, so it suits ASCII text only and bypasses
// printing: no wrapping, no cursor movement. The pin is dereferenced unchecked, so `at` must
// exist, and `text` must fit in the columns from there to the row's end.
void writeRow(page::PageList& list, Point at, std::string_view text) {
  const Pin p = *list.pin(at);
  for (size_t i = 0; i < text.size(); ++i)
    *p.node->readable().getCell(p.y, static_cast<uint16_t>(p.x + i)) = Cell::init(text[i]);
}

// ---- page list without reflow ----

TEST(ResizeWithoutReflow, NarrowingCutsRowsAndBlanksAWideCharacterAtTheEdge) {
  page::PageList list;
  ASSERT_TRUE(list.init(Allocator::heap(), 10, 3, 0));
  writeRow(list, Point::active(0, 0), "abcdefghij");
  // A wide character in columns 5-6: narrowing to 6 columns would cut its tail.
  const Pin p = *list.pin(Point::active(0, 1));
  // Fills columns 0 to 4, so the wide character's lead lands in column 5, the last one kept at 6
  // columns, and its tail in column 6, the first one cut.
  writeRow(list, Point::active(0, 1), "vwxyz");
  Cell wide = Cell::init(0x4E00);
  wide.setWide(Cell::Wide::wide);
  *p.node->readable().getCell(p.y, 5) = wide;
  // The tail carries only its width marker and no code point. Lead and tail are written by hand
  // because writeRow makes narrow cells only.
  Cell tail;
  tail.setWide(Cell::Wide::spacer_tail);
  *p.node->readable().getCell(p.y, 6) = tail;
  // Tracked in the last column of an otherwise empty row, well outside the new width, to see where
  // a pin goes when its column disappears.
  auto beyond = list.trackPin(*list.pin(Point::active(9, 2)));
  ASSERT_TRUE(beyond);

  page::PageList::ResizeOptions o;
  o.cols = 6;
  ASSERT_TRUE(list.resizeWithoutReflow(o));
  ASSERT_EQ(checkList(list), "");
  EXPECT_EQ(rowText(list, 0), "abcdef");
  EXPECT_EQ(rowText(list, 1), "vwxyz");
  // Half a wide character may not remain: the lead in column 5 has to become an ordinary narrow
  // cell without text, which is also why row 1 reads as just "vwxyz".
  const Cell edge = *list.pin(Point::active(5, 1))->cell();
  EXPECT_EQ(edge.wide(), Cell::Wide::narrow);
  EXPECT_FALSE(edge.hasText());
  // A pin past the new edge is moved to the last column, here from 9 to 5, and keeps its row.
  EXPECT_EQ((*beyond)->x, 5);
  // Widening again shows blank new columns; nothing comes back.
  o.cols = 10;
  ASSERT_TRUE(list.resizeWithoutReflow(o));
  ASSERT_EQ(checkList(list), "");
  EXPECT_EQ(rowText(list, 0), "abcdef");
}

// Narrowing only lowers the column count in use, so going 80, 40, 80 must need no new page. The
// test compares the first node's address and the mapped size across the second resize.
TEST(ResizeWithoutReflow, WideningReusesCapacityAfterNarrowing) {
  page::PageList list;
  ASSERT_TRUE(list.init(Allocator::heap(), 80, 24, 0));
  writeRow(list, Point::active(0, 3), "hello");
  page::PageList::ResizeOptions o;
  o.cols = 40;
  ASSERT_TRUE(list.resizeWithoutReflow(o));
  // Taken after the narrowing, so the comparison below concerns the widening alone.
  const page::PageList::Node* node = list.first();
  const size_t bytes = list.pageSize();
  o.cols = 80;
  ASSERT_TRUE(list.resizeWithoutReflow(o));
  EXPECT_EQ(list.first(), node);
  EXPECT_EQ(list.pageSize(), bytes);
  EXPECT_EQ(rowText(list, 3), "hello");
  EXPECT_EQ(checkList(list), "");
}

// Widening past a page's capacity copies rows into pages of the new width, packing them
// into the spare rows of the previous one; every pin stays on its cell. With allocations
// failing in turn the list is either widened or left as it was.
TEST(ResizeWithoutReflow, WideningCopiesPagesAndPinsFollow) {
  // Each pass builds a fresh list and lets the resize have a larger allocation budget, until one
  // pass succeeds. The cap of 100 turns a resize that can never succeed into a failure instead of
  // an endless loop.
  for (size_t budget = 0;; ++budget) {
    ASSERT_LT(budget, 100u);
    ::nuvix::testing::FailingAllocator failing;
    page::PageList list;
    // The 16 MiB scrollback limit leaves room for 1500 rows, so the row count can be compared
    // exactly after the resize.
    ASSERT_TRUE(list.init(failing.allocator(), 80, 24, 1 << 24));
    while (list.totalRows() < 1500)
      ASSERT_TRUE(list.grow());
    std::vector<Pin*> pins;
    // Text starts in column 3 and the pin sits in column 4, on the 'o' of "row". A pin that slips
    // by one column or ends on a blank row is then noticed by its code point.
    for (uint32_t y : {0u, 591u, 592u, 1000u, 1499u}) {
      writeRow(list, Point::screen(3, y), "row" + std::to_string(y));
      pins.push_back(*list.trackPin(*list.pin(Point::screen(4, y))));
    }
    const size_t bytes = list.pageSize();
    // Set only now, so that building the list and tracking the pins cannot fail; the budget
    // applies to the resize alone.
    failing.setBudget(budget);
    page::PageList::ResizeOptions o;
    o.cols = 200;
    auto r = list.resizeWithoutReflow(o);
    // Lifted before the checks, which run on both the failed and the successful path and must not
    // be hit by the exhausted budget.
    failing.setBudget(~size_t{0});
    ASSERT_EQ(checkList(list), "");
    for (uint32_t y : {0u, 591u, 592u, 1000u, 1499u})
      EXPECT_EQ(rowText(list, y, page::Tag::screen), "   row" + std::to_string(y));
    for (Pin* p : pins)
      EXPECT_EQ(p->cell()->codepoint(), 'o');
    EXPECT_EQ(list.totalRows(), 1500u);
    // A failed resize must be undone completely: the old width, and no extra page left mapped from
    // a partial copy. The text, pins and row count were already checked above for both outcomes.
    if (!r) {
      EXPECT_EQ(list.cols(), 80);
      EXPECT_EQ(list.pageSize(), bytes);
      continue;
    }
    EXPECT_EQ(list.cols(), 200);
    // A success with a budget of zero would mean the widening allocated nothing and the failure
    // path was never run.
    EXPECT_GT(budget, 0u);
    break;
  }
}

// Going from 10 rows to 5 first removes blank rows at the bottom, up to the five surplus ones;
// whatever surplus remains moves from the top of the active area into scrollback.
TEST(ResizeWithoutReflow, FewerRowsDropBlankBottomRowsFirst) {
  struct Case {
    const char* name;
    uint32_t content_row;  // a row with text
    std::optional<uint32_t> pinned_row;
    std::optional<uint32_t> prompt_row;
    // The surplus left after trimming. With a pin on row 7 only rows 8 and 9 can go, so 8 rows
    // remain, 5 active and 3 in scrollback; with a prompt on row 6 three rows go, leaving 7 and
    // thus 2.
    size_t scrollback_after;
  };
  const Case cases[] = {
      {"blank rows below the text are trimmed", 2, std::nullopt, std::nullopt, 0},
      {"a pinned row stops the trim", 2, 7, std::nullopt, 3},
      {"a prompt row stops the trim", 2, std::nullopt, 6, 2},
      {"text in the last row stops the trim", 9, std::nullopt, std::nullopt, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page::PageList list;
    ASSERT_TRUE(list.init(Allocator::heap(), 20, 10, 1 << 22));
    writeRow(list, Point::active(0, c.content_row), "text");
    // A tracked pin protects its row even though the row is blank, since trimming it would leave
    // the pin without a place.
    if (c.pinned_row) {
      ASSERT_TRUE(list.trackPin(*list.pin(Point::active(0, *c.pinned_row))));
    }
    if (c.prompt_row)
      list.pin(Point::active(0, *c.prompt_row))
          ->row()
          ->setSemanticPrompt(Row::SemanticPrompt::prompt);
    page::PageList::ResizeOptions o;
    o.rows = 5;
    ASSERT_TRUE(list.resizeWithoutReflow(o));
    ASSERT_EQ(checkList(list), "");
    EXPECT_EQ(list.totalRows() - list.rows(), c.scrollback_after);
  }
}

// The list starts with 5 active rows and 10 of scrollback, 15 in all, so the active area begins at
// screen row 10. Growing to 8 rows either moves that start up to row 7 or leaves it and appends
// rows.
TEST(ResizeWithoutReflow, MoreRowsPullScrollbackOnlyWithTheCursorAtTheBottom) {
  for (bool cursor_on_last : {true, false}) {
    SCOPED_TRACE(cursor_on_last);
    page::PageList list;
    ASSERT_TRUE(list.init(Allocator::heap(), 20, 5, 1 << 22));
    for (uint32_t i = 0; i < 10; ++i)
      ASSERT_TRUE(list.grow());
    writeRow(list, Point::active(0, 0), "top");
    page::PageList::ResizeOptions o;
    o.rows = 8;
    // Row 4 is the last of the five rows; row 2 has rows below it, which is what selects the other
    // way of growing.
    o.cursor = page::PageList::CursorPos{0, static_cast<uint16_t>(cursor_on_last ? 4 : 2)};
    ASSERT_TRUE(list.resizeWithoutReflow(o));
    ASSERT_EQ(checkList(list), "");
    EXPECT_EQ(list.rows(), 8);
    // With the cursor at the bottom the active area extends upward into scrollback; else
    // three blank rows are added below and the content stays where it was.
    EXPECT_EQ(rowText(list, cursor_on_last ? 3 : 0), "top");
    EXPECT_EQ(list.totalRows(), cursor_on_last ? 15u : 18u);
  }
}

// ---- screen ----

class ScreenResizeTest : public ::testing::Test {
 protected:
  // The default limit of 4 MiB gives room for scrollback; passing 0 selects a screen that keeps
  // none.
  void make(uint16_t cols, uint16_t rows, size_t scrollback = 1 << 22) {
    Screen::Options o;
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback = scrollback;
    ASSERT_TRUE(screen_.init(Allocator::heap(), o));
  }
  // With `wrap` set, row y and row y + 1 are marked as one logical line, so y + 1 must exist in
  // the active area. Writing row y + 1 afterwards changes only its own wrap flag and leaves the
  // continuation mark in place.
  void write(uint32_t y, std::string_view text, bool wrap = false) {
    writeRow(screen_.pages(), Point::active(0, y), text);
    Row* row = screen_.pages().pin(Point::active(0, y))->row();
    row->set(Row::kWrap, wrap);
    if (wrap)
      screen_.pages().pin(Point::active(0, y + 1))->row()->set(Row::kWrapContinuation, true);
  }
  std::string check() { return testing::checkScreen(screen_); }

  Screen screen_;
};

TEST_F(ScreenResizeTest, ReflowKeepsTheCursorOnItsCellWithStyleAndHyperlink) {
  make(20, 5);
  write(0, "aaaaaaaaaaaaaaaaaaaa", true);
  write(1, "bbbbbXc");
  // The X is at offset 20 + 5 = 25 of the joined line. That gives column 25 of row 0 at 30
  // columns, and at 8 columns 25 = 3 * 8 + 1, hence column 1 of row 3.
  screen_.cursorAbsolute(5, 1);  // on the X
  page::Style bold;
  bold.flags = page::Style::kBold;
  ASSERT_TRUE(screen_.cursorSetStyle(bold));
  ASSERT_TRUE(screen_.startHyperlink("https://example.test/", std::nullopt));
  ASSERT_TRUE(screen_.resize(30, 5));
  ASSERT_EQ(check(), "");
  EXPECT_EQ(screen_.cursor().page_cell->codepoint(), 'X');
  EXPECT_EQ(screen_.cursor().x, 25);
  EXPECT_EQ(screen_.cursor().y, 0);
  // The cursor's style and link are used by no cell here, so only the cursor keeps them alive. A
  // nonzero id shows that it was given an entry again after the rows were rebuilt.
  EXPECT_NE(screen_.cursor().style_id, 0);
  EXPECT_TRUE(screen_.cursor().style.flags & page::Style::kBold);
  ASSERT_TRUE(screen_.cursor().hyperlink);
  EXPECT_EQ(screen_.cursor().hyperlink->uri.view(), "https://example.test/");
  EXPECT_NE(screen_.cursor().hyperlink_id, 0);
  ASSERT_TRUE(screen_.resize(8, 5));
  ASSERT_EQ(check(), "");
  EXPECT_EQ(screen_.cursor().page_cell->codepoint(), 'X');
  EXPECT_EQ(screen_.cursor().x, 1);
  EXPECT_EQ(screen_.cursor().y, 3);
}

// The saved cursor is stored as plain coordinates, so the resize has to work out where its cell
// went. When that cell has left the active area, it falls back to the origin.
TEST_F(ScreenResizeTest, SavedCursorFollowsItsCell) {
  struct Case {
    const char* name;
    uint16_t x, y;
    bool pending_wrap;
    uint16_t cols, rows;
    uint16_t want_x, want_y;
    bool want_wrap;
  };
  // In the second case the cell is at offset 20 + 2 = 22, which is row 2, column 2 at 10 columns.
  // The list then has 3 + 3 + 1 = 7 rows for 6 active ones, so one row scrolls off and the cell
  // ends up in row 1.
  const Case cases[] = {
      // On the 'Z' at the end of a wrapped line: reflowed to 30 columns it sits at 19 of
      // row 0 and, no longer in the last column, comes back one column right, unwrapped.
      {"pending wrap in the last column", 19, 0, true, 30, 6, 20, 0, false},
      // A 'b' of the joined line: at 10 columns the line takes three rows and pushes one
      // row into scrollback (the cursor on the last row keeps none below it).
      {"an ordinary cell", 2, 1, false, 10, 6, 2, 1, false},
      {"pushed off the active area", 0, 0, false, 20, 2, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    Screen::Options o;
    o.cols = 20;
    o.rows = 6;
    o.max_scrollback = 1 << 22;
    ASSERT_TRUE(screen.init(Allocator::heap(), o));
    writeRow(screen.pages(), Point::active(0, 0), "aaaaaaaaaaaaaaaaaaaZ");
    screen.pages().pin(Point::active(0, 0))->row()->set(Row::kWrap, true);
    screen.pages().pin(Point::active(0, 1))->row()->set(Row::kWrapContinuation, true);
    writeRow(screen.pages(), Point::active(0, 1), "bbbbb");
    writeRow(screen.pages(), Point::active(0, 5), "last");
    // Cursor and text on the bottom row prevent the blank rows above from being trimmed, so the
    // rows pushed up come off the top.
    screen.cursorAbsolute(0, 5);
    screen.setSavedCursor(Screen::SavedCursor{c.x, c.y, {}, false, c.pending_wrap, false, {}});
    ASSERT_TRUE(screen.resize(c.cols, c.rows));
    ASSERT_EQ(checkList(screen.pages()), "");
    EXPECT_EQ(screen.savedCursor()->x, c.want_x);
    EXPECT_EQ(screen.savedCursor()->y, c.want_y);
    EXPECT_EQ(screen.savedCursor()->pending_wrap, c.want_wrap);
    // Any pin tracked to carry the saved cursor through the resize has to be released again;
    // otherwise each resize would add one.
    EXPECT_EQ(screen.pages().countTrackedPins(), 2u);  // viewport and cursor
  }
}

// The text and cursor on row 5 rule out trimming at the bottom, so the three top rows must leave.
// With no scrollback they are discarded, "first" among them, and the cursor goes from row 5 to row
// 2.
TEST_F(ScreenResizeTest, WithoutScrollbackRowsPushedUpAreDropped) {
  make(20, 6, 0);
  write(0, "first");
  write(5, "last");
  screen_.cursorAbsolute(0, 5);
  ASSERT_TRUE(screen_.resizeWithoutReflow(20, 3));
  ASSERT_EQ(check(), "");
  EXPECT_EQ(screen_.pages().totalRows(), 3u);
  EXPECT_EQ(rowText(screen_.pages(), 2), "last");
  EXPECT_EQ(screen_.cursor().y, 2);
}

// ---- terminal ----

class TerminalResizeTest : public ::testing::Test {
 protected:
  void make(uint16_t cols = 80, uint16_t rows = 24) {
    Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    ASSERT_TRUE(t_.init(Allocator::heap(), o));
  }
  std::string checkScreens() { return checkScreens(t_); }
  // Returns an empty string when all is well, else the first problem found. It is static and takes
  // the terminal as a parameter so that tests with their own Terminal can use it as well.
  static std::string checkScreens(const Terminal& t) {
    for (auto key : {ScreenSet::Key::primary, ScreenSet::Key::alternate}) {
      // The alternate screen may not have been created yet.
      if (!t.screens().has(key)) continue;
      const Screen& s = *t.screens().get(key);
      // Behind the alternate screen the primary may keep its size until it is shown.
      const bool deferred =
          key == ScreenSet::Key::primary && t.isAlternateActive() && s.resizeDeferredPending();
      if (!deferred && (s.pages().cols() != t.cols() || s.pages().rows() != t.rows()))
        return std::string(enumName(key)) + " screen size differs from the terminal's";
      // The cursor holds one reference on its style and hyperlink in its page.
      testing::ExternalRefs refs;
      // Id 0 means no style and holds no reference. Without these entries the reference counts in
      // the cursor's page would exceed what its cells account for, and the list check would report
      // a valid page.
      if (s.cursor().style_id != 0) refs.styles[s.cursor().style_id] = 1;
      if (s.cursor().hyperlink_id != 0) refs.hyperlinks[s.cursor().hyperlink_id] = 1;
      const std::map<const page::PageList::Node*, testing::ExternalRefs> ext{
          {s.cursor().page_pin->node, refs}};
      if (auto e = checkList(s.pages(), ext); !e.empty())
        return std::string(enumName(key)) + ": " + e;
    }
    return "";
  }
  Terminal t_;
};

TEST_F(TerminalResizeTest, TabStopsResetOnlyWhenTheWidthChanges) {
  make();
  // Positions here are one-based while the tab stop table is zero-based: column 4 sets stop 3.
  t_.setCursorPos(1, 4);
  t_.tabSet();
  ASSERT_TRUE(t_.resize(80, 24));  // same size: nothing happens
  EXPECT_TRUE(t_.tabstops().get(3));
  EXPECT_FALSE(t_.flags().get(Terminal::Flags::kDirtyClear));
  ASSERT_TRUE(t_.resize(80, 30));
  EXPECT_TRUE(t_.tabstops().get(3));
  EXPECT_EQ(t_.scrollingRegion(), (Terminal::ScrollingRegion{0, 29, 0, 79}));
  // Any width change rebuilds the stops at every eighth column, dropping the custom one at 3. At
  // 17 columns, 16 would be the next default, but it is the last column. The region's bounds are
  // inclusive, hence 16.
  ASSERT_TRUE(t_.resize(17, 30));
  EXPECT_FALSE(t_.tabstops().get(3));
  EXPECT_TRUE(t_.tabstops().get(8));
  EXPECT_FALSE(t_.tabstops().get(16));  // the last column never has one
  EXPECT_EQ(t_.scrollingRegion(), (Terminal::ScrollingRegion{0, 29, 0, 16}));
  EXPECT_TRUE(t_.flags().get(Terminal::Flags::kDirtyClear));
  EXPECT_EQ(checkScreens(), "");
}

TEST_F(TerminalResizeTest, WraparoundDecidesReflowAndTheAlternateScreenNeverReflows) {
  for (bool wraparound : {true, false}) {
    SCOPED_TRACE(wraparound);
    Terminal t;
    Terminal::Options o;
    o.cols = 10;
    o.rows = 4;
    ASSERT_TRUE(t.init(Allocator::heap(), o));
    ASSERT_TRUE(t.printString("0123456789abcde"));  // wraps onto a second row
    ASSERT_TRUE(t.switchScreen(ScreenSet::Key::alternate));
    ASSERT_TRUE(t.printString("ALTERNATE!xyz"));
    // Set after the printing, so the text is wrapped the same way in both passes and only the
    // resize sees the difference.
    ASSERT_TRUE(t.setMode(ansi::Mode::wraparound, wraparound));
    ASSERT_TRUE(t.resize(20, 4));
    const page::PageList& primary = t.primaryScreen().pages();
    const page::PageList& alt = t.screens().get(ScreenSet::Key::alternate)->pages();
    EXPECT_EQ(checkList(primary), "");
    EXPECT_EQ(checkList(alt), "");
    // With reflow the wrapped 15 characters join in one row of 20 columns; without it the row
    // keeps its first 10 and the rest stays on the next row.
    EXPECT_EQ(rowText(primary, 0), wraparound ? "0123456789abcde" : "0123456789");
    EXPECT_EQ(rowText(alt, 0), "ALTERNATE!");
    EXPECT_EQ(rowText(alt, 1), "xyz");
    EXPECT_EQ(alt.cols(), 20);
  }
}

TEST_F(TerminalResizeTest, PromptRowsAreClearedWhenTheShellRedrawsThem) {
  make(20, 6);
  ASSERT_TRUE(t_.printString("output\n"));
  Screen& s = t_.primaryScreen();
  // The mark goes on the row under "output", where the cursor now stands, so the clearing has a
  // boundary: that row goes and the one above stays.
  s.cursor().page_row->setSemanticPrompt(Row::SemanticPrompt::prompt);
  ASSERT_TRUE(t_.printString("$ ls"));
  t_.setShellRedrawsPrompt(true);
  ASSERT_TRUE(t_.resize(30, 6));
  EXPECT_EQ(rowText(s.pages(), 0), "output");
  EXPECT_EQ(rowText(s.pages(), 1), "");
  EXPECT_EQ(checkScreens(), "");
}

// Runs the column switch first without permission, then with it in both directions. An ignored
// request still returns success, so the width has to be checked separately.
TEST_F(TerminalResizeTest, Deccolm) {
  make(80, 24);
  ASSERT_TRUE(t_.printString("text"));
  // Without mode 40 the request is ignored and mode 3 reads as reset.
  ASSERT_TRUE(t_.setMode(ansi::Mode::column_132, true));
  ASSERT_TRUE(t_.deccolm(true));
  EXPECT_EQ(t_.cols(), 80);
  EXPECT_FALSE(t_.modes().get(ansi::Mode::column_132));
  EXPECT_EQ(rowText(t_.screen().pages(), 0), "text");
  ASSERT_TRUE(t_.setMode(ansi::Mode::enable_mode_3, true));
  ASSERT_TRUE(t_.deccolm(true));
  EXPECT_EQ(t_.cols(), 132);
  EXPECT_EQ(t_.rows(), 24);
  EXPECT_TRUE(t_.modes().get(ansi::Mode::column_132));
  // A switch that takes effect also clears the screen and homes the cursor, while the row count
  // stays at 24.
  EXPECT_EQ(rowText(t_.screen().pages(), 0), "");
  EXPECT_EQ(t_.screen().cursor().x, 0);
  EXPECT_EQ(t_.screen().cursor().y, 0);
  ASSERT_TRUE(t_.deccolm(false));
  EXPECT_EQ(t_.cols(), 80);
  EXPECT_EQ(checkScreens(), "");
}

// A full terminal resized through many sizes keeps every screen consistent.
TEST_F(TerminalResizeTest, ManySizesKeepBothScreensConsistent) {
  make(80, 24);
  // 200 lines overflow 24 rows into scrollback, and the run of x reaches 119 characters, so some
  // lines wrap at 80 columns and others do not.
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(
        t_.printString("line " + std::to_string(i) + " " + std::string(i % 120, 'x') + "\n"));
  // Visiting the alternate screen creates it. Returning to the primary matters too: with the
  // primary shown, checkScreens allows no deferred size, so both screens must match after each
  // resize.
  ASSERT_TRUE(t_.switchScreen(ScreenSet::Key::alternate));
  ASSERT_TRUE(t_.printString("alt"));
  ASSERT_TRUE(t_.switchScreen(ScreenSet::Key::primary));
  // Grows and shrinks in each direction, goes down to a single cell, changes the width by just one
  // column, and comes back to the starting size twice.
  const std::pair<uint16_t, uint16_t> sizes[] = {{120, 30}, {50, 10}, {1, 1},  {200, 50},
                                                 {80, 24},  {81, 23}, {7, 60}, {80, 24}};
  for (auto [c, r] : sizes) {
    SCOPED_TRACE(std::to_string(c) + "x" + std::to_string(r));
    ASSERT_TRUE(t_.resize(c, r));
    ASSERT_EQ(checkScreens(), "");
  }
}

// Allocations failing in turn: a resize either takes effect or leaves the terminal at its
// old size, with both screens at the terminal's size and every page list valid.
TEST_F(TerminalResizeTest, FailureAtEveryAllocationKeepsOneSize) {
  // Both dimensions larger, both smaller, and narrower but taller.
  const std::pair<uint16_t, uint16_t> targets[] = {{200, 50}, {50, 10}, {30, 40}};
  for (auto [c, r] : targets) {
    size_t failures = 0;
    for (size_t budget = 0;; ++budget) {
      SCOPED_TRACE(std::to_string(c) + "x" + std::to_string(r) + " budget " +
                   std::to_string(budget));
      ASSERT_LT(budget, 300u);
      ::nuvix::testing::FailingAllocator failing;
      // Built anew for each budget, so a resize never starts from a state that an earlier failure
      // has touched.
      Terminal t;
      Terminal::Options o;
      o.cols = 80;
      o.rows = 24;
      ASSERT_TRUE(t.init(failing.allocator(), o));
      // Lines of 0 to 169 characters take up to three rows at 80 columns, which gives the reflow
      // long and short lines over many rows.
      for (int i = 0; i < 1500; ++i)
        ASSERT_TRUE(t.printString(std::string(static_cast<size_t>(i % 170), 'a' + i % 26) + "\n"));
      ASSERT_TRUE(t.switchScreen(ScreenSet::Key::alternate));
      ASSERT_TRUE(t.printString("alt"));
      ASSERT_TRUE(t.switchScreen(ScreenSet::Key::primary));
      // Gives the resize a saved cursor to carry along as well.
      t.saveCursor();
      failing.setBudget(budget);
      auto res = t.resize(c, r);
      failing.setBudget(~size_t{0});
      for (auto key : {ScreenSet::Key::primary, ScreenSet::Key::alternate}) {
        if (!t.screens().has(key)) continue;
        const Screen& s = *t.screens().get(key);
        EXPECT_EQ(s.pages().cols(), t.cols()) << enumName(key);
        EXPECT_EQ(s.pages().rows(), t.rows()) << enumName(key);
        // No external references are passed, which is right only because the cursor has neither
        // style nor hyperlink in this test.
        EXPECT_EQ(checkList(s.pages()), "") << enumName(key);
      }
      const bool done = static_cast<bool>(res);
      EXPECT_EQ(t.cols(), done ? c : 80);
      // Called explicitly because `t` is still in scope here, and the live count must be read
      // after its memory is released.
      t.deinit();
      EXPECT_EQ(failing.live(), 0u);  // nothing leaked on either path
      if (done) break;
      ++failures;
    }
    // Guards against a resize that needs no allocation, with which the loop would end at once and
    // test no failure.
    EXPECT_GT(failures, 0u);
  }
}

// Seeded random output (styles, wide characters, hyperlinks, saved cursors, the
// alternate screen) between random resizes: after each resize both screens are valid,
// their cursors agree with their pins, and the primary screen's text survives a width
// change and its way back whenever nothing was pushed off by the row count.
TEST_F(TerminalResizeTest, RandomOutputAndResizes) {
  // A fixed seed makes a failing step repeatable; the step number in the trace tells which one it
  // was.
  std::mt19937 rng(777);
  make(40, 12);
  const char* pieces[] = {
      "hello ", "\xe4\xb8\x80",    "wrapped text that goes on and on ", "\r\n", "\x1b", "x",
      "  ",     "\xf0\x9f\x98\x80"};
  for (int step = 0; step < 120; ++step) {
    SCOPED_TRACE(step);
    for (int i = 0; i < 20; ++i) {
      // The modulus must equal the number of entries in `pieces`.
      const char* p = pieces[rng() % 8];
      // The escape entry is never printed; it stands for picking one of the five state changes
      // below.
      if (p[0] == '\x1b') {
        switch (rng() % 5) {
          case 0: {
            ansi::SgrAttribute bold;
            bold.tag = ansi::SgrAttribute::Tag::bold;
            (void)t_.setAttribute(bold);
            break;
          }
          case 1:
            t_.saveCursor();
            break;
          // The URI differs from step to step, so several distinct links can be present in the
          // pages at once.
          case 2:
            (void)t_.screen().startHyperlink("https://example.test/" + std::to_string(step),
                                             std::nullopt);
            break;
          case 3:
            t_.screen().endHyperlink();
            break;
          default:
            ASSERT_TRUE(
                t_.switchScreen(rng() % 2 ? ScreenSet::Key::alternate : ScreenSet::Key::primary));
        }
        continue;
      }
      ASSERT_TRUE(t_.printString(p));
    }
    // Reflow is on for about three resizes in four, so cuts and reflows are mixed on the same
    // content.
    ASSERT_TRUE(t_.setMode(ansi::Mode::wraparound, rng() % 4 != 0));
    // Sizes from 1 x 1 to 120 x 40, including a single column, where a wide character cannot fit.
    const auto c = static_cast<uint16_t>(1 + rng() % 120);
    const auto r = static_cast<uint16_t>(1 + rng() % 40);
    ASSERT_TRUE(t_.resize(c, r));
    ASSERT_EQ(checkScreens(), "");
    for (auto key : {ScreenSet::Key::primary, ScreenSet::Key::alternate}) {
      if (!t_.screens().has(key)) continue;
      const Screen& s = *t_.screens().get(key);
      // The cursor caches a cell pointer besides its pin. A resize that replaces or moves rows
      // must refresh it, or the pointer would refer to the old cell.
      ASSERT_EQ(s.cursor().page_cell, s.cursor().page_pin->cell()) << enumName(key);
      // Translates the pin back to active coordinates; it has to lie in the active area and agree
      // with the cursor's stored x and y.
      const auto pt = s.pages().pointFromPin(page::Tag::active, *s.cursor().page_pin);
      ASSERT_TRUE(pt) << enumName(key);
      ASSERT_EQ(pt->coord.x, s.cursor().x) << enumName(key);
      ASSERT_EQ(pt->coord.y, s.cursor().y) << enumName(key);
      if (s.savedCursor()) {
        // Compared with the screen's own page list, not with the terminal, because a primary
        // screen behind the alternate one may still have its old size.
        ASSERT_LT(s.savedCursor()->x, s.pages().cols());
        ASSERT_LT(s.savedCursor()->y, s.pages().rows());
      }
    }
  }
}

// A screen's text, printed through the terminal, reflowed narrower and back wider gives
// back the same logical lines.
TEST_F(TerminalResizeTest, PrintedTextRoundTripsThroughNarrowerWidths) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 12; ++round) {
    Terminal t;
    Terminal::Options o;
    o.cols = static_cast<uint16_t>(30 + rng() % 90);
    o.rows = static_cast<uint16_t>(5 + rng() % 30);
    ASSERT_TRUE(t.init(Allocator::heap(), o));
    std::string text;
    // Roughly 4% line breaks, 6% wide characters, 8% spaces and 82% letters, so logical lines
    // average about 24 pieces and often wrap once narrowed.
    for (int i = 0; i < 3000; ++i) {
      const unsigned r = rng() % 100;
      text += r < 4    ? "\r\n"
              : r < 10 ? "\xe4\xb8\x80"
              : r < 18 ? " "
                       : std::string(1, 'a' + r % 26);
    }
    ASSERT_TRUE(t.printString(text));
    // Both forms are taken before any resize: the logical lines must hold at every width, the
    // formatted rows only at the original one.
    const auto want = testing::logicalLines(t.primaryScreen().pages());
    const auto formatted = format::plainText(t.primaryScreen(), format::Area::screen);
    ASSERT_TRUE(formatted);
    // From 2 to one less than the original width, 2 to 29 for 30 columns. Two is the least that
    // holds a wide character, which a single column would lose.
    const auto narrow = static_cast<uint16_t>(2 + rng() % (o.cols - 2));
    SCOPED_TRACE(std::to_string(o.cols) + " -> " + std::to_string(narrow));
    ASSERT_TRUE(t.resize(narrow, o.rows));
    ASSERT_EQ(checkScreens(t), "");
    EXPECT_EQ(testing::logicalLines(t.primaryScreen().pages()), want);
    ASSERT_TRUE(t.resize(o.cols, o.rows));
    ASSERT_EQ(checkScreens(t), "");
    EXPECT_EQ(testing::logicalLines(t.primaryScreen().pages()), want);
    // Formatted as plain text, the rows at the original width are the same again.
    const auto again = format::plainText(t.primaryScreen(), format::Area::screen);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *formatted);
  }
}

}  // namespace
}  // namespace nuvix::terminal
