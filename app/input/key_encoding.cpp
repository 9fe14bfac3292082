/*
 * Turns a key or typed text and its modifiers into the bytes a terminal program reads.
 * specialKeyBytes serves the named keys and characterBytes the text keys, trying ctrlComboBytes
 * first under Ctrl. Neither looks at Alt, which is left to chordBytes and its ESC in front.
 */
#include "input/key_encoding.h"

#include "keyboard/key_text.h"

namespace velmoterm::input {

namespace {

using keyboard::firstScalar;
using Kind = KeyAction::Kind;

constexpr uint8_t kEsc = 0x1B;

}  // namespace

std::optional<Bytes> specialKeyBytes(Kind kind, ModifierSet modifiers) {
  const bool ctrl = modifiers.contains(ModifierKey::ctrl);
  switch (kind) {
    case Kind::backspace:
      return Bytes{uint8_t(ctrl ? 0x08 : 0x7F)};
    case Kind::enter:
      return Bytes{0x0D};
    case Kind::space:
      return Bytes{uint8_t(ctrl ? 0x00 : 0x20)};
    case Kind::escape:
      return Bytes{kEsc};
    case Kind::tab:
      if (modifiers.contains(ModifierKey::shift)) return Bytes{kEsc, '[', 'Z'};
      return Bytes{0x09};
    case Kind::arrowUp:
      return Bytes{kEsc, '[', 'A'};
    case Kind::arrowDown:
      return Bytes{kEsc, '[', 'B'};
    case Kind::arrowRight:
      return Bytes{kEsc, '[', 'C'};
    case Kind::arrowLeft:
      return Bytes{kEsc, '[', 'D'};
    case Kind::character:
    case Kind::dictation:
    case Kind::shift:
    case Kind::ctrl:
    case Kind::alt:
    case Kind::symbolLayer:
    case Kind::directionPad:
      // No value means the key has no fixed bytes here, unlike Ctrl+Space, which has one byte of
      // value zero.
      return std::nullopt;
  }
  return std::nullopt;
}

Bytes chordBytes(Bytes bytes, ModifierSet modifiers) {
  if (modifiers.contains(ModifierKey::alt)) bytes.insert(bytes.begin(), kEsc);
  return bytes;
}

Bytes characterBytes(std::string_view text, bool uppercase, ModifierSet modifiers) {
  if (modifiers.contains(ModifierKey::ctrl)) {
    // A text with no control code falls through and is sent as typed: Ctrl+9 sends "9".
    if (const std::optional<uint8_t> control = ctrlComboBytes(text)) return Bytes{*control};
  }
  return uppercase ? utf8Bytes(upperCased(text)) : utf8Bytes(text);
}

std::optional<uint8_t> ctrlComboBytes(std::string_view text) {
  // Upper-cased first, so "c" and "C" both give 0x43 & 0x1F = 0x03; only the first scalar counts.
  const std::optional<char32_t> first = firstScalar(upperCased(text));
  if (!first) return std::nullopt;
  const char32_t c = *first;
  // What xterm sends on a US keyboard: @…~ and the space keep their low five bits, the
  // digits 2…8 stand for the controls of the keys above them, / is US and ? is DEL.
  if ((c >= 0x40 && c <= 0x7E) || c == ' ') return static_cast<uint8_t>(c & 0x1F);
  if (c == '2') return uint8_t{0x00};
  // Counts up from ESC: '3' gives 0x1B and '7' gives 0x1F.
  if (c >= '3' && c <= '7') return static_cast<uint8_t>(c - '3' + kEsc);
  if (c == '8' || c == '?') return uint8_t{0x7F};
  if (c == '/') return uint8_t{0x1F};
  return std::nullopt;
}

// Also turns line ends into the CR that Enter sends: the four bytes of "a\r\nb" become the three
// of "a\rb".
Bytes utf8Bytes(std::string_view text) {
  Bytes out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.push_back('\r');
      ++i;
    } else if (c == '\n') {
      out.push_back('\r');
    } else {
      out.push_back(static_cast<uint8_t>(c));
    }
  }
  return out;
}

}  // namespace velmoterm::input
