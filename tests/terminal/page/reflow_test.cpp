// Column reflow and resizing of a page list, driven on the list's cells directly.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "support/log_capture.h"
#include "terminal/page/page_invariants.h"
#include "terminal/page/page_list.h"
#include "terminal/page/reflow_support.h"

namespace nuvix::terminal {
namespace {

using page::Cell;
using page::Point;
using page::Row;
using testing::checkList;
using testing::logicalLines;
using Pin = page::PageList::Pin;

constexpr char32_t kWideChar = U'\u4E00';  // any code point the writer below puts in two cells

bool isWide(char32_t c) {
  return c >= 0x1100;
}

// Writes text the way a terminal with autowrap prints it: rows soft-wrap at the edge, a
// wide character that does not fit leaves a spacer head, '\n' ends a line.
class Writer {
 public:
  explicit Writer(page::PageList& list) : list_(list) {}

  void write(std::u32string_view text) {
    for (char32_t ch : text) {
      if (ch == U'\n') {
        newline();
        continue;
      }
      const uint16_t width = isWide(ch) ? 2 : 1;
      if (pending_wrap_ || x_ + width > list_.cols()) {
        if (!pending_wrap_ && width == 2 && list_.cols() > 1 && x_ == list_.cols() - 1) {
          Cell* head = cell(x_);
          *head = Cell{};
          head->setWide(Cell::Wide::spacer_head);
        }
        row()->set(Row::kWrap, true);
        newline();
        row()->set(Row::kWrapContinuation, true);
      }
      *cell(x_) = Cell::init(static_cast<uint32_t>(ch));
      if (width == 2) {
        cell(x_)->setWide(Cell::Wide::wide);
        *cell(static_cast<uint16_t>(x_ + 1)) = Cell{};
        cell(static_cast<uint16_t>(x_ + 1))->setWide(Cell::Wide::spacer_tail);
      }
      x_ = static_cast<uint16_t>(x_ + width);
      if (x_ == list_.cols()) {
        x_ = static_cast<uint16_t>(list_.cols() - 1);
        pending_wrap_ = true;
      }
    }
  }
  void newline() {
    ++y_;
    x_ = 0;
    pending_wrap_ = false;
    while (list_.totalRows() <= y_)
      ASSERT_TRUE(list_.grow());
  }
  Pin here() const { return *list_.pin(Point::screen(x_, static_cast<uint32_t>(y_))); }
  size_t y() const { return y_; }

 private:
  Pin pinAt(uint16_t x) const { return *list_.pin(Point::screen(x, static_cast<uint32_t>(y_))); }
  Cell* cell(uint16_t x) const { return pinAt(x).cell(); }
  Row* row() const { return pinAt(0).row(); }

  page::PageList& list_;
  size_t y_ = 0;
  uint16_t x_ = 0;
  bool pending_wrap_ = false;
};

std::u32string repeat(char32_t c, size_t n) {
  return std::u32string(n, c);
}

class ReflowTest : public ::testing::Test {
 protected:
  void make(uint16_t cols, uint16_t rows, size_t max_size = 0) {
    ASSERT_TRUE(list_.init(alloc_.allocator(), cols, rows, max_size));
  }
  void reflow(uint16_t cols, std::optional<page::PageList::CursorPos> cursor = std::nullopt) {
    ASSERT_TRUE(list_.resizeCols(cols, cursor));
    ASSERT_EQ(checkList(list_), "");
  }
  const Row* rowAt(uint32_t y) { return list_.pin(Point::screen(0, y))->row(); }
  Cell cellAt(uint16_t x, uint32_t y) { return *list_.pin(Point::screen(x, y))->cell(); }

