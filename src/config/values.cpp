#include "config/values.h"

#include <charconv>
#include <cmath>
#include <new>
#include <string>

#include "config/config.h"
#include "input/action_parse.h"
#include "os/log.h"
#include "unicode/utf8.h"

namespace nuvix::config {

namespace {

constexpr log::Scoped kLog{"config"};

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One backslash escape at `s[i]` (the backslash): its length and code point.
struct Escape {
  enum class Status : uint8_t { ok, invalid, unfinished, surrogate };
  Status status = Status::ok;
  size_t len = 0;
  uint32_t cp = 0;
  bool raw_byte = false;  // \xHH
};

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

// The value of a quoted part ("..." decoded), or the part as written.
Result<std::string_view, Error> partValue(Arena& arena, std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    return decodeStringLiteral(arena, value);
  return value;
}

}  // namespace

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

Result<uint64_t, Error> parseIntMagnitude(std::string_view s, bool prefixes, bool* negative) {
  *negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    *negative = s[0] == '-';
    s.remove_prefix(1);
  }
  unsigned base = 10;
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
  if (s.empty() || s.front() == '_' || s.back() == '_') return Err(Error::InvalidCharacter);
  uint64_t v = 0;
  bool overflow = false;
  for (char c : s) {
    if (c == '_') continue;
    const int d = hexValue(c);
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
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  auto fmt = std::chars_format::general;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    fmt = std::chars_format::hex;
    hex = true;
  }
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
  if (ec != std::errc{} || ptr != end || !std::isfinite(v)) return Err(Error::InvalidValue);
  return negative ? -v : v;
}

}  // namespace

Result<double, Error> parseFloat64(std::string_view text) {
  return parseFloat<double>(text);
}
Result<float, Error> parseFloat32(std::string_view text) {
  return parseFloat<float>(text);
}

// ---- single values -------------------------------------------------------------------

Result<Color, Error> parseColor(Value v) {
  if (!v) return Err(Error::ValueRequired);
  const std::string_view t = trimBlanks(*v);
  if (t.empty()) return Err(Error::InvalidValue);
  if (t.size() >= 3 && t.size() <= 22) {
    if (auto named = terminal::color::x11Lookup(t)) return *named;
  }
  std::string_view hex = t;
  if (hex.front() == '#') hex.remove_prefix(1);
  if (hex.size() != 3 && hex.size() != 6) return Err(Error::InvalidValue);
  int d[6];
  for (size_t i = 0; i < hex.size(); ++i) {
    d[i] = hexValue(hex[i]);
    if (d[i] < 0) return Err(Error::InvalidCharacter);
  }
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
  auto index = parseInt<uint8_t>(trimBlanks(v->substr(0, eq)));
  if (!index) return Err(index.error());
  auto color = parseColor(v->substr(eq + 1));
  if (!color) return Err(color.error());
  palette[*index] = *color;
  return ok();
}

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
    for (const auto& u : kUnits) {
      if (s.starts_with(u.name) && (unit == nullptr || u.name.size() > unit->name.size()))
        unit = &u;
    }
    if (unit == nullptr) return Err(Error::InvalidValue);
    s.remove_prefix(unit->name.size());
    uint64_t add = 0;
    if (__builtin_mul_overflow(number, unit->ns, &add) ||
        __builtin_add_overflow(total, add, &total))
      total = UINT64_MAX;
    parsed = true;
  }
}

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
  if (auto b = parseBool(*v)) return *b ? WindowDecoration::auto_ : WindowDecoration::none;
  return parseEnum<WindowDecoration>(*v);
}

Result<BackgroundBlur, Error> parseBackgroundBlur(Value v) {
  using Tag = BackgroundBlur::Tag;
  if (!v) return BackgroundBlur{Tag::true_, 0};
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
    return MetricModifier{MetricModifier::Tag::percent, fraction <= -1.0 ? 0.0 : 1.0 + fraction, 0};
  }
  auto abs = parseInt<int32_t>(*v, false);
  if (!abs) return Err(Error::InvalidFormat);
  return MetricModifier{MetricModifier::Tag::absolute, 0, *abs};
}

// ---- lists and structured values -----------------------------------------------------

