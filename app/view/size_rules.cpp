/*
 * Converts between points and pixels and takes the keyboard off the window's height, replacing
 * unusable input with fixed fallbacks.
 */
#include "view/size_rules.h"

#include <cmath>
#include <limits>

namespace velmoterm::view {

uint32_t pixelSide(double points, double scale) {
  const double raw = points * scale;
  if (!std::isfinite(raw) || raw < 1.0) return 1;
  constexpr double kMax = std::numeric_limits<uint32_t>::max();
  // Tested before the cast, since converting a double beyond the range of uint32_t is undefined.
  if (raw >= kMax) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(std::trunc(raw));
}

PixelExtent pixelExtent(SizePoints size, double scale) {
  return {pixelSide(size.width, scale), pixelSide(size.height, scale)};
}

SizePoints TerminalLayout::terminalSize(SizePoints window) const {
  const auto positive = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
  const double keyboard = positive(keyboardHeight);
  // Clamped again after the subtraction: a 600-point window with a 700-point keyboard gives 0, not
  // -100.
  return {positive(window.width), positive(positive(window.height) - keyboard)};
}

double windowScale(int points, int pixels) {
  if (points <= 0 || pixels <= 0) return 1.0;
  return static_cast<double>(pixels) / points;
}

}  // namespace velmoterm::view
