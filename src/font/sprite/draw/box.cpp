/*
 * Turns a codepoint into strokes centred in the cell and running to its edges, so that
 * neighbouring cells join. Dashes are looked up first, then arcs and diagonals, and what remains
 * is drawn from a table as four arms of a given style. Straight parts are pixel-aligned
 * rectangles, while arcs and diagonals are antialiased Cairo strokes. Arms and arcs place their
 * light line by the same centring formula, which must stay the same in both for them to meet
 * across cells.
 */
#include "font/sprite/draw/box.h"

#include <algorithm>

namespace nuvix::font::sprite::draw::box {

using common::sub;

namespace {

// Line-set bytes of U+2500 to U+257F; 0 marks the dashes, arcs and diagonals.
constexpr uint8_t kLineSets[128] = {
    0x44, 0x88, 0x11, 0x22, 0,    0,    0,    0,    0,    0,    0,    0,    0x14, 0x18,
    0x24, 0x28,                                                                          // U+2500
    0x50, 0x90, 0x60, 0xA0, 0x05, 0x09, 0x06, 0x0A, 0x41, 0x81, 0x42, 0x82,              // U+2510
    0x15, 0x19, 0x16, 0x25,                                                              //
    0x26, 0x1A, 0x29, 0x2A, 0x51, 0x91, 0x52, 0x61, 0x62, 0x92, 0xA1, 0xA2,              // U+2520
    0x54, 0x94, 0x58, 0x98,                                                              //
    0x64, 0xA4, 0x68, 0xA8, 0x45, 0x85, 0x49, 0x89, 0x46, 0x86, 0x4A, 0x8A,              // U+2530
    0x55, 0x95, 0x59, 0x99,                                                              //
    0x56, 0x65, 0x66, 0x96, 0x5A, 0xA5, 0x69, 0x9A, 0xA9, 0xA6, 0x6A, 0xAA,              // U+2540
    0,    0,    0,    0,                                                                 //
    0xCC, 0x33, 0x1C, 0x34, 0x3C, 0xD0, 0x70, 0xF0, 0x0D, 0x07, 0x0F, 0xC1,              // U+2550
    0x43, 0xC3, 0x1D, 0x37,                                                              //
    0x3F, 0xD1, 0x73, 0xF3, 0xDC, 0x74, 0xFC, 0xCD, 0x47, 0xCF, 0xDD, 0x77,              // U+2560
    0xFF, 0,    0,    0,                                                                 //
    0,    0,    0,    0,    0x40, 0x01, 0x04, 0x10, 0x80, 0x02, 0x08, 0x20, 0x48, 0x21,  // U+2570
    0x84, 0x12,
};

// n is the number of dashes in one cell; a heavy line is twice the light thickness.
struct Dash {
  uint32_t cp;
  bool vertical;
  uint32_t n;
  bool heavy;
};

constexpr Dash kDashes[] = {
    {0x2504, false, 3, false}, {0x2505, false, 3, true},  {0x2506, true, 3, false},
    {0x2507, true, 3, true},   {0x2508, false, 4, false}, {0x2509, false, 4, true},
    {0x250A, true, 4, false},  {0x250B, true, 4, true},   {0x254C, false, 2, false},
    {0x254D, false, 2, true},  {0x254E, true, 2, false},  {0x254F, true, 2, true},
};

// The wanted gap of each dashed line, from the light thickness t.
uint32_t dashGap(uint32_t cp, uint32_t t) {
  switch (cp) {
    case 0x254C:
      return t;
    case 0x254D:
    case 0x254E:
    case 0x254F:
      return 2 * t;
    default:
      // This is a wish: the dash functions cap it so that gaps take at most half the cell.
      return std::max<uint32_t>(t, 4);
  }
}

// Start and end of the light, heavy and outer double bands across one size.
struct Bands {
  uint32_t light0, light1, heavy0, heavy1, double0, double1;
};

// With size 10 and t 2, light is 4 to 6, heavy 3 to 7, and the double pair 2 to 4 and 6 to 8, its
// gap being the light band. When the space left over is odd, the spare pixel falls after the band.
Bands bands(uint32_t size, uint32_t t) {
  Bands b;
  b.light0 = sub(size, t) / 2;
  b.light1 = b.light0 + t;
  b.heavy0 = sub(size, 2 * t) / 2;
  b.heavy1 = b.heavy0 + 2 * t;
  b.double0 = sub(b.light0, t);
  b.double1 = b.light1 + t;
  return b;
}

// Where the arms along one axis meet the crossing pair (a, b) of arms: the first arm
// (up or left) ends at `end`, the second (down or right) starts at `start`.
struct Junction {
  uint32_t end, start;
};

// Decides whether an arm runs through the crossing line or stops at it. A heavy crossing is
// covered to its far edge. Between two equal crossing arms, differing arms stop at the near side,
// so a light stem below a light line starts at its lower edge and one below a double line does not
// enter its gap. In the remaining cases the arm covers the whole light or double crossing, which
// closes corners. Heavy must be tested first, or two heavy arms would be taken for the equal pair.
Junction junction(Style a, Style b, Style first, Style second, const Bands& bd) {
  if (a == Style::heavy || b == Style::heavy) return {bd.heavy1, bd.heavy0};
  if (a == b && first != second) {
    if (a == Style::none) return {bd.light1, bd.light0};
    return {bd.light0, bd.light1};
  }
  if (a == Style::double_ || b == Style::double_) return {bd.double1, bd.double0};
  return {bd.light1, bd.light0};
}

}  // namespace

// The arms may overlap at the centre, because rect replaces bytes instead of blending them. The
// order of the four switches therefore does not affect the result.
void linesChar(const Metrics& m, Canvas& c, Lines l) {
  const uint32_t W = m.cell_width;
  const uint32_t H = m.cell_height;
  const uint32_t t = m.box_thickness;
  const Bands v = bands(W, t);  // columns of the vertical arms
  const Bands h = bands(H, t);  // rows of the horizontal arms
  using S = Style;

  // The vertical arms cross the left and right ones and the other way round.
  const Junction vj = junction(l.left, l.right, l.up, l.down, h);
  const uint32_t up_end = vj.end;
  const uint32_t down_start = vj.start;
  const Junction hj = junction(l.up, l.down, l.left, l.right, v);
  const uint32_t left_end = hj.end;
  const uint32_t right_start = hj.start;

  switch (l.up) {
    case S::none:
      break;
    case S::light:
      c.rect(v.light0, 0, v.light1, up_end);
      break;
    case S::heavy:
      c.rect(v.heavy0, 0, v.heavy1, up_end);
      break;
    case S::double_:
      // Each line of a double arm is cut separately. Next to a double neighbour it stops at the
      // near edge of the gap, which leaves the centre open. In a 10 × 10 cell with t 2 and four
      // double arms, the upper lines end at row 4 and the square from 4 to 6 stays empty.
      c.rect(v.double0, 0, v.light0, l.left == S::double_ ? h.light0 : up_end);
      c.rect(v.light1, 0, v.double1, l.right == S::double_ ? h.light0 : up_end);
      break;
  }
  switch (l.right) {
    case S::none:
      break;
    case S::light:
      c.rect(right_start, h.light0, W, h.light1);
      break;
    case S::heavy:
      c.rect(right_start, h.heavy0, W, h.heavy1);
      break;
    case S::double_:
      // With double right and down arms alone, in that same cell, the upper line starts at column
      // 2 and the lower one at column 6, giving the outer and the inner corner.
      c.rect(l.up == S::double_ ? v.light1 : right_start, h.double0, W, h.light0);
      c.rect(l.down == S::double_ ? v.light1 : right_start, h.light1, W, h.double1);
      break;
  }
  switch (l.down) {
    case S::none:
      break;
    case S::light:
      c.rect(v.light0, down_start, v.light1, H);
      break;
    case S::heavy:
      c.rect(v.heavy0, down_start, v.heavy1, H);
      break;
    case S::double_:
      // Under a double horizontal line both lines of the stem start at its lower line, row 6 in
      // that cell.
      c.rect(v.double0, l.left == S::double_ ? h.light1 : down_start, v.light0, H);
      c.rect(v.light1, l.right == S::double_ ? h.light1 : down_start, v.double1, H);
      break;
  }
  switch (l.left) {
    case S::none:
      break;
    case S::light:
      c.rect(0, h.light0, left_end, h.light1);
      break;
    case S::heavy:
      c.rect(0, h.heavy0, left_end, h.heavy1);
      break;
    case S::double_:
      // When there is a double arm below and none above, the upper line runs on to double1 and
      // meets the right arm unbroken, while the lower one stops at light0 to open the stem.
      c.rect(0, h.double0, l.up == S::double_ ? v.light0 : left_end, h.light0);
      c.rect(0, h.light1, l.down == S::double_ ? v.light0 : left_end, h.double1);
      break;
  }
}

Status arc(const Metrics& m, Canvas& canvas, Corner corner) {
  const double W = m.cell_width;
  const double H = m.cell_height;
  const double t = m.box_thickness;
  // Centre of the light band: with width 10 and t 2 this is 4 + 1 = 5, so the stroke covers
  // columns 4 to 6, as a light arm does.
  const double cx = sub(m.cell_width, m.box_thickness) / 2 + t / 2;
  const double cy = sub(m.cell_height, m.box_thickness) / 2 + t / 2;
  const double r = std::min(W, H) / 2;
  const double q = r / 4;  // the control points sit a quarter radius from the corner
  // Vertical edge the arc starts from (sy: its row, dy: toward the centre) and horizontal
  // edge it ends at (ex: its column, dx: toward it).
  const bool down = corner == Corner::down_right || corner == Corner::down_left;
  const bool right = corner == Corner::down_right || corner == Corner::up_right;
  const double sy = down ? H : 0;
  const double dy = down ? 1 : -1;
  const double ex = right ? W : 0;
  const double dx = right ? 1 : -1;
  DrawContext ctx(canvas);
  // For down_right in a 10 × 20 cell with t 2, the path goes from (5, 20) straight to (5, 15),
  // then curves to (10, 10) with control points (5, 11.25) and (6.25, 10). The last line has no
  // length here; in a wide cell it covers the distance from the curve to the side.
  ctx.moveTo({cx, sy});
  ctx.lineTo({cx, cy + dy * r});
  ctx.curveTo({cx, cy + dy * q}, {cx + dx * q, cy}, {cx + dx * r, cy});
  ctx.lineTo({ex, cy});
  return ctx.stroke(t);
}

namespace {

void diagonal(const Metrics& m, Canvas& canvas, Point from, Point to) {
  DrawContext ctx(canvas);
  ctx.moveTo(from);
  ctx.lineTo(to);
  (void)ctx.stroke(m.box_thickness);  // a failed diagonal leaves the glyph as drawn
}

// How far a diagonal runs past the corners. The two parts are in the ratio W to H, so the longer
// line keeps its slope and still passes through both corners; a 10 × 20 cell gives 0.25 and 0.5.
// The extra ink lies in the padding and would be lost if the canvas were clipped to the cell.
Point overhang(const Metrics& m) {
  const double W = m.cell_width;
  const double H = m.cell_height;
  return {std::min(W / H, 1.0) / 2, std::min(H / W, 1.0) / 2};
}

}  // namespace

void lightDiagonalUpperRightToLowerLeft(const Metrics& m, Canvas& canvas) {
  const Point e = overhang(m);
  const double W = m.cell_width;
  const double H = m.cell_height;
  // In a 10 × 20 cell this runs from (10.25, -0.5) to (-0.25, 20.5).
  diagonal(m, canvas, {W + e.x, -e.y}, {-e.x, H + e.y});
}

void lightDiagonalUpperLeftToLowerRight(const Metrics& m, Canvas& canvas) {
  const Point e = overhang(m);
  const double W = m.cell_width;
  const double H = m.cell_height;
  diagonal(m, canvas, {-e.x, -e.y}, {W + e.x, H + e.y});
}

void dashHorizontal(const Metrics& m, Canvas& c, uint32_t n, uint32_t s, uint32_t gap) {
  const uint32_t W = m.cell_width;
  const uint32_t H = m.cell_height;
  const uint32_t t = m.box_thickness;
  // Too narrow for a pixel of dash and a pixel of gap each: a solid line of light thickness is
  // drawn, even for a heavy dash.
  if (W < 2 * n) {
    const uint32_t y = sub(H, t) / 2;
    c.rect(0, y, W, int64_t{y} + t);
    return;
  }
  if (s == 0) return;
  const uint32_t y = sub(H, s) / 2;
  const uint32_t g = std::min(gap, W / (2 * n));
  // Dashes and gaps add up to exactly W, the leftover pixels going one each to the first dashes.
  // Width 10 with three dashes and a wanted gap of 4 gives g = 1 and lengths 3, 2 and 2.
  const uint32_t dashes = W - n * g;
  // Half a gap on the left leaves the other half on the right, so the rhythm continues into the
  // next cell: width 20, two dashes and gap 4 give 2 to 8 and 12 to 18.
  int64_t x = g / 2;
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t len = dashes / n + (i < dashes % n ? 1 : 0);
    c.rect(x, y, x + len, int64_t{y} + s);
    x += len + g;
  }
}

