/*
 * Drives Screen directly, without a terminal or parser: a test builds a screen, moves the cursor,
 * writes cells through a local print helper and then checks cells, pins and counters. Most tests
 * end with checkScreen, which returns an empty string when the invariants hold. Several tests grow
 * the page list until the active area spans two pages, because styles and hyperlinks are stored
 * per page and must follow cells and cursor across. After rows are added or erased directly
 * through pages(), cursorReload has to run before the cursor is used again. The last test runs
 * seeded random operations and checks the invariants after each one.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/failing_allocator.h"
#include "support/log_capture.h"
#include "terminal/screen.h"
#include "terminal/terminal_check.h"

namespace nuvix::terminal {
namespace {

using page::Cell;
using page::Point;
using page::Row;
using Pin = page::PageList::Pin;

using testing::checkScreen;

// Writes one character at the cursor the way printing does: the old cell's references
// released, the cursor's style and hyperlink taken.
void print(Screen& s, uint32_t cp, bool wide = false) {
  // The cursor is not advanced here, so callers move it themselves between characters.
  const uint16_t cols = s.pages().cols();
  // A wide character needs two columns. In the last one, say x = 9 of 10, it is written narrow
  // instead.
  if (wide && s.cursor().x + 1 >= cols) wide = false;
  (void)s.cursorResolveStyle();  // as printing does, before it holds the page
  page::Page& p = s.cursor().page_pin->node->readable();
  Row* row = s.cursor().page_row;
  Cell* cs = p.getCells(row);
  uint16_t left = s.cursor().x;
  uint16_t end = static_cast<uint16_t>(left + (wide ? 2 : 1));
  // The range to clear grows to cover whole wide characters, so that no half is left behind. With
  // one in columns 4 and 5, a narrow print at 5 starts on the tail and moves left to 4, while a
  // print at 4 ends on the head and moves end from 5 to 6. Both clear columns 4 and 5.
  if (cs[left].wide() == Cell::Wide::spacer_tail) --left;
  if (cs[end - 1].wide() == Cell::Wide::wide) ++end;
  // Clearing comes before writing because it releases the references of the old cells, which plain
  // assignment would lose.
  s.clearCells(p, row, left, end);
  // Each cell that carries a style id holds one reference to it, so the count goes up with every
  // write. The row must be marked styled as soon as one of its cells has a style.
  auto put = [&](uint16_t x, Cell c) {
    if (s.cursor().style_id) {
      c.setStyleId(s.cursor().style_id);
      p.styles.use(p.memory, s.cursor().style_id);
      row->set(Row::kStyled, true);
    }
    cs[x] = c;
  };
  Cell c = Cell::init(cp);
  if (wide) c.setWide(Cell::Wide::wide);
  put(s.cursor().x, c);
  if (wide) {
    // The tail takes the cursor's style too, so a styled wide character holds two references.
    Cell tail;
    tail.setWide(Cell::Wide::spacer_tail);
    put(static_cast<uint16_t>(s.cursor().x + 1), tail);
  }
  // This comes last because put replaces the whole cell. Linking can also grow the page, as
  // FullHyperlinkMapGrowsThePage shows, so p, row and cs must not be used afterwards.
  if (s.cursor().hyperlink_id) {
    ASSERT_TRUE(s.cursorSetHyperlink());
  }
}

page::Style bgStyle(uint8_t index) {
  page::Style st;
  st.bg_color = page::Color::fromPalette(index);
  return st;
}

class ScreenTest : public ::testing::Test {
 protected:
  // A scrollback of 0 gives a screen that keeps no history on a line feed at the bottom row; tests
  // that need history pass a larger limit.
  void make(uint16_t cols, uint16_t rows, size_t scrollback) {
    Screen::Options o;
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback = scrollback;
    ASSERT_TRUE(screen_.init(Allocator::heap(), o));
  }
  void setStyle(const page::Style& st) { ASSERT_TRUE(screen_.cursorSetStyle(st)); }
  // Marks row y with one character in column 0 and leaves the cursor there, so a test has to place
  // the cursor again before it scrolls.
  void label(uint16_t y, uint32_t cp) {
    screen_.cursorAbsolute(0, y);
    print(screen_, cp);
  }
  // The point must exist, since the pin is dereferenced unchecked. A blank cell gives 0.
  uint32_t labelAt(Point pt) { return screen_.pages().pin(pt)->cell()->codepoint(); }
  Screen screen_;
};

TEST_F(ScreenTest, InitState) {
  make(80, 24, 10'000'000);
  EXPECT_EQ(screen_.cursor().x, 0);
  EXPECT_EQ(screen_.cursor().y, 0);
  EXPECT_EQ(screen_.cursor().shape, Screen::CursorShape::block);
  EXPECT_FALSE(screen_.noScrollback());
  EXPECT_EQ(screen_.kitty_images.total_limit, 320'000'000u);
  EXPECT_FALSE(screen_.savedCursor());
  EXPECT_EQ(checkScreen(screen_), "");
}

TEST_F(ScreenTest, LineFeedOnASingleRowWithoutScrollbackBlanksWithTheBackground) {
  make(10, 1, 0);
  print(screen_, 'a');
  // The style is set after the print, so the colour found below can only come from the blanking.
  setStyle(bgStyle(4));
  ASSERT_TRUE(screen_.cursorScrollAbove());
  // A blank cell stores the background colour in itself and needs no style id, which is why the
  // whole cell can be compared with bgPalette.
  EXPECT_EQ(*screen_.cursor().page_cell, Cell::bgPalette(4));
  EXPECT_EQ(screen_.cursor().y, 0);
  EXPECT_EQ(checkScreen(screen_), "");
}

TEST_F(ScreenTest, BottomLineFeedWithoutScrollbackKeepsRowsAndMovesPins) {
  make(10, 4, 0);
  for (uint16_t y = 0; y < 4; ++y)
    label(y, 'A' + y);
  // The tracked pin sits on row 2, the row labelled C. When A is dropped, C moves up to row 1 and
  // the pin has to move with it.
  auto tracked = screen_.pages().trackPin(*screen_.pages().pin(Point::active(0, 2)));
  ASSERT_TRUE(tracked);
  screen_.cursorAbsolute(3, 3);
  ASSERT_TRUE(screen_.cursorScrollAbove());
  // The row count stays at four: without scrollback a line feed on the bottom row discards the top
  // row and does not add to the list.
  EXPECT_EQ(screen_.pages().totalRows(), 4u);
  EXPECT_EQ(labelAt(Point::active(0, 0)), uint32_t{'B'});
  EXPECT_EQ(labelAt(Point::active(0, 2)), uint32_t{'D'});
  EXPECT_EQ(labelAt(Point::active(0, 3)), 0u);
  EXPECT_EQ(screen_.cursor().y, 3);
  EXPECT_EQ(screen_.pages().pointFromPin(page::Tag::active, **tracked)->coord.y, 1u);
  EXPECT_TRUE(screen_.kitty_images.dirty);
  EXPECT_EQ(checkScreen(screen_), "");
}

TEST_F(ScreenTest, ScrollAboveTheCursorKeepsRowsBelow) {
  make(10, 5, 10'000'000);
  for (uint16_t y = 0; y < 5; ++y)
    label(y, 'A' + y);
  screen_.cursorAbsolute(2, 2);
  ASSERT_TRUE(screen_.cursorScrollAbove());
  EXPECT_EQ(screen_.cursor().x, 2);
  EXPECT_EQ(screen_.cursor().y, 2);
  // The rows A B C D E become B C blank D E with A in history: those down to the cursor move up by
  // one, a blank one opens at the cursor, and D and E stay in place.
  EXPECT_EQ(labelAt(Point::history(0, 0)), uint32_t{'A'});
  EXPECT_EQ(labelAt(Point::active(0, 0)), uint32_t{'B'});
  EXPECT_EQ(labelAt(Point::active(0, 1)), uint32_t{'C'});
  EXPECT_EQ(labelAt(Point::active(0, 2)), 0u);
  EXPECT_EQ(labelAt(Point::active(0, 3)), uint32_t{'D'});
  EXPECT_EQ(labelAt(Point::active(0, 4)), uint32_t{'E'});
  EXPECT_EQ(checkScreen(screen_), "");
}

TEST_F(ScreenTest, ForegroundOnlyStyleGivesNoFill) {
  make(10, 3, 10'000'000);
  // Only a background colour fills new blank cells, so with just a foreground set they must come
  // out entirely zero.
  page::Style fg;
  fg.fg_color = page::Color::fromPalette(2);
  setStyle(fg);
  screen_.cursorAbsolute(0, 2);
  ASSERT_TRUE(screen_.cursorScrollAbove());
  for (uint16_t x = 0; x < 10; ++x)
    EXPECT_TRUE(screen_.pages().pin(Point::active(x, 2))->cell()->isZero());
  EXPECT_EQ(checkScreen(screen_), "");
}

TEST_F(ScreenTest, AlternateScreenBottomMarginMovesTopRowIntoHistory) {
  make(10, 4, 0);
  for (uint16_t y = 0; y < 4; ++y)
    label(y, 'A' + y);
  screen_.cursorAbsolute(0, 2);  // a bottom margin above the last row
  ASSERT_TRUE(screen_.cursorScrollAbove());
  // The list grows to five rows although scrollback is 0. With the cursor above the last row the
  // top row goes into history, unlike a line feed on the bottom row.
  EXPECT_EQ(screen_.pages().totalRows(), 5u);
  EXPECT_EQ(labelAt(Point::history(0, 0)), uint32_t{'A'});
  EXPECT_EQ(labelAt(Point::active(0, 3)), uint32_t{'D'});
}

TEST_F(ScreenTest, ScrollAboveAcrossPagesRecreatesStyles) {
  make(10, 400, 10 * page::std_page_size);
  const uint16_t per_page = screen_.pages().first()->data.capacity.rows;
  // The active area is the last 400 rows. With 200 rows beyond a full first page, 200 of them lie
  // on the first page and 200 on the second.
  while (screen_.pages().totalRows() < per_page + 200u)
    ASSERT_TRUE(screen_.pages().grow());
  // Growing the list shifts the active area down, so the cursor must find its row again before
  // anything is written.
  screen_.cursorReload();
  setStyle(bgStyle(9));
  for (uint16_t y = 0; y < 400; ++y)
    label(y, 'a' + y % 26);
  // The rows below row 10 keep their place on screen while the list gets one row longer, so each
  // moves one place down the list. The last row of the first page thus crosses to the second,
  // where its style needs an entry of its own.
  screen_.cursorAbsolute(0, 10);
  ASSERT_TRUE(screen_.cursorScrollAbove());
  EXPECT_EQ(screen_.cursor().y, 10);
  EXPECT_EQ(checkScreen(screen_), "");
}

TEST_F(ScreenTest, ImplicitHyperlinkIdsAdvanceAndFailuresGiveThemBack) {
  ::nuvix::testing::FailingAllocator failing;
  Screen s;
  Screen::Options o;
  o.cols = 10;
  o.rows = 3;
  ASSERT_TRUE(s.init(failing.allocator(), o));
  ASSERT_TRUE(s.startHyperlink("http://a", std::nullopt));
  EXPECT_EQ(s.cursor().hyperlink->implicit_id, 0u);
  EXPECT_EQ(s.cursor().hyperlink_implicit_id, 1u);
  // With no budget the next allocation fails. The failed link must not use up an id, so the
  // counter stays at 1 and the retry below gets id 1.
  failing.setBudget(0);
  EXPECT_FALSE(s.startHyperlink("http://b", std::nullopt));
  EXPECT_EQ(s.cursor().hyperlink_implicit_id, 1u);
  failing.setBudget(~size_t{0});
  ASSERT_TRUE(s.startHyperlink("http://b", std::nullopt));
  EXPECT_EQ(s.cursor().hyperlink->implicit_id, 1u);
  s.endHyperlink();
  s.endHyperlink();  // nothing active: nothing happens
  EXPECT_EQ(s.cursor().hyperlink_id, 0);
  EXPECT_EQ(checkScreen(s), "");
}

TEST_F(ScreenTest, OverlongHyperlinksAreRefused) {
  make(10, 3, 0);
  // One byte over the limit is enough for a refusal, and the implicit id counter must not move.
  const std::string uri(Screen::kMaxHyperlinkBytes + 1, 'x');
  auto r = screen_.startHyperlink(uri, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), page::Error::HyperlinkTooLong);
  EXPECT_EQ(screen_.cursor().hyperlink_implicit_id, 0u);
}

TEST_F(ScreenTest, HyperlinkFollowsTheCursorAcrossPages) {
  make(10, 400, 10 * page::std_page_size);
  const uint16_t per_page = screen_.pages().first()->data.capacity.rows;
  while (screen_.pages().totalRows() < per_page + 200u)
    ASSERT_TRUE(screen_.pages().grow());
  screen_.cursorReload();
  // The active area straddles the two pages; find its first row on the second page.
  uint16_t boundary = 0;
  // Stops at the latest on the last active row, which is on the second page.
  while (screen_.pages().pin(Point::active(0, boundary))->node == screen_.pages().first())
    ++boundary;
  screen_.cursorAbsolute(0, static_cast<uint16_t>(boundary - 1));
  ASSERT_TRUE(screen_.startHyperlink("http://implicit", std::nullopt));
  // The step down enters the second page, where the link has to be made anew. An implicit link
  // gets the next id, so 0 on the first page becomes 1 here, while the explicit link below keeps
  // its "id-7".
  screen_.cursorDown(1);
  EXPECT_EQ(screen_.cursor().page_pin->node, screen_.pages().last());
  EXPECT_EQ(screen_.cursor().hyperlink->implicit_id, 1u);  // a fresh implicit id
  screen_.cursorUp(1);
  ASSERT_TRUE(screen_.startHyperlink("http://explicit", std::string_view("id-7")));
  screen_.cursorDown(1);
  EXPECT_EQ(screen_.cursor().hyperlink->kind, page::HyperlinkIdKind::explicit_id);
  EXPECT_EQ(screen_.cursor().hyperlink->explicit_id.view(), "id-7");
  EXPECT_EQ(checkScreen(screen_), "");
}

TEST_F(ScreenTest, FullHyperlinkMapGrowsThePage) {
  make(80, 3, 0);
  ASSERT_TRUE(screen_.startHyperlink("http://many", std::nullopt));
  // Links 200 different cells of one page: i = 199 lands in column 39 of row 2.
  for (uint16_t i = 0; i < 200; ++i) {
    screen_.cursorAbsolute(i % 80, static_cast<uint16_t>(i / 80));
    print(screen_, 'x');
  }
  EXPECT_GE(screen_.cursor().page_pin->node->data.capacity.hyperlink_bytes, 512u);
  EXPECT_EQ(checkScreen(screen_), "");
}

// Linked cells never fill the map past half while the page can grow: probing a nearly
// full map costs about as much as scanning it.
TEST_F(ScreenTest, HyperlinkMapGrowsBeforeItIsFull) {
  make(80, 3, 0);
  ASSERT_TRUE(screen_.startHyperlink("http://many", std::nullopt));
  for (uint16_t i = 0; i < 240; ++i) {
    screen_.cursorAbsolute(i % 80, static_cast<uint16_t>(i / 80));
    print(screen_, 'x');
    // The page is fetched again in each round because the print before it may have grown it.
    const page::Page& p = screen_.cursor().page_pin->node->readable();
    const uint64_t count = p.hyperlink_map.count(p.memory);
    // The margin of 2 lets the count go one entry past half before the page grows. For a capacity
    // of 64, 33 entries pass, since 66 <= 66, and 34 do not.
    ASSERT_LE(count * 2, uint64_t{p.hyperlink_map.capacity(p.memory)} + 2) << "cell " << i;
  }
  const page::Page& p = screen_.cursor().page_pin->node->readable();
  // One map entry per linked cell, for all 80 * 3 cells of the screen.
  EXPECT_EQ(p.hyperlink_map.count(p.memory), 240u);
  EXPECT_EQ(checkScreen(screen_), "");
}

TEST_F(ScreenTest, FullStyleSetGrowsThePage) {
  make(80, 10, 0);
  ::nuvix::testing::LogCapture logs;
  for (uint16_t i = 0; i < 300; ++i) {
    page::Style st;
    // The high bits of i go into green, so all 300 colours differ: 256 gives (0, 1, 7), not the
    // (0, 0, 7) of 0. Every style stays in use because each is printed into a cell of its own.
    st.fg_color = page::Color::fromRgb({static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 7});
    setStyle(st);
    screen_.cursorAbsolute(i % 80, static_cast<uint16_t>(i / 80));
    print(screen_, 'x');
  }
  EXPECT_GE(screen_.cursor().page_pin->node->data.capacity.styles, 512u);
  EXPECT_TRUE(logs.systemContains("adjusting page capacity="));
  EXPECT_EQ(checkScreen(screen_), "");
}

TEST_F(ScreenTest, ClearRowsWithProtection) {
  make(10, 3, 0);
  setStyle(bgStyle(3));
  print(screen_, 'a');
  screen_.cursor().page_cell->setProtected(true);
  screen_.cursorAbsolute(1, 0);
  print(screen_, 'b');
  screen_.cursor().page_row->set(Row::kWrap, true);
  // With protection respected, a keeps its text and style while b turns into a blank in the
  // cursor's background colour. The row still has content, so its wrap flag stays. The later clear
  // without protection resets it.
  screen_.clearRows(Point::active(0, 0), Point::active(0, 0), true);
  const Pin first = *screen_.pages().pin(Point::active(0, 0));
  EXPECT_EQ(first.cell()->codepoint(), uint32_t{'a'});
  EXPECT_NE(first.cell()->styleId(), 0);
  EXPECT_EQ(*screen_.pages().pin(Point::active(1, 0))->cell(), Cell::bgPalette(3));
  EXPECT_TRUE(first.row()->wrap());
  EXPECT_TRUE(first.row()->dirty());
  EXPECT_EQ(checkScreen(screen_), "");
  screen_.clearRows(Point::active(0, 0), std::nullopt, false);
  EXPECT_FALSE(first.row()->wrap());
  EXPECT_EQ(checkScreen(screen_), "");
}

TEST_F(ScreenTest, ClearingPartOfAStyledRowKeepsTheHint) {
  make(10, 2, 0);
  setStyle(bgStyle(3));
  for (uint16_t x = 0; x < 4; ++x) {
    screen_.cursorAbsolute(x, 0);
    print(screen_, 'a');
  }
  page::Page& p = screen_.cursor().page_pin->node->readable();
  // Two of the four styled cells remain, so the row must stay marked as styled. Once all ten
  // columns are cleared the mark goes, because the blanks hold their colour without a style id.
  screen_.clearCells(p, screen_.cursor().page_row, 0, 2);
  EXPECT_TRUE(screen_.cursor().page_row->styled());
  EXPECT_EQ(*p.getCell(screen_.cursor().page_pin->y, 0), Cell::bgPalette(3));
  screen_.clearCells(p, screen_.cursor().page_row, 0, 10);
  EXPECT_FALSE(screen_.cursor().page_row->styled());
  EXPECT_EQ(checkScreen(screen_), "");
}

TEST_F(ScreenTest, SplitCellBoundaryAtZeroClearsOnlyThePreviousSpacerHead) {
  make(10, 3, 0);
  Pin above = *screen_.pages().pin(Point::active(9, 0));
  // Sets up a wide character that did not fit at the end of row 0: a spacer head in the last
  // column, and the character itself at the start of row 1.
  above.row()->set(Row::kWrap, true);
  above.cell()->setWide(Cell::Wide::spacer_head);
  screen_.cursorAbsolute(0, 1);
  screen_.cursor().page_row->set(Row::kWrapContinuation, true);
  print(screen_, 0x4E2D, true);
  // Boundary 0 lies between the spacer head and its character, so the head turns into an ordinary
  // narrow cell and the character stays whole.
  screen_.splitCellBoundary(0);
  EXPECT_EQ(above.cell()->wide(), Cell::Wide::narrow);
  EXPECT_EQ(screen_.cursor().page_cell->wide(), Cell::Wide::wide);
  screen_.splitCellBoundary(1);  // cuts the wide character: both halves go
  EXPECT_TRUE(screen_.cursor().page_cell->isZero());
  EXPECT_EQ(checkScreen(screen_), "");
}

TEST_F(ScreenTest, ReloadAfterTheCursorRowLeftTheActiveArea) {
  make(10, 3, 10'000'000);
  screen_.cursorAbsolute(4, 0);
  // One more row pushes the cursor's row into history. The cursor can no longer stand there, so
  // the reload sends it home, from column 4 to column 0.
  ASSERT_TRUE(screen_.pages().grow());
  screen_.cursorReload();
  EXPECT_EQ(screen_.cursor().x, 0);
  EXPECT_EQ(screen_.cursor().y, 0);
  EXPECT_EQ(checkScreen(screen_), "");
}

TEST_F(ScreenTest, ResetWrapOnTheLastRow) {
  make(10, 3, 0);
  // The last row has no row below it whose continuation flag could be cleared too, so the reset
  // has to manage without one.
  screen_.cursorAbsolute(0, 2);
  screen_.cursor().page_row->set(Row::kWrap, true);
  screen_.cursorSetPendingWrap(true);
  screen_.cursorResetWrap();
  EXPECT_FALSE(screen_.cursor().page_row->wrap());
  EXPECT_FALSE(screen_.cursor().pending_wrap);
}

TEST_F(ScreenTest, TeardownFreesEverything) {
  ::nuvix::testing::FailingAllocator counting;
  {
    Screen s;
    Screen::Options o;
    o.cols = 20;
    o.rows = 5;
    o.max_scrollback = 1'000'000;
    ASSERT_TRUE(s.init(counting.allocator(), o));
    // The link is still open at teardown, so the cursor's own copy of it has to be freed as well.
    ASSERT_TRUE(s.startHyperlink("http://x", std::string_view("id")));
    for (int i = 0; i < 3000; ++i)
      ASSERT_TRUE(s.cursorScrollAbove());
  }
  EXPECT_EQ(counting.live(), 0u);
}

// A seeded random sequence of screen operations; every invariant is checked after each.
class ScreenRandomTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ScreenRandomTest, InvariantsHoldAfterEveryStep) {
  std::mt19937 rng(GetParam());
  // Gives a number from 0 to n - 1; n must not be 0.
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  Screen s;
  Screen::Options o;
  // Gives 8 to 37 columns and 2 to 9 rows. Small screens make wraps, edges and overlaps with wide
  // characters frequent.
  o.cols = static_cast<uint16_t>(8 + pick(30));
  o.rows = static_cast<uint16_t>(2 + pick(8));
  o.max_scrollback = pick(2) ? 0 : 3 * page::std_page_size;
  ASSERT_TRUE(s.init(Allocator::heap(), o));
  std::vector<page::PageList::Pin*> pins;
  for (int step = 0; step < 2500; ++step) {
    // Operations with two case labels come up twice as often as the others.
    const uint32_t op = pick(16);
    switch (op) {
      case 0:
      case 1:
        s.cursorAbsolute(static_cast<uint16_t>(pick(o.cols)), static_cast<uint16_t>(pick(o.rows)));
        break;
      case 2:
      case 3:
        print(s, 'a' + pick(26), pick(4) == 0);
        break;
      case 4: {
        page::Style st;
        // One draw in five keeps the default style, so unstyled cells get mixed in.
        if (pick(5) != 0) {
          st.fg_color = page::Color::fromRgb({static_cast<uint8_t>(pick(256)), 1, 2});
          if (pick(2)) st.bg_color = page::Color::fromPalette(static_cast<uint8_t>(pick(256)));
        }
        ASSERT_TRUE(s.cursorSetStyle(st));
        break;
      }
      case 5:
        if (pick(3) == 0) {
          s.endHyperlink();
        } else if (pick(2)) {
          // Only six URIs and four explicit ids are used, so the same links keep coming back.
          ASSERT_TRUE(s.startHyperlink("http://h/" + std::to_string(pick(6)), std::nullopt));
        } else {
          const std::string id = "id" + std::to_string(pick(4));
          ASSERT_TRUE(s.startHyperlink("http://e", std::string_view(id)));
        }
        break;
      case 6:
      case 7:
        ASSERT_TRUE(s.cursorScrollAbove());
        break;
      case 8:
        // Extra code points need a base character, so cells without text are skipped. If the page
        // has no grapheme space left, its budget is doubled and this append is dropped, not
        // retried.
        if (s.cursor().page_cell->hasText()) {
          page::Page& p = s.cursor().page_pin->node->readable();
          auto r = p.appendGrapheme(s.cursor().page_row, s.cursor().page_cell, 0x300 + pick(16));
          if (!r && r.error() == page::Error::OutOfMemory) {
            page::PageList::AdjustCapacity adj;
            adj.grapheme_bytes = p.capacity.grapheme_bytes * 2;
            ASSERT_TRUE(s.adjustCapacity(s.cursor().page_pin->node, adj));
          }
        }
        break;
      case 9: {
        const uint32_t y = pick(o.rows);
        s.clearRows(Point::active(0, y),
                    Point::active(0, std::min<uint32_t>(y + pick(3), o.rows - 1)), pick(2) == 0);
        break;
      }
      case 10:
        // Both edges are included: 0 is left of the first column and o.cols is right of the last.
        s.splitCellBoundary(static_cast<uint16_t>(pick(o.cols + 1)));
        break;
      case 11: {
        page::Page& p = s.cursor().page_pin->node->readable();
        Cell* cs = p.getCells(s.cursor().page_row);
        uint16_t a = static_cast<uint16_t>(pick(o.cols));
        // The range from a up to but not including b is never empty and ends at o.cols at most. As
        // in print, it is then widened to whole wide characters before clearing.
        uint16_t b = static_cast<uint16_t>(a + 1 + pick(o.cols - a));
        if (cs[a].wide() == Cell::Wide::spacer_tail) --a;
        if (cs[b - 1].wide() == Cell::Wide::wide) ++b;
        s.clearCells(p, s.cursor().page_row, a, b);
        break;
      }
      case 12:
        // Keeps at most six tracked pins, so that scrolling, erasing and rebuilding pages also has
        // to carry pins along.
        if (pins.size() < 6) {
          auto p = s.pages().trackPin(
              *s.pages().pin(Point::active(static_cast<uint16_t>(pick(o.cols)), pick(o.rows))));
          ASSERT_TRUE(p);
          pins.push_back(*p);
        } else {
          s.pages().untrackPin(pins.back());
          pins.pop_back();
        }
        break;
      case 13: {
        page::PageList::AdjustCapacity adj;  // a plain rebuild, or a larger budget
        if (pick(2)) adj.styles = 256;
        ASSERT_TRUE(s.adjustCapacity(s.pages().last(), adj));
        break;
      }
      case 14:
        // Erasing is possible only if there is history. The cursor is reloaded afterwards because
        // rows have been removed underneath it.
        if (s.pages().getBottomRight(page::Tag::history)) {
          ASSERT_TRUE(s.pages().eraseRows(Point::history(0, 0)));
          s.cursorReload();
        }
        break;
      case 15:
        // Moves the viewport up by 0 to 49 rows, or back to the active area.
        s.pages().scroll(pick(2) ? page::PageList::Scroll::deltaRow(-static_cast<int64_t>(pick(50)))
                                 : page::PageList::Scroll::toActive());
        break;
    }
    const std::string e = checkScreen(s);
    // Stops at the first broken invariant. The seed fixes the whole sequence for a given build, so
    // the printed seed and step are enough to reproduce it.
    ASSERT_EQ(e, "") << "seed " << GetParam() << " step " << step << " op " << op;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ScreenRandomTest,
                         ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

}  // namespace
}  // namespace nuvix::terminal
