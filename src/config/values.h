// The value parsers of the configuration: one textual grammar per value type.
//
// A parser receives the value as the dispatch hands it over: absent (the argument had
// no "=") or a non-empty text (an empty value is a reset that never reaches a parser).
// It returns the new value or one error kind, or changes the field in place; it never
// logs and never builds a diagnostic.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "config/arena.h"
#include "config/error.h"
#include "config/keys.h"
#include "datastruct/result.h"

namespace nuvix::config {

using Value = std::optional<std::string_view>;

// ---- shared text tools ---------------------------------------------------------------

inline bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
// The value of a hexadecimal digit, or -1.
inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Blanks are space and tab; white space adds line feed, vertical tab, form feed and CR.
std::string_view trimBlanks(std::string_view s);
std::string_view trimWhitespace(std::string_view s);

// Splits at commas outside double quotes, checking escapes; returns raw parts.
class CommaSplitter {
 public:
  explicit CommaSplitter(std::string_view text) : text_(text) {}
  // The next part; nullopt when no part is left. UnclosedQuote, UnfinishedEscape,
  // IllegalEscape.
  Result<std::optional<std::string_view>, Error> next();

 private:
  std::string_view text_;
  size_t index_ = 0;
};

// Decodes a double-quoted string literal (quotes included in `quoted`) into the arena:
// \n \r \t \\ \' \" \xHH (a raw byte) and \u{H...} (UTF-8). InvalidValue on a bad
// escape, a raw line feed or a surrogate; OutOfMemory.
Result<std::string_view, Error> decodeStringLiteral(Arena& arena, std::string_view quoted);
// The value of a part of a structured value: a double-quoted part decoded as above,
// any other part as written.
Result<std::string_view, Error> partValue(Arena& arena, std::string_view value);

// Decodes escapes into `out` (each escape written as the UTF-8 of its code point, so
// \xe9 gives two bytes). InvalidString, Utf8CannotEncodeSurrogateHalf, OutOfMemory when
// `out` is too small. Returns the filled prefix of `out`.
Result<std::string_view, Error> parseString(std::span<char> out, std::string_view in);

// ---- scalars -------------------------------------------------------------------------

// "1", "t", "T", "true" and "0", "f", "F", "false"; anything else InvalidValue.
Result<bool, Error> parseBool(std::string_view text);

// Optional sign, "0x"/"0o"/"0b" prefix when `prefixes`, digits with "_" between them.
// InvalidCharacter, or Overflow when the value does not fit.
Result<uint64_t, Error> parseIntMagnitude(std::string_view text, bool prefixes, bool* negative);
template <class T>
Result<T, Error> parseInt(std::string_view text, bool prefixes = true) {
  bool negative = false;
  auto m = parseIntMagnitude(text, prefixes, &negative);
  if (!m) return Err(m.error());
  const uint64_t v = *m;
  if constexpr (std::is_unsigned_v<T>) {
    if (negative && v != 0) return Err(Error::Overflow);
    if (v > std::numeric_limits<T>::max()) return Err(Error::Overflow);
    return static_cast<T>(v);
  } else {
    using L = std::numeric_limits<T>;
    if (negative) {
      if (v > static_cast<uint64_t>(L::max()) + 1) return Err(Error::Overflow);
      return static_cast<T>(v == 0 ? 0 : -static_cast<int64_t>(v - 1) - 1);
    }
    if (v > static_cast<uint64_t>(L::max())) return Err(Error::Overflow);
    return static_cast<T>(v);
  }
}

// Decimal or "0x" hexadecimal floating point with optional sign and "_" between digits.
// Only finite numbers are values: inf and nan (any case), and numbers out of range, are
// InvalidValue.
Result<double, Error> parseFloat64(std::string_view text);
Result<float, Error> parseFloat32(std::string_view text);

template <class E>
Result<E, Error> parseEnum(std::string_view text) {
  const auto& names = EnumNames<E>::names;
  for (size_t i = 0; i < std::size(names); ++i)
    if (names[i] == text) return static_cast<E>(i);
  return Err(Error::InvalidValue);
}
template <class E>
std::string_view enumName(E value) {
  return EnumNames<E>::names[static_cast<size_t>(value)];
}

// A boolean sets every member; otherwise comma-separated names ("no-" clears) applied
// to the set's start value. InvalidValue for an unknown or empty part.
template <class F>
Result<F, Error> parseFlags(std::string_view text) {
  if (auto b = parseBool(text)) {
    F all;
    for (const auto& m : FlagMembers<F>::members)
      all.*(m.member) = *b;
    return all;
  }
  F result;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    std::string_view part =
        trimBlanks(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    bool value = true;
    if (part.starts_with("no-")) {
      value = false;
      part.remove_prefix(3);
    }
    bool found = false;
    for (const auto& m : FlagMembers<F>::members) {
      if (m.name == part) {
        result.*(m.member) = value;
        found = true;
        break;
      }
    }
    if (!found) return Err(Error::InvalidValue);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return result;
}

// ---- single values -------------------------------------------------------------------

Result<Color, Error> parseColor(Value v);
Result<TerminalColor, Error> parseTerminalColor(Value v);
Result<BoldColor, Error> parseBoldColor(Value v);
// "index=colour": changes one entry.
Result<void, Error> parsePalette(Palette& palette, Value v);
Result<Duration, Error> parseDuration(Value v);
Result<WindowPadding, Error> parseWindowPadding(Value v);
Result<WindowDecoration, Error> parseWindowDecoration(Value v);
Result<BackgroundBlur, Error> parseBackgroundBlur(Value v);
Result<QuickTerminalSize, Error> parseQuickTerminalSize(Value v);
Result<void, Error> parseFontStyle(Arena& arena, FontStyle& style, Value v);
Result<MetricModifier, Error> parseMetricModifier(Value v);

// ---- lists and structured values -----------------------------------------------------

Result<void, Error> parseRepeatableString(Arena& arena, RepeatableString& list, Value v);
Result<void, Error> parseFontVariation(Arena& arena, RepeatableFontVariation& list, Value v);

// "U+XXXX" code points and "U+XXXX-U+YYYY" ranges separated by commas.
class UnicodeRangeParser {
 public:
  explicit UnicodeRangeParser(std::string_view text) : text_(text) {}
  // The next range; nullopt when none is left. InvalidValue.
  Result<std::optional<std::pair<uint32_t, uint32_t>>, Error> next();

 private:
  std::optional<uint32_t> codepoint();
  void skipBlanks();
  std::string_view text_;
  size_t i_ = 0;
};

Result<void, Error> parseCodepointMap(Arena& arena, RepeatableCodepointMap& map, Value v);
Result<void, Error> parseClipboardCodepointMap(Arena& arena, RepeatableClipboardCodepointMap& map,
                                               Value v);
Result<void, Error> parseStringMap(Arena& arena, RepeatableStringMap& map, Value v);
Result<void, Error> parseReadableIO(Arena& arena, RepeatableReadableIO& list, Value v);
Result<void, Error> parseCommand(Arena& arena, Command& command, Value v);
// A text of length 0, or one that is empty once "?" and a pair of quotes are removed,
// changes nothing; `*parsed` tells whether a path was stored.
Result<void, Error> parsePath(Arena& arena, Path& path, std::string_view text, bool* parsed);
Result<void, Error> parseRepeatablePath(Arena& arena, RepeatablePath& list, Value v);
Result<void, Error> parseColorList(Arena& arena, ColorList& list, Value v);
Result<void, Error> parseTheme(Arena& arena, Theme& theme, Value v);
Result<void, Error> parseMouseScrollMultiplier(Arena& arena, MouseScrollMultiplier& m, Value v);

// ---- bindings and command-palette entries --------------------------------------------

Result<void, Error> parseKeybind(Arena& arena, Keybinds& keybinds, Value v);
Result<void, Error> parseCommandPaletteEntry(Arena& arena, RepeatableCommand& list, Value v);
// One binding action as a command-palette entry's action field writes it; structured
// parameters name their fields ("action:copy,emit:vt"). Strings point into `text`.
Result<input::Binding::Action, Error> parseCommandAction(std::string_view text);

}  // namespace nuvix::config
