// Every colour the keyboard draws with, by name: one record, so that the app's theme can
// hand the keyboard its own values. standard() is a fixed dark palette used until then.
#pragma once

namespace velmoterm::keyboard {

struct KeyColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  bool operator==(const KeyColor&) const = default;

  KeyColor withOpacity(double opacity) const { return {red, green, blue, alpha * opacity}; }
};

// `from` at t = 0, `to` at t = 1 (t outside 0..1 extrapolates: a spring's overshoot).
KeyColor mix(KeyColor from, KeyColor to, double t);

struct KeyboardPalette {
  KeyColor keyboardGradientTop, keyboardGradientBottom;
  KeyColor primaryText;
  KeyColor keyShadow;
  KeyColor keyStroke;
  KeyColor keyCharacterIdle, keyCharacterPressed;
  KeyColor keyModifierIdle, keyModifierPressed;
  KeyColor keyActiveModifierIdle, keyActiveModifierPressed;
  KeyColor keyLockedModifierIdle, keyLockedModifierPressed;
  KeyColor keyLockedModifierStroke, keyLockedModifierIcon;
  KeyColor keySpaceIdle, keySpacePressed;
  KeyColor actionKey, actionKeyPressed;
  KeyColor destructiveKey, destructiveKeyPressed;
  KeyColor processingKey, processingKeyPressed;
  KeyColor dpadIdleBackground, dpadBackground, dpadRingStroke;
  KeyColor dpadActiveArrow, dpadActiveGlow, dpadInactiveArrow;

  static const KeyboardPalette& standard();
};

}  // namespace velmoterm::keyboard
