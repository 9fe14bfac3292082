// UTF-8 encoding and strict decoding of one code point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuvix::unicode {

// Writes the UTF-8 form of `cp` (at most U+10FFFF; the caller validates) into `out`
// and returns its length, 1 to 4. Allocates nothing.
inline size_t encodeUtf8(uint32_t cp, char out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Appends the UTF-8 form of `cp` (as encodeUtf8) to `out`.
inline void appendUtf8(std::string& out, uint32_t cp) {
  char bytes[4];
  out.append(bytes, encodeUtf8(cp, bytes));
}

struct Decoded {
  uint32_t cp;
  size_t len;  // bytes taken
};

// Decodes the well-formed UTF-8 sequence at the start of `s`: no overlong forms, no
// surrogates, nothing above U+10FFFF. Nothing when `s` does not start with one.
inline std::optional<Decoded> decodeUtf8(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<uint8_t>(s[0]);
  size_t len = 0;
  uint32_t cp = 0;
  if (b0 < 0x80) {
    return Decoded{b0, 1};
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  if (s.size() < len) return std::nullopt;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return std::nullopt;
  return Decoded{cp, len};
}

// True when all of `s` is well-formed UTF-8.
inline bool validUtf8(std::string_view s) {
  while (!s.empty()) {
    const auto d = decodeUtf8(s);
    if (!d) return false;
    s.remove_prefix(d->len);
  }
  return true;
}

}  // namespace nuvix::unicode
