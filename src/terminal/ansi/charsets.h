// Character sets that G0-G3 may designate, and the translation tables of the two that
// change code points. A table maps a code point 0-255 to what is printed; entries not
// listed map to themselves.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace nuvix::terminal::ansi {

enum class Charset : uint8_t { utf8 = 0, ascii = 1, british = 2, dec_special = 3 };

constexpr std::string_view enumName(Charset c) {
  switch (c) {
    case Charset::utf8:
      return "utf8";
    case Charset::ascii:
      return "ascii";
    case Charset::british:
      return "british";
    case Charset::dec_special:
      return "dec_special";
  }
  return "unknown";
}

// The four designation slots, and the two invocation targets.
enum class CharsetSlot : uint8_t { G0 = 0, G1 = 1, G2 = 2, G3 = 3 };
enum class CharsetActiveSlot : uint8_t { GL = 0, GR = 1 };

constexpr std::string_view enumName(CharsetSlot s) {
  constexpr std::string_view kNames[] = {"g0", "g1", "g2", "g3"};
  return kNames[static_cast<uint8_t>(s) & 3];
}
constexpr std::string_view enumName(CharsetActiveSlot s) {
  return s == CharsetActiveSlot::GL ? "gl" : "gr";
}

using CharsetTable = std::array<uint16_t, 256>;

constexpr CharsetTable identityCharsetTable() {
  CharsetTable t{};
  for (size_t i = 0; i < t.size(); ++i)
    t[i] = static_cast<uint16_t>(i);
  return t;
}

inline constexpr CharsetTable kBritishCharset = [] {
  CharsetTable t = identityCharsetTable();
  t[0x23] = 0x00A3;
  return t;
}();

// The DEC special graphics set: line drawing and a few symbols on 0x60-0x7E.
inline constexpr CharsetTable kDecSpecialCharset = [] {
  CharsetTable t = identityCharsetTable();
  constexpr uint16_t graphics[] = {
      0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1,  // 0x60-0x67
      0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA,  // 0x68-0x6F
      0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C,  // 0x70-0x77
      0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,          // 0x78-0x7E
  };
  for (size_t i = 0; i < std::size(graphics); ++i)
    t[0x60 + i] = graphics[i];
  return t;
}();

}  // namespace nuvix::terminal::ansi
