// The on-screen keyboard's value types: what a key does (KeyAction), how a layout
// describes a key (KeyDefinition), the shown layer, the shift state, the three modifiers
// and each modifier's tap rule. Plain values without identity or side effects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "keyboard/repeat_behavior.h"

namespace velmoterm::keyboard {

enum class ModifierKey : uint8_t { shift, ctrl, alt };

// A set of modifiers, one bit per ModifierKey.
class ModifierSet {
 public:
  constexpr ModifierSet() = default;
  constexpr ModifierSet(std::initializer_list<ModifierKey> keys) {
    for (ModifierKey k : keys)
      insert(k);
  }
  constexpr bool contains(ModifierKey k) const { return (bits_ & bit(k)) != 0; }
  constexpr void insert(ModifierKey k) { bits_ |= bit(k); }
  constexpr void remove(ModifierKey k) { bits_ &= static_cast<uint8_t>(~bit(k)); }
  constexpr void insertAll(ModifierSet other) { bits_ |= other.bits_; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr bool operator==(const ModifierSet&) const = default;

  template <typename F>
  constexpr void forEach(F&& f) const {
    for (ModifierKey k : {ModifierKey::shift, ModifierKey::ctrl, ModifierKey::alt})
      if (contains(k)) f(k);
  }

 private:
  static constexpr uint8_t bit(ModifierKey k) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(k));
  }
  uint8_t bits_ = 0;
};

enum class ModifierTapBehavior : uint8_t {
  oneShot,                   // a tap toggles the one-shot state
  shiftTap,                  // a tap toggles shift; a quick second tap turns on caps lock
  oneShotWithDoubleTapLock,  // a tap toggles the one-shot state; a quick second tap locks;
                             // a tap on a locked modifier unlocks it
};

struct ModifierPolicy {
  ModifierTapBehavior tapBehavior;
  Duration quickTapThreshold;     // a release earlier than this, without chord use, is a tap
  bool consumesAfterChordOutput;  // output made with the modifier clears its one-shot state
};

// Shift: shift tap; ctrl and alt: one-shot with double-tap lock. All: 0.3 s, consumed.
ModifierPolicy policyOf(ModifierKey key);

enum class KeyboardLayer : uint8_t { letters, symbols };
enum class ShiftState : uint8_t { lowercase, shifted, capsLock };

class KeyAction {
 public:
  enum class Kind : uint8_t {
    character,
    backspace,
    enter,
    space,
    dictation,
    shift,
    ctrl,
    alt,
    symbolLayer,
    directionPad,
    arrowUp,
    arrowDown,
    arrowLeft,
    arrowRight,
    escape,
    tab,
  };

  // An action without payload; for `character` use character().
  constexpr KeyAction(Kind kind) : kind_(kind) {}  // NOLINT: implicit on purpose
  static KeyAction character(std::string text);

  Kind kind() const { return kind_; }
  // The text a `character` action types; empty for every other action.
  const std::string& text() const { return text_; }

  // shift, ctrl and alt give their modifier; every other action (any character) none.
  std::optional<ModifierKey> modifierKey() const;
  bool isChordModifier() const { return modifierKey().has_value(); }
  // Backspace accelerates; characters, space and the arrows repeat at the standard rate;
  // the other actions do not repeat.
  std::optional<KeyRepeatBehavior> repeatBehavior() const;
  bool supportsRepeat() const { return repeatBehavior().has_value(); }

  // The same kind and, for characters, canonically equivalent texts (a precomposed letter
  // equals the letter written as base letter plus combining mark).
  bool operator==(const KeyAction& other) const;
  size_t hash() const;

 private:
  KeyAction(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

struct KeyActionHash {
  size_t operator()(const KeyAction& a) const { return a.hash(); }
};

struct KeyDefinition {
  // A category of look and feel, not of behaviour: esc, tab and the direction pad are
  // styled as modifiers although they are none.
  enum class KeyStyle : uint8_t { character, modifier, action, space };

  std::string id;  // the key's identity within its row
  KeyAction action;
  std::string label;
  double widthWeight;  // width in units of the row's unit width
  KeyStyle style;

  bool operator==(const KeyDefinition&) const = default;
};

// The number of user-perceived characters (extended grapheme clusters) of UTF-8 text;
// an invalid sequence counts as one.
size_t graphemeCount(std::string_view text);

}  // namespace velmoterm::keyboard
