/*
 * Builds the two layers from three small helpers: charDef for a key that types its own label, key
 * for a named key, and row for a run of character keys. Mixed rows are put together once, on first
 * use, and kept in function-local statics. letterRows and symbolRows copy them into a fresh
 * vector, so a caller can change its rows without touching the shared ones. Ids come from labels
 * unless a key spells out its own.
 */
#include "keyboard/keyboard_layouts.h"

#include <string>
#include <string_view>

namespace velmoterm::keyboard {

namespace {

using Kind = KeyAction::Kind;
using Style = KeyDefinition::KeyStyle;

// A key that types c: id "char-" + c, labelled c.
KeyDefinition charDef(std::string c) {
  // The text is copied into id, action and label alike, so for "q" the key is "char-q", types q
  // and shows q.
  return KeyDefinition{.id = "char-" + c,
                       .action = KeyAction::character(c),
                       .label = c,
                       .widthWeight = 1,
                       .style = Style::character};
}

// A named key: id "key-" + label.
KeyDefinition key(std::string label, KeyAction action, double width, Style style) {
  // The id follows the label, so two keys with one label built here would share an id; the symbol
  // layer's counterparts are written out for that reason.
  return KeyDefinition{.id = "key-" + label,
                       .action = std::move(action),
                       .label = label,
                       .widthWeight = width,
                       .style = style};
}

// One character key per character of an ASCII row string.
KeyRow row(std::string_view chars) {
  // Each byte becomes a key, so a multi-byte UTF-8 character would be split into several broken
  // keys.
  KeyRow keys;
  keys.reserve(chars.size());
  for (char c : chars)
    keys.push_back(charDef(std::string(1, c)));
  return keys;
}

// The first row is taken by value and extended, so a temporary or moved row is reused and the
// second stays unchanged.
KeyRow appended(KeyRow keys, const KeyRow& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

const KeyRow& modifierRow() {
  static const KeyRow keys = appended(
      {
          key("esc", Kind::escape, 1, Style::modifier),
          key("ctrl", Kind::ctrl, 1, Style::modifier),
          key("tab", Kind::tab, 1, Style::modifier),
          key("alt", Kind::alt, 1, Style::modifier),
          key("dpad", Kind::directionPad, 1, Style::modifier),
      },
      row("-~/"));
  return keys;
}

// The weights add up to 1.5 + 7 + 1.5 = 10 units, as many as the ten letter keys of the top letter
// row.
const KeyRow& letterRow4() {
  static const KeyRow keys = [] {
    KeyRow r{key("\u21E7", Kind::shift, 1.5, Style::modifier)};
    r = appended(std::move(r), row("zxcvbnm"));
    r.push_back(key("\u232B", Kind::backspace, 1.5, Style::modifier));
    return r;
  }();
  return keys;
}

const KeyRow& letterRow5() {
  static const KeyRow keys{
      key("#+=", Kind::symbolLayer, 1.8, Style::modifier),
      key("dictation", Kind::dictation, 1.25, Style::modifier),
      KeyDefinition{"space", Kind::space, "space", 3.5, Style::space},
      charDef("."),
      key("\u21B5", Kind::enter, 1.8, Style::action),
  };
  return keys;
}

const KeyRow& numberRow() {
  static const KeyRow keys = row("1234567890");
  return keys;
}

const KeyRow& shellSymbolRow2() {
  static const KeyRow keys = row("!?@#$^&");
  return keys;
}

const KeyRow& shellSymbolRow3() {
  static const KeyRow keys = row("*(),_=|");
  return keys;
}

// Six characters and a backspace of weight 1 make 7 units, the same total as the two symbol rows
// above it.
const KeyRow& shellSymbolRow4() {
  static const KeyRow keys = [] {
    KeyRow r = row("[]{}\\'");
    r.push_back(
        KeyDefinition{"key-backspace-sym-r4", Kind::backspace, "\u232B", 1, Style::modifier});
    return r;
  }();
  return keys;
}

// The weights repeat those of the letter layer's bottom row in the same order (1.8, 1.25, 3.5, 1,
// 1.8).
const KeyRow& symbolRow5() {
  static const KeyRow keys{
      KeyDefinition{"key-abc-r5", Kind::symbolLayer, "abc", 1.8, Style::modifier},
      KeyDefinition{"key-dictation-sym", Kind::dictation, "dictation", 1.25, Style::modifier},
      KeyDefinition{"space-sym", Kind::space, "space", 3.5, Style::space},
      charDef("\""),
      KeyDefinition{"key-enter-sym", Kind::enter, "\u21B5", 1.8, Style::action},
  };
  return keys;
}

}  // namespace

std::vector<KeyRow> KeyboardLayouts::letterRows() {
  return {modifierRow(), row("qwertyuiop"), row("asdfghjkl"), letterRow4(), letterRow5()};
}

std::vector<KeyRow> KeyboardLayouts::symbolRows() {
  return {numberRow(), shellSymbolRow2(), shellSymbolRow3(), shellSymbolRow4(), symbolRow5()};
}

}  // namespace velmoterm::keyboard
