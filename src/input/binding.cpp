/*
 * Converts key-binding triggers and actions between text and values, and gives both types a hash
 * and an equality. A trigger text is split at "+", and each part is tried as a modifier before it
 * is resolved as a key through several naming schemes. An action text goes through the shared
 * parseAction with the positional dialect defined here, while formatting reads the same name
 * tables in the other direction. Parsed string parameters are views into the input, so an action
 * that must outlive its text has to be cloned first. Each hash is built from the fields its
 * operator== compares, so the two must be changed together.
 */
#include "input/binding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "datastruct/wyhash.h"
#include "input/action_parse.h"
#include "unicode/utf8.h"

namespace nuvix::input {

// The switch has no default, so a compiler can warn when an enumerator is added; the return after
// it answers values outside the enum.
std::string_view errorName(Binding::Error e) {
  switch (e) {
    case Binding::Error::InvalidFormat:
      return "InvalidFormat";
    case Binding::Error::InvalidAction:
      return "InvalidAction";
    case Binding::Error::OutOfMemory:
      return "OutOfMemory";
  }
  return "Unknown";
}

namespace {

using Error = Binding::Error;
using Trigger = Binding::Trigger;
using Action = Binding::Action;
using Tag = Action::Tag;
using Param = Action::Param;

struct Fold {
  uint32_t cp;
  // Up to three code points in order, with unused places zero; caseFold skips the zeros when it
  // counts the result.
  uint32_t to[3];
};
// Rows must be in ascending order of cp, because caseFold finds them by binary search.
constexpr Fold kFolds[] = {
#include "input/case_folding_table.inc"
};

// Decodes a text that is exactly one well-formed UTF-8 code point.
std::optional<uint32_t> singleCodepoint(std::string_view s) {
  const auto d = unicode::decodeUtf8(s);
  if (!d || d->len != s.size()) return std::nullopt;
  return d->cp;
}

// Little-endian byte string builder for the hashes.
struct HashBytes {
  // put does not check the capacity. Trigger::hash, the one user, needs at most 4 + 9 + 2 = 15
  // bytes.
  uint8_t buf[64];
  size_t n = 0;
  void put(uint64_t v, size_t bytes) {
    // Shifting gives the same bytes on any host: 0x0102 written with two bytes becomes 02 01.
    for (size_t i = 0; i < bytes; ++i)
      buf[n++] = static_cast<uint8_t>(v >> (8 * i));
  }
};

// ---- trigger text --------------------------------------------------------------------

struct ModName {
  std::string_view name;
  Mods bit;
};
// Several names share one bit, so "cmd+super" counts as the same modifier given twice and
// Trigger::parse rejects it.
constexpr ModName kModNames[] = {
    {"shift", mods::shift},       {"ctrl", mods::ctrl},
    {"control", mods::ctrl},      {"alt", mods::alt},
    {"opt", mods::alt},           {"option", mods::alt},
    {"super", mods::super},       {"cmd", mods::super},
    {"command", mods::super},     {"caps_lock", mods::caps_lock},
    {"num_lock", mods::num_lock},
};

struct LegacyKey {
  std::string_view name;
  Trigger::Tag tag;
  // A code point when tag is unicode, a key::Key value when it is physical.
  uint32_t key;
};

constexpr uint32_t k(key::Key v) {
  return static_cast<uint32_t>(v);
}

// Legacy names; with a "physical:" prefix every name but "plus" maps to a physical key.
constexpr LegacyKey kLegacy[] = {
    {"up", Trigger::Tag::physical, k(key::Key::arrow_up)},
    {"down", Trigger::Tag::physical, k(key::Key::arrow_down)},
    {"left", Trigger::Tag::physical, k(key::Key::arrow_left)},
    {"right", Trigger::Tag::physical, k(key::Key::arrow_right)},
    {"zero", Trigger::Tag::unicode, '0'},
    {"one", Trigger::Tag::unicode, '1'},
    {"two", Trigger::Tag::unicode, '2'},
    {"three", Trigger::Tag::unicode, '3'},
    {"four", Trigger::Tag::unicode, '4'},
    {"five", Trigger::Tag::unicode, '5'},
    {"six", Trigger::Tag::unicode, '6'},
    {"seven", Trigger::Tag::unicode, '7'},
    {"eight", Trigger::Tag::unicode, '8'},
    {"nine", Trigger::Tag::unicode, '9'},
    {"plus", Trigger::Tag::unicode, '+'},
    {"apostrophe", Trigger::Tag::unicode, '\''},
    {"grave_accent", Trigger::Tag::physical, k(key::Key::backquote)},
    {"left_bracket", Trigger::Tag::physical, k(key::Key::bracket_left)},
    {"right_bracket", Trigger::Tag::physical, k(key::Key::bracket_right)},
    {"left_shift", Trigger::Tag::physical, k(key::Key::shift_left)},
    {"right_shift", Trigger::Tag::physical, k(key::Key::shift_right)},
    {"left_control", Trigger::Tag::physical, k(key::Key::control_left)},
    {"right_control", Trigger::Tag::physical, k(key::Key::control_right)},
    {"left_alt", Trigger::Tag::physical, k(key::Key::alt_left)},
    {"right_alt", Trigger::Tag::physical, k(key::Key::alt_right)},
    {"left_super", Trigger::Tag::physical, k(key::Key::meta_left)},
    {"right_super", Trigger::Tag::physical, k(key::Key::meta_right)},
    {"kp_0", Trigger::Tag::physical, k(key::Key::numpad_0)},
    {"kp_1", Trigger::Tag::physical, k(key::Key::numpad_1)},
    {"kp_2", Trigger::Tag::physical, k(key::Key::numpad_2)},
    {"kp_3", Trigger::Tag::physical, k(key::Key::numpad_3)},
    {"kp_4", Trigger::Tag::physical, k(key::Key::numpad_4)},
    {"kp_5", Trigger::Tag::physical, k(key::Key::numpad_5)},
    {"kp_6", Trigger::Tag::physical, k(key::Key::numpad_6)},
    {"kp_7", Trigger::Tag::physical, k(key::Key::numpad_7)},
    {"kp_8", Trigger::Tag::physical, k(key::Key::numpad_8)},
    {"kp_9", Trigger::Tag::physical, k(key::Key::numpad_9)},
    {"kp_add", Trigger::Tag::physical, k(key::Key::numpad_add)},
    {"kp_begin", Trigger::Tag::physical, k(key::Key::numpad_begin)},
    {"kp_decimal", Trigger::Tag::physical, k(key::Key::numpad_decimal)},
    {"kp_delete", Trigger::Tag::physical, k(key::Key::numpad_delete)},
    {"kp_divide", Trigger::Tag::physical, k(key::Key::numpad_divide)},
    {"kp_down", Trigger::Tag::physical, k(key::Key::numpad_down)},
    {"kp_end", Trigger::Tag::physical, k(key::Key::numpad_end)},
    {"kp_enter", Trigger::Tag::physical, k(key::Key::numpad_enter)},
    {"kp_equal", Trigger::Tag::physical, k(key::Key::numpad_equal)},
    {"kp_home", Trigger::Tag::physical, k(key::Key::numpad_home)},
    {"kp_insert", Trigger::Tag::physical, k(key::Key::numpad_insert)},
    {"kp_left", Trigger::Tag::physical, k(key::Key::numpad_left)},
    {"kp_multiply", Trigger::Tag::physical, k(key::Key::numpad_multiply)},
    {"kp_page_down", Trigger::Tag::physical, k(key::Key::numpad_page_down)},
    {"kp_page_up", Trigger::Tag::physical, k(key::Key::numpad_page_up)},
    {"kp_right", Trigger::Tag::physical, k(key::Key::numpad_right)},
    {"kp_separator", Trigger::Tag::physical, k(key::Key::numpad_separator)},
    {"kp_subtract", Trigger::Tag::physical, k(key::Key::numpad_subtract)},
    {"kp_up", Trigger::Tag::physical, k(key::Key::numpad_up)},
};
static_assert(std::size(kLegacy) == 56);  // 56 names, 55 of them also with "physical:"

// Without the prefix the row is returned as it stands. With it, the unicode rows have to be turned
// into physical keys: the digits and the apostrophe have a counterpart, "plus" has none and fails.
std::optional<std::pair<Trigger::Tag, uint32_t>> legacyKey(std::string_view part) {
  bool physical = false;
  if (part.starts_with("physical:")) {
    physical = true;
    part.remove_prefix(9);
  }
  for (const auto& l : kLegacy) {
    if (l.name != part) continue;
    if (!physical) return std::pair{l.tag, l.key};
    if (l.name == "plus") return std::nullopt;
    if (l.tag == Trigger::Tag::physical) return std::pair{l.tag, l.key};
    if (l.key == '\'') return std::pair{Trigger::Tag::physical, k(key::Key::quote)};
    // Only the digit rows are left here, so this relies on digit_0 to digit_9 being consecutive in
    // key::Key: "physical:three" gives '3' - '0' = 3, hence digit_0 + 3.
    return std::pair{Trigger::Tag::physical, k(key::Key::digit_0) + (l.key - '0')};
  }
  return std::nullopt;
}

// The first scheme that matches wins, so the order decides what an ambiguous text means. Legacy
// names come last and cannot take over a text that a current key name, a single character or a W3C
// name already claims.
Result<std::pair<Trigger::Tag, uint32_t>, Error> resolveKey(std::string_view part) {
  if (auto kk = key::fromName(part)) return std::pair{Trigger::Tag::physical, k(*kk)};
  if (auto cp = singleCodepoint(part)) return std::pair{Trigger::Tag::unicode, *cp};
  if (auto kk = key::fromW3C(part)) return std::pair{Trigger::Tag::physical, k(*kk)};
  if (part == "catch_all") return std::pair{Trigger::Tag::catch_all, uint32_t{0}};
  if (auto l = legacyKey(part)) return *l;
  return Err(Error::InvalidFormat);
}

// ---- action parameters ---------------------------------------------------------------

using namespace action_names;

struct ActionInfo {
  std::string_view name;
  Param param;
  Action::Scope scope;
};
// Indexed by the numeric value of the tag, so the rows must keep the order of Action::Tag. The
// assertion below checks the number of rows, not their order.
constexpr ActionInfo kActions[] = {
#define NUVIX_ACTION_INFO(ident, name, param, scope) {name, Param::param, Action::Scope::scope},
    NUVIX_BINDING_ACTIONS(NUVIX_ACTION_INFO)
#undef NUVIX_ACTION_INFO
};
static_assert(std::size(kActions) == Action::kCount);

// Decimal integer with an optional sign and "_" between digits, within T's range.
template <class T>
std::optional<T> parseDecimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // An underscore may stand only between digits: "1_000" is 1000, while "_1", "1_" and a lone sign
  // are rejected. A second sign, as in "+-5", fails later as a non-digit.
  if (s.empty() || s.front() == '_' || s.back() == '_') return std::nullopt;
  uint64_t v = 0;
  bool prev_underscore = false;
  for (char c : s) {
    if (c == '_') {
      if (prev_underscore) return std::nullopt;
      prev_underscore = true;
      continue;
    }
    prev_underscore = false;
    if (c < '0' || c > '9') return std::nullopt;
    // The magnitude is gathered in 64 bits whatever T is, and T's own range is checked after the
    // loop, since the negative side reaches one further than the positive one.
    if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, unsigned(c - '0'), &v))
      return std::nullopt;
  }
  using L = std::numeric_limits<T>;
  if (negative) {
    if constexpr (std::is_unsigned_v<T>) {
      // For an unsigned type "-0" is accepted as zero and any other negative number fails.
      if (v != 0) return std::nullopt;
      return T{0};
    } else {
      // The magnitude of T's minimum, computed without negating the minimum itself, which would
      // overflow for int64_t. For int16_t it is -(-32768 + 1) + 1 = 32768.
      const uint64_t limit = static_cast<uint64_t>(-(L::min() + 1)) + 1;
      if (v > limit) return std::nullopt;
      // Negating v directly would overflow for the minimum of int64_t, so one is taken off before
      // and after. With v = 32768 this is -32767 - 1 = -32768; with v = 0 the subtraction wraps to
      // -1 as a signed value, and 1 - 1 gives 0.
      return static_cast<T>(-static_cast<int64_t>(v - 1) - 1);
    }
  }
  if (v > static_cast<uint64_t>(L::max())) return std::nullopt;
  return static_cast<T>(v);
}

