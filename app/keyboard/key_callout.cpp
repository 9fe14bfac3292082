/*
 * Builds the outline of a pressed key's bubble as a list of steps and paints it with its shadow
 * and label. frameInKey() sets the size, shape() hands the same measures to path(), which turns
 * them into moves, lines and arcs, and appendPath() replays these on a Cairo context. paint() uses
 * one outline twice, for the shadow mask and for the face, so the two match.
 */
#include "keyboard/key_callout.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "keyboard/key_button.h"
#include "keyboard/key_drawing.h"
#include "keyboard/key_fonts.h"

namespace velmoterm::keyboard {

namespace {

using PathKind = PathElement::Kind;

constexpr double radians(double degrees) {
  return degrees * M_PI / 180;
}

PathElement step(PathKind kind, Point to = {}) {
  PathElement e;
  e.kind = kind;
  e.to = to;
  return e;
}
PathElement moveTo(double x, double y) {
  return step(PathKind::move, {x, y});
}
PathElement lineTo(double x, double y) {
  return step(PathKind::line, {x, y});
}
PathElement arc(double cx, double cy, double r, double from, double to) {
  PathElement e = step(PathKind::arc);
  e.center = {cx, cy};
  e.radius = r;
  e.startDegrees = from;
  e.endDegrees = to;
  return e;
}

}  // namespace

// An arc's end is computed from its centre, because arc() leaves `to` unset; with y downward, 90
// degrees points down.
Point PathElement::end() const {
  if (kind != PathKind::arc) return to;
  return {center.x + radius * std::cos(radians(endDegrees)),
          center.y + radius * std::sin(radians(endDegrees))};
}

std::vector<PathElement> KeyPressCalloutShape::path(Rect rect) const {
  const double left = rect.x, top = rect.y, right = rect.x + rect.width;
  const double bottom = rect.y + rect.height;
  const double w = rect.width, m = rect.x + w / 2;
  // Both are counted from 0 without adding `rect.y`, so the outline is right only for a rectangle
  // that starts at the origin.
  const double b = bubbleHeight, s = bubbleHeight + neckHeight;
  // Half the neck's width, kept at least 1 pt inside the bubble's edge: a 100 pt key under a 76 pt
  // bubble gives min(50, 37) = 37.
  const double h = std::min(keyWidth / 2, w / 2 - 1);
  const double r = std::min({bubbleCornerRadius, bubbleHeight / 2, w / 2});
  const double k = std::min({keyCornerRadius, keyHeight / 2, h});
  // Below the bubble the sides slant in to the key's width: a 66 pt bubble over a 36 pt key runs
  // from (66, 62) to (51, 78).
  return {
      moveTo(left + r, top),
      lineTo(right - r, top),
      arc(right - r, top + r, r, -90, 0),
      lineTo(right, b),
      lineTo(m + h, s),
      lineTo(m + h, bottom - k),
      arc(m + h - k, bottom - k, k, 0, 90),
      lineTo(m - h + k, bottom),
      arc(m - h + k, bottom - k, k, 90, 180),
      lineTo(m - h, s),
      lineTo(left, b),
      lineTo(left, top + r),
      arc(left + r, top + r, r, 180, 270),
      step(PathKind::close),
  };
}

void appendPath(cairo_t* cr, const std::vector<PathElement>& path) {
  for (const PathElement& e : path) {
    switch (e.kind) {
      case PathKind::move:
        cairo_move_to(cr, e.to.x, e.to.y);
        break;
      case PathKind::line:
        cairo_line_to(cr, e.to.x, e.to.y);
        break;
      // cairo_arc joins the current point to the arc's start with a line; path() ends the line
      // before each arc exactly there, so no extra edge appears.
      case PathKind::arc:
        // A radius of 0 leaves a sharp corner at the centre.
        cairo_arc(cr, e.center.x, e.center.y, std::max(e.radius, 0.0), radians(e.startDegrees),
                  radians(e.endDegrees));
        break;
      case PathKind::close:
        cairo_close_path(cr);
        break;
    }
  }
}

double KeyPressCallout::bubbleWidth(double keyWidth) {
  return std::min(std::max(keyWidth + 30, 58.0), 76.0);
}

Rect KeyPressCallout::frameInKey() const {
  // For a key of 36 by 45 pt the bubble is 66 wide, so x is -15 and the height 123; from -78 that
  // ends at 45, the key's bottom.
  const double w = bubbleWidth();
  return {(keyWidth - w) / 2, KeyButton::keyCalloutOffsetY, w,
          bubbleHeight + neckHeight + keyHeight};
}

KeyPressCalloutShape KeyPressCallout::shape() const {
  return {bubbleWidth(), keyWidth,           keyHeight,      neckHeight,
          bubbleHeight,  bubbleCornerRadius, keyCornerRadius};
}

// The key's height cancels out: for 45 pt, 61.5 - 30.5 = 31, half the bubble's height.
Point KeyPressCallout::labelCenter() const {
  const Rect f = frameInKey();
  // Centred in the frame, then moved up by half the neck and the key part.
  return {f.width / 2, f.height / 2 - (neckHeight + keyHeight) / 2};
}

void KeyPressCallout::paint(cairo_t* cr, const KeyboardPalette& palette) const {
  const Rect f = frameInKey();
  const std::vector<PathElement> outline = shape().path({0, 0, f.width, f.height});
  cairo_save(cr);
  // The shadow goes first, so that the face filled next covers its middle and only the blurred rim
  // shows.
  paintShadow(
      cr,
      [&outline](cairo_t* m) {
        appendPath(m, outline);
        cairo_fill(m);
      },
      KeyColor{0, 0, 0, shadowOpacity}, shadowRadius, 0, 0);
  appendPath(cr, outline);
  setSourceColor(cr, palette.keyCharacterPressed);
  cairo_fill(cr);
  setSourceColor(cr, palette.primaryText);
  selectKeyFont(cr, fontSize, KeyFontWeight::regular);
  const Point c = labelCenter();
  showCenteredText(cr, label.c_str(), c.x, c.y, f.width, minimumScaleFactor);
  cairo_restore(cr);
}

}  // namespace velmoterm::keyboard
