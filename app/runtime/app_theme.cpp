/*
 * Turns a terminal colour theme into the full set of interface colours and keeps the result for
 * readers. The theme and its palette sit together in one function-local static:
 * applyNuvixResolvedTheme writes both, and the accessors and colour lookups read from there. The
 * palette starts as a fixed table, while lookups by name or index start on the fallback theme.
 * palette() and nuvixResolvedTheme() hand out references into that static, so a reference kept
 * across an apply shows the new values.
 */
#include "runtime/app_theme.h"

#include <algorithm>
#include <cmath>

namespace velmoterm::runtime {

namespace {

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kBlack{0, 0, 0, 1};

// Undoes the sRGB curve for one channel in 0..1: near-black values take the straight segment, the
// rest the power curve. A channel of 0.5 gives about 0.214.
double linearize(double c) {
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// A theme may carry a short or empty palette, so an index past its end gives the fallback instead
// of an out-of-bounds read. With 8 entries, index 7 is the last one and index 8 gives the
// fallback.
Color paletteColor(long index, const std::vector<Color>& palette, const Color& fallback) {
  if (index < 0 || static_cast<size_t>(index) >= palette.size()) return fallback;
  return palette[static_cast<size_t>(index)];
}

// The two defaults are not a matched pair: the palette corresponds to the theme only after
// applyNuvixResolvedTheme has run.
struct ThemeState {
  NuvixResolvedTheme theme = NuvixResolvedTheme::fallback();
  AppTheme::Palette palette = AppTheme::Palette::standard();
};

// Built on the first call, so use from another file's static initialiser does not depend on
// initialisation order.
ThemeState& state() {
  static ThemeState s;
  return s;
}

}  // namespace

Color mixed(const Color& self, const Color& other, double amount) {
  // A NaN amount fails the comparison inside std::min and becomes 1, which gives `other` in full.
  const double t = std::max(0.0, std::min(1.0, amount));
  return {self.red + (other.red - self.red) * t, self.green + (other.green - self.green) * t,
          self.blue + (other.blue - self.blue) * t, self.alpha + (other.alpha - self.alpha) * t};
}

Color withAlpha(const Color& c, double alpha) {
  return {c.red, c.green, c.blue, alpha};
}

// The weights add up to 1, so black gives 0 and white 1. They apply to linear light, hence
// linearize first; a grey passes 0.5 only from a channel value of about 0.735.
double relativeLuminance(const Color& c) {
  return 0.2126 * linearize(c.red) + 0.7152 * linearize(c.green) + 0.0722 * linearize(c.blue);
}

const AppTheme::Palette& AppTheme::Palette::standard() {
  // Runs once, on first use. The order of the lines matters where an entry is computed from an
  // earlier one, as the pressed, modifier and bright entries are.
  static const Palette p = [] {
    Palette d;
    d.terminalBackground = Color::fromBytes(40, 44, 52);
    d.keyboardBackground = {0.13, 0.14, 0.17, 1};
    d.keyboardGradientTop = d.keyboardBackground;
    d.keyboardGradientBottom = d.keyboardBackground;
    d.accent = {0.2, 0.38, 0.65, 1};
    d.accentPressed = {0.25, 0.45, 0.75, 1};
    d.actionKey = withAlpha(kWhite, 0.16);
    d.actionKeyPressed = withAlpha(kWhite, 0.24);
    d.destructiveKey = {0.72, 0.24, 0.23, 1};
    // Each channel moves 18% of its way to 1: red 0.72 + 0.28 * 0.18 = 0.7704.
    d.destructiveKeyPressed = mixed(d.destructiveKey, kWhite, 0.18);
    d.processingKey = {0.68, 0.55, 0.18, 1};
    d.processingKeyPressed = {0.78, 0.64, 0.22, 1};
    d.keyCharacterIdle = withAlpha(kWhite, 0.12);
    d.keyCharacterPressed = withAlpha(kWhite, 0.2);
    d.keyModifierIdle = withAlpha(kWhite, 0.16);
    d.keyModifierPressed = withAlpha(kWhite, 0.24);
    d.keyActiveModifierIdle = mixed(d.accent, kWhite, 0.3);
    d.keyActiveModifierPressed = mixed(d.keyActiveModifierIdle, kWhite, 0.12);
    // Locked and active modifiers share their fills here, so only the stroke and icon colours tell
    // them apart; derived() gives them different fills.
    d.keyLockedModifierIdle = d.keyActiveModifierIdle;
    d.keyLockedModifierPressed = d.keyActiveModifierPressed;
    d.keyLockedModifierStroke = {0.33, 1, 1, 0.65};
    d.keyLockedModifierIcon = {0.33, 1, 1, 0.7};
    d.keySpaceIdle = withAlpha(kWhite, 0.12);
    d.keySpacePressed = withAlpha(kWhite, 0.2);
    d.keyStroke = withAlpha(kWhite, 0.2);
    d.primaryText = kWhite;
    d.secondaryText = withAlpha(kWhite, 0.65);
    d.dimText = withAlpha(kWhite, 0.3);
    d.keyShadow = withAlpha(kBlack, 0.4);
    d.dpadBackground = withAlpha(kWhite, 0.16);
    d.dpadIdleBackground = withAlpha(kWhite, 0.16);
    d.dpadRingStroke = withAlpha(kWhite, 0.7);
    d.dpadActiveArrow = kWhite;
    d.dpadActiveGlow = withAlpha(kWhite, 0.5);
    d.dpadInactiveArrow = withAlpha(kWhite, 0.3);
    d.terminalBackgroundBright = mixed(d.terminalBackground, kWhite, 0.18);
    return d;
  }();
  return p;
}

AppTheme::Palette AppTheme::Palette::derived(const NuvixResolvedTheme& theme) {
  // Base colours, opaque; the palette entries as they are, with fallbacks.
  const Color bg = withAlpha(theme.background, 1.0);
  // mixed blends alpha too, so a translucent theme colour would make the keys built from it
  // translucent. Palette entries keep their own alpha.
  const Color fg = withAlpha(theme.foreground, 1.0);
  const Color sel = withAlpha(theme.selectionBackground, 1.0);
  // Without entries 1 and 3 both become the selection colour, and the destructive and processing
  // keys then come out identical.
  const Color p3 = paletteColor(3, theme.palette, sel);
  const Color p1 = paletteColor(1, theme.palette, sel);
  const Color p8 = paletteColor(8, theme.palette, mixed(fg, bg, 0.45));
  const Color p0 = paletteColor(0, theme.palette, kBlack);

  const Color keyboard = mixed(bg, p0, 0.42);
  const Color surface = mixed(bg, fg, 0.08);  // the neutral key face tinted keys start from
  const Color accentBase = mixed(sel, bg, 0.2);
  const Color character = mixed(surface, p8, 0.18);
  // Also the base of activeMod and lockedMod below, so a change to this tint shifts both modifier
  // states.
  const Color action = mixed(surface, p3, 0.22);
  const Color activeMod = mixed(action, sel, 0.18);
  const Color lockedMod = mixed(action, p1, 0.22);
  // A light background gets a lighter shadow; NaN compares false and keeps 0.45.
  const double shadowAlpha = relativeLuminance(bg) > 0.5 ? 0.3 : 0.45;

  Palette p;
  p.terminalBackground = bg;
  p.keyboardBackground = keyboard;
  p.keyboardGradientTop = keyboard;
  p.keyboardGradientBottom = keyboard;
  p.accent = accentBase;
  p.accentPressed = mixed(accentBase, fg, 0.18);
  p.actionKey = action;
  p.actionKeyPressed = mixed(action, fg, 0.14);
  p.destructiveKey = mixed(surface, p1, 0.42);
  // Pressed means more of the same tint over the same surface, 58% against 42%, where most other
  // keys move toward the foreground instead.
  p.destructiveKeyPressed = mixed(surface, p1, 0.58);
  p.processingKey = mixed(surface, p3, 0.42);
  p.processingKeyPressed = mixed(surface, p3, 0.58);
  p.keyCharacterIdle = character;
  p.keyCharacterPressed = mixed(character, fg, 0.14);
  p.keyModifierIdle = action;
  // Reads an entry assigned above, so it has to stay after actionKeyPressed; keySpacePressed
  // depends on keyCharacterPressed in the same way.
  p.keyModifierPressed = p.actionKeyPressed;
  p.keyActiveModifierIdle = activeMod;
  p.keyActiveModifierPressed = mixed(activeMod, fg, 0.12);
  p.keyLockedModifierIdle = lockedMod;
  p.keyLockedModifierPressed = mixed(lockedMod, fg, 0.12);
  p.keyLockedModifierStroke = withAlpha(p1, 0.65);
  p.keyLockedModifierIcon = withAlpha(p1, 0.7);
  p.keySpaceIdle = character;
  p.keySpacePressed = p.keyCharacterPressed;
  p.keyStroke = withAlpha(fg, 0.18);
  p.primaryText = fg;
  p.secondaryText = withAlpha(fg, 0.65);
  p.dimText = withAlpha(fg, 0.3);
  p.keyShadow = withAlpha(kBlack, shadowAlpha);
  p.dpadBackground = withAlpha(action, 0.5);
  p.dpadIdleBackground = action;
  p.dpadRingStroke = withAlpha(fg, 0.72);
  p.dpadActiveArrow = fg;
  p.dpadActiveGlow = withAlpha(fg, 0.5);
  p.dpadInactiveArrow = withAlpha(fg, 0.3);
  p.terminalBackgroundBright = mixed(bg, fg, 0.18);
  return p;
}

void AppTheme::applyNuvixResolvedTheme(const NuvixResolvedTheme& theme) {
  state().theme = theme;
  state().palette = Palette::derived(theme);
}

const NuvixResolvedTheme& AppTheme::nuvixResolvedTheme() {
  return state().theme;
}

const AppTheme::Palette& AppTheme::palette() {
  return state().palette;
}

std::optional<Color> AppTheme::nuvixColor(NuvixNamedColorKey key) {
  const auto& named = state().theme.namedColors;
  if (auto it = named.find(key); it != named.end()) return it->second;
  return std::nullopt;
}

std::optional<Color> AppTheme::nuvixColor(std::string_view name) {
  // A name that maps to a key is settled here even when the theme lacks that key; an entry stored
  // under the same name in extraNamedColors is not consulted.
  if (const std::optional<NuvixNamedColorKey> key = namedColorKey(name)) return nuvixColor(*key);
  const auto& extra = state().theme.extraNamedColors;
  if (auto it = extra.find(std::string(name)); it != extra.end()) return it->second;
  return std::nullopt;
}

// Same bounds as paletteColor, but absence is reported rather than replaced, which leaves the
// choice of a substitute to the caller.
std::optional<Color> AppTheme::nuvixPaletteColor(long index) {
  const auto& palette = state().theme.palette;
  if (index < 0 || static_cast<size_t>(index) >= palette.size()) return std::nullopt;
  return palette[static_cast<size_t>(index)];
}

}  // namespace velmoterm::runtime
