// Braille, branch symbols, powerline separators and geometric triangles.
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

TEST(SpriteBraille, DotsFollowTheLayoutForEachCellSize) {
  struct Layout {
    uint32_t w, h;
    int64_t d, c0, c1, r[4];
  };
  const Layout layouts[] = {
      {10, 20, 2, 1, 6, {1, 6, 11, 16}},
      {9, 18, 2, 1, 6, {2, 6, 10, 14}},
      {8, 17, 2, 1, 5, {1, 5, 9, 13}},
      {3, 6, 1, 0, 2, {1, 2, 3, 4}},  // too small for spacing: one-pixel dots
  };
  // Unicode's dot numbers 1 to 8 as (column, row).
  const int dots[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {0, 3}, {1, 3}};
  for (const Layout& l : layouts) {
    for (uint32_t t : {1u, 2u}) {
      const Metrics m = cellMetrics(l.w, l.h, t);
      for (uint32_t pattern : {0x00u, 0x01u, 0x08u, 0x40u, 0x80u, 0x5Au, 0xFFu}) {
        std::vector<Rect> rects;
        for (int bit = 0; bit < 8; ++bit) {
          if ((pattern >> bit & 1) == 0) continue;
          const int64_t x = dots[bit][0] ? l.c1 : l.c0, y = l.r[dots[bit][1]];
          rects.push_back({x, y, x + l.d, y + l.d});
        }
        expectOnly(render(0x2800 + pattern, m), l.w, l.h, rects, 255,
                   name(0x2800 + pattern, l.w, l.h, t));
      }
    }
  }
}

TEST(SpriteBraille, BlankPatternIsAnEmptyGlyph) {
  EXPECT_TRUE(render(0x2800, cellMetrics(10, 20, 1)).bitmap.empty());
}

TEST(SpriteBranch, FadingLinesStepTheirAlphaAlongTheLength) {
  const Metrics m = cellMetrics(10, 20, 2);
  const uint8_t fading[10] = {255, 230, 204, 179, 153, 128, 102, 77, 51, 26};
  const uint8_t rising[10] = {0, 26, 51, 77, 102, 128, 153, 179, 204, 230};
  const Glyph out = render(0xF5D2, m);  // fading out to the right, rows 9 and 10
  const Glyph in = render(0xF5D3, m);   // fading in from the left
  for (int64_t x = 0; x < 10; ++x) {
    EXPECT_EQ(out.at(x, 9), fading[x]) << x;
    EXPECT_EQ(out.at(x, 10), fading[x]) << x;
    EXPECT_EQ(out.at(x, 8) + out.at(x, 11), 0) << x;
    EXPECT_EQ(in.at(x, 10), rising[x]) << x;
  }
  const Glyph down = render(0xF5D4, m);  // columns 4 and 5, fading out downwards
  EXPECT_EQ(down.at(4, 0), 255);
  EXPECT_EQ(down.at(5, 19), 13);  // round(255 - 19 * 12.75) = round(12.75)
  EXPECT_EQ(down.at(3, 0) + down.at(6, 0), 0);
  const Glyph up = render(0xF5D5, m);
  EXPECT_EQ(up.at(4, 0), 0);
  EXPECT_EQ(up.at(4, 19), 242);  // round(19 * 12.75) = round(242.25)
}

TEST(SpriteBranch, NodesAreTheLargestCircleWithLinesIntoItsRim) {
  const Metrics m = cellMetrics(10, 20, 2);  // centre (5, 10), radius 5
  const Glyph filled = render(0xF5EE, m);
  EXPECT_NEAR(filled.coverage(-3, -5, 13, 25), std::numbers::pi * 25, 2.0);
  EXPECT_EQ(filled.coverage(-3, -5, 13, 5) + filled.coverage(-3, 15, 13, 25), 0);
  const Glyph ring = render(0xF5EF, m);  // outer radius 5, inner 3
  EXPECT_NEAR(ring.coverage(-3, -5, 13, 25), std::numbers::pi * (25 - 9), 2.5);
  EXPECT_EQ(ring.at(5, 10), 0);
  // Code 17: filled with a line up: columns 4-5 from row 0 to ceil(10 - 5 + 1) = 6.
  const Glyph up = render(0xF5F8, m);
  for (int64_t y = 0; y < 6; ++y) {
    EXPECT_EQ(up.at(4, y), 255) << y;
    EXPECT_EQ(up.at(5, y), 255) << y;
    if (y < 5) {  // the disc starts at row 5
      EXPECT_EQ(up.at(3, y) + up.at(6, y), 0) << y;
    }
  }
  // Code 31 (U+F60C): lines to all four edges in the light bands.
  const Glyph all = render(0xF60C, m);
  EXPECT_EQ(all.at(4, 0), 255);
  EXPECT_EQ(all.at(5, 19), 255);
  EXPECT_EQ(all.at(0, 9), 255);
  EXPECT_EQ(all.at(9, 10), 255);
  EXPECT_EQ(all.at(0, 3) + all.at(9, 17) + all.at(3, 0) + all.at(6, 19), 0);
}

