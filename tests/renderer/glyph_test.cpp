/*
 * Checks how many cells a glyph may cover, which resizing rule a codepoint gets, and which columns
 * a preedit string takes up. The width and preedit checks are tables: each row holds an input and
 * its expected result, and its name is streamed into the failure message. The rule checks call the
 * lookup and the codepoint tests directly, mostly on values at or near the ends of Unicode ranges.
 */
#include "renderer/glyph.h"

#include <gtest/gtest.h>

#include <vector>

#include "renderer/cursor.h"

namespace nuvix::renderer {
namespace {

using terminal::page::Cell;

std::vector<Cell> cells(std::initializer_list<uint32_t> cps) {
  std::vector<Cell> out;
  for (uint32_t cp : cps)
    out.push_back(Cell::init(cp));
  return out;
}

struct WidthCase {
  const char* name;
  std::vector<Cell> row;
  uint16_t x;
  uint8_t width;
};

TEST(ConstraintWidth, Table) {
  constexpr uint32_t kIcon = 0xF101;  // private use
  Cell wide = Cell::init('W');
  wide.setWide(Cell::Wide::wide);
  // An icon gets two cells only if the next cell shows nothing and the cell before it is not
  // another icon: in {kIcon, kIcon, ' '} at x = 1 the answer is 1 despite the space. Box drawing
  // before the icon does not count against it.
  const WidthCase cases[] = {
      {"icon then space", cells({kIcon, ' '}), 0, 2},
      {"icon then blank", cells({kIcon, 0}), 0, 2},
      {"icon then en space", cells({kIcon, 0x2002}), 0, 2},
      {"icon then colour cell", {Cell::init(kIcon), Cell::bgPalette(3)}, 0, 2},
      {"icon then letter", cells({kIcon, 'a'}), 0, 1},
      {"icon in last column", cells({'a', kIcon}), 1, 1},
      {"second of two icons", cells({kIcon, kIcon, ' '}), 1, 1},
      {"icon after box drawing", cells({0x2502, kIcon, ' '}), 1, 2},
      {"letter", cells({'a', ' '}), 0, 1},
      {"wide letter", {wide, Cell{}}, 0, 2},
      {"colour cell is no symbol", {Cell::bgPalette(0xF1), Cell{}}, 0, 1},
  };
  // The row's own length is passed as the column count, so x = 1 in a two-cell row is the last
  // column.
  for (const WidthCase& c : cases)
    EXPECT_EQ(constraintWidth(c.row, c.x, uint16_t(c.row.size())), c.width) << c.name;
}

TEST(Constraint, IconsSymbolsAndText) {
  EXPECT_EQ(constraintFor(0xE0B0).size, font::Constraint::Size::stretch);
  EXPECT_EQ(constraintFor(0xE0B0).max_constraint_width, 1);
  EXPECT_EQ(constraintFor(0xEA60).size, font::Constraint::Size::fit_grow_one_cell);
  EXPECT_EQ(constraintFor(0xEA60).height, font::Constraint::Height::icon);
  // A symbol outside the table may shrink; plane-15 icons get that default too.
  EXPECT_EQ(constraintFor(0x2192).size, font::Constraint::Size::shrink);
  EXPECT_EQ(constraintFor(0xF0001).size, font::Constraint::Size::shrink);
  EXPECT_FALSE(constraintFor('a').doesAnything());
  EXPECT_TRUE(isGraphicsElement(0x2500));
  EXPECT_TRUE(isGraphicsElement(0x1FB00));
  EXPECT_FALSE(isGraphicsElement('a'));
  // 0x10FFFD is the last private use codepoint of plane 16; the next value is a noncharacter.
  EXPECT_TRUE(isSymbol(0x10FFFD));
  EXPECT_FALSE(isSymbol(0x10FFFE));
}

struct SpanCase {
  const char* name;
  std::vector<PreeditCodepoint> preedit;
  uint16_t x;
  uint16_t cols;
  size_t cp_offset;
  uint16_t start;
  // One past the last column: two narrow codepoints at column 2 give start 2 and end 4.
  uint16_t end;
};

TEST(PreeditSpan, Table) {
  const PreeditCodepoint n{'a', false};
  const PreeditCodepoint w{0x4E00, true};
  // Two wide codepoints take 4 columns; at x = 8 of 10 the end is held at 9, so the start moves to
  // 9 - 4 = 5.
  const SpanCase cases[] = {
      {"fits", {n, n}, 2, 10, 0, 2, 4},
      // Width 3, cursor three columns from the end: moved one left, drawn in 6-8.
      {"at the edge", {n, n, n}, 7, 10, 0, 6, 9},
      {"wide at the edge", {w, w}, 8, 10, 0, 5, 9},
      // Wider than the row: the leading codepoints are dropped.
      {"wider than the row", std::vector<PreeditCodepoint>(12, n), 0, 10, 1, 0, 9},
  };
  for (const SpanCase& c : cases) {
    const PreeditSpan s = preeditSpan(c.preedit, c.x, 3, c.cols);
    EXPECT_EQ(s.cp_offset, c.cp_offset) << c.name;
    EXPECT_EQ(s.start, c.start) << c.name;
    EXPECT_EQ(s.end, c.end) << c.name;
    EXPECT_EQ(s.row, 3) << c.name;
  }
}

}  // namespace
}  // namespace nuvix::renderer
