/*
 * Turns a codepoint into a block, mosaic, shade, diagonal or circle piece by using it as a table
 * index, a bit pattern or a switch case, then draws rectangles, filled paths or stroked segments.
 * Sizes come from the metrics' cell; only U+1FB97 uses the glyph box passed in. Nothing is kept
 * between calls except what is on the canvas, which the inverted glyphs rely on: shape first,
 * inversion last. Table lookups do not check the codepoint, so each function must be called only
 * within its range. Failed strokes are dropped, while failed triangles and mosaic fills are
 * returned.
 */
#include "font/sprite/draw/symbols_for_legacy_computing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "font/sprite/draw/box.h"

namespace nuvix::font::sprite::draw::symbols_for_legacy_computing {

using common::roundi;

namespace {

// The ten points of the smooth mosaics, in their fixed order.
Point mosaicPoint(const Metrics& m, int k) {
  const double W = m.cell_width;
  const double H = m.cell_height;
  const double third = H * 0.3333333333333333;
  const double two_thirds = H * 0.6666666666666666;
  const double mid = W * 0.5;
  // Numbered from the upper left corner down the left edge, along the bottom, up the right edge
  // and back to the top middle. In a 9 by 18 cell point 2 is (0, 12) and point 7 is (9, 6). The
  // digits in kMosaics depend on this order.
  const Point points[10] = {{0, 0}, {0, third},      {0, two_thirds}, {0, H}, {mid, H},
                            {W, H}, {W, two_thirds}, {W, third},      {W, 0}, {mid, 0}};
  return points[k];
}

// The points of U+1FB3C to U+1FB67, as digits of the point numbers.
constexpr const char* kMosaics[44] = {
    "234",   "235",  "134",   "135",  "034",  "13589", "1358", "23589", "2358", "3589", "2357",
    "456",   "356",  "457",   "357",  "458",  "03579", "0357", "03569", "0356", "0359", "1356",
    "02458", "0258", "01458", "0158", "0458", "019",   "018",  "029",   "028",  "039",  "0278",
    "03468", "0368", "03478", "0378", "0348", "789",   "078",  "689",   "068",  "589",  "0168",
};

// A straight segment stroked with the light line width; a failure leaves the glyph as is.
void segment(const Metrics& m, Canvas& c, Point a, Point b) {
  DrawContext ctx(c);
  ctx.moveTo(a);
  ctx.lineTo(b);
  (void)ctx.stroke(m.box_thickness);
}

// The four midpoint diagonals: from the middle of the top or bottom edge (rounded up) to
// the middle of the left or right edge.
enum Diagonal : uint8_t { ul = 1, ur = 2, ll = 4, lr = 8 };

// The set is an OR of Diagonal bits, and each bit adds its own stroke, so several corners can be
// joined in one call.
void cornerDiagonalLines(const Metrics& m, Canvas& c, uint8_t set) {
  const double W = m.cell_width;
  const double H = m.cell_height;
  // Integer halves rounded up: a width of 9 gives 5, a width of 8 gives 4. All four lines use the
  // same cx and cy, so neighbouring ones end on exactly the same point.
  const double cx = m.cell_width / 2 + m.cell_width % 2;
  const double cy = m.cell_height / 2 + m.cell_height % 2;
  if (set & ul) segment(m, c, {cx, 0}, {0, cy});
  if (set & ur) segment(m, c, {cx, 0}, {W, cy});
  if (set & ll) segment(m, c, {cx, H}, {0, cy});
  if (set & lr) segment(m, c, {cx, H}, {W, cy});
}

// Indexed by codepoint minus 0x1FBA0. The entries are the 15 non-empty combinations of the four
// bits; the last one draws the whole diamond.
constexpr uint8_t kMidpointDiagonals[15] = {
    ul,           ur,           ll,           lr,           ul | ll,
    ur | lr,      ll | lr,      ul | ur,      ul | lr,      ur | ll,
    ur | ll | lr, ul | ll | lr, ul | ur | lr, ul | ur | ll, ul | ur | ll | lr,
};

// Must run after the shape is drawn, because the inversion acts on what the canvas already holds.
// The clip then confines the result to the cell.
void invertIntoCell(Canvas& c) {
  c.invert();
  c.clipToCell();
}

// Draws parallel lines that each run the full cell width sideways over the full height. They start
// up to about one width outside the cell on either side, so that the corners are covered too,
// which is why the clip is needed.
void diagonalFill(const Metrics& m, Canvas& c, bool falling) {
  c.clipToCell();
  const uint32_t t = m.box_thickness;
  // One line per two thicknesses of width. The test for zero avoids a division by zero, and a cell
  // narrower than two thicknesses gives n = 0 and stays empty.
  const int64_t n = t == 0 ? 0 : m.cell_width / (2 * t);
  if (n == 0) return;
  const double W = m.cell_width;
  const double H = m.cell_height;
  // The step is rounded to whole pixels so that the lines are evenly spaced. With W = 10 and t =
  // 1, n is 5 and s is 2, giving 11 lines with x from -10 to 10.
  const double s = std::round(W / static_cast<double>(n));
  for (int64_t i = 0; i <= 2 * n; ++i) {
    const double x = s * static_cast<double>(i - n);
    if (falling)
      segment(m, c, {x, 0}, {x + W, H});
    else
      segment(m, c, {x + W, 0}, {x, H});
  }
}

}  // namespace

Status edgeTriangle(const Metrics& m, Canvas& c, Edge edge) {
  const double W = m.cell_width;
  const double H = m.cell_height;
  // All four triangles use this same apex, so two of them drawn into one cell meet in a single
  // point.
  const Point centre{double(roundi(W / 2)), double(roundi(H / 2))};
  switch (edge) {
    case Edge::left:
      return c.triangle(centre, {0, 0}, {0, H});
    case Edge::upper:
      return c.triangle(centre, {W, 0}, {0, 0});
    case Edge::right:
      return c.triangle(centre, {W, H}, {W, 0});
    case Edge::lower:
      return c.triangle(centre, {0, H}, {W, H});
  }
  // Reached only with a value outside the four enumerators; nothing is drawn.
  return ok();
}

void checkerboardFill(const Metrics& m, Canvas& c, uint32_t parity) {
  const uint64_t W = m.cell_width;
  const uint64_t H = m.cell_height;
  // The number of bands that makes the squares roughly as high as a quarter of the width: 8 by 16
  // gives 8 bands. A zero width would divide by zero, and a very flat cell rounds to no bands;
  // both leave the glyph empty.
  const int64_t n = W == 0 ? 0 : roundi(double(H) / double(W) * 4);
  if (n <= 0) return;
  const int64_t columns[5] = {0, int64_t(W >> 2), int64_t(W >> 1), int64_t((3 * W) >> 2),
                              int64_t(W)};
  for (int64_t i = 0; i < n; ++i) {
    // Both bounds come from the same formula, so each band ends where the next begins and the last
    // ends at H. With W = 9 and H = 17 there are 8 bands, two pixels high except the last, which
    // runs from 14 to 17.
    const int64_t y0 = i * int64_t(H) / n;
    const int64_t y1 = (i + 1) * int64_t(H) / n;
    // Parity 0 fills the upper left square and parity 1 leaves it empty, so the two patterns are
    // complements. Other values would start every band at column 1.
    const int64_t first = (i % 2 == int64_t(parity)) ? 0 : 1;
    for (int64_t band = first; band < 4; band += 2)
      c.rect(columns[band], y0, columns[band + 1], y1);
  }
}

void circle(const Metrics& m, Canvas& c, Point centre, bool filled) {
  c.clipToCell();
  const double r = std::min(m.cell_width, m.cell_height) / 2.0;
  const double t = m.box_thickness;
  DrawContext ctx(c);
  // A stroke spreads half its thickness to each side, so the ring's path is pulled in by t / 2:
  // with r = 5 and t = 2 it runs at 4 and covers 3 to 5. The lower bound of 0 keeps a very thick
  // line from giving a negative radius.
  ctx.arc(centre, filled ? r : std::max(0.0, r - t / 2), 0, 2 * std::numbers::pi);
  ctx.closePath();
  (void)(filled ? ctx.fill() : ctx.stroke(t));  // the glyph keeps what was drawn
}

Status draw1FB00_1FB3B(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  // Patterns 1 to 62 without the left and right halves (21 and 42), drawn elsewhere.
  const uint32_t k = cp - 0x1FB00;
  // k / 20 steps over the two left-out patterns: k = 19 gives 20, k = 20 gives 22, k = 39 gives
  // 41, k = 40 gives 43, and the last, k = 59, gives 62.
  const uint32_t pattern = k + 1 + k / 20;
  constexpr double kThird = 1.0 / 3, kTwoThirds = 2.0 / 3;
  const double rows[3][2] = {{0, kThird}, {kThird, kTwoThirds}, {kTwoThirds, 1}};
  for (uint32_t bit = 0; bit < 6; ++bit) {
    if ((pattern >> bit & 1) == 0) continue;
    // Even bits are the left column, odd bits the right, and bit / 2 counts rows from the top.
    // Pattern 22 has bits 1, 2 and 4: upper right, middle left and lower left.
    const double x0 = bit % 2 == 0 ? 0 : 0.5;
    common::fill(c, m, x0, x0 + 0.5, rows[bit / 2][0], rows[bit / 2][1]);
  }
  return ok();
}

Status draw1FB3C_1FB67(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  DrawContext ctx(c);
  bool first = true;
  // Each digit is one corner of the polygon. U+1FB3C has "234", a triangle in the lower left
  // corner between two thirds of the height and the middle of the bottom edge.
  for (const char* p = kMosaics[cp - 0x1FB3C]; *p != 0; ++p) {
    const Point pt = mosaicPoint(m, *p - '0');
    if (first)
      ctx.moveTo(pt);
    else
      ctx.lineTo(pt);
    first = false;
  }
  // Joins the last point back to the first, since the strings do not repeat it.
  ctx.closePath();
  return ctx.fill();
}

Status draw1FB68_1FB6F(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  // Both groups of four follow the order of the Edge enumerators, so reordering that enum would
  // change these glyphs.
  const auto edge = static_cast<Edge>((cp - 0x1FB68) % 4);
  // Returns before the inversion, since inverting a canvas whose triangle failed would fill the
  // cell.
  if (auto st = edgeTriangle(m, c, edge); !st) return st;
  if (cp <= 0x1FB6B) invertIntoCell(c);  // the three-quarter blocks
  return ok();
}

Status draw1FB70_1FB75(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  // k runs from 1 to 6, so the first and last eighths are not drawn here: U+1FB70 covers 1/8 to
  // 2/8 of the width, U+1FB75 covers 6/8 to 7/8.
  const double k = cp - 0x1FB70 + 1;
  common::fill(c, m, k / 8, (k + 1) / 8, 0, 1);
  return ok();
}

Status draw1FB76_1FB7B(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  // The same scheme turned on its side, with eighths counted from the top.
  const double k = cp - 0x1FB76 + 1;
  common::fill(c, m, 0, 1, k / 8, (k + 1) / 8);
  return ok();
}

Status draw1FB7C_1FB97(uint32_t cp, Canvas& c, uint32_t width, uint32_t height, const Metrics& m) {
  const int64_t W = m.cell_width;
  const int64_t H = m.cell_height;
  // Rounded once and then measured from whichever edge the bar belongs to, so that right and lower
  // bars touch their edge whatever the rounding did.
  const int64_t e8 = roundi(W / 8.0);
  const int64_t v8 = roundi(H / 8.0);
  const int64_t hw = roundi(W / 2.0);
  const int64_t hh = roundi(H / 2.0);
  constexpr double kFractions[5] = {1.0 / 4, 3.0 / 8, 5.0 / 8, 3.0 / 4, 7.0 / 8};
  switch (cp) {
    case 0x1FB7C:
      c.rect(0, 0, e8, H);
      c.rect(0, H - v8, W, H);
      return ok();
    case 0x1FB7D:
      c.rect(0, 0, e8, H);
      c.rect(0, 0, W, v8);
      return ok();
    case 0x1FB7E:
      c.rect(W - e8, 0, W, H);
      c.rect(0, 0, W, v8);
      return ok();
    case 0x1FB7F:
      c.rect(W - e8, 0, W, H);
      c.rect(0, H - v8, W, H);
      return ok();
    case 0x1FB80:
      c.rect(0, 0, W, v8);
      c.rect(0, H - v8, W, H);
      return ok();
    case 0x1FB81:
      common::fill(c, m, 0, 1, 0, 1.0 / 8);
      common::fill(c, m, 0, 1, 1.0 / 4, 3.0 / 8);
      common::fill(c, m, 0, 1, 1.0 / 2, 5.0 / 8);
      common::fill(c, m, 0, 1, 7.0 / 8, 1);
      return ok();
    case 0x1FB8C:
      c.rect(0, 0, hw, H, 128);
      return ok();
    case 0x1FB8D:
      c.rect(W - hw, 0, W, H, 128);
      return ok();
    case 0x1FB8E:
      c.rect(0, 0, W, hh, 128);
      return ok();
    case 0x1FB8F:
      c.rect(0, H - hh, W, H, 128);
      return ok();
    case 0x1FB90:
      c.rect(0, 0, W, H, 128);
      return ok();
    case 0x1FB91:
      // The whole cell is laid down at 128 first, and the half is then drawn over it.
      c.rect(0, 0, W, H, 128);
      c.rect(0, 0, W, hh);
      return ok();
    case 0x1FB92:
      c.rect(0, 0, W, H, 128);
      c.rect(0, H - hh, W, H);
      return ok();
    // Succeeds with a blank glyph.
    case 0x1FB93:
      return ok();
    case 0x1FB94:
      c.rect(0, 0, W, H, 128);
      c.rect(W - hw, 0, W, H);
      return ok();
    case 0x1FB95:
      checkerboardFill(m, c, 0);
      return ok();
    case 0x1FB96:
      checkerboardFill(m, c, 1);
      return ok();
    case 0x1FB97: {
      // Measured by the glyph box rather than the cell. A height of 16 gives bars at 4 to 8 and 12
      // to 16.
      const int64_t w = width, h = height;
      c.rect(0, h / 4, w, h / 2);
      c.rect(0, (3 * h) / 4, w, h);
      return ok();
    }
    default:
      break;
  }
  // Upper blocks, growing from the top: with H = 16, U+1FB84 takes 5/8 and fills 10 rows.
  if (cp >= 0x1FB82 && cp <= 0x1FB86) c.rect(0, 0, W, roundi(H * kFractions[cp - 0x1FB82]));
  // Right blocks, growing from the right edge: with W = 8, U+1FB88 takes 3/8 and fills columns 5
  // to 8.
  if (cp >= 0x1FB87 && cp <= 0x1FB8B) c.rect(W - roundi(W * kFractions[cp - 0x1FB87]), 0, W, H);
  return ok();
}

Status draw1FB98(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  diagonalFill(m, c, true);
  return ok();
}

Status draw1FB99(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  diagonalFill(m, c, false);
  return ok();
}

Status draw1FB9A_1FB9F(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const double W = m.cell_width;
  const double H = m.cell_height;
  switch (cp) {
    case 0x1FB9A:
      if (auto st = edgeTriangle(m, c, Edge::upper); !st) return st;
      return edgeTriangle(m, c, Edge::lower);
    case 0x1FB9B:
      if (auto st = edgeTriangle(m, c, Edge::left); !st) return st;
      return edgeTriangle(m, c, Edge::right);
    case 0x1FB9C:
      // These four half-cell triangles have their right angle at the upper left, upper right,
      // lower right and lower left corner in turn.
      return c.triangle({0, 0}, {0, H}, {W, 0}, 128);
    case 0x1FB9D:
      return c.triangle({0, 0}, {W, H}, {W, 0}, 128);
    case 0x1FB9E:
      return c.triangle({0, H}, {W, H}, {W, 0}, 128);
    case 0x1FB9F:
      return c.triangle({0, 0}, {0, H}, {W, H}, 128);
    default:
      return ok();
  }
}

Status draw1FBA0_1FBAE(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  cornerDiagonalLines(m, c, kMidpointDiagonals[cp - 0x1FBA0]);
  return ok();
}

Status draw1FBAF(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  box::linesChar(m, c, box::Lines::fromByte(0x66));
  return ok();
}

Status draw1FBBD(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  box::lightDiagonalUpperRightToLowerLeft(m, c);
  box::lightDiagonalUpperLeftToLowerRight(m, c);
  invertIntoCell(c);
  return ok();
}

Status draw1FBBE(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  // Leaves a single line blank in a filled cell, from the middle of the bottom edge to the middle
  // of the right edge.
  cornerDiagonalLines(m, c, lr);
  invertIntoCell(c);
  return ok();
}

Status draw1FBBF(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  cornerDiagonalLines(m, c, ul | ur | ll | lr);
  invertIntoCell(c);
  return ok();
}

Status draw1FBCE(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  // Rounded to whole columns: a cell 10 wide gives 7 here and 3 for the one-third block below.
  c.rect(0, 0, roundi(m.cell_width * 0.6666666666666666), m.cell_height);
  return ok();
}

Status draw1FBCF(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  c.rect(0, 0, roundi(m.cell_width * 0.3333333333333333), m.cell_height);
  return ok();
}

Status draw1FBD0_1FBDF(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const double W = m.cell_width;
  const double H = m.cell_height;
  // Exact halves, not rounded up as in cornerDiagonalLines: a width of 9 gives 4.5 here and 5
  // there.
  const double w2 = W * 0.5, h2 = H * 0.5;
  auto line = [&](Point a, Point b) { segment(m, c, a, b); };
  switch (cp) {
    case 0x1FBD0:
      line({W, h2}, {0, H});
      break;
    case 0x1FBD1:
      line({W, 0}, {0, h2});
      break;
    case 0x1FBD2:
      line({0, 0}, {W, h2});
      break;
    case 0x1FBD3:
      line({0, h2}, {W, H});
      break;
    case 0x1FBD4:
      line({0, 0}, {w2, H});
      break;
    case 0x1FBD5:
      line({w2, 0}, {W, H});
      break;
    case 0x1FBD6:
      line({W, 0}, {w2, H});
      break;
    case 0x1FBD7:
      line({w2, 0}, {0, H});
      break;
    case 0x1FBD8:
      // Bent shapes are two separate strokes that share an end point, so no line join is made at
      // the bend.
      line({0, 0}, {w2, h2});
      line({w2, h2}, {W, 0});
      break;
    case 0x1FBD9:
      line({W, 0}, {w2, h2});
      line({w2, h2}, {W, H});
      break;
    case 0x1FBDA:
      line({0, H}, {w2, h2});
      line({w2, h2}, {W, H});
      break;
    case 0x1FBDB:
      line({0, 0}, {w2, h2});
      line({w2, h2}, {0, H});
      break;
    case 0x1FBDC:
      line({0, 0}, {w2, H});
      line({w2, H}, {W, 0});
      break;
    case 0x1FBDD:
      line({W, 0}, {0, h2});
      line({0, h2}, {W, H});
      break;
    case 0x1FBDE:
      line({0, H}, {w2, 0});
      line({w2, 0}, {W, H});
      break;
    case 0x1FBDF:
      line({0, 0}, {W, h2});
      line({W, h2}, {0, H});
      break;
    default:
      break;
  }
  return ok();
}

Status draw1FBE0_1FBEF(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const double W = m.cell_width;
  const double H = m.cell_height;
  const int64_t w = m.cell_width, h = m.cell_height;
  const int64_t hw = roundi(W / 2), hh = roundi(H / 2);
  const Point rings[4] = {{W / 2, 0}, {W, H / 2}, {W / 2, H}, {0, H / 2}};
  // The first four centres repeat the edge middles of the rings, clockwise from the top; then come
  // the upper right, lower left, lower right and upper left corners.
  const Point discs[8] = {{W / 2, 0}, {W, H / 2}, {W / 2, H}, {0, H / 2},
                          {W, 0},     {0, H},     {W, H},     {0, 0}};
  if (cp <= 0x1FBE3) {
    circle(m, c, rings[cp - 0x1FBE0], false);
  } else if (cp == 0x1FBE4 || cp == 0x1FBE5) {
    // Centres the half-width block; an odd remainder goes to the right. With w = 10, hw is 5 and
    // the block covers 2 to 7.
    const int64_t x0 = (w - hw) / 2;
    const int64_t y0 = cp == 0x1FBE4 ? 0 : h - hh;
    c.rect(x0, y0, x0 + hw, y0 + hh);
  } else if (cp == 0x1FBE6 || cp == 0x1FBE7) {
    const int64_t y0 = (h - hh) / 2;
    const int64_t x0 = cp == 0x1FBE6 ? 0 : w - hw;
    c.rect(x0, y0, x0 + hw, y0 + hh);
  } else {
    circle(m, c, discs[cp - 0x1FBE8], true);
  }
  return ok();
}

}  // namespace nuvix::font::sprite::draw::symbols_for_legacy_computing
