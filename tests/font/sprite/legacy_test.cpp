// Symbols for legacy computing and the part of their supplement the face draws.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

#include "font/sprite/sprite_check.h"

namespace nuvix::font::sprite {
namespace {

using testing::cellMetrics;
using testing::expectOnly;
using testing::Glyph;
using testing::Rect;
using testing::render;

std::string name(uint32_t cp, uint32_t w, uint32_t h, uint32_t t) {
  std::ostringstream o;
  o << std::hex << "U+" << cp << std::dec << " " << w << "x" << h << " t" << t;
  return o.str();
}

struct RectCase {
  uint32_t cp, w, h;
  std::vector<Rect> rects;
  uint8_t alpha = 255;
  uint32_t cells = 1;
  uint32_t t = 0;  // the line thickness the shape depends on; 0: drawn alike at 1 and 2
};

void expectCases(const std::vector<RectCase>& cases) {
  for (const RectCase& k : cases) {
    for (uint32_t t : {1u, 2u}) {
      if (k.t != 0 && k.t != t) continue;
      const Glyph g = render(k.cp, cellMetrics(k.w, k.h, t), k.cells);
      expectOnly(g, k.w * k.cells, k.h, k.rects, k.alpha, name(k.cp, k.w, k.h, t));
    }
  }
}

TEST(SpriteLegacy, BlockShapesCoverExactlyTheirPixels) {
  expectCases({
      // Sextants: 9 × 18 halves are columns 0-5 and 4-9, thirds rows 0-6, 6-12, 12-18.
      {0x1FB00, 9, 18, {{0, 0, 5, 6}}},                 // pattern 1
      {0x1FB13, 9, 18, {{0, 6, 5, 18}}},                // pattern 20
      {0x1FB14, 9, 18, {{4, 0, 9, 6}, {0, 6, 5, 18}}},  // pattern 22
      {0x1FB3B, 9, 18, {{4, 0, 9, 6}, {0, 6, 9, 18}}},  // pattern 62
      {0x1FB00, 8, 17, {{0, 0, 4, 6}}},                 // thirds of 17: 6, 11
      {0x1FB1E, 8, 17, {{4, 11, 8, 17}}},               // pattern 32
      // Vertical and horizontal eighths.
      {0x1FB70, 9, 18, {{1, 0, 2, 18}}},
      {0x1FB75, 9, 18, {{7, 0, 8, 18}}},
      {0x1FB76, 10, 20, {{0, 2, 10, 5}}},
      {0x1FB7B, 10, 20, {{0, 15, 10, 18}}},
      // Edges and stacks of eighths.
      {0x1FB7C, 9, 18, {{0, 0, 1, 18}, {0, 16, 9, 18}}},
      {0x1FB7E, 10, 20, {{9, 0, 10, 20}, {0, 0, 10, 3}}},
      {0x1FB80, 10, 20, {{0, 0, 10, 3}, {0, 17, 10, 20}}},
      {0x1FB81, 8, 16, {{0, 0, 8, 2}, {0, 4, 8, 6}, {0, 8, 8, 10}, {0, 14, 8, 16}}},
      {0x1FB82, 9, 18, {{0, 0, 9, 5}}},
      {0x1FB86, 9, 18, {{0, 0, 9, 16}}},
      {0x1FB87, 9, 18, {{7, 0, 9, 18}}},
      {0x1FB8B, 10, 20, {{1, 0, 10, 20}}},
      {0x1FB8C, 9, 18, {{0, 0, 5, 18}}, 128},
      {0x1FB8F, 9, 17, {{0, 8, 9, 17}}, 128},
      {0x1FB90, 8, 17, {{0, 0, 8, 17}}, 128},
      {0x1FB97, 10, 20, {{0, 5, 20, 10}, {0, 15, 20, 20}}, 255, 2},  // spans both cells
      {0x1FBCE, 10, 20, {{0, 0, 7, 20}}},
      {0x1FBCF, 10, 20, {{0, 0, 3, 20}}},
      {0x1FBE4, 9, 18, {{2, 0, 7, 9}}},
      {0x1FBE5, 9, 17, {{2, 8, 7, 17}}},
      {0x1FBE6, 9, 18, {{0, 4, 5, 13}}},
      {0x1FBE7, 10, 20, {{5, 5, 10, 15}}},
  });
}

TEST(SpriteLegacy, ShadesWithAHalfBlockKeepBothAlphas) {
  const Glyph g = render(0x1FB91, cellMetrics(9, 17, 1));  // shade below, upper half solid
  for (int64_t y = 0; y < 17; ++y) {
    for (int64_t x = 0; x < 9; ++x)
      ASSERT_EQ(g.at(x, y), y < 9 ? 255 : 128) << x << "," << y;
  }
  const Glyph r = render(0x1FB94, cellMetrics(9, 17, 1));  // right half solid
  for (int64_t x = 0; x < 9; ++x)
    EXPECT_EQ(r.at(x, 3), x >= 4 ? 255 : 128) << x;
}

TEST(SpriteLegacy, CheckerboardAlternatesQuarterColumnsInBands) {
  // 10 × 20: eight bands of 2.5 rows, columns 0-2, 2-5, 5-7, 7-10.
  const int64_t rows[9] = {0, 2, 5, 7, 10, 12, 15, 17, 20};
  for (uint32_t parity : {0u, 1u}) {
    std::vector<Rect> rects;
    for (int i = 0; i < 8; ++i) {
      const bool even = (i % 2 == int(parity));
      const int64_t a[2][2] = {{0, 2}, {5, 7}}, b[2][2] = {{2, 5}, {7, 10}};
      for (const auto& c : even ? a : b)
        rects.push_back({c[0], rows[i], c[1], rows[i + 1]});
    }
    expectOnly(render(0x1FB95 + parity, cellMetrics(10, 20, 1)), 10, 20, rects, 255,
               parity ? "U+1FB96" : "U+1FB95");
  }
}

TEST(SpriteLegacy, InvertedShapesAreExactlyTheCellWithTheShapeCutOut) {
  for (uint32_t cp : {0x1FB68u, 0x1FB69u, 0x1FB6Au, 0x1FB6Bu, 0x1FBBDu, 0x1FBBEu, 0x1FBBFu}) {
    const Glyph g = render(cp, cellMetrics(10, 20, 1));
    EXPECT_EQ(g.bitmap.width, 10u) << std::hex << cp;
    EXPECT_EQ(g.bitmap.height, 20u) << std::hex << cp;
    EXPECT_EQ(g.bitmap.offset_x, 0) << std::hex << cp;
    EXPECT_EQ(g.bitmap.offset_y, 20) << std::hex << cp;
  }
  // U+1FB68: everything but the left triangle with its apex at (5, 10).
  const Glyph g = render(0x1FB68, cellMetrics(10, 20, 1));
  EXPECT_NEAR(g.coverage(0, 0, 10, 20), 150, 1.0);
  EXPECT_EQ(g.at(0, 10), 0);
  EXPECT_EQ(g.at(9, 10), 255);
  EXPECT_EQ(g.at(0, 0), 255 - render(0x1FB6C, cellMetrics(10, 20, 1)).at(0, 0));
}

TEST(SpriteLegacy, FilledPolygonsCoverTheirArea) {
  struct Case {
    uint32_t cp, w, h;
    double area;
  };
  const Case cases[] = {
      {0x1FB3C, 10, 21, 0.5 * 5 * 7},         // (0, 14), (0, 21), (5, 21)
      {0x1FB45, 10, 21, 210 - 0.5 * 5 * 21},  // P3 P5 P8 P9: all but the upper left triangle
      {0x1FB62, 9, 18, 0.5 * 4.5 * 6},        // P7 P8 P9
      {0x1FB6C, 10, 20, 50},                  // left edge triangle
      {0x1FB9A, 10, 20, 100},                 // upper and lower edge triangles
      {0x1FB9B, 9, 17, 9 * 17 / 2.0},
  };
  for (const Case& k : cases) {
    const Glyph g = render(k.cp, cellMetrics(k.w, k.h, 1));
    EXPECT_NEAR(g.coverage(0, 0, k.w, k.h), k.area, 0.02 * k.area + 0.5) << name(k.cp, k.w, k.h, 1);
    EXPECT_EQ(g.coverage(-5, -6, 0, 30) + g.coverage(k.w, -6, 20, 30), 0);
  }
  // The medium-shade triangles are half transparent: half the coverage of their area.
  const Glyph s = render(0x1FB9C, cellMetrics(10, 20, 1));
  EXPECT_NEAR(s.coverage(0, 0, 10, 20), 100 * 128 / 255.0, 1.5);
  EXPECT_EQ(s.at(0, 0), 128);
}

TEST(SpriteLegacy, DiagonalLinesLieOnTheirSegments) {
  // U+1FBA0 on 9 × 17: (5, 0)–(0, 9), one line thick.
  const Glyph a = render(0x1FBA0, cellMetrics(9, 17, 1));
  EXPECT_NEAR(a.coverage(-2, -5, 11, 22), std::hypot(5, 9), 1.5);
  EXPECT_GT(a.at(2, 4), 100);
  EXPECT_EQ(a.coverage(6, 0, 11, 22) + a.coverage(0, 11, 11, 22), 0);
  // U+1FBD5: (W/2, 0)–(W, H).
  const Glyph b = render(0x1FBD5, cellMetrics(10, 20, 2));
  EXPECT_NEAR(b.coverage(-2, -5, 12, 25), 2 * std::hypot(5, 20), 3.0);
  EXPECT_GT(b.at(7, 10), 200);
  EXPECT_EQ(b.coverage(0, 0, 4, 20), 0);
  // U+1FBAF is ┿'s heavy twin with light arms: the line set of U+2542.
  const Metrics m = cellMetrics(9, 18, 1);
  const Glyph c = render(0x1FBAF, m), d = render(0x2542, m);
  EXPECT_EQ(c.picture(0, 0, 9, 18), d.picture(0, 0, 9, 18));
}

TEST(SpriteLegacy, DiagonalFillsAreParallelLinesClippedToTheCell) {
  for (uint32_t cp : {0x1FB98u, 0x1FB99u}) {
    const Glyph g = render(cp, cellMetrics(10, 20, 1));  // eleven lines two pixels apart
    EXPECT_GE(g.bitmap.offset_x, 0);
    EXPECT_LE(g.bitmap.width, 10u);
    EXPECT_LE(g.bitmap.offset_y, 20);
    for (int64_t y = 2; y < 18; y += 3) {
      for (int64_t x = 1; x < 7; ++x)
        ASSERT_NEAR(g.at(x, y), g.at(x + 2, y), 2) << cp;
    }
    EXPECT_GT(g.coverage(0, 0, 10, 20), 60);
  }
  EXPECT_TRUE(render(0x1FB98, cellMetrics(10, 20, 0)).bitmap.empty());
}

TEST(SpriteLegacy, CirclePiecesAreClippedToTheCell) {
  const Metrics m = cellMetrics(10, 20, 1);
  const Glyph disc = render(0x1FBE8, m);  // lower half of a disc of radius 5 about (5, 0)
  EXPECT_NEAR(disc.coverage(-3, -6, 13, 26), std::numbers::pi * 25 / 2, 1.0);
  EXPECT_LE(disc.bitmap.offset_y, 20);
  EXPECT_EQ(disc.coverage(0, 6, 10, 20), 0);
  const Glyph corner = render(0x1FBEF, m);  // a quarter about (0, 0)
  EXPECT_NEAR(corner.coverage(-3, -6, 13, 26), std::numbers::pi * 25 / 4, 1.0);
  const Glyph ring = render(0x1FBE1, m);  // left half of a ring about (10, 10)
  EXPECT_NEAR(ring.coverage(-3, -6, 13, 26), std::numbers::pi * (25 - 16) / 2, 1.0);
  EXPECT_EQ(ring.at(9, 10), 0);
  EXPECT_GT(ring.at(5, 10), 200);
}

TEST(SpriteLegacy, UnassignedShadeSlotIsEmpty) {
  EXPECT_TRUE(Face::hasCodepoint(0x1FB93));
  EXPECT_TRUE(render(0x1FB93, cellMetrics(10, 20, 1)).bitmap.empty());
}

TEST(SpriteSupplement, SeparatedMosaicsLeaveMarginsAndGaps) {
  expectCases({
      {0x1CC2F, 10, 20, {{1, 1, 4, 9}, {6, 1, 9, 9}, {1, 11, 4, 19}, {6, 11, 9, 19}}},
      {0x1CC2F, 9, 18, {{1, 1, 3, 8}, {6, 1, 8, 8}, {1, 10, 3, 17}, {6, 10, 8, 17}}},
      {0x1CC21, 10, 20, {{1, 1, 4, 9}}},
      {0x1CC26, 10, 20, {{6, 1, 9, 9}, {1, 11, 4, 19}}},
      {0x1CE8F,
       10,
       20,
       {{1, 1, 4, 5}, {6, 1, 9, 5}, {1, 8, 4, 12}, {6, 8, 9, 12}, {1, 15, 4, 19}, {6, 15, 9, 19}}},
      {0x1CE51, 10, 20, {{1, 1, 4, 5}}},
      {0x1CE70, 10, 20, {{6, 15, 9, 19}}},  // pattern 32: lower right
  });
}

TEST(SpriteSupplement, OctantsAndSixteenthsCoverTheirFractions) {
  expectCases({
      {0x1CD00, 10, 20, {{0, 5, 5, 10}}},                  // pattern 4
      {0x1CDE5, 10, 20, {{5, 0, 10, 5}, {0, 5, 10, 20}}},  // pattern 254
      {0x1CD05, 8, 17, {{0, 0, 8, 4}, {4, 4, 8, 9}}},      // pattern 11; 17/4 rounds to 4 and 13
      {0x1CE90, 9, 18, {{0, 0, 2, 5}}},
      {0x1CE9F, 9, 18, {{7, 13, 9, 18}}},
      {0x1CEA0, 10, 20, {{5, 15, 10, 20}}},
      {0x1CEAF, 10, 20, {{7, 10, 10, 20}}},
  });
}

TEST(SpriteSupplement, CornerPiecesJoinTheLinesAroundThem) {
  expectCases({
      {0x1CC1B, 9, 18, {{0, 8, 9, 9}, {8, 0, 9, 9}}, 255, 1, 1},
      {0x1CC1B, 9, 18, {{0, 8, 9, 10}, {7, 0, 9, 9}}, 255, 1, 2},
      {0x1CC1C, 9, 18, {{0, 8, 9, 9}, {8, 9, 9, 18}}, 255, 1, 1},
      {0x1CC1C, 9, 18, {{0, 8, 9, 10}, {7, 9, 9, 18}}, 255, 1, 2},
      {0x1CC1D, 10, 20, {{0, 0, 10, 1}, {0, 0, 1, 10}}, 255, 1, 1},
      {0x1CC1D, 10, 20, {{0, 0, 10, 2}, {0, 0, 2, 10}}, 255, 1, 2},
      {0x1CC1E, 10, 20, {{0, 18, 10, 20}, {0, 10, 2, 20}}, 255, 1, 2},
      {0x1CE16, 9, 18, {{4, 0, 5, 18}, {4, 0, 9, 1}}, 255, 1, 1},
      {0x1CE16, 9, 18, {{3, 0, 5, 18}, {4, 0, 9, 2}}, 255, 1, 2},
      {0x1CE19, 9, 18, {{4, 0, 5, 18}, {0, 17, 4, 18}}, 255, 1, 1},
      {0x1CE19, 9, 18, {{3, 0, 5, 18}, {0, 16, 4, 18}}, 255, 1, 2},
  });
}

TEST(SpriteSupplement, CirclePiecesFollowTheirEllipse) {
  // U+1CC30 on 10 × 20, t = 2: the curve from (20, 1) to (1, 40) as the top-left cell of
  // a circle four cells across sees it: in at the right edge, out at the bottom edge.
  const Glyph g = render(0x1CC30, cellMetrics(10, 20, 2));
  EXPECT_GE(g.bitmap.offset_x, 0);
  EXPECT_LE(g.bitmap.offset_y, 20);
  double right = 0, right_at = 0, bottom = 0, bottom_at = 0;
  for (int64_t y = 0; y < 20; ++y) {
    right += g.at(9, y);
    right_at += (y + 0.5) * g.at(9, y);
  }
  for (int64_t x = 0; x < 10; ++x) {
    bottom += g.at(x, 19);
    bottom_at += (x + 0.5) * g.at(x, 19);
  }
  ASSERT_GT(right, 0);
  ASSERT_GT(bottom, 0);
  EXPECT_NEAR(right_at / right, 7, 1.5);
  EXPECT_NEAR(bottom_at / bottom, 4, 1.5);
  // The two halves of the ellipse mirror each other.
  const Metrics m = cellMetrics(10, 20, 1);
  const Glyph l = render(0x1CE0B, m), r = render(0x1CE0C, m);
  ASSERT_GT(l.coverage(0, 0, 10, 20), 10);
  for (int64_t y = 0; y < 20; ++y) {
    for (int64_t x = 0; x < 10; ++x)
      ASSERT_NEAR(l.at(x, y), r.at(9 - x, y), 6) << x << "," << y;
  }
  // The circle pairs are two rings of the legacy block.
  const Glyph pair = render(0x1CE00, m);
  const double rings =
      render(0x1FBE3, m).coverage(0, 0, 10, 20) + render(0x1FBE1, m).coverage(0, 0, 10, 20);
  EXPECT_NEAR(pair.coverage(0, 0, 10, 20), rings, 1.0);
}

}  // namespace
}  // namespace nuvix::font::sprite
