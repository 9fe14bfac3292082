/*
 * Turns cell fractions and the light line thickness into whole-pixel rectangles on the canvas,
 * sized by the metrics' cell.
 */
#include "font/sprite/draw/common.h"

#include <algorithm>

namespace nuvix::font::sprite::draw::common {

namespace {

// [begin, end) of the fractions f0..f1 of a size s.
void fractionRange(uint32_t s, double f0, double f1, int64_t& begin, int64_t& end) {
  // With s = 9, a range starting at 0.5 begins at 9 - round(4.5) = 4, while one ending at 0.5 ends
  // at 5, so two halves share row 4.
  const int64_t a = int64_t{s} - roundi((1.0 - f0) * s);
  const int64_t b = roundi(f1 * s);
  begin = std::min(a, b);
  end = std::max(a, b);
}

}  // namespace

void fill(Canvas& canvas, const Metrics& m, double x0, double x1, double y0, double y1) {
  int64_t xb, xe, yb, ye;
  fractionRange(m.cell_width, x0, x1, xb, xe);
  fractionRange(m.cell_height, y0, y1, yb, ye);
  canvas.rect(xb, yb, xe, ye);
}

void hlineMiddle(Canvas& canvas, const Metrics& m) {
  const uint32_t t = m.box_thickness;
  const uint32_t y = sub(m.cell_height, t) / 2;
  // Widened to 64 bits before adding, so the sum cannot wrap.
  canvas.rect(0, y, m.cell_width, int64_t{y} + t);
}

void vlineMiddle(Canvas& canvas, const Metrics& m) {
  const uint32_t t = m.box_thickness;
  const uint32_t x = sub(m.cell_width, t) / 2;
  canvas.rect(x, 0, int64_t{x} + t, m.cell_height);
}

}  // namespace nuvix::font::sprite::draw::common
