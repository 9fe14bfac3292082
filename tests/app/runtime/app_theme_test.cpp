// The app theme: the built-in palette, the derivation of every interface colour from a
// terminal theme (fallbacks for a short palette, opaque base colours, the shadow's
// luminance rule) and the named and indexed look-ups.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/app_theme.h"

namespace velmoterm::runtime {
namespace {

void expectColor(const Color& got, const Color& want, const char* what) {
  EXPECT_NEAR(got.red, want.red, 1e-9) << what;
  EXPECT_NEAR(got.green, want.green, 1e-9) << what;
  EXPECT_NEAR(got.blue, want.blue, 1e-9) << what;
  EXPECT_NEAR(got.alpha, want.alpha, 1e-9) << what;
}

constexpr Color kThemeWhite{1, 1, 1, 1};
constexpr Color kThemeBlack{0, 0, 0, 1};

// Restores the fallback theme after each test: the theme is process-wide.
class AppThemeTest : public ::testing::Test {
 protected:
  ~AppThemeTest() override { AppTheme::applyNuvixResolvedTheme(NuvixResolvedTheme::fallback()); }
};

TEST_F(AppThemeTest, TheBuiltInPaletteIsTheFixedTable) {
  const AppTheme::Palette& d = AppTheme::Palette::standard();
  expectColor(d.accent, {0.2, 0.38, 0.65, 1}, "accent");
  expectColor(d.keyShadow, {0, 0, 0, 0.4}, "keyShadow");
  expectColor(d.keyboardBackground, {0.13, 0.14, 0.17, 1}, "keyboardBackground");
  expectColor(d.keyboardGradientTop, d.keyboardBackground, "gradient top");
  const Color bg{40 / 255.0, 44 / 255.0, 52 / 255.0, 1};
  expectColor(d.terminalBackgroundBright, mixed(bg, kThemeWhite, 0.18), "bright");
  expectColor(d.destructiveKeyPressed, mixed({0.72, 0.24, 0.23, 1}, kThemeWhite, 0.18), "destr.");
  expectColor(d.keyLockedModifierPressed,
              mixed(mixed(d.accent, kThemeWhite, 0.3), kThemeWhite, 0.12), "locked pressed");
}

TEST_F(AppThemeTest, MixingClampsItsAmountAndBlendsAlpha) {
  const Color a{0.2, 0.4, 0.6, 0.5};
  const Color b{1, 0, 0.2, 1};
  expectColor(mixed(a, b, 1.5), b, "1.5");
  expectColor(mixed(a, b, -1), a, "-1");
  expectColor(mixed(a, b, 0.25), {0.4, 0.3, 0.5, 0.625}, "0.25");
}

TEST_F(AppThemeTest, TheFallbackThemeDerivesFromItsOwnColoursNotTheBuiltInTable) {
  AppTheme::applyNuvixResolvedTheme(NuvixResolvedTheme::fallback());
  const NuvixResolvedTheme& t = NuvixResolvedTheme::fallback();
  const AppTheme::Palette& p = AppTheme::palette();
  const Color bg = t.background;
  const Color fg = kThemeWhite;
  const Color sel = t.selectionBackground;
  const Color surface = mixed(bg, fg, 0.08);
  const Color p8 = mixed(fg, bg, 0.45);
  const Color action = mixed(surface, sel, 0.22);  // p3 falls back to the selection

  struct Row {
    const char* name;
    Color got;
    Color want;
  };
  const Row rows[] = {
      {"terminalBackground", p.terminalBackground, bg},
      {"keyboardBackground", p.keyboardBackground, mixed(bg, kThemeBlack, 0.42)},
      {"accent", p.accent, mixed(sel, bg, 0.2)},
      {"accentPressed", p.accentPressed, mixed(mixed(sel, bg, 0.2), fg, 0.18)},
      {"actionKey", p.actionKey, action},
      {"actionKeyPressed", p.actionKeyPressed, mixed(action, fg, 0.14)},
      {"destructiveKey", p.destructiveKey, mixed(surface, sel, 0.42)},
      {"processingKeyPressed", p.processingKeyPressed, mixed(surface, sel, 0.58)},
      {"keyCharacterIdle", p.keyCharacterIdle, mixed(surface, p8, 0.18)},
      {"keyModifierPressed", p.keyModifierPressed, mixed(action, fg, 0.14)},
      {"keyActiveModifierIdle", p.keyActiveModifierIdle, mixed(action, sel, 0.18)},
      {"keyLockedModifierPressed", p.keyLockedModifierPressed,
       mixed(mixed(action, sel, 0.22), fg, 0.12)},
      {"keyLockedModifierStroke", p.keyLockedModifierStroke, withAlpha(sel, 0.65)},
      {"keyStroke", p.keyStroke, withAlpha(fg, 0.18)},
      {"secondaryText", p.secondaryText, withAlpha(fg, 0.65)},
      {"keyShadow", p.keyShadow, {0, 0, 0, 0.45}},
      {"dpadBackground", p.dpadBackground, withAlpha(action, 0.5)},
      {"dpadRingStroke", p.dpadRingStroke, withAlpha(fg, 0.72)},
      {"terminalBackgroundBright", p.terminalBackgroundBright, mixed(bg, fg, 0.18)},
  };
  for (const Row& r : rows)
    expectColor(r.got, r.want, r.name);
  EXPECT_NE(p.keyboardBackground, AppTheme::Palette::standard().keyboardBackground);
}

TEST_F(AppThemeTest, TranslucentBaseColoursAreUsedOpaqueAndPaletteEntriesAsTheyAre) {
  NuvixResolvedTheme t = NuvixResolvedTheme::fallback();
  t.background = {0.1, 0.1, 0.1, 0.3};
  t.foreground = {0.9, 0.8, 0.7, 0.5};
  t.selectionBackground = {0.3, 0.3, 0.6, 0.2};
  // Eight entries: 0, 1 and 3 are used, entry 8 falls back.
  t.palette = {{0.05, 0.05, 0.05, 1}, {0.8, 0.1, 0.1, 0.5}, {0, 1, 0, 1}, {0.9, 0.9, 0.1, 1},
               {0, 0, 1, 1},          {1, 0, 1, 1},         {0, 1, 1, 1}, {1, 1, 1, 1}};
  AppTheme::applyNuvixResolvedTheme(t);
  const AppTheme::Palette& p = AppTheme::palette();
  const Color bg{0.1, 0.1, 0.1, 1};
  const Color fg{0.9, 0.8, 0.7, 1};
  const Color surface = mixed(bg, fg, 0.08);
  const Color action = mixed(surface, t.palette[3], 0.22);
  expectColor(p.terminalBackground, bg, "bg opaque");
  expectColor(p.primaryText, fg, "fg opaque");
  expectColor(p.keyboardBackground, mixed(bg, t.palette[0], 0.42), "keyboard");
  expectColor(p.keyCharacterIdle, mixed(surface, mixed(fg, bg, 0.45), 0.18), "p8 fallback");
  // Entry 1 keeps its alpha in the blends, but the stroke and icon get their own.
  expectColor(p.keyLockedModifierIdle, mixed(action, t.palette[1], 0.22), "locked");
  EXPECT_LT(p.keyLockedModifierIdle.alpha, 1.0);
  expectColor(p.keyLockedModifierStroke, {0.8, 0.1, 0.1, 0.65}, "stroke");
  expectColor(p.keyLockedModifierIcon, {0.8, 0.1, 0.1, 0.7}, "icon");
}

TEST_F(AppThemeTest, TheShadowIsLighterOnlyAboveHalfLuminance) {
  struct Case {
    Color background;
    double shadow;
  };
  // Grey g with luminance exactly 0.5 under the formula: ((g + 0.055) / 1.055)^2.4 = 0.5.
  const double half = std::pow(0.5, 1 / 2.4) * 1.055 - 0.055;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {{{1, 1, 1, 1}, 0.3},
                        {{half, half, half, 1}, 0.45},
                        {{0, 0, 0, 1}, 0.45},
                        {{nan, 0, 0, 1}, 0.45}};
  for (const Case& c : cases) {
    NuvixResolvedTheme t = NuvixResolvedTheme::fallback();
    t.background = c.background;
    AppTheme::applyNuvixResolvedTheme(t);
    EXPECT_DOUBLE_EQ(AppTheme::palette().keyShadow.alpha, c.shadow) << c.background.red;
  }
  EXPECT_NEAR(relativeLuminance({half, half, half, 1}), 0.5, 1e-12);
}

TEST_F(AppThemeTest, NamedLookupsKeepKeysAndExtraNamesApart) {
  NuvixResolvedTheme t = NuvixResolvedTheme::fallback();
  t.extraNamedColors["background"] = {1, 0, 0, 1};
  t.extraNamedColors["Background"] = {0, 1, 0, 1};
  t.namedColors[NuvixNamedColorKey::foreground] = {0, 0, 1, 1};
  t.palette = {{0.5, 0.5, 0.5, 1}};
  AppTheme::applyNuvixResolvedTheme(t);
  EXPECT_FALSE(AppTheme::nuvixColor(NuvixNamedColorKey::background));
  EXPECT_FALSE(AppTheme::nuvixColor("background"));  // a key name: extra names not consulted
  ASSERT_TRUE(AppTheme::nuvixColor("Background"));
  EXPECT_EQ(*AppTheme::nuvixColor("Background"), (Color{0, 1, 0, 1}));
  ASSERT_TRUE(AppTheme::nuvixColor("foreground"));
  EXPECT_EQ(*AppTheme::nuvixColor("foreground"), (Color{0, 0, 1, 1}));
  EXPECT_TRUE(AppTheme::nuvixPaletteColor(0));
  EXPECT_FALSE(AppTheme::nuvixPaletteColor(-1));
  EXPECT_FALSE(AppTheme::nuvixPaletteColor(1));  // equal to the count
}

}  // namespace
}  // namespace velmoterm::runtime
