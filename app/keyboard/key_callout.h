// The bubble over a pressed single-character key: the key's face text in large type in a
// rounded bubble standing on a neck above the key, its lowest part covering the key. Its
// frame is `bubbleWidth` wide and 78 pt + the key's height tall, centred on the key and
// reaching 78 pt above the key's top. It takes no touches and does not animate.
#pragma once

#include <string>
#include <vector>

#include "keyboard/key_geometry.h"
#include "keyboard/keyboard_palette.h"

typedef struct _cairo cairo_t;

namespace velmoterm::keyboard {

// One step of an outline: a move, a line, a quarter-circle arc (angles in degrees in the
// y-down space, swept through increasing angles) or the closing of the outline.
struct PathElement {
  enum class Kind : uint8_t { move, line, arc, close };
  Kind kind = Kind::move;
  Point to;  // move, line
  Point center;
  double radius = 0;
  double startDegrees = 0;
  double endDegrees = 0;

  // Where the step ends (an arc: at its end angle).
  Point end() const;
  bool operator==(const PathElement&) const = default;
};

// The outline of the bubble, its neck and the key part under it.
struct KeyPressCalloutShape {
  double bubbleWidth = 0;
  double keyWidth = 0;
  double keyHeight = 0;
  double neckHeight = 0;
  double bubbleHeight = 0;
  double bubbleCornerRadius = 0;
  double keyCornerRadius = 0;

  // The closed outline for `rect` (its top left at the origin), traced clockwise on
  // screen. Its width is the rectangle's, not `bubbleWidth`.
  std::vector<PathElement> path(Rect rect) const;
};

struct KeyPressCallout {
  static constexpr double bubbleHeight = 62;
  static constexpr double neckHeight = 16;
  static constexpr double bubbleCornerRadius = 12;
  static constexpr double keyCornerRadius = 5;
  static constexpr double fontSize = 44;
  static constexpr double minimumScaleFactor = 0.6;
  static constexpr double shadowOpacity = 0.22;
  static constexpr double shadowRadius = 4;

  std::string label;
  double keyWidth = 0;
  double keyHeight = 0;

  // The key's width plus 30 pt, never under 58 pt nor over 76 pt.
  static double bubbleWidth(double keyWidth);
  double bubbleWidth() const { return bubbleWidth(keyWidth); }
  // The callout's frame in the key's coordinates (the key's top left at the origin).
  Rect frameInKey() const;
  KeyPressCalloutShape shape() const;
  // The centre of the label in the callout's own coordinates: the bubble's middle.
  Point labelCenter() const;

  // Paints the callout with its frame's top left at the context's origin.
  void paint(cairo_t* cr, const KeyboardPalette& palette) const;
};

// Appends `path` to the context's current path.
void appendPath(cairo_t* cr, const std::vector<PathElement>& path);

}  // namespace velmoterm::keyboard
