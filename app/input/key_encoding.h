// The bytes a VT/xterm terminal expects for the on-screen keyboard's keys. No terminal
// mode is consulted: the cursor keys are always ESC [ A…D, Shift+Tab is ESC [ Z, Alt prefixes ESC,
// Enter is CR and Backspace DEL. Ctrl makes the control byte xterm sends for the character
// (ctrlComboBytes), NUL of the space bar and BS of Backspace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keyboard/key_text.h"
#include "keyboard/keyboard_model.h"

namespace velmoterm::input {

using Bytes = std::vector<uint8_t>;
using keyboard::KeyAction;
using keyboard::ModifierKey;
using keyboard::ModifierSet;

// The fixed bytes of a special key with the chord's modifiers, before the Alt prefix;
// none for a character key and for the actions that send nothing (dictation, the symbol
// layer, the direction pad, the modifiers).
std::optional<Bytes> specialKeyBytes(KeyAction::Kind kind, ModifierSet modifiers);

// `bytes` with ESC in front when Alt is in the chord (also when they are empty).
Bytes chordBytes(Bytes bytes, ModifierSet modifiers);

// A character key's bytes: the control byte of Ctrl with the text's first upper-case
// scalar when there is one, else the text (upper-cased when `uppercase`) as utf8Bytes.
Bytes characterBytes(std::string_view text, bool uppercase, ModifierSet modifiers);

// The control byte xterm sends for Ctrl with the first scalar of the text's full Unicode
// upper case: U+0040…U+007E and the space keep their low five bits (so ~ is RS, ` NUL),
// 2 is NUL, 3…7 are ESC, FS, GS, RS and US, 8 and ? are DEL, / is US. None for any other
// text (the other digits and punctuation go out as themselves), the empty one included.
std::optional<uint8_t> ctrlComboBytes(std::string_view text);

// The UTF-8 of `text` with each CR LF and each remaining LF turned into one CR.
Bytes utf8Bytes(std::string_view text);

// The keys' faces show letters upper-cased by the same mapping.
using keyboard::upperCased;

}  // namespace velmoterm::input
