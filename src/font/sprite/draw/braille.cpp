#include "font/sprite/draw/braille.h"

#include <algorithm>

namespace nuvix::font::sprite::draw::braille {

Status draw2800_28FF(uint32_t cp, Canvas& c, uint32_t width, uint32_t height, const Metrics&) {
  const int64_t W = width;
  const int64_t H = height;
  // Spacing between dots, dot size and margins, then the pixels left over shared out so
  // that the dots stay square and evenly spread.
  int64_t xs = W / 4, ys = H / 8;
  int64_t d = std::min(xs, ys);
  int64_t xm = W / 8, ym = H / 16;
  int64_t xl = W - xs - 2 * (d + xm);
  int64_t yl = H - 3 * ys - 2 * ym - 4 * d;
  if (xl >= 2 && yl >= 4 && d == 0) {
    d = 1;
    xl -= 2;
    yl -= 4;
  }
  if (ym == 0 && yl >= 2) {
    ym = 1;
    yl -= 2;
  }
  if (xm == 0 && xl >= 2) {
    xm = 1;
    xl -= 2;
  }
  if (xl >= 1) {
    xs += 1;
    xl -= 1;
  }
  if (yl >= 3) {
    ys += 1;
    yl -= 3;
  }
  if (xl >= 2) {
    xm += 1;
    xl -= 2;
  }
  if (yl >= 2) {
    ym += 1;
    yl -= 2;
  }
  if (xl >= 2 && yl >= 4) d += 1;

  const int64_t col[2] = {xm, xm + d + xs};
  auto row = [&](int64_t k) { return ym + k * (d + ys); };
  // Unicode's dot numbering: dots 1-3 and 7 on the left, 4-6 and 8 on the right.
  struct Dot {
    int c, r;
  };
  constexpr Dot kDots[8] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {0, 3}, {1, 3}};
  const uint32_t pattern = cp - 0x2800;
  for (int bit = 0; bit < 8; ++bit) {
    if ((pattern >> bit & 1) == 0) continue;
    const int64_t x = col[kDots[bit].c];
    const int64_t y = row(kDots[bit].r);
    c.rect(x, y, x + d, y + d);
  }
  return ok();
}

}  // namespace nuvix::font::sprite::draw::braille