  ::nuvix::testing::FailingAllocator alloc_;
  page::PageList list_;
};

TEST_F(ReflowTest, HundredCharactersJoinAndSplit) {
  struct Case {
    uint16_t to;
    std::vector<std::pair<bool, bool>> flags;  // wrap, wrap_continuation of each row
    std::vector<size_t> lengths;
  };
  const Case cases[] = {
      {120, {{false, false}}, {100}},
      {50, {{true, false}, {false, true}}, {50, 50}},
      {30, {{true, false}, {true, true}, {true, true}, {false, true}}, {30, 30, 30, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    page::PageList list;
    ASSERT_TRUE(list.init(Allocator::heap(), 80, 24, 0));
    Writer w(list);
    w.write(repeat(U'x', 100));
    ASSERT_TRUE(list.resizeCols(c.to, std::nullopt));
    ASSERT_EQ(checkList(list), "");
    for (size_t y = 0; y < c.flags.size(); ++y) {
      const Pin p = *list.pin(Point::screen(0, static_cast<uint32_t>(y)));
      EXPECT_EQ(p.row()->wrap(), c.flags[y].first) << y;
      EXPECT_EQ(p.row()->wrapContinuation(), c.flags[y].second) << y;
      size_t len = 0;
      for (uint16_t x = 0; x < list.cols(); ++x)
        len += p.node->readable().getCell(p.y, x)->hasText();
      EXPECT_EQ(len, c.lengths[y]) << y;
    }
    EXPECT_EQ(list.pin(Point::screen(0, static_cast<uint32_t>(c.flags.size())))->row()->bits &
                  (Row::kWrap | Row::kWrapContinuation),
              0u);
    EXPECT_EQ(logicalLines(list), std::vector<std::u32string>{repeat(U'x', 100)});
    EXPECT_EQ(list.totalRows(), 24u);
  }
}

TEST_F(ReflowTest, TextSurvivesNarrowingAndWideningBothWays) {
  const std::u32string text = U"first line\n" + repeat(U'a', 130) + U"\n\n\nafter blanks " +
                              repeat(U'b', 70) + U"\n" + repeat(kWideChar, 45) + U"\nshort\n" +
                              repeat(U'c', 80) + U"\nlast";
  struct Case {
    uint16_t from;
    std::vector<uint16_t> widths;
  };
  const Case cases[] = {
      {80, {120, 80}},    {80, {50, 80}},       {80, {50, 120, 33, 80}},
      {80, {7, 200, 80}}, {120, {80, 50, 120}},
  };
  for (const Case& c : cases) {
    page::PageList list;
    ASSERT_TRUE(list.init(Allocator::heap(), c.from, 10, 1 << 22));
    Writer w(list);
    w.write(text);
    const auto want = logicalLines(list);
    for (uint16_t width : c.widths) {
      SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(width));
      ASSERT_TRUE(list.resizeCols(width, std::nullopt));
      ASSERT_EQ(checkList(list), "");
      EXPECT_EQ(logicalLines(list), want);
    }
  }
}

TEST_F(ReflowTest, WideCharacterAtTheEdgeLeavesASpacerHead) {
  make(20, 5);
  Writer w(list_);
  w.write(repeat(U'a', 9) + kWideChar + U"z");  // the wide character sits in columns 9-10
  reflow(10);
  EXPECT_EQ(cellAt(8, 0).codepoint(), 'a');
  EXPECT_EQ(cellAt(9, 0).wide(), Cell::Wide::spacer_head);
  EXPECT_FALSE(cellAt(9, 0).hasText());
  EXPECT_TRUE(rowAt(0)->wrap());
  EXPECT_EQ(cellAt(0, 1).codepoint(), kWideChar);
  EXPECT_EQ(cellAt(0, 1).wide(), Cell::Wide::wide);
  EXPECT_EQ(cellAt(1, 1).wide(), Cell::Wide::spacer_tail);
  EXPECT_EQ(cellAt(2, 1).codepoint(), 'z');
  EXPECT_TRUE(rowAt(1)->wrapContinuation());
  // Back to 20 columns the spacer head is gone and the character is in columns 9-10.
  reflow(20);
  EXPECT_EQ(cellAt(9, 0).codepoint(), kWideChar);
  EXPECT_EQ(cellAt(10, 0).wide(), Cell::Wide::spacer_tail);
  EXPECT_EQ(cellAt(11, 0).codepoint(), 'z');
  EXPECT_FALSE(rowAt(0)->wrap());
}

TEST_F(ReflowTest, OneColumnDropsWideCharacters) {
  make(10, 5);
  Writer w(list_);
  w.write(std::u32string{U'a', kWideChar, U'b'});
  reflow(1);
  EXPECT_EQ(cellAt(0, 0).codepoint(), 'a');
  EXPECT_EQ(cellAt(0, 1).wide(), Cell::Wide::narrow);
  EXPECT_FALSE(cellAt(0, 1).hasText());
  EXPECT_EQ(cellAt(0, 2).codepoint(), 'b');
  EXPECT_TRUE(rowAt(1)->wrapContinuation());
}

TEST_F(ReflowTest, BlankLinesAndPromptMarks) {
  make(20, 6);
  Writer w(list_);
  w.write(U"one\n\n\nfour\n");
  // Row 4 is blank with a prompt mark; row 5 blank.
  list_.pin(Point::screen(0, 4))->row()->setSemanticPrompt(Row::SemanticPrompt::prompt);
  reflow(10);
  EXPECT_EQ(cellAt(0, 0).codepoint(), 'o');
  EXPECT_FALSE(cellAt(0, 1).hasText());
  EXPECT_FALSE(cellAt(0, 2).hasText());
  EXPECT_EQ(cellAt(0, 3).codepoint(), 'f');
  EXPECT_EQ(rowAt(4)->semanticPrompt(), Row::SemanticPrompt::prompt);
  EXPECT_EQ(rowAt(5)->semanticPrompt(), Row::SemanticPrompt::unmarked);
  EXPECT_EQ(list_.totalRows(), 6u);  // the blank bottom row dropped, the active area refilled
}

// A soft-wrapped row followed by a blank continuation row (its text erased) ends its line
// there: the next line is not joined onto it.
TEST_F(ReflowTest, BlankContinuationRowEndsTheLine) {
  make(10, 5);
  Writer w(list_);
  w.write(repeat(U'a', 10) + U"b\nnext");
  const Pin cont = *list_.pin(Point::screen(0, 1));
  cont.node->readable().clearCells(cont.row(), 0, 10);  // row 1 keeps wrap_continuation
  ASSERT_TRUE(cont.row()->wrapContinuation());
  reflow(20);
  EXPECT_EQ(logicalLines(list_), (std::vector<std::u32string>{repeat(U'a', 10), U"next"}));
  EXPECT_EQ(cellAt(0, 1).codepoint(), 'n');
}

TEST_F(ReflowTest, TrackedPinsTravelWithTheirCells) {
  make(20, 6);
  Writer w(list_);
  w.write(repeat(U'a', 15) + U"XY" + repeat(U'b', 10) + U"\nend");
  // X sits at screen (15, 0), the second 'b' row-wise at (7, 1); "end" on row 2.
  auto on_x = list_.trackPin(*list_.pin(Point::screen(15, 0)));
  auto on_b = list_.trackPin(*list_.pin(Point::screen(5, 1)));
  auto trailing = list_.trackPin(*list_.pin(Point::screen(18, 2)));  // blanks after "end"
  ASSERT_TRUE(on_x && on_b && trailing);
  reflow(8);
  EXPECT_EQ((*on_x)->cell()->codepoint(), 'X');
  EXPECT_EQ(list_.pointFromPin(page::Tag::screen, **on_x)->coord, (page::Coordinate{7, 1}));
  EXPECT_EQ((*on_b)->cell()->codepoint(), 'b');
  EXPECT_EQ(list_.pointFromPin(page::Tag::screen, **on_b)->coord, (page::Coordinate{1, 3}));
  // A pin in the trailing blanks stays on the row of "end", at most at the last column.
  EXPECT_EQ(list_.pointFromPin(page::Tag::screen, **trailing)->coord, (page::Coordinate{7, 4}));
  reflow(40);
  EXPECT_EQ((*on_x)->cell()->codepoint(), 'X');
  EXPECT_EQ(list_.pointFromPin(page::Tag::screen, **on_x)->coord, (page::Coordinate{15, 0}));
  EXPECT_EQ(list_.pointFromPin(page::Tag::screen, **trailing)->coord, (page::Coordinate{7, 1}));
}

TEST_F(ReflowTest, CursorInAnEmptyActiveAreaKeepsTheRowsBelowIt) {
  make(20, 10, 1 << 22);
  Writer w(list_);
  for (int i = 0; i < 30; ++i)
    w.write(U"history " + std::u32string(1, U'a' + static_cast<char32_t>(i % 26)) + U"\n");
  while (list_.totalRows() < 40)
    ASSERT_TRUE(list_.grow());
  // A cleared screen: the active area is blank, the cursor at row 4.
  const size_t scrollback = list_.totalRows() - list_.rows();
  auto cursor = list_.trackPin(*list_.pin(Point::active(0, 4)));
  ASSERT_TRUE(cursor);
  reflow(10, page::PageList::CursorPos{0, 4});
  const auto at = list_.pointFromPin(page::Tag::active, **cursor);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->coord.y, 4u);
  EXPECT_GE(list_.totalRows() - list_.rows(), scrollback);
  const auto lines = logicalLines(list_);
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines.front(), U"history a");
}

TEST_F(ReflowTest, CursorLineWrapsAndKeepsRowsBelow) {
  make(20, 6);
  Writer w(list_);
  w.write(repeat(U'q', 18));  // cursor after it, on row 0, rows 1-5 blank below
  auto cursor = list_.trackPin(w.here());
  ASSERT_TRUE(cursor);
  reflow(10, page::PageList::CursorPos{w.here().x, 0});
  // The line takes two rows now; the cursor stays after its text, on the second row, and
  // the rows below it lose only the one row the new wrap added.
  const auto at = list_.pointFromPin(page::Tag::active, **cursor);
  EXPECT_EQ(at->coord, (page::Coordinate{8, 1}));
  EXPECT_EQ(list_.totalRows(), 6u);
}

// Fills a row with text, a style of its own, two graphemes and (every 60th) a hyperlink.
void fillManaged(page::PageList& list, uint32_t screen_y, uint16_t n) {
  const Pin p = *list.pin(Point::screen(0, screen_y));
  page::Page& pg = p.node->readable();
  Row* row = p.row();
  page::Style s;
  s.fg_color = page::Color::fromRgb({static_cast<uint8_t>(screen_y), static_cast<uint8_t>(n), 7});
  auto sid = pg.styles.add(pg.memory, {}, s);
  ASSERT_TRUE(sid);
  for (uint16_t x = 0; x < 6; ++x)
    *pg.getCell(p.y, x) = Cell::init('A' + x);
  pg.getCell(p.y, 0)->setStyleId(*sid);
  row->set(Row::kStyled, true);
  ASSERT_TRUE(pg.appendGrapheme(row, pg.getCell(p.y, 1), 0x301));
  ASSERT_TRUE(pg.appendGrapheme(row, pg.getCell(p.y, 2), 0x302));
  if (n % 60 == 0) {
    const std::string uri = "https://example.test/" + std::to_string(screen_y);
    page::HyperlinkEntry e;
    auto off = pg.string_alloc.alloc(pg.memory, uri.size());
    ASSERT_TRUE(off);
    std::memcpy(pg.memory + *off, uri.data(), uri.size());
    e.uri = {*off, uri.size()};
    e.implicit_id = screen_y;
    auto lid = pg.hyperlink_set.add(pg.memory, pg.hyperlinkContext(), e);
    ASSERT_TRUE(lid);
    ASSERT_TRUE(pg.setHyperlink(row, pg.getCell(p.y, 3), *lid));
  }
}

// 90 styled rows at the end of the first page and 90 at the start of the second: at 200
// columns they land in one destination page, more than one standard page can hold.
void fillTwoPages(page::PageList& list, uint16_t* first_rows) {
  while (list.totalRows() < 1000)
    ASSERT_TRUE(list.grow());
  ASSERT_NE(list.first(), list.last());
  *first_rows = list.first()->data.size.rows;  // 592
  for (uint16_t i = 0; i < 90; ++i) {
    fillManaged(list, *first_rows - 90u + i, i);
    fillManaged(list, *first_rows + i, static_cast<uint16_t>(i + 1));
  }
}

TEST_F(ReflowTest, ManagedMemoryTravelsAndTheDestinationGrows) {
  make(80, 10, 1 << 24);
  uint16_t first_rows = 0;
  fillTwoPages(list_, &first_rows);
  ASSERT_EQ(checkList(list_), "");
  reflow(200);
  // Each filled row kept its cells, style and graphemes.
  for (uint16_t i = 0; i < 90; ++i) {
    for (uint32_t y :
         {static_cast<uint32_t>(first_rows - 90 + i), static_cast<uint32_t>(first_rows + i)}) {
      const Pin p = *list_.pin(Point::screen(0, y));
      const page::Page& pg = p.node->readable();
      ASSERT_EQ(pg.getCell(p.y, 0)->codepoint(), 'A') << y;
      const uint16_t sid = pg.getCell(p.y, 0)->styleId();
      ASSERT_NE(sid, 0) << y;
      EXPECT_EQ(pg.styles.get(pg.memory, sid).fg_color.rgb.r, static_cast<uint8_t>(y));
      const auto g1 = pg.lookupGrapheme(pg.getCell(p.y, 1));
      ASSERT_EQ(g1.size(), 1u);
      EXPECT_EQ(g1[0], 0x301u);
      const uint16_t n = y < first_rows ? i : static_cast<uint16_t>(i + 1);
      if (n % 60 == 0) {
        auto lid = pg.lookupHyperlink(pg.getCell(p.y, 3));
        ASSERT_TRUE(lid) << y;
        EXPECT_EQ(pg.hyperlink_set.get(pg.memory, *lid).uriIn(pg.memory),
                  "https://example.test/" + std::to_string(y));
      }
    }
  }
  bool grew = false;
  for (const page::PageList::Node* n = list_.first(); n; n = n->next)
    grew = grew || n->data.capacity.styles > page::std_capacity.styles ||
           n->data.capacity.grapheme_bytes > page::std_capacity.grapheme_bytes;
  EXPECT_TRUE(grew);
}

// When the growth of a destination page cannot be had: before any source page is
// released the reflow rolls back; after it, the cell is written without the data that
// found no room (a warning says so) and the reflow completes. Either way the list is
// valid and every line's text is intact.
TEST_F(ReflowTest, GrowthFailureRollsBackOrDropsOnlyCellData) {
  bool rolled_back = false;
  bool dropped = false;
  for (size_t budget = 0; budget < 60 && !(rolled_back && dropped); ++budget) {
    SCOPED_TRACE(budget);
    ::nuvix::testing::LogCapture logs;
    ::nuvix::testing::FailingAllocator failing;
    page::PageList list;
    ASSERT_TRUE(list.init(failing.allocator(), 80, 10, 1 << 24));
    uint16_t first_rows = 0;
    fillTwoPages(list, &first_rows);
    const auto before = logicalLines(list);
    failing.setBudget(budget);
    auto r = list.resizeCols(200, std::nullopt);
    failing.setBudget(~size_t{0});
    ASSERT_EQ(checkList(list), "");
    EXPECT_EQ(logicalLines(list), before);
    if (!r) {
      rolled_back = true;
      EXPECT_EQ(list.cols(), 80);
      continue;
    }
    EXPECT_EQ(list.cols(), 200);
    if (logs.stderrText().find("reflow wrote cells without data that found no room") !=
        std::string::npos)
      dropped = true;
  }
  EXPECT_TRUE(rolled_back);
  EXPECT_TRUE(dropped);
}

// Each source page is released once its rows are written and its block and node carry
// the next destination page: widening 10 MB of scrollback makes only the few pages the
// wider rows need beyond the old ones (the budget leaves room for them all).
TEST_F(ReflowTest, SourcePagesAreReusedAsTheyAreConsumed) {
  make(80, 24, 40'000'000);
  Writer w(list_);
  while (list_.pageSize() + page::std_page_size <= 10'000'000)
    w.write(U"some text on a line\n");
  size_t source_pages = 0;
  for (const page::PageList::Node* n = list_.first(); n; n = n->next)
    ++source_pages;
  ASSERT_GT(source_pages, 20u);
  const size_t nodes_before = alloc_.total();
  reflow(120);
  size_t dest_pages = 0;
  for (const page::PageList::Node* n = list_.first(); n; n = n->next)
    ++dest_pages;
  EXPECT_GT(dest_pages, source_pages);
  EXPECT_LT(alloc_.total() - nodes_before, dest_pages - source_pages + 4);
  EXPECT_EQ(list_.pageSize(), dest_pages * page::std_page_size);
}

TEST_F(ReflowTest, ScrollbackIsReflowedWithTheActiveArea) {
  make(80, 24, 1 << 24);
  Writer w(list_);
  std::vector<std::u32string> want;
  for (int i = 0; i < 1500; ++i) {
    std::u32string line = U"line " + repeat(U'a' + static_cast<char32_t>(i % 26), 40 + i % 90);
    want.push_back(line);
    w.write(line + U"\n");
  }
  ASSERT_GT(list_.totalRows(), 1184u);  // three pages
  reflow(120);
  EXPECT_EQ(logicalLines(list_), want);
  reflow(33);
  EXPECT_EQ(logicalLines(list_), want);
}

// A history of short lines over many pages, with blank lines, a styled blank past the
// narrower width, pins, a too long line here and there, and the cursor: narrowing to a
// width every line of a page fits in and widening again keep every line, pin and the
// rows below the cursor, and leave no cell data past a row's end.
TEST_F(ReflowTest, PagesWhoseLinesFitKeepTheirRows) {
  struct Case {
    const char* name;
    int long_every;  // a line of 70 characters every this many lines (0: none)
    int blank_every;
  };
  const Case cases[] = {{"short lines and blank lines", 0, 3},
                        {"a long line now and then", 500, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page::PageList list;
    ASSERT_TRUE(list.init(Allocator::heap(), 80, 24, 1 << 24));
    Writer w(list);
    std::vector<std::u32string> want;
    for (int i = 0; i < 3000; ++i) {
      std::u32string line;
      if (c.long_every && i % c.long_every == 3)
        line = repeat(U'L', 70);
      else if (i % c.blank_every != 0)
        line = U"line" + repeat(U'a' + static_cast<char32_t>(i % 26), static_cast<size_t>(i % 30));
      want.push_back(line);
      w.write(line + U"\n");
    }
    w.write(U"prompt");
    want.push_back(U"prompt");
    ASSERT_EQ(logicalLines(list), want);
    ASSERT_GT(list.totalRows(), 4 * 592u);
    // A blank with a style of its own at column 60 of line 1000, and pins on line 1501:
    // on its text and in its trailing blanks within the narrower width.
    const Pin styled_at = *list.pin(Point::screen(60, 1000));
    page::Page& sp = styled_at.node->readable();
    page::Style bold;
    bold.flags = page::Style::kBold;
    auto sid = sp.styles.add(sp.memory, {}, bold);
    ASSERT_TRUE(sid);
    styled_at.cell()->setStyleId(*sid);
    styled_at.row()->set(Row::kStyled, true);
    auto on_text = list.trackPin(*list.pin(Point::screen(2, 1501)));
    auto in_blanks = list.trackPin(*list.pin(Point::screen(35, 1501)));
    ASSERT_TRUE(on_text && in_blanks);
    ASSERT_EQ((*on_text)->cell()->codepoint(), 'n');
    const page::PageList::CursorPos cursor{6, 23};
    for (uint16_t width : {40, 80}) {
      SCOPED_TRACE(width);
      ASSERT_TRUE(list.resizeCols(width, cursor));
      ASSERT_EQ(checkList(list), "");
      EXPECT_EQ(logicalLines(list), want);
      EXPECT_EQ((*on_text)->cell()->codepoint(), 'n');
      EXPECT_EQ((*in_blanks)->y, (*on_text)->y);
      EXPECT_EQ((*in_blanks)->node, (*on_text)->node);
      EXPECT_EQ((*in_blanks)->x, 35);
      // The cursor's line ends the list.
      EXPECT_EQ(list.pin(Point::active(0, 23))->cell()->codepoint(), 'p');
      // Nothing is left past the end of any row: no style on a cell after the text.
      auto it = list.rowIterator(page::PageList::Direction::right_down, Point::screen(0, 0));
      while (auto r = it.next()) {
        const page::Page& pg = r->node->readable();
        const Cell* cs = pg.getCells(r->row());
        uint16_t end = pg.size.cols;
        while (end > 0 && cs[end - 1].isZero())
          --end;
        for (uint16_t x = 0; x < end; ++x)
          ASSERT_TRUE(cs[x].hasText() || (r->node == (*in_blanks)->node && r->y == (*in_blanks)->y))
              << x;
        for (uint16_t x = pg.size.cols; x < pg.capacity.cols; ++x)
          ASSERT_TRUE(cs[x].isZero()) << x;
      }
    }
  }
}

// Narrower and back wider gives back the same logical lines, for random text.
TEST_F(ReflowTest, RoundTripProperty) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; ++round) {
    const auto from = static_cast<uint16_t>(20 + rng() % 100);
    page::PageList list;
    ASSERT_TRUE(list.init(Allocator::heap(), from, static_cast<uint16_t>(5 + rng() % 20), 1 << 22));
    Writer w(list);
    std::u32string text;
    const size_t n = 200 + rng() % 2000;
    for (size_t i = 0; i < n; ++i) {
      const unsigned r = rng() % 100;
      text.push_back(r < 5 ? U'\n' : r < 12 ? kWideChar : r < 20 ? U' ' : U'a' + r % 26);
    }
    w.write(text);
    const auto want = logicalLines(list);
    const auto narrow = static_cast<uint16_t>(2 + rng() % (from - 1));
    SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(narrow));
    ASSERT_TRUE(list.resizeCols(narrow, std::nullopt));
    ASSERT_EQ(checkList(list), "");
    EXPECT_EQ(logicalLines(list), want);
    ASSERT_TRUE(list.resizeCols(from, std::nullopt));
    ASSERT_EQ(checkList(list), "");
    EXPECT_EQ(logicalLines(list), want);
  }
}

