// The colour vocabulary of the terminal model: a 24-bit colour and the 256-entry palette
// with its built-in default.
#pragma once

#include <array>
#include <cstdint>

namespace nuvix::terminal::color {

struct RGB {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend constexpr bool operator==(const RGB&, const RGB&) = default;
};

using Palette = std::array<RGB, 256>;

// The built-in palette: sixteen base colours, a 6x6x6 cube and a 24-step grey ramp.
constexpr Palette makeDefaultPalette() {
  Palette p{};
  constexpr RGB base[16] = {
      {0x1d, 0x1f, 0x21}, {0xcc, 0x66, 0x66}, {0xb5, 0xbd, 0x68}, {0xf0, 0xc6, 0x74},
      {0x81, 0xa2, 0xbe}, {0xb2, 0x94, 0xbb}, {0x8a, 0xbe, 0xb7}, {0xc5, 0xc8, 0xc6},
      {0x66, 0x66, 0x66}, {0xd5, 0x4e, 0x53}, {0xb9, 0xca, 0x4a}, {0xe7, 0xc5, 0x47},
      {0x7a, 0xa6, 0xda}, {0xc3, 0x97, 0xd8}, {0x70, 0xc0, 0xb1}, {0xea, 0xea, 0xea},
  };
  for (int i = 0; i < 16; ++i)
    p[i] = base[i];
  auto level = [](int n) { return static_cast<uint8_t>(n == 0 ? 0 : 55 + 40 * n); };
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        p[16 + 36 * r + 6 * g + b] = {level(r), level(g), level(b)};
  for (int i = 0; i < 24; ++i) {
    const auto v = static_cast<uint8_t>(8 + 10 * i);
    p[232 + i] = {v, v, v};
  }
  return p;
}

inline constexpr Palette kDefaultPalette = makeDefaultPalette();

}  // namespace nuvix::terminal::color
