// Any key text with any chord: Ctrl gives one control byte (C0, or DEL as xterm sends for
// ctrl+? and ctrl+8) or the text's own bytes, a
// text's bytes never hold a line feed, and Alt only puts ESC in front.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "input/key_encoding.h"

using namespace velmoterm::input;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  ModifierSet modifiers;
  if ((flags & 1) != 0) modifiers.insert(ModifierKey::ctrl);
  if ((flags & 2) != 0) modifiers.insert(ModifierKey::alt);
  if ((flags & 4) != 0) modifiers.insert(ModifierKey::shift);
  const bool uppercase = (flags & 8) != 0;

  const Bytes key = characterBytes(text, uppercase, modifiers);
  if (modifiers.contains(ModifierKey::ctrl) && ctrlComboBytes(text)) {
    if (key.size() != 1 || (key[0] > 0x1F && key[0] != 0x7F)) std::abort();
  } else {
    if (key != utf8Bytes(uppercase ? upperCased(text) : std::string(text))) std::abort();
    for (uint8_t b : key)
      if (b == '\n') std::abort();
  }
  const Bytes chord = chordBytes(key, modifiers);
  if (modifiers.contains(ModifierKey::alt)) {
    if (chord.size() != key.size() + 1 || chord[0] != 0x1B) std::abort();
  } else if (chord != key) {
    std::abort();
  }
  return 0;
}