void dashVertical(const Metrics& m, Canvas& c, uint32_t n, uint32_t s, uint32_t gap) {
  const uint32_t W = m.cell_width;
  const uint32_t H = m.cell_height;
  const uint32_t t = m.box_thickness;
  if (H < 2 * n) {
    const uint32_t x = sub(W, t) / 2;
    c.rect(x, 0, int64_t{x} + t, H);
    return;
  }
  if (s == 0) return;
  const uint32_t x = sub(W, s) / 2;
  const uint32_t g = std::min(gap, H / (2 * n));
  const uint32_t dashes = H - n * g;
  // Unlike the horizontal case, the first dash touches the top edge and a whole gap is left at the
  // bottom. Height 20 with four dashes and g = 2 gives rows 0 to 3, 5 to 8, 10 to 13 and 15 to 18.
  int64_t y = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t len = dashes / n + (i < dashes % n ? 1 : 0);
    c.rect(x, y, int64_t{x} + s, y + len);
    y += len + g;
  }
}

Status draw2500_257F(uint32_t cp, Canvas& canvas, uint32_t, uint32_t, const Metrics& m) {
  const uint32_t t = m.box_thickness;
  for (const Dash& d : kDashes) {
    if (d.cp != cp) continue;
    const uint32_t s = d.heavy ? 2 * t : t;
    if (d.vertical)
      dashVertical(m, canvas, d.n, s, dashGap(cp, t));
    else
      dashHorizontal(m, canvas, d.n, s, dashGap(cp, t));
    return ok();
  }
  // These must be handled before the table, whose entries for them are 0. An arc passes on its
  // drawing error, while the diagonals return nothing and so count as drawn.
  switch (cp) {
    case 0x256D:
      return arc(m, canvas, Corner::down_right);
    case 0x256E:
      return arc(m, canvas, Corner::down_left);
    case 0x256F:
      return arc(m, canvas, Corner::up_left);
    case 0x2570:
      return arc(m, canvas, Corner::up_right);
    case 0x2571:
      lightDiagonalUpperRightToLowerLeft(m, canvas);
      return ok();
    case 0x2572:
      lightDiagonalUpperLeftToLowerRight(m, canvas);
      return ok();
    case 0x2573:
      // Each diagonal opens its own context, and the second blends over the first where they
      // cross.
      lightDiagonalUpperRightToLowerLeft(m, canvas);
      lightDiagonalUpperLeftToLowerRight(m, canvas);
      return ok();
    default:
      break;
  }
  // The range check guards the table index; a codepoint outside it draws nothing and still returns
  // ok.
  if (cp >= 0x2500 && cp <= 0x257F) linesChar(m, canvas, Lines::fromByte(kLineSets[cp - 0x2500]));
  return ok();
}

}  // namespace nuvix::font::sprite::draw::box
