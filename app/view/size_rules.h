// How the window's size becomes the terminal's: the terminal fills the window above the
// keyboard area, and its pixel size is points times the scale, each side truncated and at
// least 1.
#pragma once

#include <cstdint>

namespace velmoterm::view {

struct SizePoints {
  double width = 0;
  double height = 0;
  friend bool operator==(const SizePoints&, const SizePoints&) = default;
};

struct PixelExtent {
  uint32_t width = 1;
  uint32_t height = 1;
  friend bool operator==(const PixelExtent&, const PixelExtent&) = default;
};

// One side: points × scale truncated toward zero, at least 1. A side that is not finite
// or not positive gives 1; one past what 32 bits hold gives the largest 32-bit count.
uint32_t pixelSide(double points, double scale);
PixelExtent pixelExtent(SizePoints size, double scale);

// The window's layout: the terminal on top, the on-screen keyboard's area below it.
struct TerminalLayout {
  // The keyboard's height in points; 0 until the keyboard is built.
  double keyboardHeight = 0;
  // The terminal's size in a window of `window` points (never negative).
  SizePoints terminalSize(SizePoints window) const;
};

// Pixels per point of a window `points` wide that is `pixels` wide on the screen; 1 when
// either is not positive.
double windowScale(int points, int pixels);

}  // namespace velmoterm::view