Result<void, Error> parseRepeatableString(Arena& arena, RepeatableString& list, Value v) {
  if (!v) return Err(Error::ValueRequired);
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
  if (tag.size() != 4) return Err(Error::InvalidValue);
  auto value = parseFloat64(trimBlanks(v->substr(eq + 1)));
  if (!value) return Err(Error::InvalidValue);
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

std::optional<uint32_t> UnicodeRangeParser::codepoint() {
  if (i_ + 1 >= text_.size() || text_[i_] != 'U' || text_[i_ + 1] != '+') return std::nullopt;
  i_ += 2;
  uint32_t v = 0;
  size_t digits = 0;
  while (i_ < text_.size() && hexValue(text_[i_]) >= 0) {
    v = v * 16 + static_cast<uint32_t>(hexValue(text_[i_]));
    if (v > 0x1FFFFF) return std::nullopt;
    ++i_;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return v;
}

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
  if (*last < *first) return Err(Error::InvalidValue);
  return Range{{*first, *last}};
}

Result<void, Error> parseCodepointMap(Arena& arena, RepeatableCodepointMap& map, Value v) {
  if (!v) return Err(Error::ValueRequired);
  const size_t eq = v->find('=');
  if (eq == std::string_view::npos) return Err(Error::InvalidValue);
  auto family = arena.dupeZ(trimBlanks(v->substr(eq + 1)));
  if (!family) return Err(Error::OutOfMemory);
  UnicodeRangeParser ranges(trimBlanks(v->substr(0, eq)));
  for (;;) {
    auto r = ranges.next();
    if (!r) return Err(r.error());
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
  ClipboardReplacement rep;
  if (replacement.size() >= 2 && replacement.starts_with("U+")) {
    const std::string_view digits = replacement.substr(2);
    uint32_t cp = 0;
    if (digits.empty()) return Err(Error::InvalidValue);
    for (char c : digits) {
      const int d = hexValue(c);
      if (d < 0) return Err(Error::InvalidValue);
      cp = cp * 16 + static_cast<uint32_t>(d);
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

Result<void, Error> parseStringMap(Arena& arena, RepeatableStringMap& map, Value v) {
  if (!v) return Err(Error::ValueRequired);
  const size_t eq = v->find('=');
  if (eq == std::string_view::npos) return Err(Error::ValueRequired);
  const std::string_view key = trimWhitespace(v->substr(0, eq));
  const std::string_view value = trimWhitespace(v->substr(eq + 1));
  const auto found = map.find(key);
  if (value.empty()) {
    if (found) map.erase(*found);
    return ok();
  }
  auto vcopy = arena.dupeZ(value);
  if (!vcopy) return Err(Error::OutOfMemory);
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
  const std::string_view prefix =
      colon == std::string_view::npos ? std::string_view{} : t.substr(0, colon);
  Command out;
  if (prefix == "direct") {
    out.tag = Command::Tag::direct;
    const std::string_view rest = trimSpaces(t.substr(colon + 1));
    size_t start = 0;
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
  command = out;
  return ok();
}

namespace {

// Steps 2 to 4 of reading a path: the "?" marker, a pair of quotes, the copy.
Result<std::optional<Path>, Error> readPath(Arena& arena, std::string_view text) {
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
  if (p->has_value() && !list.list.append(arena, **p)) return Err(Error::OutOfMemory);
  return ok();
}

Result<void, Error> parseColorList(Arena& arena, ColorList& list, Value v) {
  if (!v) return Err(Error::ValueRequired);
  list.colors.clear();
  size_t start = 0;
  for (;;) {
    const size_t comma = v->find(',', start);
    const std::string_view part =
        v->substr(start, comma == std::string_view::npos ? v->npos : comma - start);
    if (!part.empty()) {
      if (list.colors.size() >= ColorList::kMax) return Err(Error::InvalidValue);
      auto c = parseColor(trimBlanks(part));
      if (!c) return Err(c.error());
      if (!list.colors.append(arena, *c)) return Err(Error::OutOfMemory);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (list.colors.empty()) return Err(Error::InvalidValue);
  return ok();
}

Result<void, Error> parseTheme(Arena& arena, Theme& theme, Value v) {
  if (!v) return Err(Error::ValueRequired);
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
  if (!light || !dark) return Err(Error::InvalidValue);
  theme = Theme{*light, *dark};
  return ok();
}

Result<void, Error> parseMouseScrollMultiplier(Arena& arena, MouseScrollMultiplier& m, Value v) {
  if (!v) return Err(Error::ValueRequired);
  MouseScrollMultiplier out = m;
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

// ---- bindings and command-palette entries --------------------------------------------

namespace {

Error fromBinding(input::Binding::Error e) {
  switch (e) {
    case input::Binding::Error::InvalidFormat:
      return Error::InvalidFormat;
    case input::Binding::Error::InvalidAction:
      return Error::InvalidAction;
    case input::Binding::Error::OutOfMemory:
      return Error::OutOfMemory;
  }
  return Error::InvalidFormat;
}

input::Binding::Set* newSet(Arena& arena) {
  void* mem = arena.alloc(sizeof(input::Binding::Set), alignof(input::Binding::Set));
  if (mem == nullptr) return nullptr;
  return new (mem) input::Binding::Set(&arena);
}

}  // namespace

Result<void, Error> parseKeybind(Arena& arena, Keybinds& keybinds, Value v) {
  if (!v) return Err(Error::ValueRequired);
  std::string_view text = *v;
  if (text.find(':') != std::string_view::npos) {
    // Action texts point into the binding text: keep it in the arena.
    auto copy = arena.dupeZ(text);
    if (!copy) return Err(Error::OutOfMemory);
    text = *copy;
  }
  if (text.empty()) {
    kLog.info("config has 'keybind =', using default keybinds");
    return initKeybinds(arena, keybinds);
  }
  if (keybinds.set == nullptr) {
    keybinds.set = newSet(arena);
    if (keybinds.set == nullptr) return Err(Error::OutOfMemory);
  }
  if (text == "clear") {
    kLog.info("config has 'keybind = clear', all keybinds cleared");
    keybinds.tables.clear();
    keybinds.set->clear();
    return ok();
  }
  const size_t eq = text.find('=');
  const size_t slash = text.substr(0, eq).find('/');
  input::Binding::Set* target = keybinds.set;
  if (slash != std::string_view::npos) {
    if (slash == 0) return Err(Error::InvalidFormat);
    const std::string_view name = text.substr(0, slash);
    target = keybinds.table(name);
    if (target == nullptr) {
      auto copy = arena.dupeZ(name);
      if (!copy) return Err(Error::OutOfMemory);
      target = newSet(arena);
      if (target == nullptr || !keybinds.tables.append(arena, {*copy, target}))
        return Err(Error::OutOfMemory);
    }
    text.remove_prefix(slash + 1);
    if (text.empty()) {
      target->clear();
      return ok();
    }
  }
  if (auto r = target->parseAndPut(text); !r) return Err(fromBinding(r.error()));
  return ok();
}

namespace {

// A command-palette entry's forms: structured parameters as named fields
// ("action:copy,emit:vt"), numbers read by the configuration's own number parsers.
struct EntryDialect {
  using Error = config::Error;
  Error empty_name = Error::InvalidValue;
  Error unknown_name = Error::InvalidValue;
  Error bad_parameter = Error::InvalidValue;
  bool cursor_key = true;
  bool empty_means_none = true;
  bool split_focus_aliases = false;

  // "field:value" parts separated by commas; both fields are required.
  Result<bool, Error> parts(std::string_view p, std::span<const std::string_view> names,
                            std::string_view (&out)[2]) const {
    bool seen[2] = {false, false};
    CommaSplitter splitter(p);
    for (;;) {
      auto part = splitter.next();
      if (!part) return Err(part.error());
      if (!part->has_value()) break;
      const size_t c = (**part).find(':');
      if (c == std::string_view::npos) return Err(Error::InvalidValue);
      auto which = input::action_names::lookup(names, trimBlanks((**part).substr(0, c)));
      if (!which) return Err(Error::InvalidValue);
      out[*which] = trimBlanks((**part).substr(c + 1));
      seen[*which] = true;
    }
    if (!seen[0] || !seen[1]) return Err(Error::InvalidValue);
    return true;
  }
  template <class T>
  Result<T, Error> integer(std::string_view s) const {
    return parseInt<T>(s);
  }
  Result<uint16_t, Error> amount(std::string_view s) const { return parseInt<uint16_t>(s); }
  Result<float, Error> f32(std::string_view s) const { return parseFloat32(s); }
};

}  // namespace

Result<input::Binding::Action, Error> parseCommandAction(std::string_view text) {
  return input::parseAction(text, EntryDialect{});
}

Result<void, Error> parseCommandPaletteEntry(Arena& arena, RepeatableCommand& list, Value v) {
  if (!v || v->empty()) {
    list.list.clear();
    return ok();
  }
  std::optional<std::string_view> title, description;
  std::optional<input::Binding::Action> action;
  CommaSplitter parts(*v);
  for (;;) {
    auto part = parts.next();
    if (!part) return Err(part.error());
    if (!part->has_value()) break;
    const std::string_view p = **part;
    const size_t colon = p.find(':');
    if (colon == std::string_view::npos) return Err(Error::InvalidValue);
    const std::string_view field = trimBlanks(p.substr(0, colon));
    auto value = partValue(arena, trimBlanks(p.substr(colon + 1)));
    if (!value) return Err(value.error());
    auto copy = arena.dupeZ(*value);
    if (!copy) return Err(Error::OutOfMemory);
    if (field == "title") {
      title = *copy;
    } else if (field == "description") {
      description = *copy;
    } else if (field == "action") {
      auto a = parseCommandAction(*copy);
      if (!a) return Err(a.error());
      action = *a;
    } else {
      return Err(Error::InvalidValue);
    }
  }
  if (!title || !action) return Err(Error::InvalidValue);
  if (!list.list.append(arena, input::Command{*action, *title, description.value_or("")}))
    return Err(Error::OutOfMemory);
  return ok();
}

}  // namespace nuvix::config
