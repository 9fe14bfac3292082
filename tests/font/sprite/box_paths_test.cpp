// The antialiased parts of box drawing: rounded corners and diagonals, checked by coverage
// and by the seams they make with their neighbours.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "font/sprite/sprite_check.h"
#include "font/sprite/sprite_seams.h"

namespace nuvix::font::sprite {
namespace {

using testing::cellMetrics;
using testing::Glyph;
using testing::render;
using testing::Tiles;

struct Size {
  uint32_t w, h, t;
};
constexpr Size kSizes[] = {{9, 18, 1}, {10, 20, 1}, {8, 17, 1},
                           {9, 18, 2}, {10, 20, 2}, {8, 17, 2}};

std::string band(uint32_t size, uint32_t t) {
  std::string out(size, '.');
  const uint32_t from = (size - t) / 2;
  for (uint32_t i = from; i < from + t; ++i)
    out[i] = '#';
  return out;
}

// Where the ink of one edge row or column sits: its coverage and its weighted centre.
struct EdgeInk {
  double coverage = 0, centre = 0;
};

TEST(SpriteBoxPaths, ArcsMeetStraightLinesAtTheirEdges) {
  struct Corner {
    uint32_t cp;
    bool top, right, bottom, left;  // the edges the arc reaches
  };
  const Corner corners[] = {{0x256D, false, true, true, false},
                            {0x256E, false, false, true, true},
                            {0x256F, true, false, false, true},
                            {0x2570, true, true, false, false}};
  for (const Size& s : kSizes) {
    for (const Corner& c : corners) {
      const Glyph g = render(c.cp, cellMetrics(s.w, s.h, s.t));
      const std::string at = std::to_string(c.cp) + " " + std::to_string(s.w) + "x" +
                             std::to_string(s.h) + " t" + std::to_string(s.t);
      // The vertical end is a straight piece: it meets │ pixel for pixel.
      std::string top, bottom;
      auto mark = [](uint8_t a) { return a == 255 ? '#' : a == 0 ? '.' : '+'; };
      for (int64_t x = 0; x < s.w; ++x) {
        top += mark(g.at(x, 0));
        bottom += mark(g.at(x, s.h - 1));
      }
      const std::string none_w(s.w, '.');
      EXPECT_EQ(top, c.top ? band(s.w, s.t) : none_w) << at;
      EXPECT_EQ(bottom, c.bottom ? band(s.w, s.t) : none_w) << at;
      // The horizontal end may still bend within its last pixel when the radius reaches
      // the edge: one line's worth of ink centred on ─'s rows.
      for (const bool right : {false, true}) {
        EdgeInk e;
        const int64_t x = right ? s.w - 1 : 0;
        for (int64_t y = 0; y < s.h; ++y) {
          e.coverage += g.at(x, y) / 255.0;
          e.centre += (y + 0.5) * g.at(x, y) / 255.0;
        }
        if ((right ? c.right : c.left)) {
          ASSERT_GT(e.coverage, 0) << at;
          EXPECT_NEAR(e.coverage, s.t, 0.25) << at;
          EXPECT_NEAR(e.centre / e.coverage, (s.h - s.t) / 2 + s.t / 2.0, 0.5) << at;
        } else {
          EXPECT_EQ(e.coverage, 0) << at;
        }
      }
    }
  }
}

// Length of a corner's path: a straight piece from the vertical edge, the cubic, and a
// straight piece to the horizontal edge (which runs back when the curve overshoots it).
double arcLength(const Size& s, bool down, bool right) {
  const double t = s.t;
  const double cx = (s.w - s.t) / 2 + t / 2;
  const double cy = (s.h - s.t) / 2 + t / 2;
  const double r = std::min(s.w, s.h) / 2.0;
  const double dy = down ? 1 : -1, dx = right ? 1 : -1;
  double len =
      std::abs((down ? s.h : 0.0) - (cy + dy * r)) + std::abs((right ? s.w : 0.0) - (cx + dx * r));
  const double p[4][2] = {
      {cx, cy + dy * r}, {cx, cy + dy * r / 4}, {cx + dx * r / 4, cy}, {cx + dx * r, cy}};
  double px = p[0][0], py = p[0][1];
  for (int i = 1; i <= 200; ++i) {
    const double u = i / 200.0, v = 1 - u;
    const double x = v * v * v * p[0][0] + 3 * v * v * u * p[1][0] + 3 * v * u * u * p[2][0] +
                     u * u * u * p[3][0];
    const double y = v * v * v * p[0][1] + 3 * v * v * u * p[1][1] + 3 * v * u * u * p[2][1] +
                     u * u * u * p[3][1];
    len += std::hypot(x - px, y - py);
    px = x;
    py = y;
  }
  return len;
}

TEST(SpriteBoxPaths, ArcsCarryALineOfTheirThicknessAlongTheirLength) {
  struct Corner {
    uint32_t cp;
    bool down, right;
  };
  const Corner corners[] = {
      {0x256D, true, true}, {0x256E, true, false}, {0x256F, false, false}, {0x2570, false, true}};
  for (const Size& s : kSizes) {
    for (const Corner& c : corners) {
      const double want = arcLength(s, c.down, c.right) * s.t;
      const Glyph g = render(c.cp, cellMetrics(s.w, s.h, s.t));
      EXPECT_NEAR(g.coverage(-5, -5, s.w + 5, s.h + 5), want, 0.1 * want)
          << c.cp << " " << s.w << "x" << s.h << " t" << s.t;
    }
  }
}

TEST(SpriteBoxPaths, DiagonalsCarryALineOfTheirThickness) {
  for (const Size& s : kSizes) {
    const double want = std::hypot(s.w, s.h) * s.t;
    for (uint32_t cp : {0x2571u, 0x2572u}) {
      const Glyph g = render(cp, cellMetrics(s.w, s.h, s.t));
      EXPECT_NEAR(g.coverage(0, 0, s.w, s.h), want, 0.1 * want) << cp << " " << s.w;
    }
    const Glyph both = render(0x2573, cellMetrics(s.w, s.h, s.t));
    EXPECT_NEAR(both.coverage(0, 0, s.w, s.h), 2 * want - s.t * s.t, 0.15 * 2 * want);
  }
}

TEST(SpriteBoxPaths, StraightLinesContinueAcrossCellSeams) {
  for (const Size& s : kSizes) {
    const Metrics m = cellMetrics(s.w, s.h, s.t);
    Tiles h(s.w, s.h, 3, 1);
    Tiles v(s.w, s.h, 1, 3);
    const Glyph hl = render(0x2500, m);
    const Glyph vl = render(0x2502, m);
    for (uint32_t i = 0; i < 3; ++i) {
      h.place(hl, i, 0);
      v.place(vl, 0, i);
    }
    // Every column of ─ (and every row of │) is the same, seams included.
    for (int64_t x = 0; x < h.width(); ++x) {
      for (int64_t y = 0; y < h.height(); ++y)
        ASSERT_EQ(h.at(x, y), h.at(0, y)) << x << "," << y;
    }
    for (int64_t y = 0; y < v.height(); ++y) {
      for (int64_t x = 0; x < v.width(); ++x)
        ASSERT_EQ(v.at(x, y), v.at(x, 0)) << x << "," << y;
    }
    EXPECT_EQ(h.columnSum(0), s.t);
    EXPECT_EQ(v.rowSum(0), s.t);
  }
}

TEST(SpriteBoxPaths, DiagonalsJoinTheirNeighboursInOneStraightLine) {
  for (const Size& s : kSizes) {
    const Metrics m = cellMetrics(s.w, s.h, s.t);
    // ╱ runs through cells (2, 0), (1, 1), (0, 2); ╲ through (0, 0), (1, 1), (2, 2).
    Tiles up(s.w, s.h, 3, 3), down(s.w, s.h, 3, 3);
    const Glyph a = render(0x2571, m), b = render(0x2572, m);
    for (uint32_t i = 0; i < 3; ++i) {
      up.place(a, 2 - i, i);
      down.place(b, i, i);
    }
    // Every row away from the line's ends crosses it once: no gap at a seam (the ends
    // reach a little past the corners, so a seam row may carry a little more), and the
    // ink sits on the one straight line through all three cells.
    const double want = s.t * std::hypot(s.w, s.h) / s.h;
    for (int64_t y = s.h / 2; y < 5 * int64_t(s.h) / 2; ++y) {
      for (const bool rising : {true, false}) {
        const Tiles& tiles = rising ? up : down;
        const std::string at = std::string(rising ? "╱" : "╲") + " row " + std::to_string(y) + " " +
                               std::to_string(s.w) + "x" + std::to_string(s.h) + " t" +
                               std::to_string(s.t);
        double sum = 0, centre = 0;
        for (int64_t x = 0; x < tiles.width(); ++x) {
          sum += tiles.at(x, y);
          centre += (x + 0.5) * tiles.at(x, y);
        }
        EXPECT_GE(sum, 0.8 * want) << at;
        EXPECT_LE(sum, 1.6 * want) << at;
        const double along = (y + 0.5) * s.w / s.h;
        EXPECT_NEAR(centre / sum, rising ? 3.0 * s.w - along : along, 0.35) << at;
      }
    }
  }
}

}  // namespace
}  // namespace nuvix::font::sprite
