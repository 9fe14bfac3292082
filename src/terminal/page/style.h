// Style: the SGR attributes a cell is drawn with, and the page's set of them.
//
// The default style (no colours, no flags) is never stored: cells refer to it with id 0.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "datastruct/mix.h"
#include "terminal/ansi/color.h"
#include "terminal/page/ref_counted_set.h"

namespace nuvix::terminal::page {
struct Cell;
}  // namespace nuvix::terminal::page

namespace nuvix::terminal::page {

// A colour of a style: none, a palette index or a direct RGB value.
struct alignas(4) Color {
  enum class Tag : uint8_t { none = 0, palette = 1, rgb = 2 };
  Tag tag = Tag::none;
  uint8_t index = 0;   // palette
  ansi::RGB rgb = {};  // rgb

  static constexpr Color none() { return {}; }
  static constexpr Color fromPalette(uint8_t i) { return {Tag::palette, i, {}}; }
  static constexpr Color fromRgb(ansi::RGB c) { return {Tag::rgb, 0, c}; }
  // The same as assigning fromPalette(i) or fromRgb(c), written field by field where the
  // colour lies: a colour built apart is handed over through memory a narrow store at a
  // time and read back whole before those stores can be forwarded.
  constexpr void setPalette(uint8_t i) {
    tag = Tag::palette;
    index = i;
    rgb = {};
  }
  constexpr void setRgb(ansi::RGB c) {
    tag = Tag::rgb;
    index = 0;
    rgb = c;
  }

  // 0 for none, the index for palette, r + g*256 + b*65536 for rgb.
  constexpr uint32_t payload() const {
    if (std::is_constant_evaluated() || std::endian::native != std::endian::little) {
      switch (tag) {
        case Tag::none:
          return 0;
        case Tag::palette:
          return index;
        case Tag::rgb:
          return rgb.r | (uint32_t{rgb.g} << 8) | (uint32_t{rgb.b} << 16);
      }
      return 0;
    }
    // The index and the three channels lie side by side: one load, and the tag picks
    // its part without a branch (hashing and comparing styles take this for each colour).
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(this) + offsetof(Color, index),
                sizeof word);
    const uint32_t part = tag == Tag::rgb ? word >> 8 : word & 0xff;
    return tag == Tag::none ? 0 : part;
  }
  friend constexpr bool operator==(const Color& a, const Color& b) {
    return a.tag == b.tag && a.payload() == b.payload();
  }
};
static_assert(sizeof(Color) == 8);
static_assert(offsetof(Color, rgb) == offsetof(Color, index) + 1 && sizeof(ansi::RGB) == 3,
              "a colour's payload is read as one word from its index on");

// The `bold-color` setting as the renderer holds it: bold text in the bright palette
// entries, or in one colour.
struct BoldColor {
  enum class Tag : uint8_t { bright, color };
  Tag tag = Tag::bright;
  ansi::RGB rgb = {};

  static constexpr BoldColor bright() { return {}; }
  static constexpr BoldColor fromRgb(ansi::RGB c) { return {Tag::color, c}; }
};

enum class Underline : uint8_t {
  none = 0,
  single = 1,
  double_ = 2,
  curly = 3,
  dotted = 4,
  dashed = 5
};

struct Style {
  static constexpr uint16_t kBold = 1 << 0;
  static constexpr uint16_t kItalic = 1 << 1;
  static constexpr uint16_t kFaint = 1 << 2;
  static constexpr uint16_t kBlink = 1 << 3;
  static constexpr uint16_t kInverse = 1 << 4;
  static constexpr uint16_t kInvisible = 1 << 5;
  static constexpr uint16_t kStrikethrough = 1 << 6;
  static constexpr uint16_t kOverline = 1 << 7;
  static constexpr int kUnderlineShift = 8;
  static constexpr uint16_t kUnderlineMask = 0x7 << kUnderlineShift;

  Color fg_color;
  Color bg_color;
  Color underline_color;
  uint16_t flags = 0;

  constexpr Underline underline() const {
    return static_cast<Underline>((flags & kUnderlineMask) >> kUnderlineShift);
  }
  constexpr void setUnderline(Underline u) {
    flags = static_cast<uint16_t>((flags & ~kUnderlineMask) |
                                  (static_cast<uint16_t>(u) << kUnderlineShift));
  }
  constexpr bool isDefault() const { return *this == Style{}; }

  // Equal flags and equal colours (tags first, then the payload the tag uses).
  friend constexpr bool operator==(const Style& a, const Style& b) {
    return a.flags == b.flags && a.fg_color == b.fg_color && a.bg_color == b.bg_color &&
           a.underline_color == b.underline_color;
  }
  static bool eql(const Style& a, const Style& b) { return a == b; }

  // The style packed into 128 bits (tags, 24-bit payloads, flags) with its halves
  // folded: equal styles fold alike.
  uint64_t folded() const {
    const uint64_t fg = fg_color.payload();
    const uint64_t bg = bg_color.payload();
    const uint64_t ul = underline_color.payload();
    // Low half: bits 0-63 of the packed value; high half: bits 64-127.
    const uint64_t lo = uint64_t{static_cast<uint8_t>(fg_color.tag)} |
                        (uint64_t{static_cast<uint8_t>(bg_color.tag)} << 8) |
                        (uint64_t{static_cast<uint8_t>(underline_color.tag)} << 16) | (fg << 24) |
                        (bg << 48);
    const uint64_t hi = (bg >> 16) | (ul << 8) | (uint64_t{flags} << 32);
    return lo ^ hi;
  }
  // The folded style, mixed.
  uint64_t hash() const { return datastruct::mix64(folded()); }

  // The foreground a cell of this style is shown with. Bold with a bold colour of
  // `bright` takes palette colours 0-7 to their bright forms; with a colour, bold text
  // in the default foreground (no colour, or exactly that RGB) takes that colour.
  ansi::RGB fg(const ansi::Palette& palette, ansi::RGB default_fg,
               std::optional<BoldColor> bold_color) const;
  // The background: the cell's own colour content first, else the style's; none when
  // neither has one (the caller's default background).
  std::optional<ansi::RGB> bg(const page::Cell& cell, const ansi::Palette& palette) const;
};

struct StyleSetTraits {
  using Value = Style;
  struct Context {};
  static constexpr bool kHasDeleted = false;
  static uint64_t hash(const Context&, const Style& s) { return s.hash(); }
  static bool eql(const Context&, const Style& a, const Style& b) { return a == b; }
  static void deleted(const Context&, const Style&) {}
};

using StyleSet = page::RefCountedSet<StyleSetTraits>;
static_assert(sizeof(StyleSet::Item) == 36, "a style set item is 36 bytes");

}  // namespace nuvix::terminal::page
