// The scrollback budget through a resize: rows that grow longer (widening) or more
// numerous (narrowing a reflowed list) must not take the page list past its budget, at
// the end of the resize nor on the way. Memory is measured by the page blocks mapped.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "support/log_capture.h"
#include "terminal/page/page_invariants.h"
#include "terminal/page/page_list.h"
#include "terminal/terminal.h"
#include "terminal/terminal_check.h"

namespace nuvix::terminal {
namespace {

using page::Cell;
using page::Point;
using Pin = page::PageList::Pin;

constexpr size_t kBudget = 10'000'000;  // the default scrollback limit
constexpr uint32_t kFirstLine = 0x10000;

// The code point that marks line i (one per row: the list is filled one column wide).
uint32_t lineMark(size_t i) {
  return kFirstLine + static_cast<uint32_t>(i);
}

// Fills a list with `n` rows, row i holding lineMark(i) in its first cell, the way output
// scrolls into the scrollback (grow recycles the oldest page once the budget is used).
void fillLines(page::PageList& list, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (i >= list.rows()) {
      ASSERT_TRUE(list.grow());
    }
    const Pin at = *list.pin(Point::active(0, static_cast<uint32_t>(list.rows() - 1)));
    *at.cell() = Cell::init(lineMark(i));
  }
}

// The marks of every row holding one, from the top of the list; they must be the
// consecutive lines ending with `last`. Returns how many there are.
size_t keptLines(const page::PageList& list, size_t last) {
  std::vector<uint32_t> marks;
  auto it = list.rowIterator(page::PageList::Direction::right_down, Point::screen(0, 0));
  while (auto r = it.next()) {
    const Cell c = *r->cell();
    if (c.hasText()) marks.push_back(c.codepoint());
  }
  EXPECT_FALSE(marks.empty());
  if (marks.empty()) return 0;
  EXPECT_EQ(marks.back(), lineMark(last));
  for (size_t i = 1; i < marks.size(); ++i) {
    if (marks[i] != marks[i - 1] + 1) {
      ADD_FAILURE() << "line " << marks[i - 1] - kFirstLine << " followed by "
                    << marks[i] - kFirstLine;
      break;
    }
  }
  return marks.size();
}

// Bytes mapped at the peak of `resize` beyond what was mapped before it. The resize logs
// nothing: dropping pages on the way never leaves it short of a page it counted on.
template <class F>
size_t peakGrowth(F resize) {
  ::nuvix::testing::LogCapture log;
  const size_t before = page::PageList::mappedBytes();
  page::PageList::resetMappedPeak();
  resize();
  EXPECT_EQ(log.stderrText(), "");
  return page::PageList::mappedPeak() - before;
}

struct WidenCase {
  const char* name;
  bool reflow;
};

void PrintTo(const WidenCase& c, std::ostream* os) {
  *os << c.name;
}

class WidenOneColumn : public ::testing::TestWithParam<WidenCase> {};

// A one-column list holding 320,000 short lines (within the budget at one column) widened
// to 1000 x 1000: every row now takes 1000 cells. The oldest lines go so that the list
// ends within its budget, and the copy never holds much more than the budget on the way.
TEST_P(WidenOneColumn, EndsWithinTheBudgetKeepingTheNewestLines) {
  constexpr size_t kLines = 320'000;
  page::PageList list;
  ASSERT_TRUE(list.init(Allocator::heap(), 1, 24, kBudget));
  fillLines(list, kLines);
  ASSERT_EQ(list.totalRows(), kLines);  // nothing recycled yet
  const size_t before_bytes = list.pageSize();

  // A selection end on the oldest line, one on a line that stays, and a viewport
  // scrolled to the oldest lines.
  auto oldest = list.trackPin(*list.pin(Point::screen(0, 3)));
  auto recent = list.trackPin(*list.pin(Point::screen(0, kLines - 30)));
  ASSERT_TRUE(oldest && recent);
  list.scroll(page::PageList::Scroll::toRow(10));
  ASSERT_EQ(list.viewport(), page::PageList::Viewport::pin);

  page::PageList::ResizeOptions o;
  o.cols = 1000;
  o.rows = 1000;
  o.reflow = GetParam().reflow;
  o.cursor = page::PageList::CursorPos{0, 23};
  const size_t peak = peakGrowth([&] { ASSERT_TRUE(list.resize(o)); });

  ASSERT_EQ(testing::checkList(list), "");
  EXPECT_EQ(list.cols(), 1000);
  EXPECT_EQ(list.rows(), 1000);
  EXPECT_LE(list.pageSize(), list.maxSize());
  // Before: every line kept, 2.7 GB of pages. The peak holds the old pages, the new ones
  // within the budget, and for a reflow the reserve for refilling the active area.
  EXPECT_LT(peak, before_bytes + 2 * list.maxSize() + 2 * list.minMaxSize()) << peak;
  const size_t kept = keptLines(list, kLines - 1);
  EXPECT_GT(kept, 1000u);
  EXPECT_LT(kept, kLines / 100);
  EXPECT_EQ(list.totalRows(), kept);

  EXPECT_TRUE((*oldest)->garbage);
  EXPECT_EQ((*oldest)->node, list.first());
  EXPECT_EQ((*oldest)->y, 0);
  EXPECT_FALSE((*recent)->garbage);
  EXPECT_EQ((*recent)->cell()->codepoint(), lineMark(kLines - 30));
  EXPECT_EQ(list.viewport(), page::PageList::Viewport::top);
  EXPECT_FALSE(list.viewportPin()->garbage);
  // Serials remembered from dropped pages read as gone.
  EXPECT_GT(list.pageSerialMin(), 0u);
  for (const page::PageList::Node* n = list.first(); n; n = n->next)
    EXPECT_GE(n->serial, list.pageSerialMin());
}

INSTANTIATE_TEST_SUITE_P(ResizeBudget, WidenOneColumn,
                         ::testing::Values(WidenCase{"reflow", true},
                                           WidenCase{"without_reflow", false}),
                         [](const auto& param) { return std::string(param.param.name); });

// Narrowing with reflow turns every long line into many rows: a budget's worth of
// 1000-column lines at one column is twice the budget in row headers and cells.
TEST(ResizeBudget, NarrowingReflowEndsWithinTheBudget) {
  page::PageList list;
  ASSERT_TRUE(list.init(Allocator::heap(), 1000, 24, kBudget));
  size_t lines = 0;
  while (list.pageSize() + page::std_page_size <= list.maxSize()) {
    if (lines >= list.rows()) {
      ASSERT_TRUE(list.grow());
    }
    const Pin at = *list.pin(Point::active(0, static_cast<uint32_t>(list.rows() - 1)));
    Cell* cs = at.node->readable().getCells(at.row());
    for (uint16_t x = 0; x < 1000; ++x)
      cs[x] = Cell::init(x == 999 ? lineMark(lines) : 'a' + x % 26);
    ++lines;
  }
  const size_t before_bytes = list.pageSize();

  page::PageList::ResizeOptions o;
  o.cols = 1;
  o.reflow = true;
  o.cursor = page::PageList::CursorPos{0, 23};
  const size_t peak = peakGrowth([&] { ASSERT_TRUE(list.resize(o)); });

  ASSERT_EQ(testing::checkList(list), "");
  EXPECT_LE(list.pageSize(), list.maxSize());
  EXPECT_LT(peak, before_bytes + 2 * list.maxSize()) << peak;
  // The last line's last cell is the last row with text: the newest line is whole.
  const auto last_text = list.pin(Point::active(0, 23));
  ASSERT_TRUE(last_text);
  EXPECT_EQ(last_text->cell()->codepoint(), lineMark(lines - 1));
}

// A program can do it on its own: with mode 40 set, DECCOLM widens a narrow terminal to
// 132 columns, reflowing a full scrollback of short lines.
TEST(ResizeBudget, DeccolmFromANarrowTerminalStaysWithinTheBudget) {
  Terminal t;
  ASSERT_TRUE(t.init(Allocator::heap(), testing::terminalOptions(2, 24, kBudget)));
  const page::PageList& pages = t.screen().pages();
  size_t lines = 0;
  while (pages.pageSize() + page::std_page_size <= pages.maxSize()) {
    ASSERT_TRUE(t.print('a' + lines % 26));
    t.carriageReturn();
    ASSERT_TRUE(t.linefeed());
    ++lines;
  }
  const size_t before_bytes = pages.pageSize();
  ASSERT_TRUE(t.setMode(ansi::Mode::enable_mode_3, true));
  const size_t peak = peakGrowth([&] { ASSERT_TRUE(t.deccolm(true)); });

  ASSERT_EQ(testing::checkTerminal(t), "");
  EXPECT_EQ(t.cols(), 132);
  EXPECT_LE(t.screen().pages().pageSize(), t.screen().pages().maxSize());
  EXPECT_LT(peak, before_bytes + 2 * t.screen().pages().maxSize()) << peak;
}

}  // namespace
}  // namespace nuvix::terminal
