// Cairo helpers the keyboard's views share: a colour as the source, rounded rectangles with
// a radius per corner, and blurred shadows and glows.
#pragma once

#include <functional>

#include "keyboard/keyboard_palette.h"

typedef struct _cairo cairo_t;

namespace velmoterm::keyboard {

struct KeyCornerRadii {
  double topLeft = 5;
  double topRight = 5;
  double bottomRight = 5;
  double bottomLeft = 5;
  bool operator==(const KeyCornerRadii&) const = default;
};

void setSourceColor(cairo_t* cr, KeyColor color);

// A rounded rectangle path with its own radius per corner (each clamped to half a side).
void appendRoundedRect(cairo_t* cr, double x, double y, double width, double height,
                       KeyCornerRadii radii);

// Paints `color` through what `draw` paints (only its coverage counts), blurred by a
// Gaussian of `blurRadius` points (0: sharp) and moved by (dx, dy) points. Only the part
// inside the current clip is drawn.
void paintShadow(cairo_t* cr, const std::function<void(cairo_t*)>& draw, KeyColor color,
                 double blurRadius, double dx, double dy);

}  // namespace velmoterm::keyboard
