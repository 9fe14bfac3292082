// The sizes every part of a surface shares: the screen, cell and padding in pixels, the
// grid derived from them, and points in surface, terminal or grid space.
#pragma once

#include <cstdint>

namespace nuvix::renderer {

// Columns and rows of the terminal grid.
struct GridSize {
  uint16_t columns = 0;
  uint16_t rows = 0;
  friend bool operator==(const GridSize&, const GridSize&) = default;
};

// The padding around the grid, in pixels.
struct Padding {
  uint32_t top = 0;
  uint32_t bottom = 0;
  uint32_t right = 0;
  uint32_t left = 0;
  friend bool operator==(const Padding&, const Padding&) = default;
};

// A surface's size in pixels: the screen, one cell and the padding around the grid.
struct Size {
  uint32_t screen_width = 0;
  uint32_t screen_height = 0;
  uint32_t cell_width = 0;
  uint32_t cell_height = 0;
  Padding padding;

  // The grid that fits inside the padding: each count truncated, and at least 1.
  GridSize grid() const;
  friend bool operator==(const Size&, const Size&) = default;
};
static_assert(sizeof(Size) == 32);

// A point in one of three spaces: the surface (pixels from its top-left), the terminal
// (pixels from the top-left corner inside the padding) or the grid (a cell).
struct Coordinate {
  enum class Tag : uint8_t { surface = 0, terminal = 1, grid = 2 };

  Tag tag = Tag::surface;
  double x = 0;         // surface and terminal
  double y = 0;         // surface and terminal
  uint16_t column = 0;  // grid
  uint16_t row = 0;     // grid

  static Coordinate surface(double x, double y) { return {Tag::surface, x, y, 0, 0}; }
  static Coordinate terminal(double x, double y) { return {Tag::terminal, x, y, 0, 0}; }
  static Coordinate grid(uint16_t column, uint16_t row) { return {Tag::grid, 0, 0, column, row}; }

  // This point in the space `target`. A surface or terminal point outside the grid maps
  // to the nearest cell on the grid's edge.
  Coordinate convert(Tag target, const Size& size) const;
  friend bool operator==(const Coordinate&, const Coordinate&) = default;
};

}  // namespace nuvix::renderer
