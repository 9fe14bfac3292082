#include "terminal/page/style.h"

#include "terminal/page/page.h"

namespace nuvix::terminal::page {

// Packs the style into 128 bits (tags, 24-bit payloads, flags), folds the halves and
// mixes them.
uint64_t Style::hash() const {
  const uint64_t fg = fg_color.payload();
  const uint64_t bg = bg_color.payload();
  const uint64_t ul = underline_color.payload();
  // Low half: bits 0-63 of the packed value; high half: bits 64-127.
  const uint64_t lo = uint64_t{static_cast<uint8_t>(fg_color.tag)} |
                      (uint64_t{static_cast<uint8_t>(bg_color.tag)} << 8) |
                      (uint64_t{static_cast<uint8_t>(underline_color.tag)} << 16) | (fg << 24) |
                      (bg << 48);
  const uint64_t hi = (bg >> 16) | (ul << 8) | (uint64_t{flags} << 32);
  uint64_t x = lo ^ hi;
  constexpr uint64_t k = 0xbea225f9eb34556dull;
  x ^= x >> 32;
  x *= k;
  x ^= x >> 29;
  x *= k;
  x ^= x >> 32;
  x *= k;
  x ^= x >> 29;
  return x;
}

ansi::RGB Style::fg(const ansi::Palette& palette, ansi::RGB default_fg,
                    std::optional<BoldColor> bold_color) const {
  const bool bold = (flags & kBold) != 0;
  switch (fg_color.tag) {
    case Color::Tag::none:
      if (bold && bold_color && bold_color->tag == BoldColor::Tag::color) return bold_color->rgb;
      return default_fg;
    case Color::Tag::palette: {
      const uint8_t i = fg_color.index;
      if (bold && bold_color && i <= 7) return palette[i + 8];
      return palette[i];
    }
    case Color::Tag::rgb:
      if (bold && bold_color && bold_color->tag == BoldColor::Tag::color &&
          fg_color.rgb == default_fg)
        return bold_color->rgb;
      return fg_color.rgb;
  }
  return default_fg;
}

std::optional<ansi::RGB> Style::bg(const page::Cell& cell, const ansi::Palette& palette) const {
  switch (cell.contentTag()) {
    case page::Cell::ContentTag::bg_color_palette:
      return palette[cell.colorPalette()];
    case page::Cell::ContentTag::bg_color_rgb:
      return cell.colorRgb();
    case page::Cell::ContentTag::codepoint:
    case page::Cell::ContentTag::codepoint_grapheme:
      break;
  }
  switch (bg_color.tag) {
    case Color::Tag::none:
      return std::nullopt;
    case Color::Tag::palette:
      return palette[bg_color.index];
    case Color::Tag::rgb:
      return bg_color.rgb;
  }
  return std::nullopt;
}

}  // namespace nuvix::terminal::page
