/*
 * Turns pixel sizes into a grid of whole cells and moves points between surface, terminal and grid
 * space. Padding is taken off the screen first and the rest divided by the cell size, giving a raw
 * grid that may be zero in either direction. Size::grid() raises that to at least 1, while
 * Coordinate::convert() uses the raw counts to clamp a point to a cell. Each conversion between
 * different spaces goes through surface pixels.
 */
#include "renderer/size.h"

#include <algorithm>
#include <cmath>

namespace nuvix::renderer {

namespace {

uint32_t available(uint32_t total, uint32_t a, uint32_t b) {
  // The sum is 64-bit so two large paddings cannot wrap; a total of 100 with 60 and 50 gives 0,
  // not a huge unsigned number.
  const uint64_t used = uint64_t{a} + b;
  return used >= total ? 0 : static_cast<uint32_t>(total - used);
}

// Whole cells in `space` pixels, in single precision as the grid has always been
// computed, truncated; a zero cell size fits no cells.
uint16_t cellsIn(uint32_t space, uint32_t cell) {
  if (cell == 0) return 0;
  const float n = std::trunc(static_cast<float>(space) / static_cast<float>(cell));
  return static_cast<uint16_t>(std::min(n, 65535.0f));
}

GridSize gridWithoutMinimum(const Size& s) {
  return {cellsIn(available(s.screen_width, s.padding.left, s.padding.right), s.cell_width),
          cellsIn(available(s.screen_height, s.padding.top, s.padding.bottom), s.cell_height)};
}

// The cell holding `offset` pixels (already inside the padding), clamped to the grid.
uint16_t cellAt(double offset, uint32_t cell, uint16_t count) {
  if (count == 0 || cell == 0) return 0;
  // With 10-pixel cells, offset 25 gives index 2, which a count of 2 lowers to 1.
  const double index = std::trunc(std::max(offset, 0.0) / cell);
  return static_cast<uint16_t>(std::min(index, static_cast<double>(count - 1)));
}

}  // namespace

GridSize Size::grid() const {
  const GridSize g = gridWithoutMinimum(*this);
  return {std::max<uint16_t>(g.columns, 1), std::max<uint16_t>(g.rows, 1)};
}

Coordinate Coordinate::convert(Tag target, const Size& size) const {
  // A grid point asked for in grid space comes back as it is, without clamping.
  if (tag == target) return *this;

  double sx = x;
  double sy = y;
  switch (tag) {
    case Tag::surface:
      break;
    case Tag::terminal:
      sx = x + size.padding.left;
      sy = y + size.padding.top;
      break;
    case Tag::grid:
      sx = static_cast<double>(column) * size.cell_width + size.padding.left;
      sy = static_cast<double>(row) * size.cell_height + size.padding.top;
      break;
  }

  switch (target) {
    case Tag::surface:
      return surface(sx, sy);
    case Tag::terminal:
      return terminal(sx - size.padding.left, sy - size.padding.top);
    case Tag::grid: {
      const GridSize g = gridWithoutMinimum(size);
      return grid(cellAt(sx - size.padding.left, size.cell_width, g.columns),
                  cellAt(sy - size.padding.top, size.cell_height, g.rows));
    }
  }
  return *this;
}

}  // namespace nuvix::renderer
