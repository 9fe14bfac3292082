// What every glyph request carries: the grid's metrics, how many cells the glyph may use,
// thickening, and the constraint that scales and places icon-like glyphs (private-use
// symbols, emoji) inside their cell or cells.
//
//   RenderOptions opts{.grid_metrics = grid.metrics, .constraint_width = 2};
//   opts.constraint.size = Constraint::Size::fit;
//   Box placed = opts.constraint.constrainInner(glyph_box, opts.grid_metrics, 2);
#pragma once

#include <cstdint>
#include <optional>

#include "font/metrics.h"

namespace nuvix::font {

// A box in cell space: x from the cell's left edge, y upwards from its bottom edge, (x, y)
// the bottom-left corner.
struct GlyphBox {
  double width = 0, height = 0, x = 0, y = 0;
};

struct Constraint {
  enum class Size : uint8_t { none, shrink, fit, fit_grow_one_cell, stretch };
  enum class AlignVertical : uint8_t { none, start, end, center };  // start: bottom
  enum class AlignHorizontal : uint8_t { none, start, end, center, center_first };
  enum class Height : uint8_t { cell, icon };

  // Margins kept free inside the box: horizontal ones in face widths, vertical ones in
  // the height basis (sizing) and face heights (placing).
  double pad_top = 0, pad_left = 0, pad_right = 0, pad_bottom = 0;
  // The glyph's size and offset inside the group it is scaled with, as fractions of it.
  double relative_width = 1, relative_height = 1;
  double relative_x = 0, relative_y = 0;
  std::optional<double> max_xy_ratio;  // upper bound on width ÷ height after scaling
  Size size = Size::none;
  AlignVertical align_vertical = AlignVertical::none;
  AlignHorizontal align_horizontal = AlignHorizontal::none;
  uint8_t max_constraint_width = 2;
  Height height = Height::cell;

  bool doesAnything() const {
    return size != Size::none || align_horizontal != AlignHorizontal::none ||
           align_vertical != AlignVertical::none;
  }

  // The glyph box scaled and placed within `constraint_width` cells. Pure.
  GlyphBox constrainInner(GlyphBox glyph, const Metrics& metrics, uint8_t constraint_width) const;

  // What the grid imposes on every colour glyph: fitted proportionally and centred, with
  // a small margin left and right.
  static Constraint colorGlyph();
};

struct RenderOptions {
  Metrics grid_metrics;
  Constraint constraint;
  std::optional<uint8_t> cell_count;  // 2 for a wide character, else 1
  uint8_t constraint_width = 1;       // cells the constraint may use (1 or 2)
  bool thicken = false;               // font-thicken
  uint8_t thicken_strength = 255;     // font-thicken-strength
};

}  // namespace nuvix::font
