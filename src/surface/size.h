// The surface's size rules: the DPI of a content scale, explicit and balanced padding
// around the grid, and the window size a configured grid asks for. Pure functions over
// pixels; Surface applies them.
#pragma once

#include <cstdint>
#include <optional>

#include "renderer/size.h"

namespace nuvix::surface {

// Pixels per point times 96, truncated: the DPI a font size is rendered at.
uint16_t dpiOf(double content_scale);

// `window-padding-x` (left, right) and `window-padding-y` (top, bottom) in points.
struct PaddingPoints {
  uint32_t left = 0;
  uint32_t right = 0;
  uint32_t top = 0;
  uint32_t bottom = 0;
};

// Each side in pixels: floor(points × scale × 96 / 72).
renderer::Padding explicitPadding(const PaddingPoints& points, double scale_x, double scale_y);

// The padding that centres the grid horizontally and keeps the top padding small:
// left and right share the horizontal rest; the top gets at most
// (explicit left + explicit right + cell width) / 2 of the vertical rest, the bottom the
// remainder.
renderer::Padding balancedPadding(const renderer::Padding& explicit_padding, uint32_t screen_width,
                                  uint32_t screen_height, uint32_t cell_width,
                                  uint32_t cell_height);

struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The largest grid a surface takes, whatever size its view has.
inline constexpr uint32_t kMaxGridColumns = 1000;
inline constexpr uint32_t kMaxGridRows = 500;

// The part of a view of `width` by `height` pixels that a grid of at most
// kMaxGridColumns by kMaxGridRows cells fills with `padding` around it: the view's own
// size when its grid fits, else only as much as the largest grid needs.
PixelSize cappedScreen(uint32_t width, uint32_t height, const renderer::Padding& padding,
                       uint32_t cell_width, uint32_t cell_height);

// Whether a grid this small with padding set is worth a warning.
bool isSuspiciouslySmall(const renderer::Size& size);

// The window size for `window-width` by `window-height` cells (each at least 10 by 4):
// the cells in points plus the padding in pixels. None unless both are set.
std::optional<PixelSize> initialWindowSize(uint32_t window_width, uint32_t window_height,
                                           const renderer::Size& size, double scale_x,
                                           double scale_y);

}  // namespace nuvix::surface
