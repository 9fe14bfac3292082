// The colours of the app's own interface around the terminal (the keyboard, the glass
// bars, the window indicator), derived from the terminal's colour theme so that the chrome
// matches whatever theme the core is configured with. Until a theme is applied every
// colour comes from a built-in dark palette.
//
//   AppTheme::applyNuvixResolvedTheme(theme);       // the runtime, once, at start-up
//   const Color tint = AppTheme::terminalBackgroundBright();
//   const AppTheme::Palette& p = AppTheme::palette();  // every colour by name
//
// Main thread only: the runtime writes it while it starts, views read it when they paint.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/theme.h"

namespace velmoterm::runtime {

// Colour blending and measures of the app theme.
// `self` moved toward `other` by `amount` (clamped to 0..1), alpha blended like the rest.
Color mixed(const Color& self, const Color& other, double amount);
// The colour with its alpha replaced.
Color withAlpha(const Color& c, double alpha);
// WCAG 2 relative luminance (0.03928 threshold); alpha ignored.
double relativeLuminance(const Color& c);

struct AppTheme {
  // The 36 interface colours, in their fixed order.
  struct Palette {
    Color terminalBackground;
    Color keyboardBackground;
    Color keyboardGradientTop;
    Color keyboardGradientBottom;
    Color accent;
    Color accentPressed;
    Color actionKey;
    Color actionKeyPressed;
    Color destructiveKey;
    Color destructiveKeyPressed;
    Color processingKey;
    Color processingKeyPressed;
    Color keyCharacterIdle;
    Color keyCharacterPressed;
    Color keyModifierIdle;
    Color keyModifierPressed;
    Color keyActiveModifierIdle;
    Color keyActiveModifierPressed;
    Color keyLockedModifierIdle;
    Color keyLockedModifierPressed;
    Color keyLockedModifierStroke;
    Color keyLockedModifierIcon;
    Color keySpaceIdle;
    Color keySpacePressed;
    Color keyStroke;
    Color primaryText;
    Color secondaryText;
    Color dimText;
    Color keyShadow;
    Color dpadBackground;
    Color dpadIdleBackground;
    Color dpadRingStroke;
    Color dpadActiveArrow;
    Color dpadActiveGlow;
    Color dpadInactiveArrow;
    Color terminalBackgroundBright;

    // The built-in dark palette (a fixed table, not what the fallback theme derives to).
    static const Palette& standard();
    // Every colour derived from a terminal theme.
    static Palette derived(const NuvixResolvedTheme& theme);
    bool operator==(const Palette&) const = default;
  };

  // Stores the theme, then replaces the palette with the one derived from it. Readers see
  // the new colours the next time they ask.
  static void applyNuvixResolvedTheme(const NuvixResolvedTheme& theme);
  // The theme applied last; the fallback theme before any.
  static const NuvixResolvedTheme& nuvixResolvedTheme();
  // The current palette: the built-in one until a theme is applied.
  static const Palette& palette();

  static Color terminalBackground() { return palette().terminalBackground; }
  static Color terminalBackgroundBright() { return palette().terminalBackgroundBright; }
  static Color primaryText() { return palette().primaryText; }
  static Color secondaryText() { return palette().secondaryText; }

  // A named colour of the applied theme: one of the 14 keys looks only in the named
  // colours (an exact configuration name such as "background" is that key); any other
  // name only in the extra named colours. None when absent.
  static std::optional<Color> nuvixColor(NuvixNamedColorKey key);
  static std::optional<Color> nuvixColor(std::string_view name);
  // Entry `index` of the applied theme's palette; none outside 0 <= index < count.
  static std::optional<Color> nuvixPaletteColor(long index);
};

}  // namespace velmoterm::runtime
