#include "surface/size.h"

#include <gtest/gtest.h>

namespace nuvix::surface {
namespace {

using renderer::Padding;
using renderer::Size;

TEST(SurfaceSize, DpiTruncatesTheScaleTimes96) {
  EXPECT_EQ(dpiOf(1.0), 96);
  EXPECT_EQ(dpiOf(2.0), 192);
  EXPECT_EQ(dpiOf(2.004), 192);  // the same DPI: a scale change that changes nothing
  EXPECT_EQ(dpiOf(1.5), 144);
}

struct PaddingCase {
  PaddingPoints points;
  double scale;
  Padding expected;  // top, bottom, right, left
};

TEST(SurfaceSize, ExplicitPaddingIsPointsAtTheScaledDpi) {
  const PaddingCase cases[] = {
      {{2, 2, 2, 2}, 2.0, {5, 5, 5, 5}},  // 2 × 192 / 72 = 5.33
      {{2, 2, 2, 2}, 1.0, {2, 2, 2, 2}},  // 2 × 96 / 72 = 2.67
      {{0, 10, 3, 0}, 2.0, {8, 0, 26, 0}},
      {{0, 0, 0, 0}, 3.0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(explicitPadding(c.points, c.scale, c.scale), c.expected)
        << c.points.left << "," << c.points.right << "," << c.points.top << "," << c.points.bottom
        << " @" << c.scale;
  }
}

struct GridCase {
  Size size;
  uint16_t columns;
  uint16_t rows;
};

TEST(SurfaceSize, GridFromPixelsAndPadding) {
  const GridCase cases[] = {
      {{800, 600, 9, 18, {5, 5, 5, 5}}, 87, 32},
      {{800, 600, 9, 18, {}}, 88, 33},
      {{40, 600, 9, 18, {0, 0, 5, 5}}, 3, 33},
      {{8, 8, 9, 18, {5, 5, 5, 5}}, 1, 1},  // narrower than its padding
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.size.grid().columns, c.columns) << c.size.screen_width;
    EXPECT_EQ(c.size.grid().rows, c.rows) << c.size.screen_height;
  }
}

TEST(SurfaceSize, BalancedPaddingCentresAndCapsTheTop) {
  // 800 by 600 with a 9 by 18 cell and 5 pixels on each side: 87 by 32 cells leave 17
  // and 24 pixels; the top may take at most (5 + 5 + 9) / 2 = 9.
  EXPECT_EQ(balancedPadding({5, 5, 5, 5}, 800, 600, 9, 18), (Padding{9, 15, 8, 8}));
  // Without explicit padding: 88 by 33 cells leave 8 and 6; the top cap is 4.
  EXPECT_EQ(balancedPadding({}, 800, 600, 9, 18), (Padding{3, 3, 4, 4}));
  // 6 by 6 cells leave 20 on each side, below the cap of 25: it stays even.
  EXPECT_EQ(balancedPadding({20, 20, 20, 20}, 100, 100, 10, 10), (Padding{20, 20, 20, 20}));
}

TEST(SurfaceSize, SmallGridWarningNeedsPaddingOnThatAxis) {
  EXPECT_TRUE(isSuspiciouslySmall({40, 600, 9, 18, {0, 0, 5, 5}}));
  EXPECT_FALSE(isSuspiciouslySmall({40, 600, 9, 18, {}}));
  EXPECT_TRUE(isSuspiciouslySmall({800, 30, 9, 18, {5, 0, 0, 0}}));
  EXPECT_FALSE(isSuspiciouslySmall({800, 600, 9, 18, {5, 5, 5, 5}}));
}

TEST(SurfaceSize, InitialWindowSizeIsCellsInPointsPlusPadding) {
  const Size size{800, 600, 9, 18, {5, 5, 5, 5}};
  EXPECT_EQ(initialWindowSize(80, 24, size, 2, 2), (PixelSize{370, 226}));
  // Raised to at least 10 by 4 cells.
  EXPECT_EQ(initialWindowSize(5, 2, size, 2, 2), (PixelSize{55, 46}));
  // An odd product rounds up.
  EXPECT_EQ(initialWindowSize(11, 5, {0, 0, 9, 17, {}}, 2, 2), (PixelSize{50, 43}));
  EXPECT_FALSE(initialWindowSize(0, 24, size, 2, 2));
  EXPECT_FALSE(initialWindowSize(80, 0, size, 2, 2));
}

}  // namespace
}  // namespace nuvix::surface
