// The kitty keyboard protocol: CSI code ; modifiers : event type ; text final, where the
// flags a program pushed decide which keys and events are reported and what goes with
// them.
#include "input/key_encode.h"

#include <algorithm>
#include <array>
#include <utility>

#include "input/key_encode_detail.h"

namespace nuvix::input::key_encode {

using key::Key;

namespace {

// Turns one key event into a kitty protocol report, into plain bytes, or into nothing. kitty()
// first settles the events that need no report: unwanted releases, keys held by an input method,
// and unmodified keys that still send their ordinary bytes. What remains gets an entry, from the
// table or from the key's unshifted character, and a Report with modifiers, event type, alternates
// and text. The entry's final then picks one of two writers. The early exits must stay ahead of
// the Report, and no state is kept between calls.
struct KittyEntry {
  // Not unique by itself: enter and f3 both have 13 and differ only in the final, 'u' against '~'.
  uint32_t code = 0;
  char final = 'u';
  bool modifier = false;  // a modifier key itself (shift, ctrl, caps lock, …)
};

// The kitty protocol's functional key codes.
constexpr std::pair<Key, KittyEntry> kFunctional[] = {
    {Key::escape, {27}},
    {Key::enter, {13}},
    {Key::tab, {9}},
    {Key::backspace, {127}},
    {Key::insert, {2, '~'}},
    {Key::delete_, {3, '~'}},
    {Key::arrow_left, {1, 'D'}},
    {Key::arrow_right, {1, 'C'}},
    {Key::arrow_up, {1, 'A'}},
    {Key::arrow_down, {1, 'B'}},
    {Key::page_up, {5, '~'}},
    {Key::page_down, {6, '~'}},
    {Key::home, {1, 'H'}},
    {Key::end, {1, 'F'}},
    {Key::caps_lock, {57358, 'u', true}},
    {Key::scroll_lock, {57359}},
    {Key::num_lock, {57360, 'u', true}},
    {Key::print_screen, {57361}},
    {Key::pause, {57362}},
    {Key::f1, {1, 'P'}},
    {Key::f2, {1, 'Q'}},
    {Key::f3, {13, '~'}},
    {Key::f4, {1, 'S'}},
    {Key::f5, {15, '~'}},
    {Key::f6, {17, '~'}},
    {Key::f7, {18, '~'}},
    {Key::f8, {19, '~'}},
    {Key::f9, {20, '~'}},
    {Key::f10, {21, '~'}},
    {Key::f11, {23, '~'}},
    {Key::f12, {24, '~'}},
    {Key::numpad_decimal, {57409}},
    {Key::numpad_divide, {57410}},
    {Key::numpad_multiply, {57411}},
    {Key::numpad_subtract, {57412}},
    {Key::numpad_add, {57413}},
    {Key::numpad_enter, {57414}},
    {Key::numpad_equal, {57415}},
    {Key::numpad_separator, {57416}},
    {Key::numpad_left, {57417}},
    {Key::numpad_right, {57418}},
    {Key::numpad_up, {57419}},
    {Key::numpad_down, {57420}},
    {Key::numpad_page_up, {57421}},
    {Key::numpad_page_down, {57422}},
    {Key::numpad_home, {57423}},
    {Key::numpad_end, {57424}},
    {Key::numpad_insert, {57425}},
    {Key::numpad_delete, {57426}},
    {Key::numpad_begin, {57427}},
    {Key::shift_left, {57441, 'u', true}},
    {Key::control_left, {57442, 'u', true}},
    {Key::alt_left, {57443, 'u', true}},
    {Key::meta_left, {57444, 'u', true}},
    {Key::shift_right, {57447, 'u', true}},
    {Key::control_right, {57448, 'u', true}},
    {Key::alt_right, {57449, 'u', true}},
    {Key::meta_right, {57450, 'u', true}},
};

// Indexed by key; code 0 for keys without an entry. f13 to f25 and the numpad digits
// are numbered in a row.
constexpr auto kFunctionalTable = [] {
  std::array<KittyEntry, key::kKeyCount> t{};
  const auto at = [](Key k) { return static_cast<size_t>(k); };
  // The upper bound is inclusive, so f13 gets 57376 and f25 gets 57388. This relies on the
  // enumerators being consecutive, as does the digit loop below, which ends at 57408.
  for (uint32_t i = 0; i <= at(Key::f25) - at(Key::f13); ++i)
    t[at(Key::f13) + i] = {57376 + i};
  for (uint32_t i = 0; i < 10; ++i)
    t[at(Key::numpad_0) + i] = {57399 + i};
  for (const auto& [k, e] : kFunctional)
    t[at(k)] = e;
  return t;
}();
// 58 listed keys, 13 function keys and 10 digits. A key listed twice, or one that overlaps a run,
// overwrites a slot and lowers the count, so the build stops.
static_assert(std::count_if(kFunctionalTable.begin(), kFunctionalTable.end(),
                            [](const KittyEntry& e) { return e.code != 0; }) == 81);

std::optional<KittyEntry> functional(Key k) {
  const auto i = static_cast<size_t>(k);
  // The range test must come before the lookup. None lets kitty() fall back to the unshifted
  // character.
  if (i >= key::kKeyCount || kFunctionalTable[i].code == 0) return std::nullopt;
  return kFunctionalTable[i];
}

// The protocol's modifier value: shift 1, alt 2, ctrl 4, super 8, caps lock 64, num
// lock 128, from the event's own modifiers (a layout's use of shift does not hide it).
unsigned modifierValue(Mods m) {
  // The writers add 1 when they send this: ctrl with shift is 5 here and goes out as 6.
  unsigned v = 0;
  if (m & mods::shift) v |= 1;
  if (m & mods::alt) v |= 2;
  if (m & mods::ctrl) v |= 4;
  if (m & mods::super) v |= 8;
  if (m & mods::caps_lock) v |= 64;
  if (m & mods::num_lock) v |= 128;
  return v;
}

// Text that may be sent as it stands: valid UTF-8 without control characters.
bool plainText(std::string_view text) {
  while (!text.empty()) {
    const auto d = unicode::decodeUtf8(text);
    if (!d || detail::controlCodepoint(d->cp)) return false;
    text.remove_prefix(d->len);
  }
  return true;
}

// The first code point of a valid UTF-8 text, and whether a second follows.
struct Leading {
  std::optional<uint32_t> first;
  bool more = false;
};

// None means invalid text, and kitty() then leaves out both alternates and associated text. Empty
// text is a different case: a result whose first is unset. "ab" gives 97 with more set.
std::optional<Leading> leading(std::string_view text) {
  if (!unicode::validUtf8(text)) return std::nullopt;
  Leading l;
  if (const auto d = unicode::decodeUtf8(text)) {
    l.first = d->cp;
    l.more = d->len < text.size();
  }
  return l;
}

// The parts of one report beside the code and final.
struct Report {
  unsigned modifiers = 0;
  unsigned event_type = 0;  // 0: not reported; press 1, repeat 2, release 3
  std::optional<uint32_t> shifted;
  std::optional<uint32_t> base;
  std::string_view associated;
};

void writeCsiU(ByteWriter& w, const KittyEntry& entry, const Report& r) {
  w.write("\x1b[");
  w.decimal(entry.code);
  // The shifted field keeps its place even when empty, since position tells the two apart. Code
  // 1089 with base 99 alone is written 1089::99, and with shifted 1057 it is 1089:1057:99.
  if (r.shifted || r.base) {
    w.put(':');
    if (r.shifted) w.decimal(*r.shifted);
    if (r.base) {
      w.put(':');
      w.decimal(*r.base);
    }
  }
  bool modifier_section = false;
  // A press is left implicit here, so only repeat and release force the section out. An unmodified
  // release needs the 1 as a placeholder and gives ;1:3.
  if (r.event_type == 2 || r.event_type == 3) {
    w.put(';');
    w.decimal(r.modifiers + 1);
    w.put(':');
    w.decimal(r.event_type);
    modifier_section = true;
  } else if (r.modifiers != 0) {
    w.put(';');
    w.decimal(r.modifiers + 1);
    modifier_section = true;
  }
  bool first = true;
  std::string_view text = r.associated;
  while (!text.empty()) {
    const auto d = unicode::decodeUtf8(text);
    if (!d) break;  // checked valid before; never taken
    text.remove_prefix(d->len);
    if (detail::controlCodepoint(d->cp)) continue;
    // Text is the third section, so a missing modifier section still needs its empty place: a
    // plain 'a' gives ESC[97;;97u, with shift ESC[97;2;65u. Waiting for the first character that
    // is kept means text of control characters alone adds no separator.
    if (first)
      w.write(modifier_section ? ";" : ";;");
    else
      w.put(':');
    w.decimal(d->cp);
    first = false;
  }
  w.put(entry.final);
}

void writeCsiLetter(ByteWriter& w, const KittyEntry& entry, const Report& r) {
  // Unlike the other writer, this one also spells out a press. Arrow up gives ESC[A, with ctrl
  // ESC[1;5A, and with event reporting ESC[1;1:1A. Alternates and text are not written in this
  // form.
  if (r.event_type != 0) {
    w.write("\x1b[1;");
    w.decimal(r.modifiers + 1);
    w.put(':');
    w.decimal(r.event_type);
  } else if (r.modifiers != 0) {
    w.write("\x1b[1;");
    w.decimal(r.modifiers + 1);
  } else {
    w.write("\x1b[");
  }
  w.put(entry.final);
}

}  // namespace

Result<void, WriteError> kitty(ByteWriter& w, const KeyEvent& e, const Options& opts) {
  const KittyFlags flags = opts.kitty_flags;
  const bool report_all = flags & kitty_flags::report_all;
  const bool release = e.action == KeyEvent::Action::release;
  const std::string_view text = e.text;

  if (release) {
    if (!(flags & kitty_flags::report_events)) return ok();
    // Without report_all an unmodified press of these keys is a bare byte, so their releases stay
    // silent. Modifiers are not looked at: the release of ctrl with enter is dropped too.
    if (!report_all && (e.key == Key::enter || e.key == Key::tab || e.key == Key::backspace))
      return ok();
  }

  std::optional<KittyEntry> entry = functional(e.key);
  // The table wins over the character. A key with neither can still send its text below, but never
  // a report.
  if (!entry && e.unshifted_codepoint != 0) entry = KittyEntry{e.unshifted_codepoint};

  if (e.composing) {
    // An input method owns the keys while it composes; only the modifier keys go on.
    if (!entry || !entry->modifier) return ok();
  } else {
    if (!text.empty()) {
      // Runs before the report_all test, so it holds under every flag: with text other than one
      // control byte, backspace sends nothing and enter sends that text in place of itself.
      if (e.key == Key::backspace && !detail::singleControlByte(text)) return ok();
      if (e.key == Key::enter && !detail::singleControlByte(text)) {
        w.write(text);
        return w.status();
      }
    }
    if (!report_all) {
      // Modifiers the layout used up do not count when there is text, so shift with 'a' is
      // unmodified and writes "A". The binding mask also keeps the lock keys out of the decision.
      const bool unmodified = (e.effectiveMods() & mods::binding_mask) == 0;
      if (unmodified) {
        switch (e.key) {
          case Key::enter:
            w.put('\r');
            return w.status();
          case Key::tab:
            w.put('\t');
            return w.status();
          case Key::backspace:
            w.put(0x7F);
            return w.status();
          default:
            break;
        }
        // A release must not type its text again, so it goes on to a report. Text with a control
        // character does too: escape carrying byte 27 becomes ESC[27u.
        if (!text.empty() && !release && plainText(text)) {
          w.write(text);
          return w.status();
        }
      }
    }
  }

  if (!entry || (entry->modifier && !report_all)) return ok();

  Report r;
  r.modifiers = modifierValue(e.mods);
  if (flags & kitty_flags::report_events) {
    switch (e.action) {
      case KeyEvent::Action::press:
        r.event_type = 1;
        break;
      case KeyEvent::Action::repeat:
        r.event_type = 2;
        break;
      case KeyEvent::Action::release:
        r.event_type = 3;
        break;
    }
  }
  const auto lead = leading(text);
  // The lower limit keeps alternates off keys with small codes, such as escape, enter and the
  // arrows.
  if ((flags & kitty_flags::report_alternates) && entry->code >= 0x20 && entry->code != 0x7F &&
      lead) {
    if (lead->first && *lead->first != entry->code && (e.mods & mods::shift))
      r.shifted = lead->first;
    const auto base = key::codepoint(e.key);
    // Without text, any base that differs from the code is sent: ctrl on code 1089 with base 99
    // gives ESC[1089::99;5u. With text, it must be a single code point other than the base.
    if (base && *base != entry->code && (!lead->first || (*base != *lead->first && !lead->more)))
      r.base = base;
  }
  // Alt, ctrl or super suppresses the text, while shift and the lock keys do not.
  if ((flags & kitty_flags::report_associated) && !release && lead &&
      (r.modifiers & (2 | 4 | 8)) == 0)
    r.associated = text;

  // The '~' keys share the numeric form, with their code in front: delete with ctrl is ESC[3;5~.
  if (entry->final == 'u' || entry->final == '~')
    writeCsiU(w, *entry, r);
  else
    writeCsiLetter(w, *entry, r);
  return w.status();
}

}  // namespace nuvix::input::key_encode