TEST(SpriteBranch, CompositesDrawEachPart) {
  const Metrics m = cellMetrics(9, 18, 1);
  // U+F5DA: the vertical line and ╰ — columns 4 top and bottom, row 8 at the right edge.
  const Glyph g = render(0xF5DA, m);
  EXPECT_EQ(g.at(4, 0), 255);
  EXPECT_EQ(g.at(4, 17), 255);
  EXPECT_GT(g.coverage(8, 0, 9, 18), 0.75);
  EXPECT_EQ(g.coverage(0, 0, 1, 18), 0);
  // U+F5E8: ─ with ╮ and ╯ — the left edge carries the line, the right only ─.
  const Glyph h = render(0xF5E8, m);
  EXPECT_EQ(h.at(0, 8), 255);
  EXPECT_EQ(h.at(8, 8), 255);
  EXPECT_EQ(h.at(4, 0), 255);
  EXPECT_EQ(h.at(4, 17), 255);
}

// Shoelace area of a polygon.
double area(std::initializer_list<Point> pts) {
  std::vector<Point> p(pts);
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const Point& u = p[i];
    const Point& v = p[(i + 1) % p.size()];
    a += u.x * v.y - v.x * u.y;
  }
  return std::abs(a) / 2;
}

TEST(SpritePowerline, FilledShapesCoverTheirArea) {
  struct Case {
    uint32_t cp;
    double area;
  };
  for (uint32_t t : {1u, 2u}) {
    for (auto [w, h] : {std::pair{10.0, 20.0}, std::pair{9.0, 18.0}, std::pair{8.0, 17.0}}) {
      const double r = std::min(w, h / 2);
      const double half_circle = std::numbers::pi * r * r / 2 + r * (h - 2 * r);
      const double notch = area({{0, 0}, {w, 0}, {w / 2, h / 2 - t / 2.0}, {0, h / 2 - t / 2.0}});
      const Case cases[] = {{0xE0B0, w * h / 2},   {0xE0B2, w * h / 2},   {0xE0B8, w * h / 2},
                            {0xE0BA, w * h / 2},   {0xE0BC, w * h / 2},   {0xE0BE, w * h / 2},
                            {0xE0B4, half_circle}, {0xE0B6, half_circle}, {0xE0D2, 2 * notch},
                            {0xE0D4, 2 * notch}};
      for (const Case& k : cases) {
        const Glyph g = render(k.cp, cellMetrics(uint32_t(w), uint32_t(h), t));
        EXPECT_NEAR(g.coverage(-5, -5, 15, 25), k.area, 0.02 * k.area)
            << name(k.cp, uint32_t(w), uint32_t(h), t);
        EXPECT_EQ(g.coverage(-5, -5, 0, 25) + g.coverage(int64_t(w), -5, 15, 25), 0)
            << name(k.cp, uint32_t(w), uint32_t(h), t);
      }
    }
  }
}

