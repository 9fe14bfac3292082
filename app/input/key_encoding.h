// The bytes a VT/xterm terminal expects for the on-screen keyboard's keys. No terminal
// mode is consulted: the cursor keys are always ESC [ A…D, Shift+Tab is ESC [ Z, Alt
// prefixes ESC, Ctrl turns a character whose upper case begins in @…_ into 00…1F, Enter
// is CR and Backspace DEL.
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

// 00…1F for a text whose full Unicode upper case begins with U+0040…U+005F; none for
// any other text, the empty one included.
std::optional<uint8_t> ctrlComboBytes(std::string_view text);

// The UTF-8 of `text` with each CR LF and each remaining LF turned into one CR.
Bytes utf8Bytes(std::string_view text);

// The keys' faces show letters upper-cased by the same mapping.
using keyboard::upperCased;

}  // namespace velmoterm::input
