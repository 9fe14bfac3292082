// Helpers the two key encodings share.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "unicode/utf8.h"

namespace nuvix::input::key_encode::detail {

// One byte below 0x20, or DEL.
inline bool controlCodepoint(uint32_t c) {
  return c < 0x20 || c == 0x7F;
}

inline bool singleControlByte(std::string_view text) {
  return text.size() == 1 && controlCodepoint(static_cast<uint8_t>(text[0]));
}

// The code point of a text that is valid UTF-8 of exactly one code point.
inline std::optional<uint32_t> singleCodepoint(std::string_view text) {
  const auto d = unicode::decodeUtf8(text);
  if (!d || d->len != text.size()) return std::nullopt;
  return d->cp;
}

}  // namespace nuvix::input::key_encode::detail
