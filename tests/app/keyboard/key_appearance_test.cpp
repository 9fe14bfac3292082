/*
 * Checks how a key's definition and the live keyboard and dictation state become the look that is
 * painted. KeyAppearance::of reads the state and the router at the moment of the call, so the
 * tests change those first and then ask for a new appearance; one taken earlier keeps its old
 * values. Colours are compared with the standard palette rather than with fixed numbers. The later
 * tests cover the letter-case mapping behind the faces, and the change between two dictation
 * symbols, which is also rendered with cairo.
 */
#include "keyboard/key_appearance.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

#include "keyboard/key_text.h"
#include "keyboard/keyboard_layouts.h"
#include "keyboard_fixture.h"

namespace velmoterm::keyboard {
namespace {

using testing::KeyboardFixture;

class KeyAppearanceTest : public KeyboardFixture {
 protected:
  // Finds a key by its id in one layer. The result refers into rows_, so the next call, which
  // replaces rows_, ends its life.
  const KeyDefinition& key(KeyboardLayer layer, const std::string& id) {
    rows_ = KeyboardLayouts::rowsFor(layer);
    for (const KeyRow& row : rows_)
      for (const KeyDefinition& k : row)
        if (k.id == id) return k;
    ADD_FAILURE() << "no key " << id;
    // A reference has to be returned even when the id is unknown. The failure is already recorded,
    // so the first key merely lets the test run on.
    return rows_[0][0];
  }
  // Looks the key up again on each call and reads the state as it is now, so a test can call it
  // before and after a change.
  KeyAppearance of(KeyboardLayer layer, const std::string& id, bool pressed = false) {
    return KeyAppearance::of(key(layer, id), state, router, pressed);
  }
  // Owns the layout that key() refers into; a local variable there would leave the reference
  // dangling.
  std::vector<KeyRow> rows_;
};

TEST_F(KeyAppearanceTest, FontSizeWeightAndCornersByKey) {
  // Most rows below use this. In each layer the layer switch key and the enter key have one corner
  // of 10 instead, in the fourth and the third place of the list.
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
    // A key that is not marked medium must be exactly regular, so the semibold of the dictation
    // key would fail here too.
    EXPECT_DOUBLE_EQ(a.fontSize, c.fontSize) << c.id;
    EXPECT_EQ(a.fontWeight, c.medium ? KeyFontWeight::medium : KeyFontWeight::regular) << c.id;
    EXPECT_EQ(a.radii, c.radii) << c.id;
  }
}

TEST_F(KeyAppearanceTest, PressingShrinksTheKeyAndStrengthensItsBorder) {
  const KeyAppearance idle = of(KeyboardLayer::letters, "char-q");
  const KeyAppearance pressed = of(KeyboardLayer::letters, "char-q", true);
  EXPECT_DOUBLE_EQ(idle.scale, 1);
  EXPECT_DOUBLE_EQ(pressed.scale, 0.95);
  // The border strength is a share of the palette's own alpha: an alpha of 0.5 would give 0.24
  // idle and 0.34 pressed.
  const double base = KeyboardPalette::standard().keyStroke.alpha;
  EXPECT_NEAR(idle.stroke.alpha, base * 0.48, 1e-9);
  EXPECT_NEAR(pressed.stroke.alpha, base * 0.68, 1e-9);
  EXPECT_EQ(pressed.fill, KeyboardPalette::standard().keyCharacterPressed);
}

TEST_F(KeyAppearanceTest, FacesFollowTheLetterCaseOnTheLettersLayerOnly) {
  EXPECT_EQ(of(KeyboardLayer::letters, "char-q").face, "q");
  state.toggleShift();
  EXPECT_EQ(of(KeyboardLayer::letters, "char-q").face, "Q");
  // Shift alone turns the letters to capitals but leaves the shift key's own face as it was; only
  // caps lock changes it.
  EXPECT_EQ(of(KeyboardLayer::letters, "key-\u21E7").face, "\u21E7");
  state.activateCapsLock();
  EXPECT_EQ(of(KeyboardLayer::letters, "char-q").face, "Q");
  const KeyAppearance shift = of(KeyboardLayer::letters, "key-\u21E7");
  EXPECT_EQ(shift.face, "\u21EA");
  EXPECT_TRUE(shift.lockBadge);
  // Caps lock is marked in three ways at once, by the badge, the wider border and the inset,
  // besides the changed symbol.
  EXPECT_DOUBLE_EQ(shift.strokeWidth, 2.5);
  EXPECT_TRUE(shift.strokeInset);
  state.toggleSymbols();
  EXPECT_EQ(of(KeyboardLayer::symbols, "char-1").face, "1");
}

TEST_F(KeyAppearanceTest, TheDictationKeyFollowsItsPhase) {
  const KeyboardPalette& p = KeyboardPalette::standard();
  // Pressing shrinks the key only while it is not processing. A capturing key is enlarged and
  // stays above normal size when pressed, at 1.02, while a processing key stays at 1 and shows the
  // press by its fill alone.
  const struct {
    bool capturing, processing;
    KeyFace face;
    KeyColor idleFill, pressedFill;
    double idleScale, pressedScale;
  } cases[] = {
      {false, false, KeyFace::microphone, p.actionKey, p.actionKeyPressed, 1, 0.95},
      {true, false, KeyFace::stop, p.destructiveKey, p.destructiveKeyPressed, 1.08, 1.02},
      {false, true, KeyFace::spinner, p.processingKey, p.processingKeyPressed, 1, 1},
      // Processing wins when both are reported.
      {true, true, KeyFace::spinner, p.processingKey, p.processingKeyPressed, 1, 1},
  };
  for (const auto& c : cases) {
    router.capturing = c.capturing;
    router.processing = c.processing;
    const KeyAppearance idle = of(KeyboardLayer::letters, "key-dictation");
    const KeyAppearance pressed = of(KeyboardLayer::letters, "key-dictation", true);
    // Names the row in a failure message: "10" means capturing without processing.
    const std::string what = std::to_string(c.capturing) + std::to_string(c.processing);
    EXPECT_EQ(idle.content, c.face) << what;
    EXPECT_EQ(idle.fill, c.idleFill) << what;
    EXPECT_EQ(pressed.fill, c.pressedFill) << what;
    EXPECT_DOUBLE_EQ(idle.scale, c.idleScale) << what;
    EXPECT_DOUBLE_EQ(pressed.scale, c.pressedScale) << what;
    EXPECT_DOUBLE_EQ(idle.fontSize, 18) << what;
    EXPECT_EQ(idle.fontWeight, KeyFontWeight::semibold) << what;
  }
}

TEST_F(KeyAppearanceTest, ModifierFillsByCondition) {
  const KeyboardPalette& p = KeyboardPalette::standard();
  EXPECT_EQ(of(KeyboardLayer::letters, "key-ctrl").fill, p.keyModifierIdle);
  state.handleModifierTap(ModifierKey::ctrl);  // one-shot: active
  EXPECT_EQ(of(KeyboardLayer::letters, "key-ctrl").fill, p.keyActiveModifierIdle);
  // Pressing keeps the modifier's condition and picks the pressed shade of the same colour pair.
  EXPECT_EQ(of(KeyboardLayer::letters, "key-ctrl", true).fill, p.keyActiveModifierPressed);
  EXPECT_FALSE(of(KeyboardLayer::letters, "key-ctrl").lockBadge);
  // The manual clock has not moved since the first tap, so the two count as a quick pair.
  state.handleModifierTap(ModifierKey::ctrl);  // a quick second tap locks it
  // The checks below are about the locked look, so they mean nothing if the tap did not lock.
  ASSERT_TRUE(state.isModifierLocked(ModifierKey::ctrl));
  const KeyAppearance locked = of(KeyboardLayer::letters, "key-ctrl");
  EXPECT_EQ(locked.fill, p.keyLockedModifierIdle);
  // A locked modifier has a stroke colour of its own, shown at the same idle strength of 0.48 as
  // an ordinary key's border.
  EXPECT_EQ(locked.stroke, p.keyLockedModifierStroke.withOpacity(0.48));
  EXPECT_TRUE(locked.lockBadge);
  EXPECT_EQ(locked.face, "ctrl");
  EXPECT_EQ(of(KeyboardLayer::letters, "key-ctrl", true).fill, p.keyLockedModifierPressed);
  // The action keys take the action colours.
  EXPECT_EQ(of(KeyboardLayer::letters, "key-\u21B5").fill, p.actionKey);
}

// The faces upper-case a letter exactly as the key's bytes are upper-cased, whatever the
// key's label says; a key typing more than one character shows its label.
TEST_F(KeyAppearanceTest, FacesUpperCaseLettersByTheFullCaseMapping) {
  // Builds a character key whose typed text and label can differ, which is what separates the two
  // sources of a face.
  const auto keyTyping = [](const char* text, const char* label) {
    return KeyDefinition{std::string("test-") + text, KeyAction::character(text), label, 1,
                         KeyDefinition::KeyStyle::character};
  };
  // The key typing q is labelled x and still shows q, so a single letter's face comes from the
  // typed text. ß becomes SS, so the upper-case face can be longer than the letter. A key typing
  // ab shows its label AB, even in lower case.
  const struct {
    const char* text;
    const char* label;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"q", "x", "q", "Q"},
      {"\u00e9", "\u00e9", "\u00e9", "\u00c9"},  // é
      {"\u00df", "\u00df", "\u00df", "SS"},      // ß
      {"\u03c9", "\u03c9", "\u03c9", "\u03a9"},  // ω
      {"7", "7", "7", "7"},
      {"ab", "AB", "AB", "AB"},
  };
  for (const auto& c : cases) {
    const KeyDefinition key = keyTyping(c.text, c.label);
    EXPECT_EQ(displayLabel(key, state), c.lower) << c.text;
    state.activateCapsLock();
    EXPECT_EQ(displayLabel(key, state), c.upper) << c.text;
    // Only a single character is shown by its case mapping; for a longer text the face is the
    // label, which need not match the upper-cased text.
    if (graphemeCount(c.text) == 1) {
      EXPECT_EQ(displayLabel(key, state), upperCased(c.text)) << c.text;
    }
    state.toggleShift();  // caps lock off again
    // The next row begins with its lower-case face, so a caps lock left on would make it fail for
    // the wrong reason.
    ASSERT_FALSE(state.isUppercase());
  }
}

