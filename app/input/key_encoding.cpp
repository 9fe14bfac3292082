#include "input/key_encoding.h"

#include <unicode/ucasemap.h>

#include <memory>

namespace velmoterm::input {

namespace {

using Kind = KeyAction::Kind;

constexpr uint8_t kEsc = 0x1B;

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The root locale's case map (no Turkish or Lithuanian rules); none when ICU refuses.
const UCaseMap* rootCaseMap() {
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) {
      ucasemap_close(m);
      m = nullptr;
    }
    return std::unique_ptr<UCaseMap, CaseMapCloser>(m);
  }();
  return map.get();
}

// The first scalar of well-formed UTF-8; none for empty or ill-formed text.
std::optional<char32_t> firstScalar(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return b0;
  size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, value = b0 & 0x1Fu, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, value = b0 & 0x0Fu, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, value = b0 & 0x07u, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0u) != 0x80u) return std::nullopt;
    value = (value << 6) | (b & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<Bytes> specialKeyBytes(Kind kind, ModifierSet modifiers) {
  switch (kind) {
    case Kind::backspace:
      return Bytes{0x7F};
    case Kind::enter:
      return Bytes{0x0D};
    case Kind::space:
      return Bytes{0x20};
    case Kind::escape:
      return Bytes{kEsc};
    case Kind::tab:
      if (modifiers.contains(ModifierKey::shift)) return Bytes{kEsc, '[', 'Z'};
      return Bytes{0x09};
    case Kind::arrowUp:
      return Bytes{kEsc, '[', 'A'};
    case Kind::arrowDown:
      return Bytes{kEsc, '[', 'B'};
    case Kind::arrowRight:
      return Bytes{kEsc, '[', 'C'};
    case Kind::arrowLeft:
      return Bytes{kEsc, '[', 'D'};
    case Kind::character:
    case Kind::dictation:
    case Kind::shift:
    case Kind::ctrl:
    case Kind::alt:
    case Kind::symbolLayer:
    case Kind::directionPad:
      return std::nullopt;
  }
  return std::nullopt;
}

Bytes chordBytes(Bytes bytes, ModifierSet modifiers) {
  if (modifiers.contains(ModifierKey::alt)) bytes.insert(bytes.begin(), kEsc);
  return bytes;
}

Bytes characterBytes(std::string_view text, bool uppercase, ModifierSet modifiers) {
  if (modifiers.contains(ModifierKey::ctrl)) {
    if (const std::optional<uint8_t> control = ctrlComboBytes(text)) return Bytes{*control};
  }
  return uppercase ? utf8Bytes(upperCased(text)) : utf8Bytes(text);
}

std::optional<uint8_t> ctrlComboBytes(std::string_view text) {
  const std::optional<char32_t> first = firstScalar(upperCased(text));
  if (!first || *first < 0x40 || *first > 0x5F) return std::nullopt;
  return static_cast<uint8_t>(*first - 0x40);
}

Bytes utf8Bytes(std::string_view text) {
  Bytes out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.push_back('\r');
      ++i;
    } else if (c == '\n') {
      out.push_back('\r');
    } else {
      out.push_back(static_cast<uint8_t>(c));
    }
  }
  return out;
}

std::string upperCased(std::string_view text) {
  const UCaseMap* map = rootCaseMap();
  if (text.empty() || map == nullptr) return std::string(text);
  const auto inLength = static_cast<int32_t>(text.size());
  // Full upper case grows a scalar to at most three, each no longer than four bytes.
  std::string out(text.size() * 3 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucasemap_utf8ToUpper(map, out.data(), static_cast<int32_t>(out.size()),
                                        text.data(), inLength, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(length), '\0');
    status = U_ZERO_ERROR;
    length = ucasemap_utf8ToUpper(map, out.data(), length, text.data(), inLength, &status);
  }
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<size_t>(length));
  return out;
}

}  // namespace velmoterm::input
