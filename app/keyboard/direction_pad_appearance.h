// How the direction pad looks. At rest: a key-sized rounded tile with four small arrows.
// Pressed: a disc 185 pt across centred on the key, over its neighbours, with a big
// chevron for each direction 62 pt from the centre; the steered direction's chevron
// lights up, grows and glows, and trails one or two more chevrons outward as the finger
// moves further out. What the pad shows is a DirectionPadLook: the pure targets of the
// pad's state, or a moment of the animations between two of them.
#pragma once

#include <array>
#include <optional>

#include "keyboard/direction_pad.h"
#include "keyboard/key_geometry.h"
#include "keyboard/keyboard_palette.h"

typedef struct _cairo cairo_t;

namespace velmoterm::keyboard {

struct DirectionPadAppearance {
  static constexpr double cornerRadius = 5;
  static constexpr int maximumChevronCount = 3;
  static constexpr double chevronTrailSpacing = 16;
  static constexpr double armSpread = 62;
  static constexpr double expandedDiameter = 185;
  static constexpr double idleArmSpread = 8;
  static constexpr double collapsedScale = 0.3;
  static constexpr double activeScale = 1.15;
  static constexpr double activeChevronSize = 52;
  static constexpr double inactiveChevronSize = 45;
  static constexpr double idleArrowSize = 9;
  static constexpr double ringWidth = 1.5;
  static constexpr double glowRadius = 8;
  // How far the pressed look reaches from the key's centre, glow included.
  static constexpr double reach = 140;

  // The trail length: 1 without a direction, else by the distance progress: 2 from 1/3,
  // 3 from 2/3.
  static int chevronCount(std::optional<DirectionPadDirection> active, double progress);
  // Where chevron `index` of a direction's trail sits relative to its head.
  static Point chevronTrailOffset(DirectionPadDirection direction, int index, bool isActive);
  static double chevronOpacity(int index, bool isActive);
  // (0, −d), (0, d), (−d, 0), (d, 0) for up, down, left, right.
  static Point offset(DirectionPadDirection direction, double distance);
};

struct DirectionPadLook {
  // 0 at rest, 1 pressed: the cross-fade from the tile to the disc.
  double pressed = 0;
  // The scale of the disc and the expanded arrows: 0.3 at rest, 1 pressed.
  double expansion = DirectionPadAppearance::collapsedScale;
  // How active each direction looks (up, down, left, right): 0 or 1, between while the
  // direction spring runs.
  std::array<double, 4> activity{};
  // The steered direction's trail length (it changes at once).
  int chevronCount = 1;
  std::optional<DirectionPadDirection> trailDirection;

  // The look the pad's state asks for.
  static DirectionPadLook of(const DirectionalPadKeyButton& pad);

  bool operator==(const DirectionPadLook&) const = default;
};

// Paints the pad of `width` × `height` points with its origin at the context's origin;
// the pressed look reaches past that frame on every side.
void paintDirectionPad(cairo_t* cr, double width, double height, const DirectionPadLook& look,
                       const KeyboardPalette& palette = KeyboardPalette::standard());

}  // namespace velmoterm::keyboard
