// The dispatch between the two protocols, the US-layout characters of the physical keys
// and the legacy xterm encoding. The kitty encoding is in key_encode_kitty.cpp.
#include "input/key_encode.h"

#include <array>
#include <utility>

#include "input/key_encode_detail.h"

namespace nuvix::input {

namespace key {

namespace {

constexpr std::pair<Key, char> kCharacters[] = {
    {Key::backquote, '`'},
    {Key::backslash, '\\'},
    {Key::bracket_left, '['},
    {Key::bracket_right, ']'},
    {Key::comma, ','},
    {Key::equal, '='},
    {Key::minus, '-'},
    {Key::period, '.'},
    {Key::quote, '\''},
    {Key::semicolon, ';'},
    {Key::slash, '/'},
    {Key::space, ' '},
    {Key::tab, '\t'},
    {Key::numpad_add, '+'},
    {Key::numpad_decimal, '.'},
    {Key::numpad_divide, '/'},
    {Key::numpad_equal, '='},
    {Key::numpad_multiply, '*'},
    {Key::numpad_subtract, '-'},
};

// Indexed by key; 0 for none.
constexpr auto kCodepoints = [] {
  std::array<char, kKeyCount> t{};
  const auto at = [](Key k) { return static_cast<size_t>(k); };
  for (size_t i = 0; i < 10; ++i) {
    t[at(Key::digit_0) + i] = static_cast<char>('0' + i);
    t[at(Key::numpad_0) + i] = static_cast<char>('0' + i);
  }
  for (size_t i = 0; i < 26; ++i)
    t[at(Key::key_a) + i] = static_cast<char>('a' + i);
  for (const auto& [k, c] : kCharacters)
    t[at(k)] = c;
  return t;
}();

}  // namespace

std::optional<uint32_t> codepoint(Key k) {
  const auto i = static_cast<size_t>(k);
  if (i >= kKeyCount || kCodepoints[i] == 0) return std::nullopt;
  return static_cast<uint32_t>(kCodepoints[i]);
}

}  // namespace key

namespace key_encode {

using key::Key;

namespace {

constexpr char kEsc = 0x1B;

// A function-key sequence, built before it is known whether the text lets it be sent.
struct Sequence {
  char bytes[16];
  uint8_t len = 0;