// A finite decimal floating-point number; infinities and NaN are no font size or page
// count, so they are rejected here rather than reaching the actions.
std::optional<float> parseF32(std::string_view s) {
  // std::from_chars takes a leading minus but no plus, so the plus is removed by hand.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return std::nullopt;
  float v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The pointer test makes the number fill the whole text, so "1.5x" fails. The finite test is
  // needed because from_chars also reads "inf" and "nan".
  if (ec != std::errc{} || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

void writeEscaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : s) {
    // Unsigned, because char may be signed: a byte of 0x80 or more would then compare as negative
    // and give a negative index into kHex.
    const auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        // Works on bytes, not code points, so "é" in UTF-8 is written as \xc3\xa9.
        if (c < 0x20 || c > 0x7E) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
}

template <class T>
void writeNumber(std::string& out, T v) {
  // Longer than any 64-bit integer or shortest-form float, the types passed here, so to_chars
  // cannot run out of room and its error code is ignored.
  char buf[64];
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out.append(buf, ptr);
}

}  // namespace

// Writes the folded form to out and returns its length, from 1 to 3. Places past that length are
// left untouched, so callers that compare or hash all three must zero them first.
size_t caseFold(uint32_t cp, uint32_t out[3]) {
  if (cp < 0x80) {
    out[0] = (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    return 1;
  }
  const auto* it = std::lower_bound(std::begin(kFolds), std::end(kFolds), cp,
                                    [](const Fold& f, uint32_t v) { return f.cp < v; });
  // lower_bound gives the first row not below cp, which may belong to a larger code point; a code
  // point without its own row folds to itself.
  if (it == std::end(kFolds) || it->cp != cp) {
    out[0] = cp;
    return 1;
  }
  size_t n = 0;
  for (uint32_t t : it->to)
    if (t != 0) out[n++] = t;
  return n;
}

// ---- Trigger -------------------------------------------------------------------------

Result<Trigger, Error> Trigger::parse(std::string_view element) {
  if (element.empty()) return Err(Error::InvalidFormat);
  Trigger t;
  bool have_key = false;
  size_t start = 0;
  // The loop ends through the breaks on the last part. For "ctrl++" the parts are "ctrl", an empty
  // one that becomes the "+" key, and a final empty one that is ignored.
  while (start <= element.size()) {
    size_t end = element.find('+', start);
    const bool last = end == std::string_view::npos;
    if (last) end = element.size();
    std::string_view part = element.substr(start, end - start);
    start = end + 1;
    if (part.empty()) {
      // The empty part after a final "+" is ignored; any other empty part is the "+" key.
      if (last) break;
      part = "+";
    }
    bool is_mod = false;
    // Modifiers are matched before keys, so a name in this table can never reach resolveKey.
    for (const auto& m : kModNames) {
      if (m.name != part) continue;
      // A repeated modifier is an error even under another name, as in "ctrl+control+a".
      if (t.mods & m.bit) return Err(Error::InvalidFormat);
      t.mods |= m.bit;
      is_mod = true;
      break;
    }
    if (is_mod) {
      if (last) break;
      continue;
    }
    // At most one part may be a key, wherever it stands: "a+ctrl" is accepted, "a+b" is not.
    if (have_key) return Err(Error::InvalidFormat);
    auto resolved = resolveKey(part);
    if (!resolved) return Err(resolved.error());
    t.tag = resolved->first;
    t.key = resolved->second;
    have_key = true;
    if (last) break;
  }
  return t;
}

// Appends to out. The modifiers come in a fixed order whatever order was parsed, so "shift+ctrl+a"
// is written as "ctrl+shift+a".
void Trigger::format(std::string& out) const {
  if (mods & mods::super) out += "super+";
  if (mods & mods::ctrl) out += "ctrl+";
  if (mods & mods::alt) out += "alt+";
  if (mods & mods::shift) out += "shift+";
  switch (tag) {
    case Tag::physical:
      // The snake-case names of these two keys parse as the modifiers of the same name,
      // so they are written in the W3C form, which parses back to the key.
      if (key == k(key::Key::caps_lock))
        out += "CapsLock";
      else if (key == k(key::Key::num_lock))
        out += "NumLock";
      else
        out += key::name(static_cast<key::Key>(key));
      break;
    case Tag::unicode:
      // The plus key needs no special name: with ctrl it becomes "ctrl++", which parse reads back
      // as the same trigger.
      unicode::appendUtf8(out, key);
      break;
    case Tag::catch_all:
      out += "catch_all";
      break;
  }
}

// Must give equal results for triggers that operator== calls equal. Hence character keys are
// folded first, so "A" and "a" hash alike, modifiers outside binding_mask are dropped, and a
// catch_all adds no key.
uint64_t Trigger::hash() const {
  HashBytes h;
  h.put(static_cast<uint32_t>(tag), 4);
  if (tag == Tag::physical) {
    h.put(key, 4);
  } else if (tag == Tag::unicode) {
    // The zeros stand for unused places, so a short folding always contributes the same nine
    // bytes.
    uint32_t folded[3] = {0, 0, 0};
    caseFold(key, folded);
    for (uint32_t f : folded)
      h.put(f, 3);
  }
  h.put(mods & mods::binding_mask, 2);
  return datastruct::Wyhash::hash(0, h.buf, h.n);
}

bool operator==(const Trigger& a, const Trigger& b) {
  if (a.tag != b.tag) return false;
  // Modifiers outside binding_mask do not tell two triggers apart.
  if ((a.mods & mods::binding_mask) != (b.mods & mods::binding_mask)) return false;
  switch (a.tag) {
    case Trigger::Tag::physical:
      return a.key == b.key;
    case Trigger::Tag::unicode: {
      if (a.key == b.key) return true;
      // Zeroed because caseFold fills only the places it uses, while the comparison below covers
      // all three.
      uint32_t fa[3] = {0, 0, 0}, fb[3] = {0, 0, 0};
      caseFold(a.key, fa);
      caseFold(b.key, fb);
      return std::equal(std::begin(fa), std::end(fa), std::begin(fb));
    }
    case Trigger::Tag::catch_all:
      return true;
  }
  return false;
}

// ---- Action --------------------------------------------------------------------------

std::string_view Action::name(Tag t) {
  const auto i = static_cast<size_t>(t);
  // Only this accessor checks the range and returns an empty name for an unknown tag; paramOf and
  // scopeOf index the table directly and need a valid one.
  return i < kCount ? kActions[i].name : std::string_view{};
}
Action::Param Action::paramOf(Tag t) {
  return kActions[static_cast<size_t>(t)].param;
}
Action::Scope Action::scopeOf(Tag t) {
  return kActions[static_cast<size_t>(t)].scope;
}

// The index is the position of t among the actions of its own scope, in tag order. If the scopes
// before t are X, Y, X and t has scope X, the index is 2. Inserting an action therefore shifts the
// index of later ones in the same scope.
Action::Scoped Action::scoped(Tag t) {
  const Scope scope = scopeOf(t);
  uint8_t index = 0;
  for (size_t i = 0; i < static_cast<size_t>(t); ++i)
    if (kActions[i].scope == scope) ++index;
  return {scope, index};
}

std::optional<Action::Tag> Action::fromName(std::string_view n) {
  for (size_t i = 0; i < kCount; ++i)
    if (kActions[i].name == n) return static_cast<Tag>(i);
  return std::nullopt;
}

// The position of a name is the value stored in choice: parseAction looks the text up here and
// format indexes the same table. The order must therefore follow the matching enum. Kinds without
// a single list of choices get an empty span.
std::span<const std::string_view> Action::choiceNames(Param p) {
  switch (p) {
    case Param::copy_format:
      return kCopyFormat;
    case Param::previous_next:
      return kPreviousNext;
    case Param::adjust_selection:
      return kAdjustSelection;
    case Param::split_direction:
      return kSplitDirection;
    case Param::split_focus:
      return kSplitFocus;
    case Param::inspector:
      return kInspector;
    case Param::close_tab:
      return kCloseTab;
    case Param::crash:
      return kCrash;
    default:
      return {};
  }
}

namespace {

// The binding text's forms: structured parameters by position ("copy,vt", "left,10"),
// plain decimal numbers.
struct BindingDialect {
  using Error = Binding::Error;
  Error empty_name = Error::InvalidFormat;
  Error unknown_name = Error::InvalidAction;
  Error bad_parameter = Error::InvalidFormat;
  // A binding text that names cursor_key is reported as InvalidAction, as if the name did not
  // exist.
  bool cursor_key = false;
  // A colon after an action that takes no parameter is an error, even with nothing behind it.
  bool empty_means_none = false;
  bool split_focus_aliases = true;

  Result<bool, Error> parts(std::string_view p, std::span<const std::string_view>,
                            std::string_view (&out)[2]) const {
    // Splits at the first comma only, so "left,10,5" gives "left" and "10,5", and the second part
    // is then refused by amount. Without a comma out[1] is left as it was and the false result
    // lets parseAction choose: write_screen falls back to plain, resize_split fails.
    const size_t comma = p.find(',');
    out[0] = p.substr(0, comma);
    if (comma == std::string_view::npos) return false;
    out[1] = p.substr(comma + 1);
    return true;
  }
  template <class T>
  Result<T, Error> integer(std::string_view s) const {
    auto v = parseDecimal<T>(s);
    if (!v) return Err(Error::InvalidFormat);
    return *v;
  }
  Result<uint16_t, Error> amount(std::string_view s) const {
    // parseDecimal would accept a sign, so signs are refused here: "+10" is valid for other
    // integers but not as an amount.
    if (s.empty() || s[0] == '-' || s[0] == '+' || s.find(',') != std::string_view::npos)
      return Err(Error::InvalidFormat);
    return integer<uint16_t>(s);
  }
  Result<float, Error> f32(std::string_view s) const {
    auto v = parseF32(s);
    if (!v) return Err(Error::InvalidFormat);
    return *v;
  }
};

}  // namespace

Result<Action, Error> Action::parse(std::string_view text) {
  return parseAction(text, BindingDialect{});
}

// Appends to out and spells out a defaulted parameter, so a bare new_split is written with
// ":auto".
void Action::format(std::string& out) const {
  out += name(tag);
  const Param kind = paramOf(tag);
  if (kind == Param::none) return;
  out += ':';
  switch (kind) {
    case Param::none:
      break;
    case Param::string:
      writeEscaped(out, str);
      break;
    case Param::cursor_key:
      writeEscaped(out, str);
      out += ',';
      writeEscaped(out, str2);
      break;
    case Param::f32:
      writeNumber(out, f32);
      break;
    case Param::u64:
      writeNumber(out, u64);
      break;
    case Param::i64:
    // Parsed 16-bit parameters are stored in the i64 field too, so both kinds share one writer.
    case Param::i16:
      writeNumber(out, i64);
      break;
    case Param::write_screen:
      out += kWriteScreenAction[choice];
      out += ',';
      out += kWriteScreenFormat[choice2];
      break;
    case Param::resize_split:
      out += kResizeDirection[choice];
      out += ',';
      writeNumber(out, amount);
      break;
    default:
      // choice is not checked against the table, so it must be a valid index for the action's
      // kind.
      out += choiceNames(kind)[choice];
      break;
  }
}

uint64_t Action::hash() const {
  // The tag byte and the parameter's bytes; strings go to the heap only when they do not
  // fit the buffer on the stack.
  char small[128];
  std::string large;
  size_t n = 0;
  const Param kind = paramOf(tag);
  // One byte for the tag, 16 as room for a fixed-size parameter, which takes at most 8, and the
  // text. Strings of up to 111 bytes in total stay on the stack, as 1 + 16 + 111 = 128. put and
  // putText do not check bounds, so a larger parameter kind must raise this sum.
  const size_t need =
      1 + 16 + (kind == Param::string || kind == Param::cursor_key ? str.size() + str2.size() : 0);
  char* out = small;
  if (need > sizeof small) {
    large.resize(need);
    out = large.data();
  }
  auto put = [&](uint64_t v, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
      out[n++] = static_cast<char>(v >> (8 * i));
  };
  auto putText = [&](std::string_view t) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!t.empty()) std::memcpy(out + n, t.data(), t.size());
    n += t.size();
  };
  put(static_cast<uint8_t>(tag), 1);
  switch (kind) {
    case Param::none:
      break;
    case Param::string:
      putText(str);
      break;
    case Param::cursor_key:
      // The two texts are joined without a separator, so "ab" with "c" hashes like "a" with "bc";
      // operator== still tells them apart.
      putText(str);
      putText(str2);
      break;
    case Param::f32:
      // Hashes the bit pattern, as operator== compares it, so 0.0 and -0.0 count as different
      // values.
      put(std::bit_cast<uint32_t>(f32), 4);
      break;
    case Param::u64:
      put(u64, 8);
      break;
    case Param::i64:
      put(static_cast<uint64_t>(i64), 8);
      break;
    case Param::i16:
      put(static_cast<uint16_t>(i64), 2);
      break;
    case Param::write_screen:
      put(choice, 1);
      put(choice2, 1);
      break;
    case Param::resize_split:
      put(choice, 1);
      put(amount, 2);
      break;
    default:
      put(choice, 1);
      break;
  }
  return datastruct::Wyhash::hash(0, out, n);
}

