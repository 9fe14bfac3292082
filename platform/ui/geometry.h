// Points, sizes and rectangles of the app's own views, in points (device pixels are points
// times the screen's scale), origin at the top left, y down.
#pragma once

#include <algorithm>
#include <cmath>

namespace platform::ui {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  Size size() const { return {width, height}; }
  // Half-open: the right and bottom edges are outside.
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < maxX() && p.y < maxY(); }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Distances inward from each edge of a rectangle (or outward, where a caller says so).
struct Insets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  friend bool operator==(const Insets&, const Insets&) = default;
};

inline double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace platform::ui
