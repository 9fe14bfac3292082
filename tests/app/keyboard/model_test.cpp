/*
 * Checks the value types that describe a key: its action, the modifier and repeat behavior derived
 * from that action, the policy of each modifier, the key definition, and the grapheme count of a
 * text. Most tests run a table of cases through one loop, with a trace that tells which row
 * failed. Equality of actions is the base for the rest, since hashed sets and the comparison of
 * key definitions build on it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

#include "keyboard/keyboard_model.h"

namespace velmoterm::keyboard {
namespace {

using Kind = KeyAction::Kind;

struct EqualityCase {
  const char* name;
  KeyAction a;
  KeyAction b;
  bool equal;
};

// Two actions are equal when their kinds match and their texts are canonically equivalent in
// Unicode. U+00E9 decomposes to e plus U+0301, so those two match although their bytes differ;
// case is not folded, so a and A stay apart.
TEST(KeyActionTest, EqualityIsByKindAndCanonicallyEquivalentText) {
  const EqualityCase cases[] = {
      {"letter case differs", KeyAction::character("a"), KeyAction::character("A"), false},
      {"same letter", KeyAction::character("q"), KeyAction::character("q"), true},
      {"precomposed e-acute and e + combining acute", KeyAction::character("\u00E9"),
       KeyAction::character("e\u0301"), true},
      {"Kelvin sign and K", KeyAction::character("\u212A"), KeyAction::character("K"), true},
      {"e-acute and e-grave", KeyAction::character("\u00E9"), KeyAction::character("\u00E8"),
       false},
      {"the word shift is no shift key", KeyAction::character("shift"), Kind::shift, false},
      {"two backspaces", Kind::backspace, Kind::backspace, true},
      {"enter and space", Kind::enter, Kind::space, false},
  };
  for (const EqualityCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    // Equality must hold in both directions, whichever side has the composed form.
    EXPECT_EQ(c.b == c.a, c.equal);
    // Equal actions must share a hash, or a hashed container could hold both. Unequal ones may
    // collide, so nothing is asked of them.
    if (c.equal) {
      EXPECT_EQ(c.a.hash(), c.b.hash());
    }
  }
  // Equivalent texts are one member of a hashed set.
  const std::unordered_set<KeyAction, KeyActionHash> set{
      KeyAction::character("\u00E9"), KeyAction::character("e\u0301"),
      KeyAction::character("\u212A"), KeyAction::character("K")};
  // Four insertions leave two members: one for the e-acute pair and one for the Kelvin sign and K.
  EXPECT_EQ(set.size(), 2u);
}

// The expected outcome in short form; the switch below maps it to an empty result or to one of the
// two KeyRepeatBehavior presets.
enum class Repeat { none, standard, accelerated };

struct DerivedCase {
  KeyAction action;
  std::optional<ModifierKey> modifier;
  Repeat repeat;
};

// The character text "shift" is in the table to show that the modifier comes from the kind and not
// from the text.
TEST(KeyActionTest, ModifierKeyAndRepeatOfEveryAction) {
  const DerivedCase cases[] = {
      {KeyAction::character("x"), std::nullopt, Repeat::standard},
      {KeyAction::character("shift"), std::nullopt, Repeat::standard},
      {Kind::backspace, std::nullopt, Repeat::accelerated},
      {Kind::enter, std::nullopt, Repeat::none},
      {Kind::space, std::nullopt, Repeat::standard},
      {Kind::dictation, std::nullopt, Repeat::none},
      {Kind::shift, ModifierKey::shift, Repeat::none},
      {Kind::ctrl, ModifierKey::ctrl, Repeat::none},
      {Kind::alt, ModifierKey::alt, Repeat::none},
      {Kind::symbolLayer, std::nullopt, Repeat::none},
      {Kind::directionPad, std::nullopt, Repeat::none},
      {Kind::arrowUp, std::nullopt, Repeat::standard},
      {Kind::arrowDown, std::nullopt, Repeat::standard},
      {Kind::arrowLeft, std::nullopt, Repeat::standard},
      {Kind::arrowRight, std::nullopt, Repeat::standard},
      {Kind::escape, std::nullopt, Repeat::none},
      {Kind::tab, std::nullopt, Repeat::none},
  };
  for (const DerivedCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action.kind()));
    EXPECT_EQ(c.action.modifierKey(), c.modifier);
    // Both yes-or-no queries must agree with the detailed value they summarize, so a new kind
    // needs a row that fits all four checks.
    EXPECT_EQ(c.action.isChordModifier(), c.modifier.has_value());
    EXPECT_EQ(c.action.supportsRepeat(), c.repeat != Repeat::none);
    const auto behavior = c.action.repeatBehavior();
    switch (c.repeat) {
      case Repeat::none:
        EXPECT_FALSE(behavior);
        break;
      case Repeat::standard:
        EXPECT_EQ(behavior, KeyRepeatBehavior::standard());
        break;
      case Repeat::accelerated:
        EXPECT_EQ(behavior, KeyRepeatBehavior::acceleratedBackspace());
        break;
    }
  }
}

TEST(ModifierPolicyTest, EveryModifierIsAQuickTapUnderThreeTenthsAndIsConsumed) {
  EXPECT_EQ(policyOf(ModifierKey::shift).tapBehavior, ModifierTapBehavior::shiftTap);
  EXPECT_EQ(policyOf(ModifierKey::ctrl).tapBehavior, ModifierTapBehavior::oneShotWithDoubleTapLock);
  EXPECT_EQ(policyOf(ModifierKey::alt).tapBehavior, ModifierTapBehavior::oneShotWithDoubleTapLock);
  for (ModifierKey m : {ModifierKey::shift, ModifierKey::ctrl, ModifierKey::alt}) {
    // The same 300 ms decides in ModifierPressLogic whether a release counts as a tap.
    EXPECT_EQ(policyOf(m).quickTapThreshold, std::chrono::milliseconds(300));
    EXPECT_TRUE(policyOf(m).consumesAfterChordOutput);
  }
}

TEST(KeyDefinitionTest, EveryFieldTakesPartInEquality) {
  // Each variant below changes one field of this base, so an inequality can only come from that
  // field.
  const KeyDefinition base{"char-a", KeyAction::character("a"), "a", 1,
                           KeyDefinition::KeyStyle::character};
  KeyDefinition wider = base;
  wider.widthWeight = 1.5;
  KeyDefinition styled = base;
  styled.style = KeyDefinition::KeyStyle::modifier;
  KeyDefinition relabelled = base;
  relabelled.label = std::string(1, 'A');  // g++ 12 -O3 misreads a literal assignment (-Wrestrict)
  EXPECT_EQ(base, KeyDefinition(base));
  EXPECT_NE(base, wider);
  EXPECT_NE(base, styled);
  EXPECT_NE(base, relabelled);
  EXPECT_EQ(base.id, wider.id);  // one identity in a row all the same
}

// Counts grapheme clusters, not bytes or code points. The family is three emoji and two joiners,
// five code points in all, yet counts as 1; the two ideographs take six bytes and count as 2. An
// invalid byte still counts as one and does not end the count.
TEST(GraphemeCountTest, CountsUserPerceivedCharacters) {
  const std::pair<const char*, size_t> cases[] = {
      {"", 0},
      {"a", 1},
      {"ab", 2},
      {"\r\n", 1},
      {"e\u0301", 1},                                     // base letter with combining mark
      {"\U0001F1E9\U0001F1EA", 1},                        // a flag: two regional indicators
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},  // a family joined by ZWJ
      {"\U0001F44D\U0001F3FD", 1},                        // thumbs up with a skin tone
      {"\xE4\xB8\xAD\xE6\x96\x87", 2},                    // two CJK ideographs
      {"\xFF", 1},                                        // an invalid byte
  };
  for (const auto& [text, count] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(graphemeCount(text), count);
  }
}

}  // namespace
}  // namespace velmoterm::keyboard