  void put(char c) { bytes[len++] = c; }
  void str(std::string_view s) {
    for (char c : s)
      put(c);
  }
  void number(unsigned n) {
    if (n >= 100) put(static_cast<char>('0' + n / 100));
    if (n >= 10) put(static_cast<char>('0' + n / 10 % 10));
    put(static_cast<char>('0' + n % 10));
  }
  std::string_view view() const { return {bytes, len}; }
};

// How a key appears in the PC-style function-key table.
enum class Kind : uint8_t {
  none,
  cursor,  // ESC [ X, ESC O X in cursor application, ESC [1;m X with modifiers
  tilde,   // ESC [ n ~, ESC [ n;m ~ with modifiers
  ss3,     // ESC O X, ESC [1;m X with modifiers
  keypad,  // ESC O c, ESC O m c with modifiers, in keypad application only
  escape,
  enter,
  tab,
  backspace,
};

struct FunctionKey {
  Kind kind = Kind::none;
  char final = 0;      // cursor, ss3 and keypad keys
  uint8_t number = 0;  // tilde keys
};

constexpr std::pair<Key, FunctionKey> kFunctionKeys[] = {
    {Key::arrow_up, {Kind::cursor, 'A'}},
    {Key::arrow_down, {Kind::cursor, 'B'}},
    {Key::arrow_right, {Kind::cursor, 'C'}},
    {Key::arrow_left, {Kind::cursor, 'D'}},
    {Key::home, {Kind::cursor, 'H'}},
    {Key::end, {Kind::cursor, 'F'}},
    {Key::numpad_up, {Kind::cursor, 'A'}},
    {Key::numpad_down, {Kind::cursor, 'B'}},
    {Key::numpad_right, {Kind::cursor, 'C'}},
    {Key::numpad_left, {Kind::cursor, 'D'}},
    {Key::numpad_home, {Kind::cursor, 'H'}},
    {Key::numpad_end, {Kind::cursor, 'F'}},
    {Key::numpad_begin, {Kind::cursor, 'E'}},
    {Key::insert, {Kind::tilde, 0, 2}},
    {Key::delete_, {Kind::tilde, 0, 3}},
    {Key::page_up, {Kind::tilde, 0, 5}},
    {Key::page_down, {Kind::tilde, 0, 6}},
    {Key::numpad_insert, {Kind::tilde, 0, 2}},
    {Key::numpad_delete, {Kind::tilde, 0, 3}},
    {Key::numpad_page_up, {Kind::tilde, 0, 5}},
    {Key::numpad_page_down, {Kind::tilde, 0, 6}},
    {Key::f3, {Kind::tilde, 'R', 13}},  // ESC O R without modifiers
    {Key::f5, {Kind::tilde, 0, 15}},
    {Key::f6, {Kind::tilde, 0, 17}},
    {Key::f7, {Kind::tilde, 0, 18}},
    {Key::f8, {Kind::tilde, 0, 19}},
    {Key::f9, {Kind::tilde, 0, 20}},
    {Key::f10, {Kind::tilde, 0, 21}},
    {Key::f11, {Kind::tilde, 0, 23}},
    {Key::f12, {Kind::tilde, 0, 24}},
    {Key::f1, {Kind::ss3, 'P'}},
    {Key::f2, {Kind::ss3, 'Q'}},
    {Key::f4, {Kind::ss3, 'S'}},
    {Key::numpad_0, {Kind::keypad, 'p'}},
    {Key::numpad_1, {Kind::keypad, 'q'}},
    {Key::numpad_2, {Kind::keypad, 'r'}},
    {Key::numpad_3, {Kind::keypad, 's'}},
    {Key::numpad_4, {Kind::keypad, 't'}},
    {Key::numpad_5, {Kind::keypad, 'u'}},
    {Key::numpad_6, {Kind::keypad, 'v'}},
    {Key::numpad_7, {Kind::keypad, 'w'}},
    {Key::numpad_8, {Kind::keypad, 'x'}},
    {Key::numpad_9, {Kind::keypad, 'y'}},
    {Key::numpad_decimal, {Kind::keypad, 'n'}},
    {Key::numpad_divide, {Kind::keypad, 'o'}},
    {Key::numpad_multiply, {Kind::keypad, 'j'}},
    {Key::numpad_subtract, {Kind::keypad, 'm'}},
    {Key::numpad_add, {Kind::keypad, 'k'}},
    {Key::numpad_enter, {Kind::keypad, 'M'}},
    {Key::escape, {Kind::escape}},
    {Key::enter, {Kind::enter}},
    {Key::tab, {Kind::tab}},
    {Key::backspace, {Kind::backspace}},
};

// Indexed by key, so only the key's own entry is looked at.
constexpr auto kFunctionKeyTable = [] {
  std::array<FunctionKey, key::kKeyCount> t{};
  for (const auto& [k, f] : kFunctionKeys)
    t[static_cast<size_t>(k)] = f;
  return t;
}();

FunctionKey functionKey(Key k) {
  const auto i = static_cast<size_t>(k);
  return i < key::kKeyCount ? kFunctionKeyTable[i] : FunctionKey{};
}

// The xterm modifier parameter: 1 + (shift 1, alt 2, ctrl 4, super 8), so 2…16 when any
// modifier is held.
unsigned xtermModifier(Mods m) {
  unsigned v = 0;
  if (m & mods::shift) v |= 1;
  if (m & mods::alt) v |= 2;
  if (m & mods::ctrl) v |= 4;
  if (m & mods::super) v |= 8;
  return v + 1;
}

// ESC [27;m;n~, modifyOtherKeys' form of a key with modifiers.
void modifiedKey(Sequence& s, Mods m, unsigned n) {
  s.str("\x1b[27;");
  s.number(xtermModifier(m));
  s.put(';');
  s.number(n);
  s.put('~');
}

// Backspace: BS with ctrl, DEL otherwise, with ESC before it for alt — except that
// shift+ctrl+alt is DEL. While modifyOtherKeys state 2 is on every combination but
// ctrl alone is reported as a modified key.
void backspace(Sequence& s, Mods m, bool state_2) {
  constexpr Mods kShiftCtrlAlt = mods::shift | mods::ctrl | mods::alt;
  if (m == 0 || (m == kShiftCtrlAlt && !state_2)) return s.put(0x7F);
  if (m == mods::ctrl) return s.put(0x08);
  if (state_2) return modifiedKey(s, m, 127);
  if (m & mods::alt) s.put(kEsc);
  s.put((m & mods::ctrl) ? 0x08 : 0x7F);
}

// The PC-style function-key sequence of a key for the binding modifiers `m`, or false
// when the key has no entry that matches in this state.
bool functionKeySequence(Key k, Mods m, const Options& opts, Sequence& s) {
  const FunctionKey f = functionKey(k);
  const bool state_2 = opts.modify_other_keys_state_2;
  switch (f.kind) {
    case Kind::none:
      return false;
    case Kind::cursor:
    case Kind::ss3:
      if (m != 0) {
        s.str("\x1b[1;");
        s.number(xtermModifier(m));
      } else {
        s.put(kEsc);
        s.put(f.kind == Kind::cursor && !opts.cursor_key_application ? '[' : 'O');
      }
      s.put(f.final);
      return true;
    case Kind::tilde:
      if (m == 0 && f.final != 0) {
        s.str("\x1bO");
        s.put(f.final);
        return true;
      }
      s.str("\x1b[");
      s.number(f.number);
      if (m != 0) {
        s.put(';');
        s.number(xtermModifier(m));
      }
      s.put('~');
      return true;
    case Kind::keypad:
      if (!opts.keypad_key_application || opts.ignore_keypad_with_numlock) {
        if (k != Key::numpad_enter) return false;
        s.put('\r');
        return true;
      }
      s.str("\x1bO");
      if (m != 0) s.number(xtermModifier(m));
      s.put(f.final);
      return true;
    case Kind::escape:
      if (m == mods::alt)
        s.str("\x1b\x1b");
      else if (m != 0)
        modifiedKey(s, m, 27);
      else
        s.put(kEsc);
      return true;
    case Kind::enter:
      if (m == mods::alt && !state_2)
        s.str("\x1b\r");
      else if (m != 0)
        modifiedKey(s, m, 13);
      else
        s.put('\r');
      return true;
    case Kind::tab:
      if (m == mods::shift && !state_2)
        s.str("\x1b[Z");
      else if (m == mods::alt && !state_2)
        s.str("\x1b\t");
      else if (m != 0)
        modifiedKey(s, m, 9);
      else
        s.put('\t');
      return true;
    case Kind::backspace:
      backspace(s, m, state_2);
      return true;
  }
  return false;
}

// The legacy control character of a character, by the xterm table: ctrl+space, @ and 2
// are NUL, letters their C0 code (but not i and m: ctrl+i and ctrl+m take the CSI u
// form instead of being sent as TAB and CR), 3 to 8 and the punctuation beside them the
// codes above 0x1A, and 0, 1 and 9 themselves.
std::optional<uint8_t> c0(uint32_t c) {
  if (c >= 'a' && c <= 'z') {
    if (c == 'i' || c == 'm') return std::nullopt;
    return static_cast<uint8_t>(c - 'a' + 1);
  }
  switch (c) {
    case ' ':
    case '@':
    case '2':
      return 0x00;
    case '3':
      return 0x1B;
    case '4':
    case '\\':
      return 0x1C;
    case '5':
    case ']':
      return 0x1D;
    case '6':
    case '^':
    case '~':
      return 0x1E;
    case '7':
    case '/':
    case '_':
      return 0x1F;
    case '8':
    case '?':
      return 0x7F;
    case '0':
    case '1':
    case '9':
      return static_cast<uint8_t>(c);
    default:
      return std::nullopt;
  }
}

bool upperAscii(uint32_t c) {
  return c >= 'A' && c <= 'Z';
}

// The control byte that ctrl with this key's character gives, if any.
std::optional<uint8_t> controlByte(const KeyEvent& e) {
  const Mods held = e.mods & (mods::shift | mods::ctrl | mods::super);
  uint32_t c;
  if (e.text.size() == 1) {
    c = static_cast<uint8_t>(e.text[0]);
  } else {
    const auto cp = key::codepoint(e.key);
    if (held != mods::ctrl || !cp || *cp > 0xFF) return std::nullopt;
    c = *cp;
  }
  // Shift is part of "@" and the capitals; for every other character it must have been
  // used up by the layout, so it does not stop the control code.
  const Mods needed = (c == '@' || upperAscii(c)) ? held : (held & ~mods::shift);
  if (needed != mods::ctrl) return std::nullopt;
  // A caps-locked letter behaves like the letter itself.
  if (upperAscii(c) && e.unshifted_codepoint != 0 && e.unshifted_codepoint <= 0xFF)
    c = e.unshifted_codepoint;
  return c0(c);
}

// The modifiers modifyOtherKeys reports: the binding modifiers, with alt dropped unless
// option-as-alt says the alt that is held counts.
Mods modifyOtherKeysMods(Mods m, OptionAsAlt option_as_alt) {
  Mods out = m & mods::binding_mask;
  const bool right = (m & mods::alt_right) != 0;
  bool drop = false;
  switch (option_as_alt) {
    case OptionAsAlt::false_:
      drop = true;
      break;
    case OptionAsAlt::true_:
      drop = false;
      break;
    case OptionAsAlt::left:
      drop = right;
      break;
    case OptionAsAlt::right:
      drop = !right;
      break;
  }
  if (drop) out &= ~mods::alt;
  return out;
}

}  // namespace

Result<void, WriteError> encode(ByteWriter& w, const KeyEvent& event, const Options& opts) {
  return opts.kitty_flags == 0 ? legacy(w, event, opts) : kitty(w, event, opts);
}

Result<void, WriteError> legacy(ByteWriter& w, const KeyEvent& e, const Options& opts) {
  if (e.action == KeyEvent::Action::release || e.composing) return ok();
  const Mods effective = e.effectiveMods();
  const std::string_view text = e.text;

  Sequence seq;
  if (functionKeySequence(e.key, e.bindingMods(), opts, seq)) {
    if (text.empty() || detail::singleControlByte(text)) {
      w.write(seq.view());
      return w.status();
    }
    switch (e.key) {
      case Key::backspace:
        // Printable text on backspace comes from an input method that did not mean it.
        return ok();
      case Key::enter:
      case Key::escape:
        break;  // text committed by an input method: sent as text below
      default:
        w.write(seq.view());
        return w.status();
    }
  }

  if (e.mods & mods::ctrl) {
    if (const auto b = controlByte(e)) {
      if (effective & mods::alt) w.put(kEsc);
      w.put(static_cast<char>(*b));
      return w.status();
    }
  }

  const auto unshifted_byte = [&]() -> std::optional<char> {
    if (e.unshifted_codepoint >= 1 && e.unshifted_codepoint <= 0xFF)
      return static_cast<char>(e.unshifted_codepoint);
    return std::nullopt;
  };
  const bool alt_prefix = (effective & mods::alt) && opts.alt_esc_prefix;

  if (text.empty()) {
    if (const auto b = unshifted_byte(); alt_prefix && b) {
      w.put(kEsc);
      w.put(*b);
    }
    return w.status();
  }

  const auto c = detail::singleCodepoint(text);
  if (opts.modify_other_keys_state_2 && c) {
    const Mods m = modifyOtherKeysMods(e.mods, opts.option_as_alt);
    const bool reported =
        (*c >= 0x40 && *c <= 0x7F) || *c == ' ' || (m & (mods::ctrl | mods::alt | mods::super));
    if (m != 0 && reported) {
      w.write("\x1b[27;");
      w.decimal(xtermModifier(m));
      w.put(';');
      w.decimal(*c);
      w.put('~');
      return w.status();
    }
  }

  if ((e.mods & mods::ctrl) && c) {
    unsigned bits = 4;
    if (e.mods & mods::shift) bits |= 1;
    if (e.mods & mods::alt) bits |= 2;
    uint32_t cp = *c;
    if (upperAscii(cp) && (bits & 1)) cp += 'a' - 'A';
    if (cp != e.unshifted_codepoint) bits &= ~1u;
    w.write("\x1b[");
    w.decimal(cp);
    w.put(';');
    w.decimal(bits + 1);
    w.put('u');
    return w.status();
  }

  if (alt_prefix) {
    if (text.size() == 1) {
      w.put(kEsc);
      w.put(text[0]);
    } else if (const auto b = unshifted_byte()) {
      w.put(kEsc);
      w.put(*b);
    } else {
      w.write(text);
    }
    return w.status();
  }

  w.write(text);
  return w.status();
}

}  // namespace key_encode
}  // namespace nuvix::input
