/*
 * Renders decoration and cursor sprites and compares their ink with expected geometry in cell
 * coordinates. cellMetrics derives metrics from a cell size and line thickness, a test may then
 * override single fields, and render turns sprite and metrics into a Glyph that reads pixels back
 * relative to the cell. Overrides must precede render, because changing the metrics afterwards
 * leaves an existing Glyph as it was. Straight-edged shapes are compared as exact ink patterns,
 * while dots and waves have partly covered pixels and are checked by summed coverage and
 * thresholds.
 */
#include "font/sprite/draw/special.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "font/sprite/face.h"
#include "font/sprite/sprite_check.h"

namespace nuvix::font::sprite {
namespace {

using testing::cellMetrics;
using testing::Glyph;
using testing::render;

uint32_t cp(Sprite s) {
  return static_cast<uint32_t>(s);
}

// Which rows of the glyph (cell coordinates, padding included) hold ink in column x.
std::string inkRows(const Glyph& g, int64_t x, int64_t y0, int64_t y1) {
  std::string out;
  for (int64_t y = y0; y < y1; ++y)
    out += g.at(x, y) == 255 ? '#' : g.at(x, y) ? '+' : '.';
  return out;
}

// Rectangular decorations: the inked rows and columns, exactly, with nothing else.
struct RectCase {
  const char* name;
  Sprite sprite;
  uint32_t w, h, t;
  // Runs on the result of cellMetrics just before rendering, and is called without a null check,
  // so each row must supply one. A plain function pointer accepts only lambdas without captures.
  Metrics (*tweak)(Metrics);
  int64_t x0, y0, x1, y1;  // the one inked rectangle, ends excluded
};

Metrics same(Metrics m) {
  return m;
}

// Expected rectangles follow from the cellMetrics defaults: for 9x18 the underline sits at 18 -
// 18/4 + 1 = 15. Padding is a quarter cell, so in a 10x20 cell ink can reach from row -5 up to,
// but not including, row 25; an underline at 30 with thickness 2 therefore moves up to rows 23-24.
const RectCase kRects[] = {
    {"underline at its position", Sprite::underline, 9, 18, 1, same, 0, 15, 9, 16},
    {"underline lifted to the canvas bottom", Sprite::underline, 10, 20, 1,
     [](Metrics m) {
       m.underline_position = 30;
       m.underline_thickness = 2;
       return m;
     },
     0, 23, 10, 25},
    {"strikethrough", Sprite::strikethrough, 10, 20, 1,
     [](Metrics m) {
       m.strikethrough_thickness = 2;
       return m;
     },
     0, 10, 10, 12},
    {"overline far above stops at the padding", Sprite::overline, 10, 20, 1,
     [](Metrics m) {
       m.overline_position = -100;
       return m;
     },
     0, -5, 10, -4},
    {"overline", Sprite::overline, 8, 17, 1, same, 0, 0, 8, 1},
    {"block cursor", Sprite::cursor_rect, 8, 17, 1, same, 0, 0, 8, 17},
    {"bar cursor of one pixel is left of the cell", Sprite::cursor_bar, 9, 18, 1, same, -1, 0, 0,
     18},
    {"bar cursor of three straddles the edge", Sprite::cursor_bar, 9, 18, 1,
     [](Metrics m) {
       m.cursor_thickness = 3;
       return m;
     },
     -2, 0, 1, 18},
    {"hollow cursor too thick is a block", Sprite::cursor_hollow_rect, 9, 18, 1,
     [](Metrics m) {
       // Two borders of 5 need 10 columns but the cell has 9, so no hollow is left.
       m.cursor_thickness = 5;
       return m;
     },
     0, 0, 9, 18},
    {"underline cursor takes the cursor thickness", Sprite::cursor_underline, 10, 20, 1,
     [](Metrics m) {
       m.cursor_thickness = 3;
       return m;
     },
     0, 16, 10, 19},
    {"thick underline", Sprite::underline, 9, 18, 2, same, 0, 15, 9, 17},
    {"thick strikethrough", Sprite::strikethrough, 8, 17, 2, same, 0, 8, 8, 10},
    {"thick overline", Sprite::overline, 10, 20, 2, same, 0, 0, 10, 2},
    {"bar cursor of two", Sprite::cursor_bar, 8, 17, 2, same, -1, 0, 1, 17},
    {"thick underline cursor", Sprite::cursor_underline, 10, 20, 2, same, 0, 16, 10, 18},
    {"block cursor", Sprite::cursor_rect, 10, 20, 2, same, 0, 0, 10, 20},
};

TEST(SpriteDecoration, RectangularShapesCoverExactlyTheirRows) {
  for (const RectCase& k : kRects) {
    const Metrics m = k.tweak(cellMetrics(k.w, k.h, k.t));
    const Glyph g = render(cp(k.sprite), m);
    // Sweeps one extra cell on every side to catch stray ink; points outside the bitmap read as 0.
    // The cast comes before the minus because negating the unsigned height would wrap around.
    for (int64_t y = -int64_t(k.h); y < 2 * int64_t(k.h); ++y) {
      for (int64_t x = -int64_t(k.w); x < 2 * int64_t(k.w); ++x) {
        const bool inside = x >= k.x0 && x < k.x1 && y >= k.y0 && y < k.y1;
        ASSERT_EQ(g.at(x, y), inside ? 255 : 0) << k.name << " at " << x << "," << y;
      }
    }
  }
}

TEST(SpriteDecoration, BarCursorOfThreeHasOffsetMinusTwo) {
  Metrics m = cellMetrics(9, 18, 1);
  m.cursor_thickness = 3;
  const Glyph g = render(cp(Sprite::cursor_bar), m);
  // The bitmap's own extent is checked here, since Glyph::at gives the same answers for a bitmap
  // with empty margins. The bar is centred on the cell's left edge, with the odd pixel outside:
  // columns -2, -1 and 0.
  EXPECT_EQ(g.bitmap.offset_x, -2);
  EXPECT_EQ(g.bitmap.width, 3u);
}

TEST(SpriteDecoration, DoubleUnderlineLeavesAGapOfOneThickness) {
  Metrics m = cellMetrics(10, 20, 2);
  // The lines start one thickness above and one below this position: 16 - 2 = 14 and 16 + 2 = 18.
  m.underline_position = 16;
  const Glyph g = render(cp(Sprite::underline_double), m);
  EXPECT_EQ(inkRows(g, 0, 12, 25), "..##..##.....");  // rows 14-15 and 18-19
  m.underline_position = 0;                           // the lines come together at the top
  const Glyph top = render(cp(Sprite::underline_double), m);
  EXPECT_EQ(inkRows(top, 5, -2, 6), "..####..");
  m.underline_position = 40;  // lifted so the lower line ends at the canvas bottom
  const Glyph low = render(cp(Sprite::underline_double), m);
  EXPECT_EQ(inkRows(low, 9, 17, 25), "..##..##");  // rows 19-20 and 23-24
}

TEST(SpriteDecoration, HollowCursorKeepsABorderOfTheThickness) {
  Metrics m = cellMetrics(9, 18, 2);
  const Glyph g = render(cp(Sprite::cursor_hollow_rect), m);
  EXPECT_EQ(g.picture(0, 0, 9, 4),
            testing::rows({"#########", "#########", "##.....##", "##.....##"}));
  EXPECT_EQ(g.picture(0, 15, 9, 18), testing::rows({"##.....##", "#########", "#########"}));
}

TEST(SpriteDecoration, DashedUnderlineUsesEvenSlots) {
  struct Case {
    uint32_t w;
    const char* columns;  // columns -2 .. w+4; the canvas ends at w+2
  };
  // A dash is w/3 + 1 wide and the second starts two dashes in. For w = 9 that is 4 wide at
  // columns 0 and 8, and the second loses its last column because the canvas ends at 11.
  for (const Case& k :
       {Case{8, "..###...###..."}, Case{10, "..####....####.."}, Case{9, "..####....###.."}}) {
    Metrics m = cellMetrics(k.w, 20, 1);
    const Glyph g = render(cp(Sprite::underline_dashed), m);
    std::string row;
    for (int64_t x = -2; x < int64_t(k.w) + 4; ++x) {
      row += g.at(x, m.underline_position) == 255 ? '#' : '.';
    }
    EXPECT_EQ(row, k.columns) << k.w;
  }
}

TEST(SpriteDecoration, DashesOfATwoCellGlyphSpreadOverBothCells) {
  const Metrics m = cellMetrics(10, 20, 1);  // W = 20: dashes of 7 at columns 0 and 14
  const Glyph g = render(cp(Sprite::underline_dashed), m, 2);
  std::string row;
  for (int64_t x = 0; x < 22; ++x)
    row += g.at(x, m.underline_position) == 255 ? '#' : '.';
  EXPECT_EQ(row, "#######.......#######.");
}

TEST(SpriteDecoration, DottedUnderlineSpreadsRoundDotsOverTheWidth) {
  Metrics m = cellMetrics(10, 20, 2);
  m.underline_position = 15;  // centre row 16
  const Glyph g = render(cp(Sprite::underline_dotted), m);
  // Two dots of radius √2 about x = 2.5 and 7.5: each covers about 2π pixels.
  EXPECT_NEAR(g.coverage(0, 14, 5, 19), 6.28, 0.4);
  EXPECT_NEAR(g.coverage(5, 14, 10, 19), 6.28, 0.4);
  EXPECT_GT(g.at(2, 16), 200);
  EXPECT_GT(g.at(7, 16), 200);
  // The second dot begins at 7.5 - 1.41 = 6.09, so column 5 gets no ink at all.
  EXPECT_EQ(g.at(5, 16), 0);  // the gap between them
  EXPECT_EQ(g.coverage(-3, 0, 13, 14), 0);
  // Across two cells the dots spread over both: four of them.
  const Glyph wide = render(cp(Sprite::underline_dotted), m, 2);
  int dots = 0;
  for (int64_t x = 0; x < 20; ++x)
    dots += wide.at(x, 16) > 200 && wide.at(x + 1, 16) < 200;
  EXPECT_EQ(dots, 4);
}

TEST(SpriteDecoration, DotCountFollowsTheWidthAndThickness) {
  struct Case {
    uint32_t w, h, t;
    int dots;
  };
  // r = t/√2; n = max(1, min(ceil(W/4r), floor(W/3r), floor(W/(2r + 1)))).
  for (const Case& k : {Case{9, 18, 1, 3}, Case{8, 17, 2, 1}, Case{10, 20, 1, 4},
                        Case{20, 40, 2, 4}, Case{9, 18, 3, 1}}) {
    const Metrics m = cellMetrics(k.w, k.h, k.t);
    const Glyph g = render(cp(Sprite::underline_dotted), m);
    const double r = k.t / std::sqrt(2.0);
    EXPECT_NEAR(g.coverage(-5, 0, int64_t(k.w) + 5, int64_t(k.h) * 2), k.dots * 3.14159 * r * r,
                0.12 * k.dots * 3.14159 * r * r + 0.3)
        << k.w << "x" << k.h << " t" << k.t;
    // The dots' centres sit half a spacing in from each end.
    const double spacing = double(k.w) / k.dots;
    // The dots' centre row, held at least ceil(r) above the canvas bottom so that a whole dot
    // fits.
    const int64_t row =
        int64_t(std::min(m.underline_position + k.t / 2.0, k.h + k.h / 4 - std::ceil(r)));
    // The threshold is low because a centre may fall on a pixel boundary, as at x = 4 for the
    // single dot in 8 columns.
    EXPECT_GT(g.at(int64_t(spacing / 2), row), 100) << k.w << " t" << k.t;
  }
}

TEST(SpriteDecoration, CurlyUnderlineStartsAndEndsAtTheWaveBottom) {
  for (uint32_t t : {1u, 2u}) {
    Metrics m = cellMetrics(10, 20, t);
    m.underline_position = 14;
    const Glyph g = render(cp(Sprite::underline_curly), m);
    // The wave's height from top to bottom is the cell width over π, about 3.18 here.
    const double a = 10 / 3.141592653589793;
    const double bottom = 14 + a;  // the wave's bottom row centre
    // Ink at both ends lies about the bottom, in the middle about the top.
    auto centreRow = [&](int64_t x) {
      double sum = 0, weight = 0;
      for (int64_t y = 0; y < 30; ++y) {
        sum += (y + 0.5) * g.at(x, y);
        weight += g.at(x, y);
      }
      return weight > 0 ? sum / weight : -1.0;
    };
    EXPECT_NEAR(centreRow(0), bottom, 0.8) << t;
    EXPECT_NEAR(centreRow(9), bottom, 0.8) << t;
    EXPECT_NEAR(centreRow(5), 14.0, 1.0) << t;
    // The line is about t thick along its length of roughly 12 pixels.
    EXPECT_NEAR(g.coverage(-3, 0, 13, 30), 12.0 * t, 3.0 * t) << t;
  }
}

}  // namespace
}  // namespace nuvix::font::sprite
