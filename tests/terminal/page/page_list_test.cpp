#include <gtest/gtest.h>

#include "support/failing_allocator.h"
#include "support/log_capture.h"
#include "terminal/page/page_invariants.h"
#include "terminal/page/page_list.h"

namespace nuvix::terminal {
namespace {

using page::Point;
using testing::checkList;
using Pin = page::PageList::Pin;
using Viewport = page::PageList::Viewport;

class PageListTest : public ::testing::Test {
 protected:
  void make(uint16_t cols, uint16_t rows, size_t max_size) {
    ASSERT_TRUE(list_.init(alloc_.allocator(), cols, rows, max_size));
  }
  void growTo(size_t total) {
    while (list_.totalRows() < total)
      ASSERT_TRUE(list_.grow());
  }
  // Writes the row's number into its first cell so that content can be followed.
  void label(const Pin& p, uint32_t n) {
    *p.node->readable().getCell(p.y, 0) = page::Cell::init(n);
  }
  uint32_t labelAt(Point pt) { return list_.pin(pt)->cell()->codepoint(); }
  void labelScreen() {
    uint32_t n = 1;
    auto it = list_.rowIterator(page::PageList::Direction::right_down, Point::screen(0, 0));
    while (auto r = it.next())
      label(*r, n++);
  }

