/*
 * Turns the text of configuration values into typed values, reporting each failure as an Error
 * result. At the bottom, readEscape decodes one backslash escape for CommaSplitter,
 * decodeStringLiteral and parseString, which each map its status to errors of their own. The
 * scalar parsers come next, and the single-value parsers build on them by trimming, splitting at a
 * separator and choosing a variant by keyword or unit. An absent value is ValueRequired in most of
 * those, but window decoration and background blur read it as a setting. Parsers that change a
 * target in place write to it only once the whole text has been accepted.
 */
#include "config/values.h"

#include <charconv>
#include <cmath>
#include <new>
#include <string>

#include "config/config.h"
#include "unicode/utf8.h"

namespace nuvix::config {

namespace {

bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One backslash escape at `s[i]` (the backslash): its length and code point.
struct Escape {
  enum class Status : uint8_t { ok, invalid, unfinished, surrogate };
  Status status = Status::ok;
  // Stays 0 unless the escape was read to its end, so callers must check the status before
  // advancing by it; adding a length of 0 would loop forever on the same backslash.
  size_t len = 0;
  uint32_t cp = 0;
  // Tells decodeStringLiteral to emit cp as a single byte; parseString ignores the flag and
  // encodes cp as a code point.
  bool raw_byte = false;  // \xHH
};

// Status tells a text that ends too early (unfinished) from one with a wrong character (invalid),
// a difference CommaSplitter passes on. A surrogate is the one failure that still carries its
// length and code point.
Escape readEscape(std::string_view s, size_t i) {
  Escape e;
  if (i + 1 >= s.size()) {
    e.status = Escape::Status::unfinished;
    return e;
  }
  const char c = s[i + 1];
  switch (c) {
    case 'n':
      e.cp = '\n';
      e.len = 2;
      return e;
    case 'r':
      e.cp = '\r';
      e.len = 2;
      return e;
    case 't':
      e.cp = '\t';
      e.len = 2;
      return e;
    case '\\':
    case '\'':
    case '"':
      e.cp = static_cast<uint8_t>(c);
      e.len = 2;
      return e;
    case 'x': {
      // Both digits must lie inside the text: for an escape at 0, "\x41" needs size 4. A shorter
      // text is unfinished, whatever its characters are.
      if (i + 4 > s.size()) {
        e.status = Escape::Status::unfinished;
        return e;
      }
      const int hi = hexValue(s[i + 2]), lo = hexValue(s[i + 3]);
      if (hi < 0 || lo < 0) {
        e.status = Escape::Status::invalid;
        return e;
      }
      e.cp = static_cast<uint32_t>(hi * 16 + lo);
      e.len = 4;
      e.raw_byte = true;
      return e;
    }
    case 'u': {
      if (i + 2 >= s.size()) {
        e.status = Escape::Status::unfinished;
        return e;
      }
      if (s[i + 2] != '{') {
        e.status = Escape::Status::invalid;
        return e;
      }
      size_t j = i + 3;
      uint32_t v = 0;
      size_t digits = 0;
      for (; j < s.size() && s[j] != '}'; ++j) {
        const int d = hexValue(s[j]);
        if (d < 0) {
          e.status = Escape::Status::invalid;
          return e;
        }
        v = v * 16 + static_cast<uint32_t>(d);
        // Checking after each digit also keeps v from wrapping: v is at most 0x10FFFF before the
        // next multiplication, so the result stays below 2^25. Leading zeros are therefore
        // accepted in any number.
        if (v > 0x10FFFF) {
          e.status = Escape::Status::invalid;
          return e;
        }
        ++digits;
      }
      if (j >= s.size()) {
        e.status = Escape::Status::unfinished;
        return e;
      }
      if (digits == 0) {
        e.status = Escape::Status::invalid;
        return e;
      }
      e.cp = v;
      e.len = j + 1 - i;
      if (v >= 0xD800 && v <= 0xDFFF) e.status = Escape::Status::surrogate;
      return e;
    }
    default:
      e.status = Escape::Status::invalid;
      return e;
  }
}

}  // namespace

// Only a quoted value is copied into the arena; any other result still points into the caller's
// text and lives only as long as that does. In a value such as "abc\" the last quote is escaped,
// so the decoder finds no closing quote and returns InvalidValue.
Result<std::string_view, Error> partValue(Arena& arena, std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    return decodeStringLiteral(arena, value);
  return value;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

std::string_view trimWhitespace(std::string_view s) {
  while (!s.empty() && isWhitespace(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && isWhitespace(s.back()))
    s.remove_suffix(1);
  return s;
}

// ---- shared text tools ---------------------------------------------------------------

Result<std::optional<std::string_view>, Error> CommaSplitter::next() {
  if (index_ >= text_.size()) return std::optional<std::string_view>{};
  const size_t start = index_;
  bool quoted = false;
  size_t i = index_;
  while (i < text_.size()) {
    const char c = text_[i];
    // Stepping over the whole escape keeps an escaped quote from toggling the quoted state. The
    // check applies outside quotes too, so a lone backslash in an unquoted part is an error.
    if (c == '\\') {
      const Escape e = readEscape(text_, i);
      if (e.status == Escape::Status::unfinished) return Err(Error::UnfinishedEscape);
      if (e.status != Escape::Status::ok) return Err(Error::IllegalEscape);
      i += e.len;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      index_ = i + 1;
      return std::optional<std::string_view>{text_.substr(start, i - start)};
    }
    ++i;
  }
  if (quoted) return Err(Error::UnclosedQuote);
  index_ = text_.size();
  return std::optional<std::string_view>{text_.substr(start)};
}

Result<std::string_view, Error> decodeStringLiteral(Arena& arena, std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"') return Err(Error::InvalidValue);
  // The text is gathered here and copied to the arena after decoding succeeds, so a malformed
  // literal takes no arena memory.
  std::string out;
  try {
    size_t i = 1;
    for (;;) {
      if (i >= quoted.size()) return Err(Error::InvalidValue);
      const char c = quoted[i];
      if (c == '"') break;
      if (c == '\n') return Err(Error::InvalidValue);
      if (c == '\\') {
        const Escape e = readEscape(quoted, i);
        if (e.status != Escape::Status::ok) return Err(Error::InvalidValue);
        if (e.raw_byte)
          out += static_cast<char>(e.cp);
        else
          unicode::appendUtf8(out, e.cp);
        i += e.len;
        continue;
      }
      out += c;
      ++i;
    }
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  auto copy = arena.dupeZ(out);
  if (!copy) return Err(Error::OutOfMemory);
  return *copy;
}

// No escape is shorter than the UTF-8 it produces, so a buffer as long as the input is always
// enough. On an error, `out` may already hold the bytes decoded so far.
Result<std::string_view, Error> parseString(std::span<char> out, std::string_view in) {
  size_t n = 0;
  auto put = [&](char c) {
    if (n >= out.size()) return false;
    out[n++] = c;
    return true;
  };
  for (size_t i = 0; i < in.size();) {
    if (in[i] != '\\') {
      if (!put(in[i])) return Err(Error::OutOfMemory);
      ++i;
      continue;
    }
    const Escape e = readEscape(in, i);
    if (e.status == Escape::Status::surrogate) return Err(Error::Utf8CannotEncodeSurrogateHalf);
    if (e.status != Escape::Status::ok) return Err(Error::InvalidString);
    std::string enc;
    unicode::appendUtf8(enc, e.cp);
    for (char c : enc)
      if (!put(c)) return Err(Error::OutOfMemory);
    i += e.len;
  }
  return std::string_view{out.data(), n};
}

// ---- scalars -------------------------------------------------------------------------

Result<bool, Error> parseBool(std::string_view t) {
  if (t == "1" || t == "t" || t == "T" || t == "true") return true;
  if (t == "0" || t == "f" || t == "F" || t == "false") return false;
  return Err(Error::InvalidValue);
}

// Returns the size of the number without its sign; parseInt applies the sign and checks the range
// of the target type.
Result<uint64_t, Error> parseIntMagnitude(std::string_view s, bool prefixes, bool* negative) {
  *negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    *negative = s[0] == '-';
    s.remove_prefix(1);
  }
  unsigned base = 10;
  // A prefix needs at least one character after it. A bare "0x" stays decimal and fails at the "x"
  // with InvalidCharacter.
  if (prefixes && s.size() >= 3 && s[0] == '0') {
    switch (s[1]) {
      case 'x':
      case 'X':
        base = 16;
        break;
      case 'o':
      case 'O':
        base = 8;
        break;
      case 'b':
      case 'B':
        base = 2;
        break;
      default:
        break;
    }
    if (base != 10) s.remove_prefix(2);
  }
  // Runs after the sign and prefix are gone, so "0x_1" and "-_1" are rejected as well as "_1" and
  // "1_".
  if (s.empty() || s.front() == '_' || s.back() == '_') return Err(Error::InvalidCharacter);
  uint64_t v = 0;
  // Overflow is remembered rather than returned at once, so that a bad character further on takes
  // precedence: twenty nines followed by "z" give InvalidCharacter, not Overflow.
  bool overflow = false;
  for (char c : s) {
    if (c == '_') continue;
    const int d = hexValue(c);
    // hexValue knows digits up to 15, so the base test is what rejects "a" in decimal or "8" in
    // octal.
    if (d < 0 || static_cast<unsigned>(d) >= base) return Err(Error::InvalidCharacter);
    if (__builtin_mul_overflow(v, uint64_t{base}, &v) ||
        __builtin_add_overflow(v, static_cast<uint64_t>(d), &v))
      overflow = true;
  }
  if (overflow) return Err(Error::Overflow);
  return v;
}

namespace {

template <class T>
Result<T, Error> parseFloat(std::string_view s) {
  bool negative = false;
  // The sign is taken off here because std::from_chars does not accept a leading "+".
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  auto fmt = std::chars_format::general;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // std::from_chars expects hexadecimal text without its "0x". With the prefix gone, "0x1.8p1"
    // is read as 1.5 times 2, which is 3.
    s.remove_prefix(2);
    fmt = std::chars_format::hex;
    hex = true;
  }
  // std::from_chars would accept a "-" here, so without this test "--1" and "0x-1" would pass as
  // numbers.
  if (s.empty() || s[0] == '+' || s[0] == '-') return Err(Error::InvalidValue);
  // "_" may stand only between two digits.
  std::string clean;
  try {
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '_') {
        clean += s[i];
        continue;
      }
      auto digitAt = [&](size_t j) { return hex ? hexValue(s[j]) >= 0 : isDigit(s[j]); };
      if (i == 0 || i + 1 >= s.size() || !digitAt(i - 1) || !digitAt(i + 1))
        return Err(Error::InvalidValue);
    }
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  T v = 0;
  const char* end = clean.data() + clean.size();
  const auto [ptr, ec] = std::from_chars(clean.data(), end, v, fmt);
  // The end test rejects trailing text such as the "x" in "1.5x"; the finite test rejects "inf"
  // and "nan", which std::from_chars reads successfully.
  if (ec != std::errc{} || ptr != end || !std::isfinite(v)) return Err(Error::InvalidValue);
  return negative ? -v : v;
}

}  // namespace

Result<double, Error> parseFloat64(std::string_view text) {
  return parseFloat<double>(text);
}
// Parsing straight to float makes a number beyond its range, such as 1e39, InvalidValue instead of
// narrowing it from a double.
Result<float, Error> parseFloat32(std::string_view text) {
  return parseFloat<float>(text);
}

// ---- single values -------------------------------------------------------------------

Result<Color, Error> parseColor(Value v) {
  if (!v) return Err(Error::ValueRequired);
  const std::string_view t = trimBlanks(*v);
  if (t.empty()) return Err(Error::InvalidValue);
  // Names are tried before hexadecimal, and a text that is no known name goes on to the digit
  // rules. An unknown six-letter word therefore usually fails with InvalidCharacter, one of
  // another length with InvalidValue.
  if (t.size() >= 3 && t.size() <= 22) {
    if (auto named = terminal::ansi::x11Lookup(t)) return *named;
  }
  std::string_view hex = t;
  if (hex.front() == '#') hex.remove_prefix(1);
  if (hex.size() != 3 && hex.size() != 6) return Err(Error::InvalidValue);
  int d[6];
  for (size_t i = 0; i < hex.size(); ++i) {
    d[i] = hexValue(hex[i]);
    if (d[i] < 0) return Err(Error::InvalidCharacter);
  }
  // Multiplying by 17 doubles the digit, as 15 * 17 = 255 = 0xff, so "#f80" becomes 255, 136, 0,
  // the same as "#ff8800".
  if (hex.size() == 3)
    return Color{static_cast<uint8_t>(d[0] * 17), static_cast<uint8_t>(d[1] * 17),
                 static_cast<uint8_t>(d[2] * 17)};
  return Color{static_cast<uint8_t>(d[0] * 16 + d[1]), static_cast<uint8_t>(d[2] * 16 + d[3]),
               static_cast<uint8_t>(d[4] * 16 + d[5])};
}

Result<TerminalColor, Error> parseTerminalColor(Value v) {
  if (!v) return Err(Error::ValueRequired);
  if (*v == "cell-foreground") return TerminalColor{TerminalColor::Tag::cell_foreground, {}};
  if (*v == "cell-background") return TerminalColor{TerminalColor::Tag::cell_background, {}};
  auto c = parseColor(v);
  if (!c) return Err(c.error());
  return TerminalColor::of(*c);
}

Result<BoldColor, Error> parseBoldColor(Value v) {
  if (!v) return Err(Error::ValueRequired);
  if (*v == "bright") return BoldColor{BoldColor::Tag::bright, {}};
  auto c = parseColor(v);
  if (!c) return Err(c.error());
  return BoldColor{BoldColor::Tag::color, *c};
}

Result<void, Error> parsePalette(Palette& palette, Value v) {
  if (!v) return Err(Error::ValueRequired);
  const size_t eq = v->find('=');
  if (eq == std::string_view::npos) return Err(Error::InvalidValue);
  // The uint8_t target limits the index to 0 to 255, and 256 is Overflow. Prefixes are allowed, so
  // "0x1F=#fff" sets entry 31.
  auto index = parseInt<uint8_t>(trimBlanks(v->substr(0, eq)));
  if (!index) return Err(index.error());
  auto color = parseColor(v->substr(eq + 1));
  if (!color) return Err(color.error());
  palette[*index] = *color;
  return ok();
}

// Adds up number and unit pairs, in any order and with optional white space between pairs: "1h
// 30m" is 3600 s + 1800 s = 5400 s. White space between a number and its unit is not accepted, and
// text of white space alone is ValueRequired.
Result<Duration, Error> parseDuration(Value v) {
  if (!v) return Err(Error::ValueRequired);
  struct Unit {
    std::string_view name;
    uint64_t ns;
  };
  // Longer names first where one is a prefix of another ("ms" before "m").
  static constexpr Unit kUnits[] = {
      {"y", 31'536'000'000'000'000},
      {"w", 604'800'000'000'000},
      {"d", 86'400'000'000'000},
      {"h", 3'600'000'000'000},
      {"ms", 1'000'000},
      {"m", 60'000'000'000},
      {"s", 1'000'000'000},
      {"\xc2\xb5s", 1'000},
      {"us", 1'000},
      {"ns", 1},
  };
  std::string_view s = *v;
  uint64_t total = 0;
  bool parsed = false;
  for (;;) {
    while (!s.empty() && isWhitespace(s.front()))
      s.remove_prefix(1);
    if (s.empty()) {
      if (!parsed) return Err(Error::ValueRequired);
      return Duration{total};
    }
    if (s.front() == '_') return Err(Error::InvalidValue);
    // The longest run of digits that still fits 64 bits.
    size_t n = 0;
    uint64_t number = 0;
    // When a number outgrows 64 bits the loop stops in front of the digit that did not fit. No
    // unit starts with a digit, so the value then fails as InvalidValue.
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
      uint64_t next = 0;
      if (__builtin_mul_overflow(number, 10u, &next) ||
          __builtin_add_overflow(next, static_cast<uint64_t>(s[n] - '0'), &next))
        break;
      number = next;
      ++n;
    }
    if (n == 0) return Err(Error::InvalidValue);
    s.remove_prefix(n);
    if (s.empty()) {
      if (number == 0) return Duration{0};
      return Err(Error::InvalidValue);
    }
    const Unit* unit = nullptr;
    // Keeps the longest matching name: for "5ms" both "ms" and "m" match, and "ms" must win or an
    // "s" would be left over.
    for (const auto& u : kUnits) {
      if (s.starts_with(u.name) && (unit == nullptr || u.name.size() > unit->name.size()))
        unit = &u;
    }
    if (unit == nullptr) return Err(Error::InvalidValue);
    s.remove_prefix(unit->name.size());
    uint64_t add = 0;
    // A total too large is capped instead of rejected: 584y still fits in 64 bits of nanoseconds,
    // 585y does not. Once capped, the total stays there, since adding more overflows again.
    if (__builtin_mul_overflow(number, unit->ns, &add) ||
        __builtin_add_overflow(total, add, &total))
      total = UINT64_MAX;
    parsed = true;
  }
}

// One number sets both sides; "2,4" sets top_left to 2 and bottom_right to 4. The split is at the
// first comma, so in "1,2,3" the second part is "2,3" and fails. Every number error becomes
// InvalidValue, and prefixes such as "0x" are not accepted.
Result<WindowPadding, Error> parseWindowPadding(Value v) {
  if (!v) return Err(Error::ValueRequired);
  const size_t comma = v->find(',');
  if (comma == std::string_view::npos) {
    auto n = parseInt<uint32_t>(trimBlanks(*v), false);
    if (!n) return Err(Error::InvalidValue);
    return WindowPadding{*n, *n};
  }
  auto a = parseInt<uint32_t>(trimBlanks(v->substr(0, comma)), false);
  auto b = parseInt<uint32_t>(trimBlanks(v->substr(comma + 1)), false);
  if (!a || !b) return Err(Error::InvalidValue);
  return WindowPadding{*a, *b};
}

Result<WindowDecoration, Error> parseWindowDecoration(Value v) {
  if (!v) return WindowDecoration::auto_;
  // Booleans are tried before the enum names: true selects auto_ and false selects none.
  if (auto b = parseBool(*v)) return *b ? WindowDecoration::auto_ : WindowDecoration::none;
  return parseEnum<WindowDecoration>(*v);
}

Result<BackgroundBlur, Error> parseBackgroundBlur(Value v) {
  using Tag = BackgroundBlur::Tag;
  if (!v) return BackgroundBlur{Tag::true_, 0};
  // Must come before the integer parse: "0" and "1" are booleans here, so they never become a
  // radius, while "20" does and "256" is InvalidValue.
  if (auto b = parseBool(*v)) return BackgroundBlur{*b ? Tag::true_ : Tag::false_, 0};
  if (*v == "macos-glass-regular") return BackgroundBlur{Tag::macos_glass_regular, 0};
  if (*v == "macos-glass-clear") return BackgroundBlur{Tag::macos_glass_clear, 0};
  auto r = parseInt<uint8_t>(*v);
  if (!r) return Err(Error::InvalidValue);
  return BackgroundBlur{Tag::radius, *r};
}

Result<QuickTerminalSize, Error> parseQuickTerminalSize(Value v) {
  if (!v) return Err(Error::ValueRequired);
  using Size = QuickTerminalSize::Size;
  // Reads one size with its unit directly after the number. "50%" is kept as 50, not 0.5, and may
  // exceed 100; a number without a unit is MissingUnit.
  auto parseSize = [](std::string_view part) -> Result<Size, Error> {
    part = trimBlanks(part);
    if (part.empty()) return Err(Error::ValueRequired);
    if (part.size() >= 2 && part.ends_with("px")) {
      auto px = parseInt<uint32_t>(part.substr(0, part.size() - 2), false);
      if (!px) return Err(Error::InvalidValue);
      return Size{Size::Tag::pixels, 0, *px};
    }
    if (part.ends_with('%')) {
      auto pct = parseFloat32(part.substr(0, part.size() - 1));
      if (!pct || *pct < 0) return Err(Error::InvalidValue);
      return Size{Size::Tag::percentage, *pct, 0};
    }
    return Err(Error::MissingUnit);
  };
  const size_t comma = v->find(',');
  QuickTerminalSize out;
  // Without a comma, substr receives npos and takes the whole text, leaving secondary unset.
  // "50%,300px" gives a primary of 50 percent and a secondary of 300 pixels.
  auto first = parseSize(v->substr(0, comma));
  if (!first) return Err(first.error());
  out.primary = *first;
  if (comma != std::string_view::npos) {
    const std::string_view rest = v->substr(comma + 1);
    if (rest.find(',') != std::string_view::npos) return Err(Error::TooManyArguments);
    auto second = parseSize(rest);
    if (!second) return Err(second.error());
    out.secondary = *second;
  }
  return out;
}

Result<void, Error> parseFontStyle(Arena& arena, FontStyle& style, Value v) {
  if (!v) return Err(Error::ValueRequired);
  if (*v == "default") {
    style = FontStyle{};
    return ok();
  }
  if (*v == "false") {
    style = FontStyle{FontStyle::Tag::false_, {}};
    return ok();
  }
  // FontStyle holds only a view, so the name is copied into the arena to outlive the input. The
  // style is left as it was if the copy fails.
  auto name = arena.dupeZ(*v);
  if (!name) return Err(Error::OutOfMemory);
  style = FontStyle{FontStyle::Tag::name, *name};
  return ok();
}

Result<MetricModifier, Error> parseMetricModifier(Value v) {
  if (!v) return Err(Error::ValueRequired);
  if (v->empty()) return Err(Error::InvalidFormat);
  if (v->back() == '%') {
    auto n = parseFloat64(v->substr(0, v->size() - 1));
    if (!n) return Err(Error::InvalidFormat);
    const double fraction = *n / 100.0;
    // Stores a factor, not the percentage: "20%" becomes 1.2 and "-20%" becomes 0.8. From "-100%"
    // downwards the factor is held at 0, so it never turns negative.
    return MetricModifier{MetricModifier::Tag::percent, fraction <= -1.0 ? 0.0 : 1.0 + fraction, 0};
  }
  auto abs = parseInt<int32_t>(*v, false);
  if (!abs) return Err(Error::InvalidFormat);
  return MetricModifier{MetricModifier::Tag::absolute, 0, *abs};
}

}  // namespace nuvix::config
