/*
 * Checks the block elements pixel by pixel. The first test renders each element at a given cell
 * size and compares it with the rectangles and the alpha it should have. The second lays full
 * blocks side by side and looks for gaps at the seams.
 */
#include "font/sprite/draw/block.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "font/sprite/sprite_check.h"
#include "font/sprite/sprite_seams.h"

namespace nuvix::font::sprite {
namespace {

using testing::cellMetrics;
using testing::Glyph;
using testing::render;

using testing::Rect;

TEST(SpriteBlock, ElementsCoverTheirRoundedFractions) {
  struct Case {
    uint32_t cp, w, h;
    // A rectangle is left, top, right, bottom, with the right and bottom edges excluded. In a cell
    // 17 rows high a half takes 9 rows, so the lower one starts at 17 - 9 = 8 and shares row 8
    // with the upper one.
    std::vector<Rect> rects;
    // Full ink unless a case says otherwise; the three shades cover the whole cell with 64, 128
    // and 192.
    uint8_t alpha = 255;
  };
  const Case cases[] = {
      {0x2580, 9, 17, {{0, 0, 9, 9}}},      // ▀ rows 0 to round(8.5) = 9
      {0x2584, 9, 17, {{0, 8, 9, 17}}},     // ▄ overlaps ▀ on row 8
      {0x2581, 10, 20, {{0, 17, 10, 20}}},  // ▁ round(2.5) = 3 rows
      {0x2587, 8, 17, {{0, 2, 8, 17}}},     // ▇ round(14.875) = 15 rows
      {0x2588, 8, 17, {{0, 0, 8, 17}}},
      {0x2589, 9, 18, {{0, 0, 8, 18}}},   // ▉ round(7.875) = 8 columns
      {0x258C, 9, 18, {{0, 0, 5, 18}}},   // ▌ round(4.5) = 5
      {0x258F, 10, 20, {{0, 0, 1, 20}}},  // ▏ round(1.25) = 1
      {0x2590, 9, 18, {{4, 0, 9, 18}}},   // ▐ overlaps ▌ on column 4
      {0x2594, 10, 20, {{0, 0, 10, 3}}},  // ▔ round(2.5) = 3
      {0x2595, 9, 18, {{8, 0, 9, 18}}},   // ▕ round(1.125) = 1
      {0x2591, 9, 18, {{0, 0, 9, 18}}, 64},
      {0x2592, 9, 18, {{0, 0, 9, 18}}, 128},
      {0x2593, 9, 18, {{0, 0, 9, 18}}, 192},
      {0x259A, 9, 18, {{0, 0, 5, 9}, {4, 9, 9, 18}}},  // ▚: halves overlap on odd sizes
      {0x2596, 8, 17, {{0, 8, 4, 17}}},                // ▖
      {0x259F, 8, 17, {{4, 0, 8, 9}, {0, 8, 8, 17}}},  // ▟
      {0x2599, 10, 20, {{0, 0, 5, 20}, {5, 10, 10, 20}}},
  };
  for (const Case& k : cases) {
    for (uint32_t t : {1u, 2u}) {  // blocks do not depend on the line thickness
      std::ostringstream what;
      what << std::hex << "U+" << k.cp << std::dec << " " << k.w << "x" << k.h << " t" << t;
      testing::expectOnly(render(k.cp, cellMetrics(k.w, k.h, t)), k.w, k.h, k.rects, k.alpha,
                          what.str());
    }
  }
}

TEST(SpriteBlock, FullBlocksTileWithoutGaps) {
  // Odd and even heights, since rounding is where a row could be lost.
  for (uint32_t h : {17u, 18u, 20u}) {
    testing::Tiles tiles(9, h, 3, 3);
    const Glyph g = render(0x2588, cellMetrics(9, h, 1));
    for (uint32_t r = 0; r < 3; ++r) {
      for (uint32_t c = 0; c < 3; ++c)
        tiles.place(g, c, r);
    }
    for (int64_t y = 0; y < tiles.height(); ++y) {
      for (int64_t x = 0; x < tiles.width(); ++x)
        ASSERT_EQ(tiles.at(x, y), 1.0);
    }
  }
}

}  // namespace
}  // namespace nuvix::font::sprite
