/*
 * Draws separated mosaics, octants, arcs, sixteenth blocks and box corner pieces, mostly by
 * turning the codepoint into a bit pattern or a table index, without a range check. Box pieces,
 * separated mosaics and arcs are measured by the glyph box passed in; octants, sixteenths and the
 * paired rings use the metrics' cell. Each arc goes through circlePiece, which strokes a quarter
 * of an ellipse shifted so that the wanted part falls into this cell. The tables are constants,
 * and the octant one is computed at compile time.
 */
#include "font/sprite/draw/symbols_for_legacy_computing_supplement.h"

#include <algorithm>
#include <array>

#include "font/sprite/draw/box.h"
#include "font/sprite/draw/symbols_for_legacy_computing.h"

namespace nuvix::font::sprite::draw::symbols_for_legacy_computing_supplement {

using common::sub;

namespace {

// Distance of the control points, as a share of the radius, with which one cubic Bézier curve
// closely follows a quarter circle: a radius of 10 gives about 5.52.
constexpr double kKappa = 0.5522847498307935;

// Fills from the smaller to the larger bound of each range, so that a cell too small for
// the margins and gaps is filled backwards rather than left empty.
void span(Canvas& c, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
  c.rect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

// The outer margin of the separated mosaics.
int64_t margin(int64_t w) {
  // Whole twelfths of the width, but at least one pixel: widths below 24 give 1, a width of 36
  // gives 3.
  return w / 12 >= 2 ? w / 12 : 1;
}

// Octant patterns: every byte except the 26 that other characters already show.
constexpr std::array<uint8_t, 230> octantPatterns() {
  // The length of this list and the 230 in the return type must add up to 256. One entry fewer
  // would write past the array, which does not compile in a constant expression.
  constexpr uint8_t kShownElsewhere[26] = {0,   1,   2,   3,   5,   10,  15,  20,  40,
                                           63,  64,  80,  85,  90,  95,  128, 160, 165,
                                           170, 175, 192, 240, 245, 250, 252, 255};
  std::array<uint8_t, 230> out{};
  size_t n = 0;
  for (int v = 0; v < 256; ++v) {
    bool skip = false;
    for (uint8_t s : kShownElsewhere)
      skip |= s == v;
    // Kept in ascending order, because the position in the result is the codepoint's offset from
    // U+1CD00.
    if (!skip) out[n++] = static_cast<uint8_t>(v);
  }
  return out;
}
constexpr std::array<uint8_t, 230> kOctants = octantPatterns();
// Spot checks on the order: 0 to 3 are skipped, so the first pattern is 4; with 5 and 10 skipped
// as well, the sixth is 11. A last entry of 254 shows that the array was filled to its end.
static_assert(kOctants[0] == 4 && kOctants[5] == 11 && kOctants[229] == 254);

// The arguments of circlePiece: the quarter, the cell's column and row within the ellipse's
// bounding box, and the two radii in cells.
struct Piece {
  int q, i, j;
  double a, b;
};

// Read as four rows of four cells, the table forms one picture: the twelve outer entries trace a
// circle four cells across, the four inner ones a circle two cells across.
constexpr Piece kCirclePieces[16] = {
    {0, 0, 0, 2, 2}, {0, 1, 0, 2, 2}, {1, 2, 0, 2, 2}, {1, 3, 0, 2, 2},
    {0, 0, 1, 2, 2}, {0, 0, 0, 1, 1}, {1, 1, 0, 1, 1}, {1, 3, 1, 2, 2},
    {2, 0, 2, 2, 2}, {2, 0, 1, 1, 1}, {3, 1, 1, 1, 1}, {3, 3, 2, 2, 2},
    {2, 0, 3, 2, 2}, {2, 1, 3, 2, 2}, {3, 2, 3, 2, 2}, {3, 3, 3, 2, 2},
};

// fill(x0, x1, y0, y1) in quarters for U+1CEA0 to U+1CEAF.
constexpr double kSixteenths[16][4] = {
    {2, 4, 3, 4}, {1, 4, 3, 4}, {0, 3, 3, 4}, {0, 2, 3, 4}, {0, 1, 2, 4}, {0, 1, 1, 4},
    {0, 1, 0, 3}, {0, 1, 0, 2}, {0, 2, 0, 1}, {0, 3, 0, 1}, {1, 4, 0, 1}, {2, 4, 0, 1},
    {3, 4, 0, 2}, {3, 4, 0, 3}, {3, 4, 1, 4}, {3, 4, 2, 4},
};

}  // namespace

Status draw1CC1B_1CC1E(uint32_t cp, Canvas& c, uint32_t width, uint32_t height, const Metrics& m) {
  const int64_t w = width, h = height, t = m.box_thickness;
  const int64_t right = sub(width, m.box_thickness);
  switch (cp) {
    case 0x1CC1B:
      box::linesChar(m, c, box::Lines::fromByte(0x44));
      // The upper and lower strips both stop at h / 2, so they meet without overlap: with h = 17
      // they cover 0 to 8 and 8 to 17.
      c.rect(right, 0, w, h / 2);
      break;
    case 0x1CC1C:
      box::linesChar(m, c, box::Lines::fromByte(0x44));
      c.rect(right, h / 2, w, h);
      break;
    case 0x1CC1D:
      c.rect(0, 0, w, t);
      c.rect(0, 0, t, h / 2);
      break;
    case 0x1CC1E:
      c.rect(0, sub(height, m.box_thickness), w, h);
      c.rect(0, h / 2, t, h);
      break;
    default:
      break;
  }
  return ok();
}

Status draw1CE16_1CE19(uint32_t cp, Canvas& c, uint32_t width, uint32_t height, const Metrics& m) {
  const int64_t w = width, h = height, t = m.box_thickness;
  const int64_t bottom = sub(height, m.box_thickness);
  // Common to all four glyphs; the switch only adds a half-width strip at the top or bottom, on
  // one side of w / 2.
  box::linesChar(m, c, box::Lines::fromByte(0x11));
  switch (cp) {
    case 0x1CE16:
      c.rect(w / 2, 0, w, t);
      break;
    case 0x1CE17:
      c.rect(w / 2, bottom, w, h);
      break;
    case 0x1CE18:
      c.rect(0, 0, w / 2, t);
      break;
    case 0x1CE19:
      c.rect(0, bottom, w / 2, h);
      break;
    default:
      break;
  }
  return ok();
}

Status draw1CC21_1CC2F(uint32_t cp, Canvas& c, uint32_t width, uint32_t height, const Metrics&) {
  const int64_t w = width, h = height;
  const int64_t g = margin(w);
  // An odd pixel is taken out here and added to the middle gap below, so both blocks stay equally
  // wide. With w = 11 and g = 1, qw is 3 and the blocks cover 1 to 4 and 7 to 10. With w = 3, qw
  // is -1, and span turns the reversed bounds round.
  const int64_t qw = (w - 4 * g - w % 2) / 2;
  const int64_t qh = (h - 4 * g - h % 2) / 2;
  const int64_t left = g, right = g + qw + 2 * g + w % 2;
  const int64_t upper = g, lower = g + qh + 2 * g + h % 2;
  // Counted from one below the first codepoint, so the pattern is never 0. U+1CC26 gives 6, the
  // upper right and lower left blocks.
  const uint32_t pattern = cp - 0x1CC20;
  if (pattern & 1) span(c, left, left + qw, upper, upper + qh);
  if (pattern & 2) span(c, right, right + qw, upper, upper + qh);
  if (pattern & 4) span(c, left, left + qw, lower, lower + qh);
  if (pattern & 8) span(c, right, right + qw, lower, lower + qh);
  return ok();
}

Status draw1CE51_1CE8F(uint32_t cp, Canvas& c, uint32_t width, uint32_t height, const Metrics&) {
  const int64_t w = width, h = height;
  const int64_t g = margin(w);
  const int64_t cg = 2 * g + w % 2;
  // A height that leaves 2 when divided by 3 puts one extra pixel into each of the two gaps; a
  // remainder of 1 goes to the middle row through rm. With h = 20 and g = 1, rg is 3 and the rows
  // are 1 to 5, 8 to 12 and 15 to 19. With h = 19, rg is 2 and the middle row is 5 high instead of
  // 4.
  const int64_t rg = 2 * g + (h % 3 == 2 ? 1 : 0);
  const int64_t cw = (w - 2 * g - cg) / 2;
  const int64_t ih = h - 2 * (g + rg);
  const int64_t ro = ih / 3;
  const int64_t rm = ih - 2 * ro;
  const int64_t columns[2][2] = {{g, g + cw}, {g + cw + cg, g + cw + cg + cw}};
  const int64_t middle = g + ro + rg;
  const int64_t lower = middle + rm + rg;
  const int64_t rows[3][2] = {{g, g + ro}, {middle, middle + rm}, {lower, lower + ro}};
  const uint32_t pattern = cp - 0x1CE50;
  for (uint32_t bit = 0; bit < 6; ++bit) {
    if ((pattern >> bit & 1) == 0) continue;
    span(c, columns[bit % 2][0], columns[bit % 2][1], rows[bit / 2][0], rows[bit / 2][1]);
  }
  return ok();
}

Status draw1CD00_1CDE5(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const uint8_t pattern = kOctants[cp - 0x1CD00];
  for (int bit = 0; bit < 8; ++bit) {
    if ((pattern >> bit & 1) == 0) continue;
    const double x0 = bit % 2 == 0 ? 0 : 0.5;
    // Bits run left to right, then down in quarters of the height. U+1CD00 has pattern 4, so only
    // bit 2 is set: the left half of the second quarter.
    const double y0 = (bit / 2) / 4.0;
    common::fill(c, m, x0, x0 + 0.5, y0, y0 + 0.25);
  }
  return ok();
}

Status circlePiece(Canvas& c, uint32_t width, uint32_t height, const Metrics& m, int q, int i,
                   int j, double a, double b) {
  // The whole quarter arc is stroked, even where it spans several cells; the clip keeps only this
  // cell's part.
  c.clipToCell();
  const double w = width, h = height;
  const double t = m.box_thickness;
  // e pulls the path in by half the thickness, so the stroke's outer edge touches the bounding
  // box: with t = 2 the leftmost point is at 1 and the line covers 0 to 2.
  const double rx = a * w, ry = b * h, e = t / 2;
  const double ox = i * w, oy = j * h;
  // Converts from the ellipse's bounding box to this cell by subtracting the cell's offset: with w
  // = 10 and i = 1, an x of 20 becomes 10.
  auto at = [&](double x, double y) { return Point{x - ox, y - oy}; };
  const Point left = at(e, ry), right = at(2 * rx - e, ry);
  const Point top = at(rx, e), bottom = at(rx, 2 * ry - e);
  DrawContext ctx(c);
  switch (q) {
    case 0:
      ctx.moveTo(top);
      ctx.curveTo(at(rx - kKappa * rx, e), at(e, ry - kKappa * ry), left);
      break;
    case 1:
      ctx.moveTo(top);
      ctx.curveTo(at(rx + kKappa * rx, e), at(2 * rx - e, ry - kKappa * ry), right);
      break;
    case 2:
      ctx.moveTo(left);
      ctx.curveTo(at(e, ry + kKappa * ry), at(rx - kKappa * rx, 2 * ry - e), bottom);
      break;
    // Takes quarter 3, and any other value as well.
    default:
      ctx.moveTo(right);
      ctx.curveTo(at(2 * rx - e, ry + kKappa * ry), at(rx + kKappa * rx, 2 * ry - e), bottom);
      break;
  }
  return ctx.stroke(t);
}

Status draw1CC30_1CC3F(uint32_t cp, Canvas& c, uint32_t width, uint32_t height, const Metrics& m) {
  const Piece& p = kCirclePieces[cp - 0x1CC30];
  return circlePiece(c, width, height, m, p.q, p.i, p.j, p.a, p.b);
}

Status draw1CE00(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const double W = m.cell_width, H = m.cell_height;
  // Rings about the middles of the left and right edges; the clip leaves the half of each that
  // faces inward. In a cell 10 by 20 the radius is 5, so they touch in the centre.
  symbols_for_legacy_computing::circle(m, c, {0, H / 2}, false);
  symbols_for_legacy_computing::circle(m, c, {W, H / 2}, false);
  return ok();
}

Status draw1CE01(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const double W = m.cell_width, H = m.cell_height;
  symbols_for_legacy_computing::circle(m, c, {W / 2, 0}, false);
  symbols_for_legacy_computing::circle(m, c, {W / 2, H}, false);
  return ok();
}

Status draw1CE0B(uint32_t, Canvas& c, uint32_t width, uint32_t height, const Metrics& m) {
  // A half-cell vertical radius makes the ellipse one cell high and two wide. This cell is its
  // left column, so the upper and lower left quarters form one half; U+1CE0C draws the other half
  // in column 1.
  if (auto st = circlePiece(c, width, height, m, 0, 0, 0, 1, 0.5); !st) return st;
  return circlePiece(c, width, height, m, 2, 0, 0, 1, 0.5);
}

Status draw1CE0C(uint32_t, Canvas& c, uint32_t width, uint32_t height, const Metrics& m) {
  if (auto st = circlePiece(c, width, height, m, 1, 1, 0, 1, 0.5); !st) return st;
  return circlePiece(c, width, height, m, 3, 1, 0, 1, 0.5);
}

Status draw1CE90_1CEAF(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  if (cp <= 0x1CE9F) {
    // Counts the sixteenths row by row from the upper left: U+1CE95 is offset 5, so column 1 and
    // row 1.
    const double col = (cp - 0x1CE90) % 4, row = (cp - 0x1CE90) / 4;
    common::fill(c, m, col / 4, (col + 1) / 4, row / 4, (row + 1) / 4);
    return ok();
  }
  const double* f = kSixteenths[cp - 0x1CEA0];
  common::fill(c, m, f[0] / 4, f[1] / 4, f[2] / 4, f[3] / 4);
  return ok();
}

}  // namespace nuvix::font::sprite::draw::symbols_for_legacy_computing_supplement
