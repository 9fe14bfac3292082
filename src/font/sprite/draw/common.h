// What every sprite drawing shares: the drawing-operation signature, the saturating pixel
// arithmetic, rounding, cell-fraction fills and the centred light lines.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "font/sprite/canvas.h"
#include "font/sprite/error.h"
#include "font/sprite/metrics.h"

namespace nuvix::font::sprite {

// Draws one codepoint. `width` is the cell width times the cells the glyph spans, `height`
// the cell height; some families draw into these, others into the metrics' cell size.
using DrawFn = Status (*)(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                          const Metrics& metrics);

}  // namespace nuvix::font::sprite

namespace nuvix::font::sprite::draw::common {

// Pixel positions are unsigned: a subtraction stops at 0, an addition at the maximum.
constexpr uint32_t sub(uint32_t a, uint32_t b) {
  return a > b ? a - b : 0;
}
constexpr uint32_t add(uint32_t a, uint32_t b) {
  return a > std::numeric_limits<uint32_t>::max() - b ? std::numeric_limits<uint32_t>::max()
                                                      : a + b;
}

// The nearest integer, halves away from zero.
inline int64_t roundi(double v) {
  return static_cast<int64_t>(std::round(v));
}

// Fills, with alpha 255, the pixels between the cell fractions x0..x1 and y0..y1. A range
// starts at s − round((1 − f)·s) and ends at round(f·s), so a shape ending at a fraction
// and one starting there overlap by a pixel instead of leaving a gap on a half pixel.
void fill(Canvas& canvas, const Metrics& m, double x0, double x1, double y0, double y1);

// A light line across the middle of the cell, box_thickness rows tall.
void hlineMiddle(Canvas& canvas, const Metrics& m);
// A light line down the middle of the cell, box_thickness columns wide.
void vlineMiddle(Canvas& canvas, const Metrics& m);

}  // namespace nuvix::font::sprite::draw::common