TEST(SpritePowerline, MirroredAndSharedSeparatorsMatchTheirTwins) {
  struct Pair {
    uint32_t a, b;
    bool mirrored;
  };
  const Pair pairs[] = {{0xE0B1, 0xE0B3, true},  {0xE0B4, 0xE0B6, true},  {0xE0B5, 0xE0B7, true},
                        {0xE0D2, 0xE0D4, true},  {0xE0BB, 0xE0BD, false}, {0xE0B9, 0xE0BF, false},
                        {0xE0B9, 0x2572, false}, {0xE0BB, 0x2571, false}};
  for (uint32_t t : {1u, 2u}) {
    for (auto [w, h] : {std::pair{10u, 20u}, std::pair{9u, 18u}, std::pair{8u, 17u}}) {
      const Metrics m = cellMetrics(w, h, t);
      for (const Pair& p : pairs) {
        const Glyph a = render(p.a, m), b = render(p.b, m);
        ASSERT_FALSE(a.bitmap.empty());
        for (int64_t y = -5; y < int64_t(h) + 5; ++y) {
          for (int64_t x = -3; x < int64_t(w) + 3; ++x) {
            const int64_t mx = p.mirrored ? int64_t(w) - 1 - x : x;
            ASSERT_EQ(a.at(x, y), b.at(mx, y)) << name(p.b, w, h, t) << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(SpritePowerline, HalfCircleOnATallCellIsTwoQuartersMeetingAtTheTip) {
  const Glyph g = render(0xE0B4, cellMetrics(10, 20, 1));
  EXPECT_GT(g.at(9, 9), 200);
  EXPECT_GT(g.at(9, 10), 200);
  EXPECT_LT(g.at(9, 3), 60);
  EXPECT_LT(g.at(9, 16), 60);
  // The outline keeps to the inside of the curved side and leaves the flat left edge open.
  const Glyph o = render(0xE0B5, cellMetrics(10, 20, 2));
  EXPECT_EQ(o.at(0, 10), 0);
  EXPECT_GT(o.at(9, 10), 200);
  EXPECT_EQ(o.coverage(10, 0, 14, 20), 0);
}

TEST(SpriteGeometric, FilledTrianglesCoverHalfTheCellOnTheirSide) {
  struct Case {
    uint32_t cp;
    int64_t ink_x, ink_y, blank_x, blank_y;  // a corner pixel inside, one outside
  };
  const Case cases[] = {
      {0x25E2, 8, 16, 0, 0}, {0x25E3, 0, 16, 8, 0}, {0x25E4, 0, 0, 8, 16}, {0x25E5, 8, 0, 0, 16}};
  for (uint32_t t : {1u, 2u}) {
    for (const Case& k : cases) {
      const Glyph g = render(k.cp, cellMetrics(9, 17, t));
      EXPECT_NEAR(g.coverage(0, 0, 9, 17), 9 * 17 / 2.0, 1.0) << name(k.cp, 9, 17, t);
      EXPECT_EQ(g.at(k.ink_x, k.ink_y), 255) << name(k.cp, 9, 17, t);
      EXPECT_EQ(g.at(k.blank_x, k.blank_y), 0) << name(k.cp, 9, 17, t);
    }
  }
}

TEST(SpriteGeometric, OutlinedTrianglesStayInsideTheirShape) {
  for (uint32_t t : {1u, 2u}) {
    const Metrics m = cellMetrics(10, 20, t);
    // ◸: corners (0, 0), (0, H), (W, 0); the outline runs inside its left and top edges.
    const Glyph g = render(0x25F8, m);
    for (int64_t y = 3; y < 10; ++y) {
      for (int64_t x = 0; x < int64_t(t); ++x)
        EXPECT_EQ(g.at(x, y), 255) << t << " " << x << "," << y;
    }
    for (int64_t x = 3; x < 5; ++x)
      EXPECT_EQ(g.at(x, t - 1), 255) << t << " " << x;
    EXPECT_EQ(g.at(int64_t(t) + 1, 4), 0);    // the inside stays open
    EXPECT_EQ(g.coverage(5, 11, 10, 20), 0);  // beyond the hypotenuse
    EXPECT_EQ(g.coverage(-3, -5, 0, 25) + g.coverage(-3, -5, 13, 0), 0);
    // Each outline is the triangle less the triangle whose sides lie t further in: the
    // inner one is the outer scaled by (ρ − t)/ρ, ρ being the inradius.
    const double perimeter = 10 + 20 + std::hypot(10, 20);
    const double inradius = 2 * 100 / perimeter;
    const double scale = (inradius - t) / inradius;
    const double band = 100 * (1 - scale * scale);
    for (uint32_t cp : {0x25F8u, 0x25F9u, 0x25FAu, 0x25FFu}) {
      const Glyph o = render(cp, m);
      EXPECT_NEAR(o.coverage(-3, -5, 13, 25), band, 0.05 * band) << cp << " t" << t;
    }
  }
}

}  // namespace
}  // namespace nuvix::font::sprite
