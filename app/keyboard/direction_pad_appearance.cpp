/*
 * Turns the state of the direction pad into a DirectionPadLook and paints such a look with Cairo.
 * DirectionPadLook::of gives end values only; an animation may pass values between them, and the
 * painting blends accordingly. paintDirectionPad fades the tile against the disc by `pressed` and,
 * for each direction, moves the origin to the chevron's head before calling paintDirectionArrow,
 * which works out size, colour, glow and trail from that direction's activity. Nothing is kept
 * between calls.
 */
#include "keyboard/direction_pad_appearance.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "keyboard/key_drawing.h"

namespace velmoterm::keyboard {

namespace {

using Look = DirectionPadAppearance;
// The painting order. Activity is looked up by enum value, not by position in this list, so the
// two need not agree.
constexpr std::array<DirectionPadDirection, 4> kDirections = {
    DirectionPadDirection::up, DirectionPadDirection::down, DirectionPadDirection::left,
    DirectionPadDirection::right};

// The angle a direction points at, y down: up is −90°.
double angleOf(DirectionPadDirection d) {
  switch (d) {
    case DirectionPadDirection::up:
      return -M_PI / 2;
    case DirectionPadDirection::down:
      return M_PI / 2;
    case DirectionPadDirection::left:
      return M_PI;
    case DirectionPadDirection::right:
      return 0;
  }
  return 0;
}

// A heavy chevron of a `size` pt symbol pointing along `angle`, centred on the origin.
void appendChevron(cairo_t* cr, double size, double angle) {
  // For a size of 52 the tip lies 7.28 pt ahead of the origin and the arms end 7.28 pt behind it,
  // 13.52 pt to either side.
  const double halfWidth = size * 0.26, depth = size * 0.14;
  const double c = std::cos(angle), s = std::sin(angle);
  // In the chevron's own frame it points to +x: the tip at (depth, 0).
  const auto at = [&](double x, double y) { cairo_line_to(cr, x * c - y * s, x * s + y * c); };
  // Drops the current point, so the first line_to only sets the start. Without it a line would run
  // in from any path already begun.
  cairo_new_sub_path(cr);
  at(-depth, -halfWidth);
  at(depth, 0);
  at(-depth, halfWidth);
}

void strokeChevron(cairo_t* cr, double size, double angle) {
  appendChevron(cr, size, angle);
  cairo_set_line_width(cr, size * 0.11);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

// A small bold arrow: a shaft and a head, pointing along `angle`, centred on (x, y).
void paintArrow(cairo_t* cr, double x, double y, double size, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  // With size 9 the shaft runs from −3.6 to 3.6 and the barbs end at 0.9, 2.7 pt to each side, so
  // the head opens at 45° per side.
  const double half = size * 0.4, head = size * 0.3;
  const auto point = [&](double u, double v) {
    return std::pair{x + u * c - v * s, y + u * s + v * c};
  };
  cairo_set_line_width(cr, size * 0.15);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  auto [x0, y0] = point(-half, 0);
  auto [x1, y1] = point(half, 0);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  auto [x2, y2] = point(half - head, -head);
  auto [x3, y3] = point(half - head, head);
  // Barb, tip, barb in one stroke gives the tip a round join.
  cairo_move_to(cr, x2, y2);
  cairo_line_to(cr, x1, y1);
  cairo_line_to(cr, x3, y3);
  cairo_stroke(cr);
}

// One direction's stack of chevrons about its head's centre (the origin).
void paintDirectionArrow(cairo_t* cr, DirectionPadDirection d, const DirectionPadLook& look,
                         const KeyboardPalette& p) {
  const double a = look.activity[static_cast<size_t>(d)];
  // An empty trailDirection equals no direction. A direction that has just lost the finger drops
  // to one chevron at once, while its activity may still be fading.
  const bool trails = look.trailDirection == d;
  const int count = trails ? look.chevronCount : 1;
  const double size =
      Look::inactiveChevronSize + (Look::activeChevronSize - Look::inactiveChevronSize) * a;
  // Comes on top of the larger symbol size: at full activity a 52 pt chevron is drawn at 59.8 pt,
  // and the 16 pt trail spacing becomes 18.4 pt.
  const double scale = 1 + (Look::activeScale - 1) * a;
  const KeyColor color = mix(p.dpadInactiveArrow, p.dpadActiveArrow, a);
  const auto chevrons = [&](cairo_t* c, bool coloured) {
    cairo_save(c);
    cairo_scale(c, scale, scale);
    // Outermost first, so that the head is painted over its trail.
    for (int i = count - 1; i >= 0; --i) {
      const Point o = Look::chevronTrailOffset(d, i, true);
      // Without a trail only index 0 is drawn, whose opacity is 1 whatever the activity. With one,
      // the factor 1 leaves 0.8 and 0.6 as they are.
      const double opacity = 1 + (Look::chevronOpacity(i, true) - 1) * (trails ? 1 : a);
      cairo_save(c);
      // The trail slides out of the head as activity rises: at 0.5 the chevron of index 2 is 16 pt
      // out instead of 32, before scaling.
      cairo_translate(c, o.x * a, o.y * a);
      if (coloured) setSourceColor(c, color.withOpacity(opacity));
      strokeChevron(c, size, angleOf(d));
      cairo_restore(c);
    }
    cairo_restore(c);
  };
  // The glow goes down first, so that the coloured chevrons cover it.
  if (a > 0)
    paintShadow(
        cr, [&](cairo_t* m) { chevrons(m, false); }, p.dpadActiveGlow.withOpacity(a),
        Look::glowRadius, 0, 0);
  chevrons(cr, true);
}

}  // namespace

int DirectionPadAppearance::chevronCount(std::optional<DirectionPadDirection> active,
                                         double progress) {
  if (!active) return 1;
  if (progress < DirectionalPadKeyButton::secondChevronThreshold) return 1;
  if (progress < DirectionalPadKeyButton::thirdChevronThreshold) return 2;
  return maximumChevronCount;
}

Point DirectionPadAppearance::offset(DirectionPadDirection direction, double distance) {
  switch (direction) {
    case DirectionPadDirection::up:
      return {0, -distance};
    case DirectionPadDirection::down:
      return {0, distance};
    case DirectionPadDirection::left:
      return {-distance, 0};
    case DirectionPadDirection::right:
      return {distance, 0};
  }
  return {};
}

Point DirectionPadAppearance::chevronTrailOffset(DirectionPadDirection direction, int index,
                                                 bool isActive) {
  if (!isActive) return {};
  // Index 0 is the head itself, at no offset; index 2 going up gives (0, −32).
  return offset(direction, index * chevronTrailSpacing);
}

double DirectionPadAppearance::chevronOpacity(int index, bool isActive) {
  if (!isActive || index <= 0) return 1;
  return index == 1 ? 0.8 : 0.6;
}

DirectionPadLook DirectionPadLook::of(const DirectionalPadKeyButton& pad) {
  DirectionPadLook look;
  const bool pressed = pad.isPressed();
  look.pressed = pressed ? 1 : 0;
  look.expansion = pressed ? 1 : Look::collapsedScale;
  // Pressed inside the dead zone there is no direction: the disc shows with four inactive
  // chevrons.
  if (const auto d = pad.activeDirection()) {
    look.activity[static_cast<size_t>(*d)] = 1;
    look.trailDirection = d;
  }
  look.chevronCount =
      Look::chevronCount(pad.activeDirection(), pad.activeDirectionDistanceProgress());
  return look;
}

void paintDirectionPad(cairo_t* cr, double width, double height, const DirectionPadLook& look,
                       const KeyboardPalette& p) {
  const double cx = width / 2, cy = height / 2;
  // Clamped because these become alphas: a `pressed` of 1.05 gives 0 and 1, not −0.05 and 1.05.
  const double idle = std::clamp(1 - look.pressed, 0.0, 1.0);
  const double shown = std::clamp(look.pressed, 0.0, 1.0);
  cairo_save(cr);
  if (idle > 0) {
    // The tile on a crisp one-point ledge of shadow.
    cairo_push_group(cr);
    const KeyCornerRadii r{Look::cornerRadius, Look::cornerRadius, Look::cornerRadius,
                           Look::cornerRadius};
    appendRoundedRect(cr, 0, 1, width, height, r);
    setSourceColor(cr, p.keyShadow);
    cairo_fill(cr);
    appendRoundedRect(cr, 0, 0, width, height, r);
    setSourceColor(cr, p.dpadIdleBackground);
    cairo_fill(cr);
    // The shadow and tile fade as one picture. Fading each by itself would let the shadow show
    // through the half-faded tile.
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, idle);
  }
  if (shown > 0) {
    // The group saves the graphics state and its pop restores it, so the translate and scale below
    // end with the disc.
    cairo_push_group(cr);
    cairo_translate(cr, cx, cy);
    // Must not be 0, which Cairo rejects as an invalid matrix. The arms scale too: at 0.3 the
    // heads sit 18.6 pt from the centre instead of 62.
    cairo_scale(cr, look.expansion, look.expansion);
    const double radius = Look::expandedDiameter / 2;
    paintShadow(
        cr,
        [radius](cairo_t* m) {
          cairo_arc(m, 0, 0, radius, 0, 2 * M_PI);
          cairo_fill(m);
        },
        p.keyShadow, 6, 0, 2);
    cairo_arc(cr, 0, 0, radius, 0, 2 * M_PI);
    setSourceColor(cr, p.dpadBackground);
    // Keeps the circle as the path for the ring, which is stroked half inside and half outside the
    // disc's edge.
    cairo_fill_preserve(cr);
    setSourceColor(cr, p.dpadRingStroke);
    cairo_set_line_width(cr, Look::ringWidth);
    cairo_stroke(cr);
    for (DirectionPadDirection d : kDirections) {
      const Point at = Look::offset(d, Look::armSpread);
      cairo_save(cr);
      cairo_translate(cr, at.x, at.y);
      paintDirectionArrow(cr, d, look, p);
      cairo_restore(cr);
    }
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, shown);
  }
  // A separate pass after the disc: drawn together with the tile, the small arrows would be hidden
  // under the disc during the cross-fade.
  if (idle > 0) {
    cairo_push_group(cr);
    setSourceColor(cr, p.primaryText);
    for (DirectionPadDirection d : kDirections) {
      const Point at = Look::offset(d, Look::idleArmSpread);
      paintArrow(cr, cx + at.x, cy + at.y, Look::idleArrowSize, angleOf(d));
    }
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, idle);
  }
  cairo_restore(cr);
}

}  // namespace velmoterm::keyboard
