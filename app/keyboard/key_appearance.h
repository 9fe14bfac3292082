// How one ordinary key looks, worked out afresh from its definition, the keyboard state,
// the router's dictation flags and whether it is pressed: its face (text, dictation
// symbol or spinner) and font, its fill and border, its corner radii, the padlock badge
// of a locked modifier and its press scale. paintKeyCap draws it with Cairo in a frame of
// the key's size; every colour comes from the palette.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "keyboard/input_router.h"
#include "keyboard/key_drawing.h"
#include "keyboard/key_fonts.h"
#include "keyboard/keyboard_model.h"
#include "keyboard/keyboard_palette.h"
#include "keyboard/keyboard_state.h"

typedef struct _cairo cairo_t;

namespace velmoterm::keyboard {

enum class KeyFace : uint8_t { text, microphone, stop, spinner };

struct KeyAppearance {
  static constexpr double baseCornerRadius = 5;
  static constexpr double outerCornerRadius = 10;
  // The dictation symbols' size.
  static constexpr double symbolSize = 18;

  KeyFace content = KeyFace::text;
  // The text on the face, or the name of the dictation key's symbol ("mic", "stop.fill").
  std::string face;
  double fontSize = 0;
  KeyFontWeight fontWeight = KeyFontWeight::regular;
  KeyColor fill;
  KeyColor stroke;  // its opacity already applied
  double strokeWidth = 1;
  bool strokeInset = false;  // inside the outline rather than centred on it
  KeyCornerRadii radii;
  bool lockBadge = false;
  double scale = 1;
  // Of the whole key while it fades in or out (a new layer's keys, the old layer's).
  double opacity = 1;
  // The dictation symbol giving way to this one (the symbol-replace transition): shown
  // while `faceProgress` < 1, shrinking and fading out as the new one grows in.
  std::optional<KeyFace> outgoingFace;
  double faceProgress = 1;

  static KeyAppearance of(const KeyDefinition& key, const KeyboardState& state,
                          const InputRouter& router, bool isPressed,
                          const KeyboardPalette& palette = KeyboardPalette::standard());

  // The look on the way from `from` (t = 0) to `to` (t = 1): fill, border colour and width
  // scale and opacity are mixed; the corners and badge are `to`'s, and so is the face,
  // but a change between the dictation symbols is a replace transition at `t`.
  static KeyAppearance between(const KeyAppearance& from, const KeyAppearance& to, double t);

  bool operator==(const KeyAppearance&) const = default;
};

// The text on a key's face: on the letters layer a key typing one letter shows it in the
// letter case of the keyboard (upper-cased as the key's bytes are); shift shows caps lock.
std::string displayLabel(const KeyDefinition& key, const KeyboardState& state);

// Paints a key of `width` × `height` points with its origin at the context's origin.
// `spinnerTurn` (0 to 1) is how far the processing spinner has turned.
void paintKeyCap(cairo_t* cr, double width, double height, const KeyAppearance& appearance,
                 const KeyboardPalette& palette = KeyboardPalette::standard(),
                 double spinnerTurn = 0);

}  // namespace velmoterm::keyboard
