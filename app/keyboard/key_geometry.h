// Points and frames of the keyboard's views, in points: x grows to the right, y downward.
#pragma once

namespace velmoterm::keyboard {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  Point center() const { return {x + width / 2, y + height / 2}; }
  // Edges left and top inside, right and bottom outside.
  bool contains(Point p) const {
    return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height;
  }
  bool operator==(const Rect&) const = default;
};

}  // namespace velmoterm::keyboard
