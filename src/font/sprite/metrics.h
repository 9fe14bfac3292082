// The cell metrics the sprite face draws with.
//
// A plain record of whole-pixel sizes and positions, filled from the grid's cell metrics
// when the grid is built. Positions are rows measured downward from the top of the cell.
#pragma once

#include <cstdint>

namespace nuvix::font::sprite {

struct Metrics {
  uint32_t cell_width = 0;
  uint32_t cell_height = 0;
  uint32_t cell_baseline = 0;  // from the bottom of the cell up to the baseline
  uint32_t underline_position = 0;
  uint32_t underline_thickness = 0;
  uint32_t strikethrough_position = 0;
  uint32_t strikethrough_thickness = 0;
  int32_t overline_position = 0;  // may be negative: above the cell
  uint32_t overline_thickness = 0;
  uint32_t box_thickness = 0;     // a light box-drawing line
  uint32_t cursor_thickness = 0;  // bar width, hollow border, underline cursor height
};

}  // namespace nuvix::font::sprite