// Every allocation failing in turn: the list is left exactly as it was (rows, cells and
// pins), or the reflow completes. Once a source page is released nothing allocates, so
// there is no third outcome.
TEST_F(ReflowTest, FailureAtEveryAllocationRollsBack) {
  for (uint16_t to : {uint16_t{30}, uint16_t{200}}) {
    bool completed = false;
    size_t failures = 0;
    for (size_t budget = 0; budget < 200 && !completed; ++budget) {
      SCOPED_TRACE(std::to_string(to) + " budget " + std::to_string(budget));
      ::nuvix::testing::FailingAllocator failing;
      page::PageList list;
      ASSERT_TRUE(list.init(failing.allocator(), 80, 24, 1 << 24));
      Writer w(list);
      for (int i = 0; i < 2000; ++i)
        w.write(repeat(U'a' + static_cast<char32_t>(i % 26), 10 + i % 150) + U"\n");
      auto mark = list.trackPin(*list.pin(Point::screen(5, 1700)));
      ASSERT_TRUE(mark);
      const Pin mark_before = **mark;
      const uint32_t mark_cp = (*mark)->cell()->codepoint();
      const auto before = logicalLines(list);
      const size_t pages_before = list.pageSize();
      failing.setBudget(budget);
      auto r = list.resizeCols(to, page::PageList::CursorPos{0, 23});
      failing.setBudget(~size_t{0});
      ASSERT_EQ(checkList(list), "");
      EXPECT_EQ(logicalLines(list), before);
      EXPECT_EQ((*mark)->cell()->codepoint(), mark_cp);
      if (r) {
        completed = true;
        EXPECT_EQ(list.cols(), to);
        continue;
      }
      ++failures;
      EXPECT_EQ(list.cols(), 80);
      EXPECT_EQ(list.pageSize(), pages_before);
      EXPECT_TRUE((*mark)->eql(mark_before));
      list.deinit();
      EXPECT_EQ(failing.live(), 0u);
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(failures, 0u);
  }
}

// The same while the reflow drops the oldest pages for the budget: the list is left as it
// was, or it ends within the budget holding the newest lines unchanged.
TEST_F(ReflowTest, FailureWhileDroppingForTheBudgetRollsBack) {
  bool completed = false;
  size_t failures = 0;
  for (size_t budget = 0; budget < 200 && !completed; ++budget) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    ::nuvix::testing::FailingAllocator failing;
    page::PageList list;
    // A budget of ten pages, filled to its last page without recycling one (a line takes
    // two rows): rewrapped to five columns the rows outgrow it, and the pages the rewrap
    // needs are more than the list keeps in its pool.
    ASSERT_TRUE(list.init(failing.allocator(), 80, 24, 10 * page::std_page_size));
    Writer w(list);
    auto roomLeft = [&list] {
      const page::Page& last = list.last()->readable();
      return list.pageSize() + page::std_page_size <= list.maxSize() ||
             last.size.rows + 2 < last.capacity.rows;
    };
    for (int i = 0; roomLeft(); ++i)
      w.write(repeat(U'a' + static_cast<char32_t>(i % 26), 150 + i % 10) + U"\n");
    const auto before = logicalLines(list);
    const size_t pages_before = list.pageSize();
    failing.setBudget(budget);
    auto r = list.resizeCols(5, page::PageList::CursorPos{0, 23});
    failing.setBudget(~size_t{0});
    ASSERT_EQ(checkList(list), "");
    const auto after = logicalLines(list);
    if (!r) {
      ++failures;
      EXPECT_EQ(after, before);
      EXPECT_EQ(list.pageSize(), pages_before);
      continue;
    }
    completed = true;
    EXPECT_LE(list.pageSize(), list.maxSize());
    ASSERT_FALSE(after.empty());
    ASSERT_LT(after.size(), before.size());
    // The first kept line may have lost its start with the page it began on.
    const size_t skip = before.size() - after.size();
    for (size_t i = 1; i < after.size(); ++i)
      ASSERT_EQ(after[i], before[skip + i]) << i;
    const auto& first_kept = after.front();
    const auto& whole = before[skip];
    EXPECT_EQ(whole.substr(whole.size() - first_kept.size()), first_kept);
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(failures, 0u);
}

}  // namespace
}  // namespace nuvix::terminal
