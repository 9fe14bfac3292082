/*
 * Exercises terminal selections from plain geometry up to the screen that owns the current one. A
 * test fills a small grid, builds pins from (x, y) positions, runs one operation and turns the
 * resulting pins back into coordinates to compare them with literal values. The geometry and
 * adjustment tests mostly work on free-standing selections, while the select tests hand them to
 * the screen, which keeps both ends as tracked pins in its page list and must release them again.
 * The last group checks the builders that derive a selection from a clicked cell by reading text,
 * soft-wrap flags and prompt marks, including a case where the text runs over a page boundary.
 */
#include "terminal/page/selection.h"

#include <gtest/gtest.h>

#include "support/failing_allocator.h"
#include "terminal/screen.h"
#include "terminal/screen_fill.h"

namespace nuvix::terminal {
namespace {

using page::Row;
using Order = page::Selection::Order;
using Adj = page::Selection::Adjustment;
using Pin = page::PageList::Pin;
using testing::FilledScreen;

// The coordinate counts rows from the top of the whole page list, scrollback included. A pin can
// therefore report a new y after rows above it are erased, while still naming the same cell.
page::Coordinate pt(const FilledScreen& f, const Pin& p) {
  return page::screenCoordinate(f.screen.pages(), p);
}

// (x, y) pairs for readable expectations.
std::pair<int, int> xy(const FilledScreen& f, const Pin& p) {
  // The row is narrowed to int so that it compares directly with pairs of int literals in the
  // tables.
  const auto c = pt(f, p);
  return {c.x, static_cast<int>(c.y)};
}

// ---- geometry ----

TEST(SelectionGeometry, OrderAndCorners) {
  FilledScreen f(80, 10);
  struct Case {
    std::pair<int, int> s, e;
    bool rect;
    Order order;
    std::pair<int, int> tl, br;
  };
  // In stream mode the corners are the two ends in reading order, so (9,2) to (1,4) keeps a top
  // left whose x is larger than that of the bottom right. In rectangle mode x and y are sorted
  // separately: (8,2) to (1,6) gives corners (1,2) and (8,6), neither of which is an end of the
  // drag. That is what the mirrored orders mark. A rectangle one row high, (8,3) to (1,3), counts
  // as plain reverse.
  const Case cases[] = {
      {{10, 5}, {3, 5}, false, Order::reverse, {3, 5}, {10, 5}},
      {{3, 5}, {10, 5}, false, Order::forward, {3, 5}, {10, 5}},
      {{9, 2}, {1, 4}, false, Order::forward, {9, 2}, {1, 4}},
      {{1, 4}, {9, 2}, false, Order::reverse, {9, 2}, {1, 4}},
      {{4, 4}, {4, 4}, false, Order::forward, {4, 4}, {4, 4}},
      {{8, 2}, {1, 6}, true, Order::mirrored_forward, {1, 2}, {8, 6}},
      {{1, 6}, {8, 2}, true, Order::mirrored_reverse, {1, 2}, {8, 6}},
      {{8, 6}, {1, 2}, true, Order::reverse, {1, 2}, {8, 6}},
      {{1, 2}, {8, 6}, true, Order::forward, {1, 2}, {8, 6}},
      {{8, 3}, {1, 3}, true, Order::reverse, {1, 3}, {8, 3}},
  };
  for (const auto& c : cases) {
    const page::Selection sel(f.at(c.s.first, c.s.second), f.at(c.e.first, c.e.second), c.rect);
    const auto& pages = f.screen.pages();
    EXPECT_EQ(sel.order(pages), c.order) << c.s.first << "," << c.s.second;
    EXPECT_EQ(xy(f, sel.topLeft(pages)), c.tl) << c.s.first << "," << c.s.second;
    EXPECT_EQ(xy(f, sel.bottomRight(pages)), c.br) << c.s.first << "," << c.s.second;
  }
}

TEST(SelectionGeometry, Contains) {
  FilledScreen f(80, 10);
  const auto& pages = f.screen.pages();
  // Dragged from top right to bottom left, this covers columns 1 to 8 of rows 2 to 6. (9,4) fails
  // on the column alone and (5,7) on the row alone.
  const page::Selection rect(f.at(8, 2), f.at(1, 6), true);
  EXPECT_TRUE(rect.contains(pages, f.at(5, 4)));
  EXPECT_FALSE(rect.contains(pages, f.at(9, 4)));
  EXPECT_FALSE(rect.contains(pages, f.at(5, 7)));

  // Covers row 2 from column 5 to 79, the whole of row 3, and row 4 from column 0 to 3. Both ends
  // are inclusive, so (4,2) and (4,4) are the nearest misses on either side.
  const page::Selection stream(f.at(5, 2), f.at(3, 4), false);
  EXPECT_TRUE(stream.contains(pages, f.at(0, 3)));
  EXPECT_TRUE(stream.contains(pages, f.at(79, 3)));
  EXPECT_TRUE(stream.contains(pages, f.at(5, 2)));
  EXPECT_TRUE(stream.contains(pages, f.at(79, 2)));
  EXPECT_TRUE(stream.contains(pages, f.at(3, 4)));
  EXPECT_FALSE(stream.contains(pages, f.at(4, 2)));
  EXPECT_FALSE(stream.contains(pages, f.at(4, 4)));
  EXPECT_FALSE(stream.contains(pages, f.at(0, 5)));

  // Dragged backwards: the same cells.
  const page::Selection back(f.at(3, 4), f.at(5, 2), false);
  EXPECT_TRUE(back.contains(pages, f.at(0, 3)));
  EXPECT_FALSE(back.contains(pages, f.at(4, 4)));

  // With both ends on one row, the left and right limits apply to that same row; neither side runs
  // on to the edge of the screen.
  const page::Selection one_row(f.at(2, 1), f.at(6, 1), false);
  EXPECT_TRUE(one_row.contains(pages, f.at(6, 1)));
  EXPECT_FALSE(one_row.contains(pages, f.at(7, 1)));
  EXPECT_FALSE(one_row.contains(pages, f.at(3, 2)));
}

TEST(SelectionGeometry, ContainedRow) {
  FilledScreen f(80, 10);
  const auto& pages = f.screen.pages();
  // Gives the first and last selected column of row y, or (-1, -1) if the selection misses the
  // row. The checks inside also require the slice to keep the rectangle flag and to have both ends
  // on the row asked for.
  auto range = [&](const page::Selection& s, uint32_t y) -> std::pair<int, int> {
    // Column 0 is passed whatever the selection covers, because only the row of the pin matters.
    // The rectangle below spans columns 3 to 5, yet asking with column 0 still yields 3 to 5.
    auto r = s.containedRow(pages, f.at(0, y));
    if (!r) return {-1, -1};
    EXPECT_EQ(r->rectangle, s.rectangle);
    EXPECT_EQ(pt(f, r->start()).y, y);
    EXPECT_EQ(pt(f, r->end()).y, y);
    return {r->start().x, r->end().x};
  };
  const page::Selection stream(f.at(5, 2), f.at(3, 4), false);
  EXPECT_EQ(range(stream, 1), std::make_pair(-1, -1));
  EXPECT_EQ(range(stream, 2), std::make_pair(5, 79));
  EXPECT_EQ(range(stream, 3), std::make_pair(0, 79));
  EXPECT_EQ(range(stream, 4), std::make_pair(0, 3));
  EXPECT_EQ(range(stream, 5), std::make_pair(-1, -1));
  const page::Selection rect(f.at(5, 2), f.at(3, 4), true);
  for (uint32_t y = 2; y <= 4; ++y)
    EXPECT_EQ(range(rect, y), std::make_pair(3, 5));
  // The ends are given right to left, and the slice still comes back ordered, 2 before 7.
  const page::Selection one(f.at(7, 6), f.at(2, 6), false);
  EXPECT_EQ(range(one, 6), std::make_pair(2, 7));
}

TEST(SelectionGeometry, EqlReadsThroughTrackedPins) {
  FilledScreen f(20, 5);
  auto& pages = f.screen.pages();
  const page::Selection a(f.at(1, 1), f.at(4, 2), false);
  // Tracking registers two pins with the page list, and they stay there until untrack is called.
  // That is why the test ends with that call, even though it also takes an untracked copy.
  auto tracked = a.track(pages);
  ASSERT_TRUE(tracked);
  EXPECT_TRUE(tracked->isTracked());
  // Equality looks at the cells the ends name and at the rectangle flag, not at how the ends are
  // held, so a tracked and an untracked selection can be equal.
  EXPECT_TRUE(a.eql(*tracked));
  EXPECT_FALSE(a.eql(page::Selection(f.at(1, 1), f.at(4, 2), true)));
  EXPECT_FALSE(a.eql(page::Selection(f.at(1, 1), f.at(5, 2), false)));
  EXPECT_TRUE(tracked->untracked().eql(a));
  EXPECT_FALSE(tracked->untracked().isTracked());
  tracked->untrack(pages);
}

TEST(SelectionGeometry, IsBetweenAcrossPages) {
  // The generous scrollback limit lets the list grow by adding pages; a tight one would recycle
  // the oldest page, and the row numbers computed below would no longer fit.
  FilledScreen f(215, 5, 10 * page::std_page_size);
  const size_t first_rows = f.screen.pages().first()->data.capacity.rows;
  // Two pages' worth of rows plus 10 puts the end of the list on a third page, which the next line
  // confirms before any pin is placed there.
  f.growTo(first_rows * 2 + 10);
  ASSERT_NE(f.screen.pages().first()->next->next, nullptr);
  const uint32_t p1 = static_cast<uint32_t>(first_rows);  // first row of page 2
  const uint32_t p2 = static_cast<uint32_t>(first_rows * 2);
  struct Case {
    uint32_t y;
    uint16_t x;
    bool want;
  };
  // Between (10, 5) on page 1 and (3, p2 + 2) on page 3.
  const Pin top = f.at(10, 5);
  const Pin bottom = f.at(3, p2 + 2);
  // Entries list y before x, unlike f.at. Rows are compared before columns: (200, 4) is outside
  // although 200 exceeds the top's column 10, and (0, 6) is inside although 0 is below it. Rows p1
  // and p1 + 50 lie on the middle page, which holds neither end, so the check has to follow the
  // page links rather than compare row numbers within one page.
  const Case cases[] = {
      {5, 9, false},      {5, 10, true},      {4, 200, false}, {6, 0, true},
      {p1, 0, true},      {p1 + 50, 7, true}, {p2, 100, true}, {p2 + 2, 3, true},
      {p2 + 2, 4, false}, {p2 + 3, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page::isBetween(f.at(c.x, c.y), top, bottom), c.want) << c.x << "," << c.y;
  // Both ends on one page: a pin on another page is outside.
  EXPECT_FALSE(page::isBetween(f.at(0, p1 + 1), f.at(0, 1), f.at(0, 9)));
  EXPECT_TRUE(page::isBetween(f.at(0, 3), f.at(0, 1), f.at(0, 9)));
}

// ---- keyboard adjustment ----

TEST(SelectionAdjust, Moves) {
  // Rows: 0 "ab", 1 empty, 2 "  cd", 3 empty, 4 empty.
  FilledScreen f(10, 5);
  // text() takes the row first and then the column, the reverse of at(), which takes x and then y.
  // So U"cd" lands at (2,2) and (3,2).
  f.text(0, 0, U"ab");
  f.text(2, 2, U"cd");
  struct Case {
    std::pair<int, int> from;
    Adj adj;
    std::pair<int, int> to;
  };
  // Left and right step between cells with text: from the b at (1,0), right jumps over the blanks
  // and the empty row to the c at (2,2). Up and down differ. Up goes to the adjacent row even when
  // it is empty, (4,2) to (4,1), while down looks for the next row with text but keeps its column,
  // (5,0) to (5,2), even if that cell is blank.
  const Case cases[] = {
      {{2, 2}, Adj::left, {1, 0}},  // over an empty row to the previous text
      {{0, 0}, Adj::left, {0, 0}},  // nothing before: unchanged
      {{1, 0}, Adj::right, {2, 2}},
      {{3, 2}, Adj::right, {3, 2}},
      {{4, 2}, Adj::up, {4, 1}},
      {{4, 0}, Adj::up, {0, 0}},    // first row: beginning of line
      {{5, 0}, Adj::down, {5, 2}},  // skips the empty row
      {{5, 2}, Adj::down, {9, 2}},  // no text below: end of line
      {{5, 4}, Adj::home, {0, 0}},
      {{0, 0}, Adj::end, {9, 2}},
      {{3, 4}, Adj::page_up, {0, 0}},    // fewer rows above than a page: home
      {{3, 0}, Adj::page_down, {9, 2}},  // fewer rows below: end
      {{6, 3}, Adj::beginning_of_line, {0, 3}},
      {{6, 3}, Adj::end_of_line, {9, 3}},
  };
  for (const auto& c : cases) {
    // The start stays at the origin in each case, and the check on it below shows that an
    // adjustment moves the end alone.
    page::Selection s(f.at(0, 0), f.at(c.from.first, c.from.second), false);
    s.adjust(f.screen.pages(), c.adj);
    EXPECT_EQ(xy(f, s.end()), c.to)
        << enumName(c.adj) << " from " << c.from.first << "," << c.from.second;
    EXPECT_EQ(xy(f, s.start()), std::make_pair(0, 0));
  }
}

TEST(SelectionAdjust, PageMovesAndTrackedEnd) {
  // The screen is 3 rows high, so a page move is 3 rows: row 1 goes to row 4 and back again. The
  // 12 rows leave room for the move, so it does not fall back to home or end.
  FilledScreen f(10, 3, 10 * page::std_page_size);
  f.growTo(12);
  f.text(11, 0, U"z");
  auto& pages = f.screen.pages();
  page::Selection s(f.at(0, 0), f.at(2, 1), false);
  s.adjust(pages, Adj::page_down);
  EXPECT_EQ(xy(f, s.end()), std::make_pair(2, 4));
  s.adjust(pages, Adj::page_up);
  EXPECT_EQ(xy(f, s.end()), std::make_pair(2, 1));
  f.text(0, 0, U"a");
  // A tracked selection moves the tracked pin itself.
  ASSERT_TRUE(f.screen.select(page::Selection(f.at(0, 0), f.at(2, 1), false)));
  f.screen.adjustSelection(Adj::end);
  EXPECT_EQ(xy(f, f.screen.selection()->end()), std::make_pair(9, 11));
  // Reads the pin through the stored pointer as well as through end(). This proves the move was
  // written into the pin the page list updates, not into a detached copy.
  EXPECT_EQ(xy(f, *std::get<page::Selection::Tracked>(f.screen.selection()->bounds).end),
            std::make_pair(9, 11));
}

// ---- the screen's selection ----

TEST(ScreenSelect, TracksReleasesAndMarksDirty) {
  FilledScreen f(10, 5);
  Screen& s = f.screen;
  // Pins are counted relative to this number, since the list may already hold some that have
  // nothing to do with selections.
  const size_t base = s.pages().countTrackedPins();
  s.dirty = 0;
  s.clearSelection();
  EXPECT_EQ(s.dirty, 0) << "clearing nothing leaves the dirty bit alone";
  ASSERT_TRUE(s.select(std::nullopt));
  EXPECT_EQ(s.dirty, 0);

  ASSERT_TRUE(s.select(page::Selection(f.at(1, 1), f.at(3, 2), false)));
  EXPECT_TRUE(s.dirty & Screen::kDirtySelection);
  ASSERT_TRUE(s.selection());
  EXPECT_TRUE(s.selection()->isTracked());
  EXPECT_EQ(s.pages().countTrackedPins(), base + 2);

  s.dirty = 0;
  ASSERT_TRUE(s.select(page::Selection(f.at(0, 0), f.at(4, 4), true)));
  EXPECT_EQ(s.pages().countTrackedPins(), base + 2) << "the previous pins are released";
  EXPECT_TRUE(s.selection()->rectangle);
  EXPECT_TRUE(s.dirty & Screen::kDirtySelection);

  // A tracked selection is stored as it is.
  auto t = page::Selection(f.at(2, 2), f.at(3, 3), false).track(s.pages());
  // At this point four selection pins exist: two for the rectangle on screen and two for t.
  // Selecting t hands its pins to the screen and releases the others, which brings the count back
  // to base + 2. The test must not untrack t afterwards.
  ASSERT_TRUE(t);
  ASSERT_TRUE(s.select(*t));
  EXPECT_EQ(std::get<page::Selection::Tracked>(s.selection()->bounds).start,
            std::get<page::Selection::Tracked>(t->bounds).start);
  EXPECT_EQ(s.pages().countTrackedPins(), base + 2);
  // Storing the current selection again keeps its pins.
  ASSERT_TRUE(s.select(*s.selection()));
  EXPECT_EQ(s.pages().countTrackedPins(), base + 2);
  EXPECT_EQ(xy(f, s.selection()->end()), std::make_pair(3, 3));

  s.dirty = 0;
  s.clearSelection();
  EXPECT_FALSE(s.selection());
  EXPECT_TRUE(s.dirty & Screen::kDirtySelection);
  EXPECT_EQ(s.pages().countTrackedPins(), base);
  EXPECT_EQ(f.check(), "");
}

TEST(ScreenSelect, OutOfMemoryKeepsThePreviousSelection) {
  // Declared before the screen so that it is destroyed after it; the screen's memory comes from
  // this allocator.
  nuvix::testing::FailingAllocator failing;
  FilledScreen f(10, 5, 0, failing.allocator());
  ASSERT_TRUE(f.ok());
  Screen& s = f.screen;
  ASSERT_TRUE(s.select(page::Selection(f.at(1, 1), f.at(3, 2), false)));
  // Leave exactly one pin to be had: the first end is tracked, the second is not.
  failing.setBudget(0);
  // With no budget left, trackPin can only use room that is already allocated. The loop takes pins
  // until that runs out, then one is given back.
  std::vector<Pin*> hog;
  for (auto p = s.pages().trackPin(f.at(0, 0)); p; p = s.pages().trackPin(f.at(0, 0)))
    hog.push_back(*p);
  ASSERT_FALSE(hog.empty());
  s.pages().untrackPin(hog.back());
  hog.pop_back();
  const size_t pins = s.pages().countTrackedPins();
  s.dirty = 0;
  // Tracking the first end uses up the one free pin and the second end fails. The call must then
  // return that pin and leave the stored selection, the pin count and the dirty bits as they were.
  auto r = s.select(page::Selection(f.at(0, 0), f.at(4, 4), false));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), page::Error::OutOfMemory);
  EXPECT_EQ(s.pages().countTrackedPins(), pins);
  EXPECT_EQ(xy(f, s.selection()->start()), std::make_pair(1, 1));
  EXPECT_EQ(xy(f, s.selection()->end()), std::make_pair(3, 2));
  EXPECT_EQ(s.dirty, 0);
  // The pin taken for the first end went back: it serves the next request.
  auto again = s.pages().trackPin(f.at(0, 0));
  ASSERT_TRUE(again);
  hog.push_back(*again);
  for (Pin* p : hog)
    s.pages().untrackPin(p);
  // Raises the budget to the largest size_t, so the final check and the teardown run without
  // forced failures.
  failing.setBudget(~size_t{0});
  EXPECT_EQ(f.check(), "");
}

TEST(ScreenSelect, PinsFollowScrollingAndErasing) {
  FilledScreen f(10, 4, 10 * page::std_page_size);
  Screen& s = f.screen;
  f.text(2, 0, U"hello");
  f.text(3, 0, U"world");
  ASSERT_TRUE(s.select(page::Selection(f.at(1, 2), f.at(3, 3), false)));
  // New rows at the bottom push the content into the scrollback.
  s.cursorAbsolute(0, 3);
  // The new rows are appended at the end of the list, and coordinates count from its top, so the
  // selection stays at (1,2). Reading the letters as well shows that the pins still name the same
  // text: column 1 of "hello" is e and column 3 of "world" is l.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(s.cursorScrollAbove());
  EXPECT_EQ(f.check(), "");
  EXPECT_EQ(s.selection()->start().cell()->codepoint(), U'e');
  EXPECT_EQ(s.selection()->end().cell()->codepoint(), U'l');
  EXPECT_EQ(xy(f, s.selection()->start()), std::make_pair(1, 2));

  // Erasing the two rows above moves the selection up with its rows.
  ASSERT_TRUE(s.pages().eraseRows(page::Point::screen(0, 0), page::Point::screen(0, 1)));
  EXPECT_EQ(f.check(), "");
  EXPECT_EQ(xy(f, s.selection()->start()), std::make_pair(1, 0));
  EXPECT_EQ(s.selection()->start().cell()->codepoint(), U'e');
  EXPECT_EQ(s.selection()->end().cell()->codepoint(), U'l');
}

TEST(ScreenSelect, PinsSurviveLosingTheirPage) {
  // A small scrollback: the oldest page is recycled while output goes on.
  FilledScreen f(215, 5, 1);
  Screen& s = f.screen;
  f.text(0, 0, U"gone");
  ASSERT_TRUE(s.select(page::Selection(f.at(0, 0), f.at(3, 0), false)));
  const size_t page_rows = s.pages().first()->data.capacity.rows;
  s.cursorAbsolute(0, 4);
  // Three pages' worth of new rows is far beyond what this scrollback keeps, so the page holding
  // "gone" is certain to be reused.
  for (size_t i = 0; i < page_rows * 3; ++i)
    ASSERT_TRUE(s.cursorScrollAbove());
  EXPECT_EQ(f.check(), "");
  // The selection is not dropped when its text disappears. Its pins remain valid objects flagged
  // as garbage, so code reading a selection has to test that flag before trusting the cells.
  // Clearing must still release them.
  ASSERT_TRUE(s.selection());
  EXPECT_TRUE(s.selection()->start().garbage) << "their page was reused for new rows";
  EXPECT_TRUE(s.selection()->end().garbage);
  s.clearSelection();
  EXPECT_EQ(f.check(), "");
}

// ---- builders ----

std::string selected(const FilledScreen& f, const std::optional<page::Selection>& s) {
  // Results are written as "x,y-x,y" from start and end, not from the sorted corners, so a builder
  // that returned its ends in the wrong order would fail the comparison.
  if (!s) return "none";
  const auto a = pt(f, s->start());
  const auto b = pt(f, s->end());
  // An EXPECT rather than an ASSERT, because the fatal form needs a function that returns void.
  EXPECT_FALSE(s->rectangle);
  return std::to_string(a.x) + "," + std::to_string(a.y) + "-" + std::to_string(b.x) + "," +
         std::to_string(b.y);
}

TEST(ScreenSelectWord, BoundaryTable) {
  FilledScreen f(20, 6);
  f.text(0, 0, U"foo.bar a(b)c");
  f.text(1, 0, U"x   y $HOME│[x]");
  f.text(2, 0, U"\t'q'");
  struct Case {
    uint16_t x;
    uint32_t y;
    const char* want;
  };
  // The clicked cell decides what is collected: a run of boundary characters or a run of the
  // others, extended both ways while the kind stays the same. A dot is no boundary, so foo.bar is
  // one word, while the bracket at (9,0) stands alone between a and b. A written space can be
  // selected, but a cell that was never written, like (15,0), gives nothing.
  const Case cases[] = {
      {0, 0, "0,0-6,0"},    {3, 0, "0,0-6,0"}, {6, 0, "0,0-6,0"},  // foo.bar whole
      {7, 0, "7,0-7,0"},                                           // one space
      {15, 0, "none"},                                             // an empty cell
      {10, 0, "10,0-10,0"},                                        // the b of a(b)c
      {9, 0, "9,0-9,0"},                                           // a bracket alone
      {8, 0, "8,0-8,0"},                                           // the a
      {2, 1, "1,1-3,1"},                                           // a run of spaces
      {7, 1, "7,1-10,1"},                                          // HOME after $
      {6, 1, "5,1-6,1"},                                           // " $" is one boundary run
      {12, 1, "11,1-12,1"},                                        // │[ boundary run
      {13, 1, "13,1-13,1"}, {2, 2, "2,2-2,2"},                     // q between apostrophes
      {0, 2, "0,2-1,2"},  // tab and apostrophe are both boundaries
  };
  for (const auto& c : cases)
    EXPECT_EQ(selected(f, f.screen.selectWord(f.at(c.x, c.y))), c.want) << c.x << "," << c.y;
}

TEST(ScreenSelectWord, SoftWrapsAndHardLineEnds) {
  FilledScreen f(10, 6);
  // Row 0 "hello word" soft-wrapped into row 1 "continues".
  f.text(0, 0, U"hello word");
  f.text(1, 0, U"continues");
  f.wrap(0);
  // Row 2 "unwrapped!" ends hard; row 3 starts with text.
  f.text(2, 0, U"unwrapped!");
  // Row 2 fills all ten columns, so no blank separates "unwrapped!" from "next". The missing wrap
  // flag is the one thing that keeps them apart.
  f.text(3, 0, U"next");
  struct Case {
    uint16_t x;
    uint32_t y;
    const char* want;
  };
  const Case cases[] = {
      {7, 0, "6,0-8,1"},  // the last word of a wrapped row runs on
      {2, 1, "6,0-8,1"},  // and back from the continuation
      {3, 2, "0,2-9,2"},  // stops at the last column of an unwrapped row
      {1, 3, "0,3-3,3"},  // does not reach back over the hard line end
      // Clicked in the last column of an unwrapped row: the word ends there.
      {9, 2, "0,2-9,2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(selected(f, f.screen.selectWord(f.at(c.x, c.y))), c.want) << c.x << "," << c.y;
}

TEST(ScreenSelectWord, Between) {
  FilledScreen f(20, 3);
  f.text(0, 5, U"word");
  f.text(1, 2, U"late");
  // The search walks from the first pin towards the second and returns the first word it meets, so
  // swapping the pins finds "late" instead of "word". The second pin is included and limits where
  // a word may be found, not how far it reaches: stopping at (5,0) still gives columns 5 to 8.
  EXPECT_EQ(selected(f, f.screen.selectWordBetween(f.at(0, 0), f.at(19, 1))), "5,0-8,0");
  EXPECT_EQ(selected(f, f.screen.selectWordBetween(f.at(19, 1), f.at(0, 0))), "2,1-5,1");
  EXPECT_EQ(selected(f, f.screen.selectWordBetween(f.at(0, 0), f.at(4, 0))), "none");
  EXPECT_EQ(selected(f, f.screen.selectWordBetween(f.at(0, 0), f.at(5, 0))), "5,0-8,0");
  EXPECT_EQ(selected(f, f.screen.selectWordBetween(f.at(7, 0), f.at(7, 0))), "5,0-8,0");
}

const std::array<uint32_t, 3> kTripleClickWhitespace = {0, 0x20, 0x09};

TEST(ScreenSelectLine, SoftWrappedLogicalLine) {
  FilledScreen f(10, 6);
  f.text(0, 0, U"one");
  f.text(1, 0, U"\t  second");  // leading tab and spaces
  f.text(2, 0, U"line goes ");
  f.text(3, 0, U"on  ");  // trailing spaces
  f.wrap(1);
  f.wrap(2);
  f.text(4, 0, U"after");
  Screen::SelectLine opts;
  opts.whitespace = kTripleClickWhitespace;
  opts.semantic_prompt_boundary = true;
  // A click in any of the three rows must give the same line, even at (5,3), which is past the
  // text. Trimming applies to the ends of the joined line, not to single rows: the tab and two
  // spaces put the start at column 3 of row 1, and "on" ends at column 1 of row 3.
  for (uint32_t y : {1u, 2u, 3u}) {
    opts.pin = f.at(5, y);
    EXPECT_EQ(selected(f, f.screen.selectLine(opts)), "3,1-1,3") << y;
  }
  opts.pin = f.at(0, 0);
  EXPECT_EQ(selected(f, f.screen.selectLine(opts)), "0,0-2,0");
  // Without a whitespace list the line runs from column 0 to the last column.
  Screen::SelectLine plain;
  plain.pin = f.at(4, 2);
  EXPECT_EQ(selected(f, f.screen.selectLine(plain)), "0,1-9,3");
  // An empty row with trimming has nothing to select.
  opts.pin = f.at(0, 5);
  EXPECT_EQ(selected(f, f.screen.selectLine(opts)), "none");
  plain.pin = f.at(0, 5);
  EXPECT_EQ(selected(f, f.screen.selectLine(plain)), "0,5-9,5");
}

TEST(ScreenSelectLine, FirstRowAndWrappedLastRow) {
  FilledScreen f(10, 3);
  f.text(0, 0, U"top");
  f.wrap(0);
  f.text(1, 0, U"more");
  Screen::SelectLine opts;
  opts.pin = f.at(1, 1);
  // Row 1 is reached from row 0 by a wrap, and the walk upwards has to stop there because the list
  // has no earlier row.
  EXPECT_EQ(selected(f, f.screen.selectLine(opts)), "0,0-9,1");
  // The last row of the list wraps: the line has no end.
  f.screen.pages().last()->readable().getRow(2)->set(Row::kWrap, true);
  opts.pin = f.at(1, 2);
  EXPECT_EQ(selected(f, f.screen.selectLine(opts)), "none");
}

TEST(ScreenSelectLine, StopsAtPromptBoundary) {
  FilledScreen f(10, 6);
  using K = Row::SemanticPrompt;
  // A prompt row soft-wrapped into an output row.
  f.text(0, 0, U"$ ls -la");
  f.prompt(0, K::prompt);
  f.wrap(0);
  f.text(1, 0, U"file.txt");
  f.prompt(1, K::command);
  Screen::SelectLine opts;
  opts.whitespace = kTripleClickWhitespace;
  opts.semantic_prompt_boundary = true;
  opts.pin = f.at(3, 0);
  // The wrap flag alone would join both rows. With the boundary option on, the change from prompt
  // to command splits them, and each half is trimmed to its own 8 characters, columns 0 to 7.
  EXPECT_EQ(selected(f, f.screen.selectLine(opts)), "0,0-7,0");
  opts.pin = f.at(3, 1);
  EXPECT_EQ(selected(f, f.screen.selectLine(opts)), "0,1-7,1");
  // Link detection's form ignores prompts.
  Screen::SelectLine link;
  link.pin = f.at(3, 1);
  EXPECT_EQ(selected(f, f.screen.selectLine(link)), "0,0-9,1");
}

TEST(ScreenSelectAll, FirstAndLastVisibleCells) {
  FilledScreen f(10, 4);
  f.text(0, 0, U"    ");
  f.text(1, 0, U" \t ");
  EXPECT_EQ(selected(f, f.screen.selectAll()), "none") << "only blanks";
  f.text(1, 3, U"hi");
  f.text(2, 5, U"x  ");
  // Leading blanks are skipped across rows, spaces and tab alike, up to the h at (3,1). The two
  // spaces written after x are dropped as well, so the end is (5,2).
  EXPECT_EQ(selected(f, f.screen.selectAll()), "3,1-5,2");
}

TEST(ScreenSelectOutput, CommandBlocks) {
  using K = Row::SemanticPrompt;
  FilledScreen f(10, 10);
  // 0 prompt, 1 input, 2-4 output, 5 prompt, 6 output text, 7-9 empty output
  f.text(0, 0, U"$ ");
  f.prompt(0, K::prompt);
  f.text(1, 0, U"make");
  f.prompt(1, K::input);
  for (uint32_t y = 2; y <= 4; ++y) {
    f.text(y, 0, U"out");
    f.prompt(y, K::command);
  }
  f.text(5, 0, U"$ ");
  f.prompt(5, K::prompt);
  f.text(6, 0, U"tail");
  f.prompt(6, K::command);
  // Clicks on prompt or input rows give nothing. From an output row the block extends up to the
  // row after the input and down to the row before the next prompt, and whole rows are taken:
  // columns 0 to 9 of rows 2 to 4.
  EXPECT_EQ(selected(f, f.screen.selectOutput(f.at(0, 0))), "none");
  EXPECT_EQ(selected(f, f.screen.selectOutput(f.at(3, 1))), "none");
  EXPECT_EQ(selected(f, f.screen.selectOutput(f.at(1, 3))), "0,2-9,4");
  EXPECT_EQ(selected(f, f.screen.selectOutput(f.at(1, 2))), "0,2-9,4");
  // No prompt below: up to the last row with text.
  EXPECT_EQ(selected(f, f.screen.selectOutput(f.at(1, 6))), "0,6-9,6");
  // Row 8 carries no mark and no text, yet it belongs to the output begun on row 6. The selection
  // may therefore end above the clicked cell.
  EXPECT_EQ(selected(f, f.screen.selectOutput(f.at(1, 8))), "0,6-9,6");
}

TEST(ScreenSelectOutput, UnmarkedScreen) {
  FilledScreen f(10, 4);
  EXPECT_EQ(selected(f, f.screen.selectOutput(f.at(0, 1))), "none") << "no text at all";
  f.text(2, 0, U"text");
  // Without marks the block reaches back to the first row, even though rows 0 and 1 are blank; the
  // end is still cut at the last row with text.
  EXPECT_EQ(selected(f, f.screen.selectOutput(f.at(0, 1))), "0,0-9,2");
}

TEST(ScreenSelectBuilders, WorkAcrossPages) {
  FilledScreen f(215, 5, 10 * page::std_page_size);
  const uint32_t page_rows = f.screen.pages().first()->data.capacity.rows;
  f.growTo(page_rows + 20);
  const uint32_t y = page_rows - 1;  // the last row of the first page
  // Columns 210 to 214 are the last five of 215, so "split" touches the right edge and continues
  // in the first cell of the next page.
  f.text(y, 210, U"split");
  f.wrap(y);
  f.text(y + 1, 0, U"word rest");
  EXPECT_EQ(selected(f, f.screen.selectWord(f.at(212, y))),
            "210," + std::to_string(y) + "-3," + std::to_string(y + 1));
  Screen::SelectLine opts;
  opts.pin = f.at(2, y + 1);
  opts.whitespace = kTripleClickWhitespace;
  EXPECT_EQ(selected(f, f.screen.selectLine(opts)),
            "210," + std::to_string(y) + "-8," + std::to_string(y + 1));
  // A builder's optional result can go straight to select, which here has to track ends on two
  // different pages. An empty result would clear the selection instead.
  ASSERT_TRUE(f.screen.select(f.screen.selectLine(opts)));
  EXPECT_EQ(f.check(), "");
}

}  // namespace
}  // namespace nuvix::terminal