bool operator==(const Action& a, const Action& b) {
  if (a.tag != b.tag) return false;
  // Only the fields that the parameter kind uses are compared; the others may differ without
  // effect.
  switch (Action::paramOf(a.tag)) {
    case Param::none:
      return true;
    case Param::string:
      return a.str == b.str;
    case Param::cursor_key:
      return a.str == b.str && a.str2 == b.str2;
    case Param::f32:
      return std::bit_cast<uint32_t>(a.f32) == std::bit_cast<uint32_t>(b.f32);
    case Param::u64:
      return a.u64 == b.u64;
    case Param::i64:
    case Param::i16:
      return a.i64 == b.i64;
    case Param::write_screen:
      return a.choice == b.choice && a.choice2 == b.choice2;
    case Param::resize_split:
      return a.choice == b.choice && a.amount == b.amount;
    default:
      return a.choice == b.choice;
  }
}

// Copies the strings of a string or cursor_key action into memory from mr, which must stay valid
// as long as the copy is used. The other kinds allocate nothing and cannot fail.
Result<Action, Error> Action::clone(std::pmr::memory_resource* mr) const {
  Action copy = *this;
  auto dup = [mr](std::string_view s) -> std::optional<std::string_view> {
    // An empty string takes no allocation, which also keeps a null pointer away from memcpy.
    if (s.empty()) return std::string_view{};
    // A memory resource reports exhaustion by throwing; the exception is turned into the
    // OutOfMemory result here.
    try {
      auto* p = static_cast<char*>(mr->allocate(s.size(), 1));
      std::memcpy(p, s.data(), s.size());
      return std::string_view{p, s.size()};
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  };
  const Param kind = paramOf(tag);
  if (kind == Param::string || kind == Param::cursor_key) {
    auto s1 = dup(str);
    if (!s1) return Err(Error::OutOfMemory);
    copy.str = *s1;
    if (kind == Param::cursor_key) {
      auto s2 = dup(str2);
      if (!s2) return Err(Error::OutOfMemory);
      copy.str2 = *s2;
    }
  }
  return copy;
}

}  // namespace nuvix::input
