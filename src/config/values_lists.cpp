// The list and structured values: repeatable strings and paths, font variations,
// code point maps, the env map, commands, colour lists, themes and the scroll
// multiplier.
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "config/values.h"
#include "unicode/utf8.h"

namespace nuvix::config {

// ---- lists and structured values -----------------------------------------------------

Result<void, Error> parseRepeatableString(Arena& arena, RepeatableString& list, Value v) {
  if (!v) return Err(Error::ValueRequired);
  // While replace_next is set, the list holds values that the next one replaces instead of
  // joining. Clearing the flag makes the values after that add up: with "a" in the list and the
  // flag set, reading "b" and then "c" leaves "b", "c".
  if (list.replace_next) {
    list.list.clear();
    list.replace_next = false;
  }
  auto copy = arena.dupeZ(*v);
  if (!copy || !list.list.append(arena, *copy)) return Err(Error::OutOfMemory);
  return ok();
}

Result<void, Error> parseFontVariation(Arena& arena, RepeatableFontVariation& list, Value v) {
  if (!v) return Err(Error::ValueRequired);
  const size_t eq = v->find('=');
  if (eq == std::string_view::npos) return Err(Error::InvalidValue);
  const std::string_view tag = trimBlanks(v->substr(0, eq));
  // The size is counted in bytes and must be exactly four, since the packing below reads tag[0] to
  // tag[3].
  if (tag.size() != 4) return Err(Error::InvalidValue);
  auto value = parseFloat64(trimBlanks(v->substr(eq + 1)));
  if (!value) return Err(Error::InvalidValue);
  // Packs the tag with its first byte highest: "wght" is 0x77, 0x67, 0x68, 0x74 and becomes
  // 0x77676874. The cast to uint8_t comes first so that a char of 0x80 or more is not
  // sign-extended over the other bytes.
  const uint32_t id = (uint32_t{static_cast<uint8_t>(tag[0])} << 24) |
                      (uint32_t{static_cast<uint8_t>(tag[1])} << 16) |
                      (uint32_t{static_cast<uint8_t>(tag[2])} << 8) | static_cast<uint8_t>(tag[3]);
  if (!list.list.append(arena, FontVariation{id, *value})) return Err(Error::OutOfMemory);
  return ok();
}

void UnicodeRangeParser::skipBlanks() {
  while (i_ < text_.size() && isBlank(text_[i_]))
    ++i_;
}

// Reads "U+" (capital U only) and one or more hex digits from the current position. The position
// moves on even when the digits turn out bad, so a parser that has failed cannot be used to try
// again.
std::optional<uint32_t> UnicodeRangeParser::codepoint() {
  if (i_ + 1 >= text_.size() || text_[i_] != 'U' || text_[i_ + 1] != '+') return std::nullopt;
  i_ += 2;
  uint32_t v = 0;
  size_t digits = 0;
  while (i_ < text_.size() && hexValue(text_[i_]) >= 0) {
    v = v * 16 + static_cast<uint32_t>(hexValue(text_[i_]));
    // Checked after each digit, so v is at most 0x1FFFFF before the next multiplication and 32
    // bits cannot overflow, however many digits follow. Leading zeros are harmless. The bound is
    // 21 bits wide, above Unicode's last code point 0x10FFFF.
    if (v > 0x1FFFFF) return std::nullopt;
    ++i_;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return v;
}

// Returns one range per call, with both ends included, and an empty optional at the end of the
// text. "U+0041-U+005A, U+2500" gives {0x41, 0x5A}, then {0x2500, 0x2500}, then the empty
// optional. Each successful call skips the comma and the blanks around it, so the next call starts
// right at a "U+". Blanks before the first range are not skipped, which is why callers trim the
// text.
Result<std::optional<std::pair<uint32_t, uint32_t>>, Error> UnicodeRangeParser::next() {
  using Range = std::optional<std::pair<uint32_t, uint32_t>>;
  if (i_ >= text_.size()) return Range{};
  const auto first = codepoint();
  if (!first) return Err(Error::InvalidValue);
  skipBlanks();
  if (i_ >= text_.size()) return Range{{*first, *first}};
  if (text_[i_] == ',') {
    ++i_;
    skipBlanks();
    // A comma after a single code point promises another range, so "U+41," is an error.
    if (i_ >= text_.size()) return Err(Error::InvalidValue);
    return Range{{*first, *first}};
  }
  if (text_[i_] != '-') return Err(Error::InvalidValue);
  ++i_;
  skipBlanks();
  if (i_ >= text_.size()) return Err(Error::InvalidValue);
  const auto last = codepoint();
  if (!last) return Err(Error::InvalidValue);
  skipBlanks();
  if (i_ < text_.size()) {
    if (text_[i_] != ',') return Err(Error::InvalidValue);
    ++i_;
    skipBlanks();
  }
  // A reversed range such as "U+5A-U+41" is rejected, so a returned range has first <= last.
  if (*last < *first) return Err(Error::InvalidValue);
  return Range{{*first, *last}};
}

Result<void, Error> parseCodepointMap(Arena& arena, RepeatableCodepointMap& map, Value v) {
  if (!v) return Err(Error::ValueRequired);
  const size_t eq = v->find('=');
  if (eq == std::string_view::npos) return Err(Error::InvalidValue);
  // The family is copied once, and the entries of all ranges on this line share that copy.
  auto family = arena.dupeZ(trimBlanks(v->substr(eq + 1)));
  if (!family) return Err(Error::OutOfMemory);
  UnicodeRangeParser ranges(trimBlanks(v->substr(0, eq)));
  for (;;) {
    auto r = ranges.next();
    if (!r) return Err(r.error());
    // The end of the ranges is the only successful way out. Entries are appended as they are read,
    // so those before a malformed range remain in the map. An empty left side adds no entry and
    // still succeeds.
    if (!r->has_value()) return ok();
    if (!map.list.append(arena, CodepointMapEntry{(*r)->first, (*r)->second, *family}))
      return Err(Error::OutOfMemory);
  }
}

Result<void, Error> parseClipboardCodepointMap(Arena& arena, RepeatableClipboardCodepointMap& map,
                                               Value v) {
  if (!v) return Err(Error::ValueRequired);
  const size_t eq = v->find('=');
  if (eq == std::string_view::npos) return Err(Error::InvalidValue);
  const std::string_view replacement = trimBlanks(v->substr(eq + 1));
  // The replacement is settled before any range is read, so a bad one adds nothing to the map.
  ClipboardReplacement rep;
  // The "U+" prefix decides the form for good: "U+zz" is an error and does not fall back to text.
  // "U+2D" gives cp = 2 * 16 + 13 = 45.
  if (replacement.size() >= 2 && replacement.starts_with("U+")) {
    const std::string_view digits = replacement.substr(2);
    uint32_t cp = 0;
    if (digits.empty()) return Err(Error::InvalidValue);
    for (char c : digits) {
      const int d = hexValue(c);
      if (d < 0) return Err(Error::InvalidValue);
      cp = cp * 16 + static_cast<uint32_t>(d);
      // Tested inside the loop so that a long run of digits stops before cp can overflow, with the
      // same bound as UnicodeRangeParser::codepoint().
      if (cp > 0x1FFFFF) return Err(Error::InvalidValue);
    }
    rep = {ClipboardReplacement::Tag::codepoint, cp, {}};
  } else {
    if (!unicode::validUtf8(replacement)) return Err(Error::InvalidValue);
    auto copy = arena.dupeZ(replacement);
    if (!copy) return Err(Error::OutOfMemory);
    rep = {ClipboardReplacement::Tag::text, 0, *copy};
  }
  UnicodeRangeParser ranges(trimBlanks(v->substr(0, eq)));
  for (;;) {
    auto r = ranges.next();
    if (!r) return Err(r.error());
    if (!r->has_value()) return ok();
    if (!map.list.append(arena, ClipboardCodepointMapEntry{(*r)->first, (*r)->second, rep}))
      return Err(Error::OutOfMemory);
  }
}

// Splits at the first '=', so the value may contain more of them: "A=b=c" sets A to "b=c".
Result<void, Error> parseStringMap(Arena& arena, RepeatableStringMap& map, Value v) {
  if (!v) return Err(Error::ValueRequired);
  const size_t eq = v->find('=');
  if (eq == std::string_view::npos) return Err(Error::ValueRequired);
  const std::string_view key = trimWhitespace(v->substr(0, eq));
  const std::string_view value = trimWhitespace(v->substr(eq + 1));
  const auto found = map.find(key);
  // An empty value removes the key, and removing a key that is not there succeeds too.
  if (value.empty()) {
    if (found) map.erase(*found);
    return ok();
  }
  auto vcopy = arena.dupeZ(value);
  if (!vcopy) return Err(Error::OutOfMemory);
  // An existing key keeps its place in the list and its stored key text; only the value is pointed
  // at the new copy.
  if (found) {
    map.list[*found].value = *vcopy;
    return ok();
  }
  auto kcopy = arena.dupeZ(key);
  if (!kcopy || !map.put(arena, *kcopy, *vcopy)) return Err(Error::OutOfMemory);
  return ok();
}

Result<void, Error> parseReadableIO(Arena& arena, RepeatableReadableIO& list, Value v) {
  if (!v) return Err(Error::ValueRequired);
  // Only the check counts: every escape must decode.
  std::string scratch(v->size(), '\0');
  if (auto r = parseString({scratch.data(), scratch.size()}, *v); !r) return Err(r.error());
  const size_t colon = v->find(':');
  // Without a colon, substr(0, npos) is the whole value, so a bare "raw" or "path" counts as a
  // prefix with empty text. With an unlisted prefix, as in "note:x", the whole value including the
  // colon is kept as raw text.
  const std::string_view prefix = trimBlanks(v->substr(0, colon));
  ReadableIO item{ReadableIO::Tag::raw, {}};
  std::string_view text = *v;
  if (prefix == "raw" || prefix == "path") {
    item.tag = prefix == "raw" ? ReadableIO::Tag::raw : ReadableIO::Tag::path;
    text = colon == std::string_view::npos ? std::string_view{} : v->substr(colon + 1);
  }
  auto copy = arena.dupeZ(text);
  if (!copy) return Err(Error::OutOfMemory);
  item.text = *copy;
  if (!list.list.append(arena, item)) return Err(Error::OutOfMemory);
  return ok();
}

Result<void, Error> parseCommand(Arena& arena, Command& command, Value v) {
  if (!v) return Err(Error::ValueRequired);
  // Trims spaces only; tabs and other blanks stay part of the command.
  auto trimSpaces = [](std::string_view s) {
    while (!s.empty() && s.front() == ' ')
      s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
      s.remove_suffix(1);
    return s;
  };
  const std::string_view t = trimSpaces(*v);
  if (t.empty()) return Err(Error::ValueRequired);
  const size_t colon = t.find(':');
  // Without a colon the prefix is empty, so the bare word "direct" is an ordinary shell line. The
  // prefix must match exactly; "foo:bar" is also passed on whole as a shell line.
  const std::string_view prefix =
      colon == std::string_view::npos ? std::string_view{} : t.substr(0, colon);
  Command out;
  if (prefix == "direct") {
    out.tag = Command::Tag::direct;
    const std::string_view rest = trimSpaces(t.substr(colon + 1));
    size_t start = 0;
    // Every single space ends an argument, with no quoting or escapes. Two spaces in a row give an
    // empty argument: "direct:ls  -l" becomes "ls", "", "-l". An empty rest still yields one empty
    // argument.
    for (;;) {
      const size_t sp = rest.find(' ', start);
      auto arg =
          arena.dupeZ(rest.substr(start, sp == std::string_view::npos ? rest.npos : sp - start));
      if (!arg || !out.args.append(arena, *arg)) return Err(Error::OutOfMemory);
      if (sp == std::string_view::npos) break;
      start = sp + 1;
    }
  } else {
    const std::string_view line = prefix == "shell" ? trimSpaces(t.substr(colon + 1)) : t;
    auto copy = arena.dupeZ(line);
    if (!copy) return Err(Error::OutOfMemory);
    out.tag = Command::Tag::shell;
    out.shell = *copy;
  }
  // The result is built in `out` and stored only here, so an error leaves the caller's command
  // unchanged.
  command = out;
  return ok();
}

namespace {

// Steps 2 to 4 of reading a path: the "?" marker, a pair of quotes, the copy.
Result<std::optional<Path>, Error> readPath(Arena& arena, std::string_view text) {
  // The marker is taken off before the quotes, so ?"a b" is an optional path a b, while "?x" in
  // quotes keeps its question mark as part of the name. The length test leaves a lone quote as it
  // is. If nothing remains, as for ? or "", the result is an empty optional, which is not an
  // error.
  Path p;
  if (!text.empty() && text.front() == '?') {
    p.kind = Path::Kind::optional;
    text.remove_prefix(1);
  }
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  if (text.empty()) return std::optional<Path>{};
  auto copy = arena.dupeZ(text);
  if (!copy) return Err(Error::OutOfMemory);
  p.path = *copy;
  return std::optional<Path>{p};
}

}  // namespace

// `parsed` tells the caller whether `path` was written. It stays false for an empty text, for a
// text with nothing left after the marker and quotes, and on errors; `path` then keeps its old
// value.
Result<void, Error> parsePath(Arena& arena, Path& path, std::string_view text, bool* parsed) {
  *parsed = false;
  if (text.empty()) return ok();
  auto p = readPath(arena, text);
  if (!p) return Err(p.error());
  if (p->has_value()) {
    path = **p;
    *parsed = true;
  }
  return ok();
}

Result<void, Error> parseRepeatablePath(Arena& arena, RepeatablePath& list, Value v) {
  if (!v) return Err(Error::ValueRequired);
  auto p = readPath(arena, *v);
  if (!p) return Err(p.error());
  // A value with no path left in it adds nothing and still succeeds.
  if (p->has_value() && !list.list.append(arena, **p)) return Err(Error::OutOfMemory);
  return ok();
}

Result<void, Error> parseColorList(Arena& arena, ColorList& list, Value v) {
  if (!v) return Err(Error::ValueRequired);
  // Each value replaces the whole list. The clear comes before parsing, so after an error the list
  // holds only the colours read up to that point.
  list.colors.clear();
  size_t start = 0;
  for (;;) {
    const size_t comma = v->find(',', start);
    const std::string_view part =
        v->substr(start, comma == std::string_view::npos ? v->npos : comma - start);
    // Empty parts are skipped, so doubled or trailing commas do no harm: "red,,blue" has two
    // colours. They do not count toward kMax either.
    if (!part.empty()) {
      if (list.colors.size() >= ColorList::kMax) return Err(Error::InvalidValue);
      auto c = parseColor(trimBlanks(part));
      if (!c) return Err(c.error());
      if (!list.colors.append(arena, *c)) return Err(Error::OutOfMemory);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Reached with an empty list when the value is empty or consists of commas alone.
  if (list.colors.empty()) return Err(Error::InvalidValue);
  return ok();
}

Result<void, Error> parseTheme(Arena& arena, Theme& theme, Value v) {
  if (!v) return Err(Error::ValueRequired);
  // With none of these three characters the value is a single theme name, used for both light and
  // dark.
  if (v->find_first_of(",=:") == std::string_view::npos) {
    auto name = arena.dupeZ(trimBlanks(*v));
    if (!name) return Err(Error::OutOfMemory);
    theme = Theme{*name, *name};
    return ok();
  }
  std::optional<std::string_view> light, dark;
  CommaSplitter parts(*v);
  for (;;) {
    auto part = parts.next();
    if (!part) return Err(part.error());
    if (!part->has_value()) break;
    const std::string_view p = **part;
    const size_t colon = p.find(':');
    if (colon == std::string_view::npos) return Err(Error::InvalidValue);
    const std::string_view key = trimBlanks(p.substr(0, colon));
    auto value = partValue(arena, trimBlanks(p.substr(colon + 1)));
    // Failures to read the value are reported as InvalidValue; only running out of memory keeps
    // its own code.
    if (!value)
      return Err(value.error() == Error::OutOfMemory ? Error::OutOfMemory : Error::InvalidValue);
    auto copy = arena.dupeZ(*value);
    if (!copy) return Err(Error::OutOfMemory);
    if (key == "light")
      light = *copy;
    else if (key == "dark")
      dark = *copy;
    else
      return Err(Error::InvalidValue);
  }
  // The two-name form needs both keys, in either order. The theme is written only after this
  // check, so a half-given pair leaves the old one in place.
  if (!light || !dark) return Err(Error::InvalidValue);
  theme = Theme{*light, *dark};
  return ok();
}

Result<void, Error> parseMouseScrollMultiplier(Arena& arena, MouseScrollMultiplier& m, Value v) {
  if (!v) return Err(Error::ValueRequired);
  // Starts from the current values, so "discrete:3" changes only the discrete multiplier. The
  // changes gather in this copy and reach `m` only when all parts are good.
  MouseScrollMultiplier out = m;
  // The fallback for a value that does not read as named fields: the whole text is tried as one
  // number for both multipliers, so "2.5" gives {2.5, 2.5}. It writes `m` directly and drops
  // whatever `out` had gathered.
  auto wholeValue = [&]() -> Result<void, Error> {
    auto f = parseFloat64(*v);
    if (!f) return Err(Error::InvalidValue);
    m = MouseScrollMultiplier{*f, *f};
    return ok();
  };
  CommaSplitter parts(*v);
  for (;;) {
    auto part = parts.next();
    if (!part) return Err(part.error());
    if (!part->has_value()) break;
    const std::string_view p = **part;
    const size_t colon = p.find(':');
    if (colon == std::string_view::npos) return wholeValue();
    const std::string_view key = trimBlanks(p.substr(0, colon));
    auto value = partValue(arena, trimBlanks(p.substr(colon + 1)));
    if (!value) {
      if (value.error() == Error::OutOfMemory) return Err(Error::OutOfMemory);
      return wholeValue();
    }
    double* target = key == "precision"  ? &out.precision
                     : key == "discrete" ? &out.discrete
                                         : nullptr;
    if (target == nullptr) return wholeValue();
    // A field with an empty value, as in "precision:", goes back to the type's default rather than
    // to the current value.
    if (value->empty()) {
      *target =
          key == "precision" ? MouseScrollMultiplier{}.precision : MouseScrollMultiplier{}.discrete;
      continue;
    }
    auto f = parseFloat64(*value);
    if (!f) return wholeValue();
    *target = *f;
  }
  m = out;
  return ok();
}

}  // namespace nuvix::config
