/*
 * Draws triangles that each cover half of the cell, cut along a diagonal. The codepoint selects
 * three indices, corner() turns them into points of the metrics' cell, and the points go either to
 * Canvas::triangle for a filled shape or to outline() for a stroked one. The width and height
 * passed in are not used.
 */
#include "font/sprite/draw/geometric_shapes.h"

namespace nuvix::font::sprite::draw::geometric_shapes {

namespace {

// The triangle's corners as cell corners: 0 top left, 1 top right, 2 bottom right,
// 3 bottom left.
Point corner(const Metrics& m, int k) {
  const double W = m.cell_width;
  const double H = m.cell_height;
  switch (k) {
    case 0:
      return {0, 0};
    case 1:
      return {W, 0};
    case 2:
      return {W, H};
    default:
      return {0, H};
  }
}

// Closing the path adds the side from d back to a; without it one edge of the triangle would be
// missing.
Status outline(Canvas& c, const Metrics& m, Point a, Point b, Point d) {
  DrawContext ctx(c);
  ctx.moveTo(a);
  ctx.lineTo(b);
  ctx.lineTo(d);
  ctx.closePath();
  return ctx.innerStroke(m.box_thickness);
}

}  // namespace

Status draw25E2_25E5(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  auto p = [&](int k) { return corner(m, k); };
  switch (cp) {
    case 0x25E2:
      // The middle index, 2, is the right angle, so the bottom right half is filled.
      return c.triangle(p(3), p(2), p(1));  // ◢
    case 0x25E3:
      return c.triangle(p(0), p(3), p(2));  // ◣
    case 0x25E4:
      return c.triangle(p(0), p(3), p(1));  // ◤
    case 0x25E5:
      return c.triangle(p(0), p(2), p(1));  // ◥
    default:
      return ok();
  }
}

Status draw25F8_25FA(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  auto p = [&](int k) { return corner(m, k); };
  switch (cp) {
    case 0x25F8:
      return outline(c, m, p(0), p(3), p(1));  // ◸
    case 0x25F9:
      return outline(c, m, p(0), p(2), p(1));  // ◹
    case 0x25FA:
      return outline(c, m, p(0), p(3), p(2));  // ◺
    default:
      return ok();
  }
}

Status draw25FF(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  // The same three corners as U+25E2, outlined.
  return outline(c, m, corner(m, 3), corner(m, 2), corner(m, 1));  // ◿
}

}  // namespace nuvix::font::sprite::draw::geometric_shapes
