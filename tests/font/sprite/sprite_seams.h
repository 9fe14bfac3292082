// Tiling rendered glyphs side by side, the way the renderer places them, to look at the
// seams between neighbouring cells.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "font/sprite/sprite_check.h"

namespace nuvix::font::sprite::testing {

// Coverage (0 to 1) of a cols × rows block of cells, each glyph composited over the others
// where the renderer puts it (its padding overlaps the neighbours).
class Tiles {
 public:
  Tiles(uint32_t cell_w, uint32_t cell_h, uint32_t cols, uint32_t rows)
      : w_(cell_w),
        h_(cell_h),
        width_(cell_w * cols),
        height_(cell_h * rows),
        px_(size_t{width_} * height_, 0.0) {}

  void place(const Glyph& g, uint32_t col, uint32_t row) {
    for (uint32_t y = 0; y < g.bitmap.height; ++y) {
      for (uint32_t x = 0; x < g.bitmap.width; ++x) {
        const int64_t tx = int64_t{col} * w_ + g.bitmap.offset_x + x;
        const int64_t ty = int64_t{row} * h_ + (int64_t{h_} - g.bitmap.offset_y) + y;
        if (tx < 0 || ty < 0 || tx >= width_ || ty >= height_) continue;
        double& p = px_[size_t(ty) * width_ + size_t(tx)];
        const double a = g.bitmap.row(y)[x] / 255.0;
        p = a + p * (1 - a);
      }
    }
  }

  double at(int64_t x, int64_t y) const { return px_[size_t(y) * width_ + size_t(x)]; }
  double rowSum(int64_t y) const {
    double s = 0;
    for (int64_t x = 0; x < width_; ++x)
      s += at(x, y);
    return s;
  }
  double columnSum(int64_t x) const {
    double s = 0;
    for (int64_t y = 0; y < height_; ++y)
      s += at(x, y);
    return s;
  }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  uint32_t w_, h_, width_, height_;
  std::vector<double> px_;
};

}  // namespace nuvix::font::sprite::testing
