/*
 * Maps a codepoint to filled rectangles in the cell given by the metrics, ignoring the width and
 * height arguments. Bars take their fraction from the distance to a neighbouring codepoint, shades
 * take their alpha the same way, and corner combinations come from a table of bit sets.
 */
#include "font/sprite/draw/block.h"

namespace nuvix::font::sprite::draw::block {

using common::roundi;

namespace {

// One bit each, so that a table entry can combine corners with a bitwise or.
enum Quadrant : uint8_t { upper_left = 1, upper_right = 2, lower_left = 4, lower_right = 8 };

// Quadrant sets of U+2596 to U+259F.
constexpr uint8_t kQuadrants[10] = {
    lower_left,
    lower_right,
    upper_left,
    upper_left | lower_left | lower_right,
    upper_left | lower_right,
    upper_left | upper_right | lower_left,
    upper_left | upper_right | lower_right,
    upper_right,
    upper_right | lower_left,
    upper_right | lower_left | lower_right,
};

// U+2599 is entry 3, upper_left | lower_left | lower_right = 13, and fills three corners. The
// fractions are the horizontal pair, then the vertical one.
void quadrants(Canvas& c, const Metrics& m, uint8_t set) {
  if (set & upper_left) common::fill(c, m, 0, 0.5, 0, 0.5);
  if (set & upper_right) common::fill(c, m, 0.5, 1, 0, 0.5);
  if (set & lower_left) common::fill(c, m, 0, 0.5, 0.5, 1);
  if (set & lower_right) common::fill(c, m, 0.5, 1, 0.5, 1);
}

}  // namespace

Status draw2580_259F(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const int64_t W = m.cell_width;
  const int64_t H = m.cell_height;
  auto upper = [&](double f) { c.rect(0, 0, W, roundi(H * f)); };
  // The bar's size is rounded, not its inner edge, and is then taken from the far side, so it
  // always touches the cell's border.
  auto lower = [&](double f) { c.rect(0, H - roundi(H * f), W, H); };
  auto left = [&](double f) { c.rect(0, 0, roundi(W * f), H); };
  auto right = [&](double f) { c.rect(W - roundi(W * f), 0, W, H); };

  // In a cell 16 high, U+2581 gives 1/8 and fills the bottom 2 rows. The left bars count down,
  // from 7/8 at U+2589 to 1/8 at U+258F. Shades get alpha 64, 128 and 192.
  if (cp == 0x2580)
    upper(0.5);
  else if (cp >= 0x2581 && cp <= 0x2587)
    lower((cp - 0x2580) / 8.0);
  else if (cp == 0x2588)
    c.rect(0, 0, W, H);
  else if (cp >= 0x2589 && cp <= 0x258F)
    left((0x2590 - cp) / 8.0);
  else if (cp == 0x2590)
    right(0.5);
  else if (cp >= 0x2591 && cp <= 0x2593)
    c.rect(0, 0, W, H, static_cast<uint8_t>(64 * (cp - 0x2590)));
  else if (cp == 0x2594)
    upper(1.0 / 8);
  else if (cp == 0x2595)
    right(1.0 / 8);
  else if (cp >= 0x2596 && cp <= 0x259F)
    quadrants(c, m, kQuadrants[cp - 0x2596]);
  return ok();
}

}  // namespace nuvix::font::sprite::draw::block
