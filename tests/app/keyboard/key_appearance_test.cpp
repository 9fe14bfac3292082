#include "keyboard/key_appearance.h"

#include <gtest/gtest.h>

#include <string>

#include "keyboard/keyboard_layouts.h"
#include "keyboard_fixture.h"

namespace velmoterm::keyboard {
namespace {

using testing::KeyboardFixture;

class KeyAppearanceTest : public KeyboardFixture {
 protected:
  const KeyDefinition& key(KeyboardLayer layer, const std::string& id) {
    rows_ = KeyboardLayouts::rowsFor(layer);
    for (const KeyRow& row : rows_)
      for (const KeyDefinition& k : row)
        if (k.id == id) return k;
    ADD_FAILURE() << "no key " << id;
    return rows_[0][0];
  }
  KeyAppearance of(KeyboardLayer layer, const std::string& id, bool pressed = false) {
    return KeyAppearance::of(key(layer, id), state, router, pressed);
  }
  std::vector<KeyRow> rows_;
};

TEST_F(KeyAppearanceTest, FontSizeWeightAndCornersByKey) {
  const KeyCornerRadii plain{5, 5, 5, 5};
  const struct {
    KeyboardLayer layer;
    const char* id;
    double fontSize;
    bool medium;
    KeyCornerRadii radii;
  } cases[] = {
      {KeyboardLayer::letters, "char-q", 22, false, plain},
      {KeyboardLayer::letters, "char-.", 18, false, plain},
      {KeyboardLayer::symbols, "char-1", 18, false, plain},
      {KeyboardLayer::letters, "key-esc", 15, true, plain},
      {KeyboardLayer::letters, "key-#+=", 15, true, {5, 5, 5, 10}},
      {KeyboardLayer::symbols, "key-abc-r5", 15, true, {5, 5, 5, 10}},
      {KeyboardLayer::letters, "key-\u21B5", 18, true, {5, 5, 10, 5}},
      {KeyboardLayer::symbols, "key-enter-sym", 18, true, {5, 5, 10, 5}},
      {KeyboardLayer::letters, "space", 13, false, plain},
  };
  for (const auto& c : cases) {
    const KeyAppearance a = of(c.layer, c.id);
    EXPECT_DOUBLE_EQ(a.fontSize, c.fontSize) << c.id;
    EXPECT_EQ(a.mediumWeight, c.medium) << c.id;
    EXPECT_EQ(a.radii, c.radii) << c.id;
  }
}

TEST_F(KeyAppearanceTest, PressingShrinksTheKeyAndStrengthensItsBorder) {
  const KeyAppearance idle = of(KeyboardLayer::letters, "char-q");
  const KeyAppearance pressed = of(KeyboardLayer::letters, "char-q", true);
  EXPECT_DOUBLE_EQ(idle.scale, 1);
  EXPECT_DOUBLE_EQ(pressed.scale, 0.95);
  const double base = KeyboardPalette::standard().keyStroke.alpha;
  EXPECT_NEAR(idle.stroke.alpha, base * 0.48, 1e-9);
  EXPECT_NEAR(pressed.stroke.alpha, base * 0.68, 1e-9);
  EXPECT_EQ(pressed.fill, KeyboardPalette::standard().keyCharacterPressed);
}

TEST_F(KeyAppearanceTest, FacesFollowTheLetterCaseOnTheLettersLayerOnly) {
  EXPECT_EQ(of(KeyboardLayer::letters, "char-q").face, "q");
  state.toggleShift();
  EXPECT_EQ(of(KeyboardLayer::letters, "char-q").face, "Q");
  EXPECT_EQ(of(KeyboardLayer::letters, "key-\u21E7").face, "\u21E7");
  state.activateCapsLock();
  EXPECT_EQ(of(KeyboardLayer::letters, "char-q").face, "Q");
  const KeyAppearance shift = of(KeyboardLayer::letters, "key-\u21E7");
  EXPECT_EQ(shift.face, "\u21EA");
  EXPECT_TRUE(shift.lockBadge);
  EXPECT_DOUBLE_EQ(shift.strokeWidth, 2.5);
  EXPECT_TRUE(shift.strokeInset);
  state.toggleSymbols();
  EXPECT_EQ(of(KeyboardLayer::symbols, "char-1").face, "1");
}

}  // namespace
}  // namespace velmoterm::keyboard
