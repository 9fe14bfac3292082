/*
 * Draws underlines, strikethrough, overline and cursors, with pixel rectangles for straight shapes
 * and paths for the dotted and curly underlines. The underlines start from the metrics' underline
 * position and are lifted where needed to end within the canvas, whose bottom is the cell height
 * plus the vertical padding. Horizontal shapes span the width passed in, so they cover wide glyphs
 * too. The codepoint is ignored throughout.
 */
#include "font/sprite/draw/special.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nuvix::font::sprite::draw::special {

using common::add;
using common::sub;

namespace {

// The top row of a line of `t` rows at position p, lifted so that it ends at the bottom of
// the canvas at the lowest.
uint32_t lowestTop(uint32_t p, uint32_t t, uint32_t height, const Canvas& canvas) {
  // With p = 18, t = 3 and height 20, no padding gives 17, while a padding of 4 leaves 18. A line
  // taller than the canvas gets row 0, since sub stops there.
  return std::min(p, sub(add(height, canvas.padding_y), t));
}

void rows(Canvas& canvas, int64_t y0, uint32_t t, uint32_t width) {
  if (t == 0 || width == 0) return;
  canvas.rect(0, y0, width, y0 + t);
}

}  // namespace

Status underline(uint32_t, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m) {
  const uint32_t t = m.underline_thickness;
  rows(canvas, lowestTop(m.underline_position, t, height, canvas), t, width);
  return ok();
}

Status underline_double(uint32_t, Canvas& canvas, uint32_t width, uint32_t height,
                        const Metrics& m) {
  const uint32_t t = m.underline_thickness;
  // c is the first row of the gap: one line lies above it and the other starts t rows below, hence
  // the room of 2 * t. With c = 16 and t = 2 the lines cover rows 14 to 15 and 18 to 19.
  const uint32_t c = std::min(m.underline_position, sub(add(height, canvas.padding_y), 2 * t));
  rows(canvas, sub(c, t), t, width);
  rows(canvas, int64_t{c} + t, t, width);
  return ok();
}

Status underline_dotted(uint32_t, Canvas& canvas, uint32_t width, uint32_t height,
                        const Metrics& m) {
  const double t = m.underline_thickness;
  const double w = width;
  const double r = t * 0.7071067811865476;
  if (r == 0) return ok();  // dots of no size: nothing to see
  // The second limit leaves at least a radius between dots, the third at least a pixel. For w = 20
  // and t = 2, r is about 1.41, the limits are 4, 4 and 5, and four dots are drawn 5 pixels apart.
  // The max below keeps one dot in a very narrow cell.
  const double count =
      std::min({std::ceil(w / (4 * r)), std::floor(w / (3 * r)), std::floor(w / (2 * r + 1))});
  const int64_t n = std::max<int64_t>(1, static_cast<int64_t>(count));
  const double cy = std::min(double(m.underline_position) + t / 2,
                             double(height) + canvas.padding_y - std::ceil(r));
  const double spacing = w / static_cast<double>(n);
  DrawContext ctx(canvas);
  for (int64_t i = 0; i < n; ++i) {
    ctx.newSubPath();
    // Starting half a spacing in makes the gap across a cell border equal to the gaps inside.
    ctx.arc({spacing / 2 + static_cast<double>(i) * spacing, cy}, r, 0, 2 * std::numbers::pi);
    ctx.closePath();
  }
  return ctx.fill();
}

Status underline_dashed(uint32_t, Canvas& canvas, uint32_t width, uint32_t height,
                        const Metrics& m) {
  const uint32_t t = m.underline_thickness;
  if (t == 0) return ok();
  const int64_t y0 = lowestTop(m.underline_position, t, height, canvas);
  // The added 1 keeps d above zero for the division below. Width 10 gives d = 4, with dashes
  // starting at 0 and 8 and a gap between.
  const int64_t d = width / 3 + 1;
  for (int64_t i = 0; i <= width / d; i += 2)
    canvas.rect(i * d, y0, i * d + d, y0 + t);
  return ok();
}

Status underline_curly(uint32_t, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m) {
  const double t = m.underline_thickness;
  const double w = width;
  const double a = w / std::numbers::pi;
  // The wave is a high, and the clamp keeps a further t free below it for the stroke, which
  // reaches t / 2 past its path.
  const double top = std::min(double(m.underline_position), height + canvas.padding_y - a - t);
  const double bottom = top + a;
  const double c = (w / 2) * 0.4;
  DrawContext ctx(canvas);
  ctx.moveTo({0, bottom});
  // Each control point is level with its end point, so the wave is flat at the crest and at both
  // cell edges and runs on smoothly into the next cell.
  ctx.curveTo({c, bottom}, {0.3 * w, top}, {w / 2, top});
  ctx.curveTo({0.7 * w, top}, {0.8 * w, bottom}, {w, bottom});
  return ctx.stroke(t, LineCap::round);
}

Status strikethrough(uint32_t, Canvas& canvas, uint32_t width, uint32_t, const Metrics& m) {
  rows(canvas, m.strikethrough_position, m.strikethrough_thickness, width);
  return ok();
}

Status overline(uint32_t, Canvas& canvas, uint32_t width, uint32_t, const Metrics& m) {
  // Rows above the cell are negative; the line may rise into the padding but not past it. Position
  // -6 with a padding of 4 becomes -4.
  const int64_t y0 = std::max<int64_t>(m.overline_position, -int64_t{canvas.padding_y});
  rows(canvas, y0, m.overline_thickness, width);
  return ok();
}

Status cursor_rect(uint32_t, Canvas& canvas, uint32_t width, uint32_t height, const Metrics&) {
  canvas.rect(0, 0, width, height);
  return ok();
}

Status cursor_hollow_rect(uint32_t, Canvas& canvas, uint32_t width, uint32_t height,
                          const Metrics& m) {
  const uint64_t c = m.cursor_thickness;
  canvas.rect(0, 0, width, height);
  // The hole is cut with alpha 0 after the solid fill, so the order matters. If the borders would
  // meet, the cursor stays solid. The 64-bit c keeps 2 * c from wrapping.
  if (2 * c < height && 2 * c < width) {
    canvas.rect(int64_t(c), int64_t(c), int64_t(width - c), int64_t(height - c), 0);
  }
  return ok();
}

Status cursor_bar(uint32_t, Canvas& canvas, uint32_t, uint32_t height, const Metrics& m) {
  const uint32_t c = m.cursor_thickness;
  if (c == 0 || height == 0) return ok();
  // Centres the bar on the cell's left edge, with an odd pixel going to the left: thickness 1
  // covers -1 to 0, 2 covers -1 to 1 and 3 covers -2 to 1.
  const int64_t x0 = -((int64_t{c} + 1) / 2);
  canvas.rect(x0, 0, x0 + c, height);
  return ok();
}

Status cursor_underline(uint32_t, Canvas& canvas, uint32_t width, uint32_t height,
                        const Metrics& m) {
  const uint32_t y0 = lowestTop(m.underline_position, m.underline_thickness, height, canvas);
  rows(canvas, y0, m.cursor_thickness, width);
  return ok();
}

}  // namespace nuvix::font::sprite::draw::special
