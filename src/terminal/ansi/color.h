// The colour vocabulary of the terminal model: a 24-bit colour, the 256-entry palette
// with its built-in default, the dynamic colours of the terminal's colour state, the
// parser of X11-style colour texts and the contrast ratio.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "datastruct/result.h"

namespace nuvix::terminal::ansi {

enum class ColorError : uint8_t { InvalidFormat };
std::string_view errorName(ColorError e);

struct RGB {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend constexpr bool operator==(const RGB&, const RGB&) = default;

  // A colour text: "#" with 3, 6, 9 or 12 hex digits, an X11 colour name
  // (surrounding spaces ignored, letters compared without case), "rgb:" with three
  // '/'-separated hex channels of 1 to 4 digits, or "rgbi:" with three intensities
  // from 0 to 1. Never allocates.
  static Result<RGB, ColorError> parse(std::string_view text);
  // One hex channel of 1 to 4 digits, scaled to 8 bits (truncating).
  static Result<uint8_t, ColorError> fromHex(std::string_view text);
  // One decimal intensity from 0 to 1, times 255, truncated. Non-finite numbers fail.
  static Result<uint8_t, ColorError> fromIntensity(std::string_view text);
  // The WCAG 2.0 contrast ratio of two colours, from 1 to 21, symmetric.
  static double contrast(RGB a, RGB b);
};

// One entry of the X11 colour-name table.
struct NamedColor {
  std::string_view name;
  RGB rgb;
};

// The X11 colour names (the X.Org rgb.txt list with its CSS additions), ordered by name
// length and then by the lower-cased name. Names are unique without regard to case.
std::span<const NamedColor> x11ColorNames();
// Looks a name up: lengths compared exactly, ASCII letters A-Z without regard to case.
std::optional<RGB> x11Lookup(std::string_view name);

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

// A dynamic colour of the terminal (background, foreground, cursor): an override set by
// the program and a default from the configuration. The effective colour is the
// override when present, else the default; it may be absent.
struct DynamicRGB {
  std::optional<RGB> override;
  std::optional<RGB> default_value;

  std::optional<RGB> get() const { return override ? override : default_value; }
  void set(RGB rgb) { override = rgb; }
  // Resetting copies the current default (present or not) into the override.
  void reset() { override = default_value; }
};

// The palette of the terminal's colour state: the palette cells are shown with, the
// configured palette, and one bit per entry that the program changed.
struct DynamicPalette {
  Palette current = kDefaultPalette;
  Palette configured = kDefaultPalette;
  std::bitset<256> mask;

  static DynamicPalette init(const Palette& configured_palette) {
    return {configured_palette, configured_palette, {}};
  }
  void set(uint8_t index, RGB rgb) {
    current[index] = rgb;
    mask.set(index);
  }
  void reset(uint8_t index) {
    current[index] = configured[index];
    mask.reset(index);
  }
};

}  // namespace nuvix::terminal::ansi
