/*
 * Turns content scale, cell size and configured padding into the pixel geometry of a surface.
 * Nothing is remembered between calls, so a caller must recompute whenever an input changes. The
 * explicit padding comes first, because both the cap on the screen size and the balanced padding
 * are worked out from it.
 */
#include "surface/size.h"

#include <algorithm>
#include <cmath>

namespace nuvix::surface {

uint16_t dpiOf(double content_scale) {
  // The clamp precedes the cast because converting a double outside the uint16_t range is
  // undefined. A scale of 1.5 gives 144.
  const double dpi = std::trunc(content_scale * 96.0);
  return static_cast<uint16_t>(std::clamp(dpi, 0.0, 65535.0));
}

namespace {

uint32_t scaled(uint32_t points, double dpi) {
  // Two points at scale 2 are 2 × 192 / 72 = 5.33, so 5 pixels.
  const double px = std::floor(static_cast<double>(points) * dpi / 72.0);
  return static_cast<uint32_t>(std::clamp(px, 0.0, 4294967295.0));
}

}  // namespace

renderer::Padding explicitPadding(const PaddingPoints& p, double scale_x, double scale_y) {
  const double xdpi = scale_x * 96.0;
  const double ydpi = scale_y * 96.0;
  // The initializer is positional, and right comes before left here, unlike in PaddingPoints.
  return {scaled(p.top, ydpi), scaled(p.bottom, ydpi), scaled(p.right, xdpi), scaled(p.left, xdpi)};
}

renderer::Padding balancedPadding(const renderer::Padding& e, uint32_t screen_width,
                                  uint32_t screen_height, uint32_t cell_width,
                                  uint32_t cell_height) {
  const renderer::Size with_explicit{screen_width, screen_height, cell_width, cell_height, e};
  const renderer::GridSize grid = with_explicit.grid();
  // The rest includes the explicit padding, which only served to count the cells: 800 pixels with
  // 88 columns of 9 leave 8, so 4 a side.
  const float rest_x = (static_cast<float>(screen_width) -
                        static_cast<float>(grid.columns) * static_cast<float>(cell_width)) /
                       2.0f;
  const float rest_y = (static_cast<float>(screen_height) -
                        static_cast<float>(grid.rows) * static_cast<float>(cell_height)) /
                       2.0f;
  const auto h = static_cast<uint32_t>(std::max(0.0f, std::floor(rest_x)));
  const auto v = static_cast<uint32_t>(std::max(0.0f, std::floor(rest_y)));
  const uint64_t cap = (uint64_t{e.left} + e.right + cell_width) / 2;
  // What the top loses the bottom gains, so their sum stays 2v. With explicit sides of 2 and 2 and
  // a cell width of 9 the cap is 6; v = 10 then gives 6 above and 14 below.
  const uint32_t shift = v > cap ? static_cast<uint32_t>(v - cap) : 0;
  return {v - shift, v + shift, h, h};
}

PixelSize cappedScreen(uint32_t width, uint32_t height, const renderer::Padding& padding,
                       uint32_t cell_width, uint32_t cell_height) {
  // The sums are 64-bit so that they cannot wrap; the minimum with the 32-bit view size makes the
  // casts below lossless.
  const uint64_t max_width =
      uint64_t{padding.left} + padding.right + kMaxGridColumns * uint64_t{cell_width};
  const uint64_t max_height =
      uint64_t{padding.top} + padding.bottom + kMaxGridRows * uint64_t{cell_height};
  return {static_cast<uint32_t>(std::min<uint64_t>(width, max_width)),
          static_cast<uint32_t>(std::min<uint64_t>(height, max_height))};
}

bool isSuspiciouslySmall(const renderer::Size& size) {
  const renderer::GridSize grid = size.grid();
  const renderer::Padding& p = size.padding;
  return (grid.columns < 5 && (p.left != 0 || p.right != 0)) ||
         (grid.rows < 2 && (p.top != 0 || p.bottom != 0));
}

std::optional<PixelSize> initialWindowSize(uint32_t window_width, uint32_t window_height,
                                           const renderer::Size& size, double scale_x,
                                           double scale_y) {
  if (window_width == 0 || window_height == 0) return std::nullopt;
  const double columns = std::max<uint32_t>(window_width, 10);
  const double rows = std::max<uint32_t>(window_height, 4);
  // Only the cells are divided by the scale: 80 columns of 18 pixels at scale 2 give 720 before
  // padding.
  const double w =
      std::ceil(columns * size.cell_width / scale_x) + size.padding.left + size.padding.right;
  const double h =
      std::ceil(rows * size.cell_height / scale_y) + size.padding.top + size.padding.bottom;
  return PixelSize{static_cast<uint32_t>(std::min(w, 4294967295.0)),
                   static_cast<uint32_t>(std::min(h, 4294967295.0))};
}

}  // namespace nuvix::surface
