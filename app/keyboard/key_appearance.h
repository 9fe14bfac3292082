// How one ordinary key looks, worked out afresh from its definition, the keyboard state,
// the router's dictation flags and whether it is pressed: its face text and font size, its
// fill and border, its corner radii, the padlock badge of a locked modifier and its press
// scale. paintKeyCap draws it with Cairo in a frame of the key's size. The colours come
// from a fixed dark palette until the app has its theme.
#pragma once

#include <string>

#include "keyboard/input_router.h"
#include "keyboard/keyboard_model.h"
#include "keyboard/keyboard_state.h"

typedef struct _cairo cairo_t;

namespace velmoterm::keyboard {

struct KeyColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  bool operator==(const KeyColor&) const = default;
};

// The keyboard's named colours.
struct KeyboardPalette {
  KeyColor keyboardGradientTop;
  KeyColor keyboardGradientBottom;
  KeyColor keyCharacterIdle, keyCharacterPressed;
  KeyColor keyModifierIdle, keyModifierPressed;
  KeyColor keyActiveModifierIdle, keyActiveModifierPressed;
  KeyColor keyLockedModifierIdle, keyLockedModifierPressed;
  KeyColor keySpaceIdle, keySpacePressed;
  KeyColor keyStroke, keyLockedModifierStroke, keyLockedModifierIcon;
  KeyColor primaryText;

  static const KeyboardPalette& standard();
};

struct KeyCornerRadii {
  double topLeft = 5;
  double topRight = 5;
  double bottomRight = 5;
  double bottomLeft = 5;
  bool operator==(const KeyCornerRadii&) const = default;
};

struct KeyAppearance {
  static constexpr double baseCornerRadius = 5;
  static constexpr double outerCornerRadius = 10;

  // The text on the face, or the name of the dictation key's symbol ("mic", "stop.fill").
  std::string face;
  bool dictationSymbol = false;
  double fontSize = 0;
  bool mediumWeight = false;
  KeyColor fill;
  KeyColor stroke;  // its opacity already applied
  double strokeWidth = 1;
  bool strokeInset = false;  // inside the outline rather than centred on it
  KeyCornerRadii radii;
  bool lockBadge = false;
  double scale = 1;

  static KeyAppearance of(const KeyDefinition& key, const KeyboardState& state,
                          const InputRouter& router, bool isPressed,
                          const KeyboardPalette& palette = KeyboardPalette::standard());
};

// The text on a key's face: letters follow the letter case, shift shows caps lock.
std::string displayLabel(const KeyDefinition& key, const KeyboardState& state);

// Paints a key of `width` × `height` points with its origin at the context's origin.
void paintKeyCap(cairo_t* cr, double width, double height, const KeyAppearance& appearance,
                 const KeyboardPalette& palette = KeyboardPalette::standard());

// A rounded rectangle path with its own radius per corner (each clamped to half a side).
void appendRoundedRect(cairo_t* cr, double x, double y, double width, double height,
                       KeyCornerRadii radii);

}  // namespace velmoterm::keyboard
