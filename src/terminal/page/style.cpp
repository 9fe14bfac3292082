/*
 * Turns a style's stored colours into the RGB values to draw with, applying the bold setting to
 * the foreground and letting a cell's own colour content override the background.
 */
#include "terminal/page/style.h"

#include "terminal/page/page.h"

namespace nuvix::terminal::page {

ansi::RGB Style::fg(const ansi::Palette& palette, ansi::RGB default_fg,
                    std::optional<BoldColor> bold_color) const {
  const bool bold = (flags & kBold) != 0;
  switch (fg_color.tag) {
    case Color::Tag::none:
      if (bold && bold_color && bold_color->tag == BoldColor::Tag::color) return bold_color->rgb;
      return default_fg;
    case Color::Tag::palette: {
      const uint8_t i = fg_color.index;
      // The kind of bold colour is not checked, so index 1 becomes 9 under either; indices from 8
      // up are unchanged.
      if (bold && bold_color && i <= 7) return palette[i + 8];
      return palette[i];
    }
    case Color::Tag::rgb:
      // Compared by value, so an RGB colour that happens to equal the default is treated as the
      // default.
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
      // Text cells carry no colour of their own, so the style decides.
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
