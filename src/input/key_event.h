// One key event as the core encodes it: what the host's keyboard produced, already mapped
// to a physical key, with the text its layout translated and the modifiers it used up.
#pragma once

#include <cstdint>
#include <string_view>

#include "input/binding.h"
#include "input/key.h"

namespace nuvix::input {

namespace mods {
// Which side of a modifier is held: set means the right-hand key.
inline constexpr Mods shift_right = 1 << 6;
inline constexpr Mods ctrl_right = 1 << 7;
inline constexpr Mods alt_right = 1 << 8;
inline constexpr Mods super_right = 1 << 9;
}  // namespace mods

struct KeyEvent {
  enum class Action : uint32_t { release = 0, press = 1, repeat = 2 };

  Action action = Action::press;
  key::Key key = key::Key::unidentified;
  // UTF-8 bytes the key produced (borrowed for the call; empty when none).
  std::string_view text;
  // The character of the key without modifiers, 0 when none (21 bits).
  uint32_t unshifted_codepoint = 0;
  Mods mods = 0;
  // The modifiers the host's text translation used up.
  Mods consumed_mods = 0;
  // True while an input method is composing.
  bool composing = false;

  // The modifiers that still count: with text, those the translation did not use up;
  // without text, the four binding modifiers.
  Mods effectiveMods() const {
    return text.empty() ? static_cast<Mods>(mods & mods::binding_mask)
                        : static_cast<Mods>(mods & ~consumed_mods);
  }
  Mods bindingMods() const { return mods & mods::binding_mask; }
};

}  // namespace nuvix::input
