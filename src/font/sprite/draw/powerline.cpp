/*
 * Draws the separators over the width and height passed in, so a glyph spanning several cells
 * stretches across them; only the two thin diagonals go to the box-drawing code and use the
 * metrics' cell. Solid shapes are filled triangles or closed paths, thin ones are stroked open
 * paths. Some mirrored shapes are made by drawing their counterpart and then flipping the canvas,
 * so anything drawn there earlier would be turned as well.
 */
#include "font/sprite/draw/powerline.h"

#include <algorithm>

#include "font/sprite/draw/box.h"

namespace nuvix::font::sprite::draw::powerline {

namespace {

constexpr double kKappa = 0.5522847498307935;  // a quarter circle as one cubic

// The right half circle: two quarter circles of radius min(W, H/2) joined by a straight
// piece, from the top-left corner round to the bottom-left one.
void halfCircle(DrawContext& ctx, double W, double H) {
  // The smaller limit keeps the curve inside the box. At 8 by 20, r is 8 and the straight piece
  // runs from y = 8 to 12; at 10 by 20 it has no length; at 20 by 20 the curve reaches only x =
  // 10.
  const double r = std::min(W, H / 2);
  ctx.moveTo({0, 0});
  // The control points lie on the tangents at both ends, level at the top and upright at x = r, so
  // the curve runs smoothly into the straight piece.
  ctx.curveTo({kKappa * r, 0}, {r, r - kKappa * r}, {r, r});
  ctx.lineTo({r, H - r});
  ctx.curveTo({r, H - r + kKappa * r}, {kKappa * r, H}, {0, H});
}

}  // namespace

Status drawE0B0(uint32_t, Canvas& c, uint32_t w, uint32_t h, const Metrics&) {
  const double W = w, H = h;
  return c.triangle({0, 0}, {W, H / 2}, {0, H});
}

Status drawE0B1(uint32_t, Canvas& c, uint32_t w, uint32_t h, const Metrics& m) {
  const double W = w, H = h;
  DrawContext ctx(c);
  ctx.moveTo({0, 0});
  ctx.lineTo({W, H / 2});
  ctx.lineTo({0, H});
  // The path is left open, so no line is drawn along the left edge, where the neighbouring cell
  // joins.
  return ctx.stroke(m.box_thickness);
}

Status drawE0B2(uint32_t, Canvas& c, uint32_t w, uint32_t h, const Metrics&) {
  const double W = w, H = h;
  return c.triangle({W, 0}, {0, H / 2}, {W, H});
}

Status drawE0B3(uint32_t cp, Canvas& c, uint32_t w, uint32_t h, const Metrics& m) {
  // A failure returns before the flip, as in the other mirrored shapes.
  if (auto st = drawE0B1(cp, c, w, h, m); !st) return st;
  c.flipHorizontal();
  return ok();
}

Status drawE0B4(uint32_t, Canvas& c, uint32_t w, uint32_t h, const Metrics&) {
  DrawContext ctx(c);
  halfCircle(ctx, w, h);
  // Adds the straight left edge from (0, H) back to (0, 0).
  ctx.closePath();
  return ctx.fill();
}

Status drawE0B5(uint32_t, Canvas& c, uint32_t w, uint32_t h, const Metrics& m) {
  DrawContext ctx(c);
  halfCircle(ctx, w, h);
  // Not closed, unlike the filled form, so the left edge is not part of the outline.
  return ctx.innerStroke(m.box_thickness);
}

Status drawE0B6(uint32_t cp, Canvas& c, uint32_t w, uint32_t h, const Metrics& m) {
  if (auto st = drawE0B4(cp, c, w, h, m); !st) return st;
  c.flipHorizontal();
  return ok();
}

Status drawE0B7(uint32_t cp, Canvas& c, uint32_t w, uint32_t h, const Metrics& m) {
  if (auto st = drawE0B5(cp, c, w, h, m); !st) return st;
  c.flipHorizontal();
  return ok();
}

Status drawE0B8(uint32_t, Canvas& c, uint32_t w, uint32_t h, const Metrics&) {
  const double W = w, H = h;
  // Right angle at the bottom left; the long side is the falling diagonal that drawE0B9 draws as a
  // line.
  return c.triangle({0, 0}, {W, H}, {0, H});
}

Status drawE0B9(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  box::lightDiagonalUpperLeftToLowerRight(m, c);
  return ok();
}

Status drawE0BA(uint32_t, Canvas& c, uint32_t w, uint32_t h, const Metrics&) {
  const double W = w, H = h;
  return c.triangle({W, 0}, {W, H}, {0, H});
}

Status drawE0BB(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  box::lightDiagonalUpperRightToLowerLeft(m, c);
  return ok();
}

Status drawE0BC(uint32_t, Canvas& c, uint32_t w, uint32_t h, const Metrics&) {
  const double W = w, H = h;
  return c.triangle({0, 0}, {W, 0}, {0, H});
}

Status drawE0BE(uint32_t, Canvas& c, uint32_t w, uint32_t h, const Metrics&) {
  const double W = w, H = h;
  return c.triangle({0, 0}, {W, 0}, {W, H});
}

Status drawE0D2(uint32_t, Canvas& c, uint32_t w, uint32_t h, const Metrics& m) {
  const double W = w, H = h;
  // With H = 20 and a thickness of 2, the upper piece ends at y = 9 and the lower one starts at
  // 11, leaving a slit two rows high.
  const double mid = H / 2;
  const double half = m.box_thickness / 2.0;
  // A block notched from the right, split by a slit of the line thickness from the left
  // edge to the notch's point.
  {
    // The block ends this context before the second one starts, so each piece is a path and a fill
    // of its own. If the second fill fails, the upper piece is already on the canvas.
    DrawContext ctx(c);
    ctx.moveTo({0, 0});
    ctx.lineTo({W, 0});
    ctx.lineTo({W / 2, mid - half});
    ctx.lineTo({0, mid - half});
    ctx.closePath();
    if (auto st = ctx.fill(); !st) return st;
  }
  DrawContext ctx(c);
  ctx.moveTo({0, H});
  ctx.lineTo({W, H});
  ctx.lineTo({W / 2, mid + half});
  ctx.lineTo({0, mid + half});
  ctx.closePath();
  return ctx.fill();
}

Status drawE0D4(uint32_t cp, Canvas& c, uint32_t w, uint32_t h, const Metrics& m) {
  if (auto st = drawE0D2(cp, c, w, h, m); !st) return st;
  c.flipHorizontal();
  return ok();
}

}  // namespace nuvix::font::sprite::draw::powerline
