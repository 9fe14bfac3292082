// Key encoding: the bytes a terminal program expects for a key event that no binding
// took.
//
// Two protocols: the legacy xterm encoding (C0 control codes, ESC as the alt prefix,
// cursor and keypad application modes, PC-style function keys with modifier
// parameters, modifyOtherKeys level 2, CSI u for control combinations) and, once a
// program has pushed flags for it, the kitty keyboard protocol.
//
//   char buf[38];
//   ByteWriter w(buf);
//   key_encode::Options opts;                 // filled from the terminal's modes
//   opts.cursor_key_application = true;
//   if (key_encode::encode(w, event, opts)) send(w.bytes());   // empty: nothing to send
//
// The encoder fails only when its writer does. Invalid UTF-8 text is never an error:
// the steps that need a code point are skipped and the text is written unchanged where
// a step writes the text.
#pragma once

#include <cstdint>
#include <optional>

#include "datastruct/result.h"
#include "input/byte_writer.h"
#include "input/key.h"
#include "input/key_event.h"

namespace nuvix::input {

namespace key {
// The US-layout character of a physical key (letters lower case), or none for keys
// without one (enter, backspace, escape, function and navigation keys, …).
std::optional<uint32_t> codepoint(Key k);
}  // namespace key

namespace key_encode {

// Whether the alt key counts as a modifier for modifyOtherKeys: never, always, or only
// the left or only the right one.
enum class OptionAsAlt : uint8_t { false_ = 0, true_ = 1, left = 2, right = 3 };

// The kitty keyboard protocol flags: the active screen's current entry of its flag stack.
using KittyFlags = uint8_t;
namespace kitty_flags {
inline constexpr KittyFlags disambiguate = 1 << 0;
inline constexpr KittyFlags report_events = 1 << 1;
inline constexpr KittyFlags report_alternates = 1 << 2;
inline constexpr KittyFlags report_all = 1 << 3;
inline constexpr KittyFlags report_associated = 1 << 4;
inline constexpr KittyFlags all = 0x1F;
}  // namespace kitty_flags

// What the terminal's state says about encoding, copied per key.
struct Options {
  OptionAsAlt option_as_alt = OptionAsAlt::false_;
  // DECCKM (DEC mode 1).
  bool cursor_key_application = false;
  // DECKPAM (DEC mode 66).
  bool keypad_key_application = false;
  // DEC mode 1035: keypad application is not in effect while this is set.
  bool ignore_keypad_with_numlock = false;
  // DEC mode 1036: alt sends ESC before the character.
  bool alt_esc_prefix = false;
  // A program asked for modifyOtherKeys level 2.
  bool modify_other_keys_state_2 = false;
  KittyFlags kitty_flags = 0;
};

// Kitty flags 0: the legacy encoding; otherwise the kitty encoding.
Result<void, WriteError> encode(ByteWriter& w, const KeyEvent& event, const Options& opts);
Result<void, WriteError> legacy(ByteWriter& w, const KeyEvent& event, const Options& opts);
Result<void, WriteError> kitty(ByteWriter& w, const KeyEvent& event, const Options& opts);

}  // namespace key_encode
}  // namespace nuvix::input
