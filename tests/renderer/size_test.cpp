/*
 * Checks how a pixel size becomes a grid of cells and how points convert between surface, terminal
 * and grid coordinates. Tables of named cases pin exact results, a loop then converts cells to
 * surface points and back, and a last test covers a screen smaller than one cell.
 */
#include "renderer/size.h"

#include <gtest/gtest.h>

namespace nuvix::renderer {
namespace {

// The fields are filled by position, so swapping two of the same type in Size would still compile
// but change each case. Padding is given as top, bottom, right, left.
Size make(uint32_t w, uint32_t h, uint32_t cw, uint32_t ch, Padding p = {}) {
  return {w, h, cw, ch, p};
}

TEST(SizeGrid, Cases) {
  struct Case {
    const char* name;
    Size size;
    GridSize want;
  };
  // With padding, 800 - 7 - 3 leaves 790 pixels, or 79 columns. In the last case a 32-bit sum of
  // 0xFFFFFFFF and 2 would wrap to 1 and leave 99 cells instead of the minimum of 1.
  const Case cases[] = {
      {"exact fit", make(800, 600, 10, 20), {80, 30}},
      {"partial cells truncate", make(805, 619, 10, 20), {80, 30}},
      {"padding is taken off", make(800, 600, 10, 20, {5, 15, 7, 3}), {79, 29}},
      {"narrower than the padding", make(10, 600, 10, 20, {0, 0, 8, 8}), {1, 30}},
      {"zero screen", make(0, 0, 10, 20), {1, 1}},
      {"zero cell", make(800, 600, 0, 0), {1, 1}},
      {"padding sum past u32", make(100, 100, 1, 1, {0xFFFFFFFF, 2, 0xFFFFFFFF, 2}), {1, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.size.grid(), c.want) << c.name;
}

TEST(CoordinateConvert, Cases) {
  using T = Coordinate::Tag;
  // 10x20 cells, 80x30 grid inside padding top 4, bottom 6, right 5, left 3.
  const Size size = make(808, 610, 10, 20, {4, 6, 5, 3});
  struct Case {
    const char* name;
    Coordinate from;
    T to;
    Coordinate want;
  };
  // Surface points include the padding and terminal points don't: 13 - 3 = 10 and 24 - 4 = 20.
  // Going to grid truncates, so 25.9 / 10 gives column 2, and results are clamped to 0..79 and
  // 0..29.
  const Case cases[] = {
      {"same tag is unchanged", Coordinate::surface(-7.5, 3), T::surface,
       Coordinate::surface(-7.5, 3)},
      {"surface to terminal", Coordinate::surface(13, 24), T::terminal,
       Coordinate::terminal(10, 20)},
      {"terminal to surface", Coordinate::terminal(10, 20), T::surface,
       Coordinate::surface(13, 24)},
      {"grid to surface", Coordinate::grid(2, 3), T::surface, Coordinate::surface(23, 64)},
      {"grid to terminal", Coordinate::grid(2, 3), T::terminal, Coordinate::terminal(20, 60)},
      {"surface inside a cell", Coordinate::surface(3 + 25.9, 4 + 39.9), T::grid,
       Coordinate::grid(2, 1)},
      {"left of and above the padding", Coordinate::surface(1, 2), T::grid, Coordinate::grid(0, 0)},
      {"negative surface point", Coordinate::surface(-50, -50), T::grid, Coordinate::grid(0, 0)},
      {"past the last column and row", Coordinate::surface(5000, 5000), T::grid,
       Coordinate::grid(79, 29)},
      {"terminal to grid", Coordinate::terminal(799.9, 599.9), T::grid, Coordinate::grid(79, 29)},
      {"grid round trip", Coordinate::grid(41, 17), T::grid, Coordinate::grid(41, 17)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.from.convert(c.to, size), c.want) << c.name;

  // Grid coordinates back from surface points of every cell's origin.
  for (uint16_t col : {0, 1, 40, 79})
    for (uint16_t row : {0, 1, 29}) {
      // An origin lies exactly on a cell boundary, so an offset slightly too small would show up
      // as the previous cell. Column 79 goes to x = 793 and back to 790 / 10 = 79.
      const Coordinate s = Coordinate::grid(col, row).convert(T::surface, size);
      EXPECT_EQ(s.convert(T::grid, size), Coordinate::grid(col, row)) << col << "," << row;
    }
}

TEST(CoordinateConvert, EmptyGridClampsToZero) {
  // No whole cell fits: every point is cell (0, 0), with no minimum of 1 to clamp to.
  const Size size = make(10, 10, 20, 40);
  // Both 9 / 20 and 9 / 40 truncate to 0.
  EXPECT_EQ(Coordinate::surface(9, 9).convert(Coordinate::Tag::grid, size), Coordinate::grid(0, 0));
}

}  // namespace
}  // namespace nuvix::renderer