TEST(KeyAppearanceTransition, TheDictationSymbolsReplaceEachOther) {
  KeyAppearance mic, stop, text;
  mic.content = KeyFace::microphone;
  stop.content = KeyFace::stop;
  text.content = KeyFace::text;
  const KeyAppearance half = KeyAppearance::between(mic, stop, 0.5);
  // The content is already the new symbol during the change; the old one stays in outgoingFace
  // until progress reaches 1.
  EXPECT_EQ(half.content, KeyFace::stop);
  ASSERT_TRUE(half.outgoingFace.has_value());
  EXPECT_EQ(*half.outgoingFace, KeyFace::microphone);
  EXPECT_DOUBLE_EQ(half.faceProgress, 0.5);
  // The change works in both directions, and the outgoing face is the one given first.
  EXPECT_EQ(KeyAppearance::between(stop, mic, 0.25).outgoingFace, KeyFace::stop);
  EXPECT_FALSE(KeyAppearance::between(mic, stop, 1).outgoingFace) << "done: the new one alone";
  EXPECT_FALSE(KeyAppearance::between(text, stop, 0.5).outgoingFace) << "only between symbols";
  // Half way both symbols show, each at half strength: the face differs from either end.
  const auto render = [](const KeyAppearance& k) {
    // Paints one key cap into an image in memory and returns its pixels as a string, so that two
    // looks can be compared byte by byte.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
    cairo_t* cr = cairo_create(s);
    paintKeyCap(cr, 40, 40, k);
    cairo_destroy(cr);
    // Cairo asks for a flush before the pixels are read directly, so that any pending drawing has
    // reached them.
    cairo_surface_flush(s);
    // The length is given as stride times 40 rows because pixels contain zero bytes, and the
    // stride is the real row size in bytes. The copy has to be made before the surface is
    // destroyed, since that frees the data.
    const std::string pixels(reinterpret_cast<const char*>(cairo_image_surface_get_data(s)),
                             static_cast<size_t>(cairo_image_surface_get_stride(s)) * 40);
    cairo_surface_destroy(s);
    return pixels;
  };
  // The symbols must be blended when painted: a painter that ignored outgoingFace would give the
  // same picture as the stop symbol alone.
  const std::string middle = render(half);
  EXPECT_NE(middle, render(mic));
  EXPECT_NE(middle, render(stop));
}

}  // namespace
}  // namespace velmoterm::keyboard