  ::nuvix::testing::FailingAllocator alloc_;
  page::PageList list_;
};

TEST_F(PageListTest, InitSizesAndBudget) {
  make(80, 24, 0);
  EXPECT_EQ(list_.totalRows(), 24u);
  EXPECT_EQ(list_.pageSize(), page::std_page_size);
  EXPECT_EQ(list_.minMaxSize(), 819200u);
  EXPECT_EQ(list_.maxSize(), 819200u);
  EXPECT_EQ(list_.first(), list_.last());
  EXPECT_EQ(list_.first()->data.capacity.rows, 592);
  EXPECT_EQ(list_.viewport(), Viewport::active);
  EXPECT_EQ(checkList(list_), "");
  EXPECT_EQ(*page::PageList::minMaxSize(80, 592), 819200u);
  EXPECT_EQ(*page::PageList::minMaxSize(80, 593), 3 * page::std_page_size);
  EXPECT_FALSE(page::PageList::minMaxSize(48000, 10));
}

TEST_F(PageListTest, InitFailureLeavesNothingAllocated) {
  for (size_t budget = 0; budget < 20; ++budget) {
    ::nuvix::testing::FailingAllocator failing(budget);
    page::PageList list;
    const bool ok = static_cast<bool>(list.init(failing.allocator(), 80, 24, 0));
    if (ok) continue;
    EXPECT_EQ(failing.live(), 0u) << budget;
  }
}

TEST_F(PageListTest, GrowRecyclesTheFirstPageAtTheBudget) {
  make(80, 24, 0);
  auto tracked = list_.trackPin(Pin{list_.first(), 5, 3, false});
  ASSERT_TRUE(tracked);
  growTo(592);
  EXPECT_EQ(list_.first(), list_.last());
  auto second = list_.grow();
  ASSERT_TRUE(second);
  ASSERT_NE(*second, nullptr);
  EXPECT_EQ(list_.pageSize(), 2 * page::std_page_size);
  growTo(1184);
  const page::PageList::Node* old_first = list_.first();
  const uint64_t old_serial = old_first->serial;
  const size_t nodes_allocated = alloc_.total();
  auto recycled = list_.grow();  // the 1,185th row
  ASSERT_TRUE(recycled);
  EXPECT_EQ(*recycled, old_first);
  EXPECT_EQ(list_.last(), old_first);
  EXPECT_EQ(list_.pageSize(), 2 * page::std_page_size);
  EXPECT_EQ(list_.totalRows(), 593u);
  EXPECT_EQ(alloc_.total(), nodes_allocated);
  EXPECT_EQ(list_.pageSerialMin(), old_serial + 1);
  EXPECT_GT(list_.last()->serial, old_serial);
  // The pin that was on the recycled page sits at the new first row, marked garbage.
  EXPECT_EQ((*tracked)->node, list_.first());
  EXPECT_EQ((*tracked)->y, 0);
  EXPECT_EQ((*tracked)->x, 0);
  EXPECT_TRUE((*tracked)->garbage);
  EXPECT_FALSE(list_.viewportPin()->garbage);
  EXPECT_EQ(checkList(list_), "");
}

TEST_F(PageListTest, FullTenMegabyteScrollbackRecyclesWithoutAllocating) {
  make(80, 24, 10'000'000);
  while (list_.pageSize() + page::std_page_size <= list_.maxSize())
    ASSERT_TRUE(list_.grow());
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(list_.grow());  // well into recycling
  const size_t bytes = list_.pageSize();
  const size_t allocs = alloc_.total();
  for (int i = 0; i < 5000; ++i)
    ASSERT_TRUE(list_.grow());
  EXPECT_EQ(list_.pageSize(), bytes);
  EXPECT_LE(list_.pageSize(), list_.maxSize());
  EXPECT_EQ(alloc_.total(), allocs);
  EXPECT_EQ(checkList(list_), "");
}

TEST_F(PageListTest, AdjustCapacityRaisesToPowersOfTwoAndKeepsPins) {
  make(80, 24, 0);
  labelScreen();
  auto tracked = list_.trackPin(Pin{list_.first(), 7, 9, false});
  ASSERT_TRUE(tracked);
  ::nuvix::testing::LogCapture logs;
  page::PageList::AdjustCapacity req;
  req.styles = 300;
  auto node = list_.adjustCapacity(list_.first(), req);
  ASSERT_TRUE(node);
  EXPECT_EQ((*node)->data.capacity.styles, 512u);
  EXPECT_EQ((*node)->data.capacity.rows, 592);
  EXPECT_EQ(list_.first(), *node);
  EXPECT_EQ((*tracked)->node, *node);
  EXPECT_EQ((*tracked)->y, 7);
  EXPECT_EQ((*tracked)->x, 9);
  EXPECT_EQ(labelAt(Point::active(0, 7)), 8u);
  EXPECT_EQ(list_.pageSize(), (*node)->data.memory_len);
  EXPECT_EQ(list_.pageSize() % page::kBlockAlign, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>((*node)->readable().memory) % page::kBlockAlign, 0u);
  EXPECT_TRUE(logs.hasStderrLine(
      "info(page_list): adjusting page capacity=.{ .cols = 80, .rows = 592, .styles = 512, "
      ".hyperlink_bytes = 192, .grapheme_bytes = 8192, .string_bytes = 2048 }"));
  EXPECT_EQ(checkList(list_), "");
}

// Output that needed more hyperlink or string room on one page gets it on the next page
// from the start, and a recycled block too small for it is replaced by one that fits.
TEST_F(PageListTest, PagesAfterARaisedPageStartWithItsCapacity) {
  make(80, 24, 0);
  page::PageList::AdjustCapacity req;
  req.hyperlink_bytes = 4096;
  req.string_bytes = 16384;
  ASSERT_TRUE(list_.adjustCapacity(list_.first(), req));
  const page::Capacity raised = list_.first()->data.capacity;
  EXPECT_EQ(raised.rows, 592);
  growTo(593);
  ASSERT_NE(list_.first(), list_.last());
  EXPECT_EQ(list_.last()->data.capacity, raised);
  growTo(1184);
  auto tracked = list_.trackPin(Pin{list_.first(), 3, 4, false});
  ASSERT_TRUE(tracked);
  const size_t budget_before = list_.pageSize();
  ASSERT_TRUE(list_.grow());  // recycles the first page
  EXPECT_EQ(list_.last()->data.capacity, raised);
  EXPECT_EQ(list_.last()->data.size.rows, 1);
  EXPECT_EQ(list_.totalRows(), 593u);
  EXPECT_EQ(list_.pageSize(), list_.first()->data.memory_len + list_.last()->data.memory_len);
  EXPECT_EQ(list_.pageSize(), budget_before);
  EXPECT_EQ((*tracked)->node, list_.first());
  EXPECT_EQ((*tracked)->y, 0);
  EXPECT_TRUE((*tracked)->garbage);
  EXPECT_EQ(checkList(list_), "");
}

// A page at the bottom of a scrollback that ran out of link or cluster room in its first
// rows gets the room its other rows will take at that rate (at most four times what was
// asked), so that it is not rebuilt again and again as it fills; a page that takes no
// more rows gets what was asked. The standard page has 192 hyperlink bytes, 2048 string
// bytes and 592 rows at 80 columns; the screen uses 24.
TEST_F(PageListTest, RoomAskedOnAFillingPageCoversItsRowsAtTheRateSoFar) {
  struct Case {
    const char* name;
    size_t max_size;
    size_t grow_to;  // rows of the list before the request
    bool first;      // the request is for the first page rather than the last
    page::Capacity expected;
  };
  auto cap = [](size_t hyperlink_bytes, size_t string_bytes) {
    page::Capacity c = page::std_capacity;
    c.hyperlink_bytes = hyperlink_bytes;
    c.string_bytes = string_bytes;
    return c;
  };
  const Case cases[] = {
      // 192 * 592 / 24 = 4736 against 4 * 384; 2048 * 592 / 24 against 4 * 4096.
      {"24 of 592 rows", 10'000'000, 24, false, cap(2048, 16384)},
      // 192 * 592 / 300 = 378 and 2048 * 592 / 300 = 4042: below what was asked.
      {"300 of 592 rows", 10'000'000, 300, false, cap(512, 4096)},
      // 2048 * 592 / 100 = 12124: between the request and four times it.
      {"100 of 592 rows", 10'000'000, 100, false, cap(2048, 16384)},
      {"no scrollback", 0, 24, false, cap(512, 4096)},
      {"a full page", 10'000'000, 593, true, cap(512, 4096)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page::PageList list;
    ASSERT_TRUE(list.init(alloc_.allocator(), 80, 24, c.max_size));
    while (list.totalRows() < c.grow_to)
      ASSERT_TRUE(list.grow());
    page::PageList::AdjustCapacity req;
    req.hyperlink_bytes = 384;
    req.string_bytes = 4096;
    auto node = list.adjustCapacity(c.first ? list.first() : list.last(), req);
    ASSERT_TRUE(node);
    page::Capacity got = (*node)->data.capacity;
    EXPECT_EQ(got.hyperlink_bytes, c.expected.hyperlink_bytes);
    EXPECT_EQ(got.string_bytes, c.expected.string_bytes);
    EXPECT_EQ(got.grapheme_bytes, page::std_capacity.grapheme_bytes);
    EXPECT_EQ(got.styles, page::std_capacity.styles);
    EXPECT_EQ(checkList(list), "");
  }
}

// The rebuild that one region asks for on a filling page also gives the strings and
// clusters the page holds the room its rows will take at their rate, so that they do not
// ask for a rebuild of their own a few rows on; a region that will last is left alone.
TEST_F(PageListTest, ARebuildOfAFillingPageAlsoSizesTheStringsAndClustersItHolds) {
  struct Case {
    const char* name;
    size_t string_bytes_used;
    size_t grapheme_bytes_used;
    size_t string_bytes;  // expected
    size_t grapheme_bytes;
  };
  const Case cases[] = {
      // 1024 * 592 / 100 = 6062 of 2048; 4096 * 592 / 100 = 24248 against 4 * 8192.
      {"both run out", 1024, 4096, 8192, 32768},
      // 256 * 592 / 100 = 1516 of 2048; 1024 * 592 / 100 = 6062 of 8192.
      {"both last", 256, 1024, 2048, 8192},
      // 2048 * 592 / 100 = 12124, more than four times 2048.
      {"strings full", 2048, 0, 8192, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page::PageList list;
    ASSERT_TRUE(list.init(alloc_.allocator(), 80, 24, 10'000'000));
    while (list.totalRows() < 100)
      ASSERT_TRUE(list.grow());
    page::Page& p = list.last()->readable();
    ASSERT_EQ(p.size.rows, 100);
    ASSERT_TRUE(p.string_alloc.alloc(p.memory, c.string_bytes_used));
    if (c.grapheme_bytes_used > 0) {
      ASSERT_TRUE(p.grapheme_alloc.alloc(p.memory, c.grapheme_bytes_used));
    }
    page::PageList::AdjustCapacity req;
    req.styles = 256;
    auto node = list.adjustCapacity(list.last(), req);
    ASSERT_TRUE(node);
    const page::Capacity& got = (*node)->data.capacity;
    EXPECT_EQ(got.styles, 256u);
    EXPECT_EQ(got.string_bytes, c.string_bytes);
    EXPECT_EQ(got.grapheme_bytes, c.grapheme_bytes);
    EXPECT_EQ(got.hyperlink_bytes, page::std_capacity.hyperlink_bytes);
    EXPECT_EQ(checkList(list), "");
  }
}

// Pages that inherit a raised capacity are larger than the standard ones they replace:
// the oldest scrollback goes so that the list stays within its budget.
TEST_F(PageListTest, RaisedPagesKeepTheListWithinItsBudget) {
  make(80, 24, 4'000'000);
  auto tracked = list_.trackPin(Pin{list_.first(), 2, 1, false});
  ASSERT_TRUE(tracked);
  while (list_.pageSize() + page::std_page_size <= list_.maxSize())
    ASSERT_TRUE(list_.grow());
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(list_.grow());  // recycling standard pages
  page::PageList::AdjustCapacity req;
  req.hyperlink_bytes = 16384;
  req.string_bytes = 65536;
  ASSERT_TRUE(list_.adjustCapacity(list_.last(), req));
  for (int i = 0; i < 20'000; ++i) {
    ASSERT_TRUE(list_.grow());
    ASSERT_LE(list_.pageSize(), list_.maxSize() + list_.last()->data.memory_len) << "row " << i;
  }
  EXPECT_LE(list_.pageSize(), list_.maxSize());
  EXPECT_GT(list_.last()->data.memory_len, page::std_page_size);
  EXPECT_GE(list_.totalRows(), 24u);
  EXPECT_TRUE((*tracked)->garbage);
  EXPECT_EQ(checkList(list_), "");
}

TEST_F(PageListTest, AdjustCapacityRefusesImpossibleLayouts) {
  make(80, 24, 0);
  page::PageList::Node* before = list_.first();
  page::PageList::AdjustCapacity req;
  req.grapheme_bytes = size_t{1} << 40;
  auto r = list_.adjustCapacity(list_.first(), req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), page::Error::OutOfMemory);
  EXPECT_EQ(list_.first(), before);
  EXPECT_EQ(checkList(list_), "");
}

TEST_F(PageListTest, ScrollRowAndDelta) {
  make(10, 5, 0);
  list_.scroll(page::PageList::Scroll::deltaRow(-1));
  EXPECT_EQ(list_.viewport(), Viewport::active);  // no scrollback
  ASSERT_TRUE(list_.grow());                      // one row of scrollback
  list_.scroll(page::PageList::Scroll::deltaRow(-1));
  EXPECT_EQ(list_.viewport(), Viewport::top);
  growTo(20);
  list_.scroll(page::PageList::Scroll::toRow(0));
  EXPECT_EQ(list_.viewport(), Viewport::top);
  list_.scroll(page::PageList::Scroll::toRow(15));
  EXPECT_EQ(list_.viewport(), Viewport::active);
  list_.scroll(page::PageList::Scroll::toRow(4));
  EXPECT_EQ(list_.viewport(), Viewport::pin);
  EXPECT_EQ(list_.viewportPinRowOffset(), std::optional<size_t>(4));
  EXPECT_EQ(list_.pointFromPin(page::Tag::screen, list_.getTopLeft(page::Tag::viewport))->coord.y,
            4u);
  list_.scroll(page::PageList::Scroll::deltaRow(3));
  EXPECT_EQ(list_.viewportPinRowOffset(), std::optional<size_t>(7));
  EXPECT_EQ(list_.viewportPin()->y, 7);
  list_.scroll(page::PageList::Scroll::deltaRow(-100));
  EXPECT_EQ(list_.viewport(), Viewport::top);
  list_.scroll(page::PageList::Scroll::deltaRow(100));
  EXPECT_EQ(list_.viewport(), Viewport::active);
  EXPECT_EQ(checkList(list_), "");
}

TEST_F(PageListTest, ScrollByPrompt) {
  make(10, 5, 0);
  growTo(30);
  list_.scroll(page::PageList::Scroll::deltaPrompt(-1));
  EXPECT_EQ(list_.viewport(), Viewport::active);  // no prompt above
  list_.pin(Point::screen(0, 10))->row()->setSemanticPrompt(page::Row::SemanticPrompt::prompt);
  list_.pin(Point::screen(0, 20))->row()->setSemanticPrompt(page::Row::SemanticPrompt::input);
  list_.scroll(page::PageList::Scroll::deltaPrompt(-1));
  EXPECT_EQ(list_.viewport(), Viewport::pin);
  EXPECT_EQ(list_.viewportPin()->y, 20);
  list_.scroll(page::PageList::Scroll::deltaPrompt(-5));  // keeps the last one found
  EXPECT_EQ(list_.viewportPin()->y, 10);
  list_.scroll(page::PageList::Scroll::deltaPrompt(1));
  EXPECT_EQ(list_.viewportPin()->y, 20);
}

TEST_F(PageListTest, ScrollClearCountsBlankRows) {
  make(10, 5, 0);
  label(*list_.pin(Point::active(0, 1)), 'x');
  ASSERT_TRUE(list_.scrollClear());
  EXPECT_EQ(list_.totalRows(), 5u + 2u);  // rows 2-4 blank: 5 - 3 grows
  const size_t before = list_.totalRows();
  ASSERT_TRUE(list_.scrollClear());  // all blank now
  EXPECT_EQ(list_.totalRows(), before);
  // Styled or protected blank cells still count as blank; background colour does not.
  list_.pin(Point::active(3, 4))->cell()->setStyleId(0);
  *list_.pin(Point::active(3, 4))->cell() = page::Cell::bgPalette(1);
  ASSERT_TRUE(list_.scrollClear());
  EXPECT_EQ(list_.totalRows(), before + 5);
}

TEST_F(PageListTest, EraseRowBoundedLimitZero) {
  make(10, 5, 0);
  labelScreen();
  auto on_row = list_.trackPin(*list_.pin(Point::active(4, 2)));
  auto on_zero = list_.trackPin(*list_.pin(Point::active(4, 0)));
  ASSERT_TRUE(on_row && on_zero);
  ASSERT_TRUE(list_.eraseRowBounded(Point::active(0, 2), 0));
  EXPECT_EQ(labelAt(Point::active(0, 2)), 0u);  // cleared in place
  EXPECT_EQ(labelAt(Point::active(0, 3)), 4u);
  EXPECT_EQ((*on_row)->y, 1);
  EXPECT_EQ((*on_zero)->y, 0);
  EXPECT_EQ(checkList(list_), "");
  ASSERT_TRUE(list_.eraseRowBounded(Point::active(0, 0), 0));
  EXPECT_EQ((*on_zero)->y, 0);
  EXPECT_EQ((*on_zero)->x, 0);
}

TEST_F(PageListTest, EraseRowBoundedAcrossPages) {
  make(10, 300, 0);  // 10 columns: 3,500-odd rows a page; make two pages
  const uint16_t per_page = list_.first()->data.capacity.rows;
  growTo(per_page + 100);
  labelScreen();
  const size_t total = list_.totalRows();
  auto below = list_.trackPin(Pin{list_.last(), 0, 2, false});
  ASSERT_TRUE(below);
  // Delete a row 5 above the first page's end; everything below moves up.
  const uint32_t y = static_cast<uint32_t>(per_page - 5);
  ASSERT_TRUE(list_.eraseRowBounded(Point::screen(0, y), total));
  EXPECT_EQ(labelAt(Point::screen(0, y)), y + 2);
  EXPECT_EQ(labelAt(Point::screen(0, per_page - 1)), static_cast<uint32_t>(per_page) + 1);
  EXPECT_EQ(labelAt(Point::screen(0, static_cast<uint32_t>(total - 1))), 0u);
  EXPECT_EQ((*below)->node, list_.first());  // row 0 of the next page moved to the last row
  EXPECT_EQ((*below)->y, per_page - 1);
  EXPECT_EQ((*below)->x, 2);
  EXPECT_EQ(list_.totalRows(), total);
  EXPECT_EQ(checkList(list_), "");
}

TEST_F(PageListTest, EraseHistoryEndingMidPage) {
  make(10, 5, 0);
  const uint16_t per_page = list_.first()->data.capacity.rows;
  growTo(per_page + 20);  // history ends inside the second page
  labelScreen();
  auto in_history = list_.trackPin(*list_.pin(Point::screen(1, per_page + 3)));
  auto in_active = list_.trackPin(*list_.pin(Point::active(1, 2)));
  ASSERT_TRUE(in_history && in_active);
  ASSERT_TRUE(list_.eraseRows(Point::history(0, 0)));
  EXPECT_EQ(list_.totalRows(), 5u);
  EXPECT_EQ(list_.first(), list_.last());
  EXPECT_EQ(labelAt(Point::active(0, 0)), static_cast<uint32_t>(per_page + 16));
  EXPECT_EQ((*in_history)->y, 0);
  EXPECT_EQ((*in_history)->x, 0);
  EXPECT_EQ((*in_active)->y, 2);
  EXPECT_EQ(list_.pin(Point::active(1, 2))->cell(), (*in_active)->cell());
  EXPECT_EQ(checkList(list_), "");
}

TEST_F(PageListTest, EraseActiveRowsRefillsTheActiveArea) {
  make(10, 5, 0);
  labelScreen();
  list_.scroll(page::PageList::Scroll::toTop());
  ASSERT_TRUE(list_.eraseRows(Point::active(0, 1), Point::active(0, 2)));
  EXPECT_EQ(list_.totalRows(), 5u);
  EXPECT_EQ(labelAt(Point::active(0, 0)), 1u);
  EXPECT_EQ(labelAt(Point::active(0, 1)), 4u);
  EXPECT_EQ(labelAt(Point::active(0, 3)), 0u);
  EXPECT_EQ(list_.viewport(), Viewport::active);
  EXPECT_EQ(checkList(list_), "");
}

TEST_F(PageListTest, EraseActiveRowsWithoutMemoryChangesNothing) {
  ::nuvix::testing::FailingAllocator failing;
  page::PageList list;
  ASSERT_TRUE(list.init(failing.allocator(), 10, 400, 10 * page::std_page_size));
  const uint16_t per_page = list.first()->data.capacity.rows;
  // Fill the first page and fall into a second, with the pool's preheated pages used up.
  while (list.totalRows() < per_page * 4u)
    ASSERT_TRUE(list.grow());
  failing.setBudget(0);
  const size_t before = list.totalRows();
  ::nuvix::testing::LogCapture logs;
  auto r = list.eraseRows(Point::active(0, 0), Point::active(0, 399));
  ASSERT_FALSE(r);
  {
    EXPECT_EQ(list.totalRows(), before);
    EXPECT_TRUE(logs.hasStderrLine(
        "error(page_list): failed to regrow active area after erase err=error.OutOfMemory"));
  }
  EXPECT_EQ(checkList(list), "");
}

// A page replaced in place carries the newest serial; when it is later recycled as the
// oldest page, the pages after it (older serials) must still read as current.
TEST(PageListSerials, RecyclingAPageReplacedInPlaceKeepsTheOthersCurrent) {
  page::PageList list;
  ASSERT_TRUE(list.init(Allocator::heap(), 80, 24, 0));  // room for two pages
  while (list.first() == list.last())
    ASSERT_TRUE(list.grow());
  ::nuvix::testing::LogCapture logs;  // the capacity change logs a line
  page::PageList::AdjustCapacity more;
  more.styles = 300;
  auto replaced = list.adjustCapacity(list.first(), more);
  ASSERT_TRUE(replaced);
  const uint64_t replaced_serial = (*replaced)->serial;
  ASSERT_GT(replaced_serial, list.last()->serial);
  // Grow until the replaced page, now the oldest, is recycled.
  while (list.pageSerialMin() == 0)
    ASSERT_TRUE(list.grow());
  EXPECT_EQ(checkList(list), "");
  EXPECT_TRUE(replaced_serial < list.pageSerialMin() || (*replaced)->serial != replaced_serial);
}

// Each row the list takes into use reads blank in every cell, whatever its page's block
// held before: preheated at init (fresh but for the pool's link in its first bytes),
// given back by a page gone compact, or the oldest page's recycled in place. Every row is
// written to its last column before the next one comes.
TEST(PageListPool, EveryNewRowIsBlankWhateverItsBlockHeld) {
  for (const bool compaction : {true, false}) {
    SCOPED_TRACE(compaction ? "compaction on" : "compaction off");
    page::PageList list;
    ASSERT_TRUE(list.init(Allocator::heap(), 80, 24, 3 * page::std_page_size));
    list.setCompaction(compaction);
    size_t dirty_cells = 0;
    const auto checkAndFill = [&](page::Page& p, uint16_t y) {
      page::Cell* cells = p.getCell(y, 0);
      for (uint16_t x = 0; x < p.size.cols; ++x) {
        if (!cells[x].isZero()) ++dirty_cells;
        cells[x] = page::Cell::init('a' + (x + y) % 26);
      }
    };
    for (page::PageList::Node* n = list.first(); n != nullptr; n = n->next)
      for (uint16_t y = 0; y < n->data.size.rows; ++y)
        checkAndFill(n->data, y);
    const uint16_t per_page = list.first()->data.capacity.rows;
    for (size_t i = 0; i < size_t{per_page} * 10; ++i) {
      ASSERT_TRUE(list.grow());
      page::Page& p = list.last()->data;
      checkAndFill(p, static_cast<uint16_t>(p.size.rows - 1));
    }
    EXPECT_EQ(dirty_cells, 0u);
    EXPECT_GT(list.pageSerialMin(), 0u);  // pages were recycled
    EXPECT_EQ(checkList(list), "");
  }
}

}  // namespace
}  // namespace nuvix::terminal
