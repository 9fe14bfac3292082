/*
 * Supplies the fixed dark palette and the blending between two colours. Colours are written as 0
 * to 255 channels and stored as fractions, the form in which mix blends them.
 */
#include "keyboard/keyboard_palette.h"

namespace velmoterm::keyboard {

namespace {

// Alpha is already a fraction and is not divided; rgb(255, 255, 255, 0.25) is white at a quarter
// opacity.
constexpr KeyColor rgb(int r, int g, int b, double a = 1) {
  return {r / 255.0, g / 255.0, b / 255.0, a};
}

}  // namespace

// The result is not clamped: from 0.2 to 0.6 at t = 1.1 a channel becomes 0.64, and a larger
// overshoot can leave 0 to 1.
KeyColor mix(KeyColor from, KeyColor to, double t) {
  const auto lerp = [t](double a, double b) { return a + (b - a) * t; };
  return {lerp(from.red, to.red), lerp(from.green, to.green), lerp(from.blue, to.blue),
          lerp(from.alpha, to.alpha)};
}

const KeyboardPalette& KeyboardPalette::standard() {
  // Designated initialisers must keep the order of the struct's members. A colour left out would
  // silently become opaque black, KeyColor's default.
  static const KeyboardPalette palette{
      .keyboardGradientTop = rgb(38, 38, 42),
      .keyboardGradientBottom = rgb(24, 24, 27),
      .primaryText = rgb(242, 242, 247),
      .keyShadow = rgb(0, 0, 0, 0.6),
      .keyStroke = rgb(255, 255, 255, 0.25),
      .keyCharacterIdle = rgb(72, 72, 78),
      .keyCharacterPressed = rgb(110, 110, 118),
      .keyModifierIdle = rgb(52, 52, 57),
      .keyModifierPressed = rgb(84, 84, 90),
      .keyActiveModifierIdle = rgb(58, 96, 160),
      .keyActiveModifierPressed = rgb(78, 118, 186),
      .keyLockedModifierIdle = rgb(40, 120, 200),
      .keyLockedModifierPressed = rgb(60, 140, 220),
      .keyLockedModifierStroke = rgb(150, 200, 255),
      .keyLockedModifierIcon = rgb(255, 255, 255),
      .keySpaceIdle = rgb(72, 72, 78),
      .keySpacePressed = rgb(110, 110, 118),
      .actionKey = rgb(52, 52, 57),
      .actionKeyPressed = rgb(84, 84, 90),
      .destructiveKey = rgb(200, 52, 48),
      .destructiveKeyPressed = rgb(226, 78, 72),
      .processingKey = rgb(150, 110, 30),
      .processingKeyPressed = rgb(176, 134, 52),
      .dpadIdleBackground = rgb(52, 52, 57),
      .dpadBackground = rgb(44, 44, 49),
      .dpadRingStroke = rgb(255, 255, 255, 0.22),
      .dpadActiveArrow = rgb(120, 186, 255),
      .dpadActiveGlow = rgb(70, 150, 255, 0.8),
      .dpadInactiveArrow = rgb(200, 200, 208, 0.7),
  };
  return palette;
}

}  // namespace velmoterm::keyboard
