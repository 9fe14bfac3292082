/*
 * Decides the background, text colour and opacities of a cell from its style, its selection or
 * search state and the configuration. ownColors() resolves what the cell itself asks for;
 * styledCellColors() starts from that, lets in.kind replace it, then applies links, faintness and
 * background opacity. selectionKind() derives a kind from column ranges, while neverExtendBg()
 * judges a whole row. No state is kept between calls, and the palette pointer in TerminalColors
 * must be set.
 */
#include "renderer/cell_colors.h"

#include <cmath>

namespace nuvix::renderer {

namespace {

using terminal::page::Cell;
using terminal::page::Color;
using terminal::page::Style;
using Tag = config::TerminalColor::Tag;

const Style kDefaultStyle{};

using Own = OwnColors;

// A configured background colour for a selection or match.
std::optional<RGB> resolveBackground(const config::TerminalColor& c, const Own& own) {
  switch (c.tag) {
    case Tag::color:
      return c.color;
    case Tag::cell_foreground:
      return own.cellForeground();
    case Tag::cell_background:
      return own.cellBackground();
  }
  return c.color;
}

// A configured text colour for a selection or match: the cell's background falls back to
// the default background here, since text always has a colour.
RGB resolveText(const config::TerminalColor& c, const Own& own) {
  switch (c.tag) {
    case Tag::color:
      return c.color;
    case Tag::cell_foreground:
      return own.cellForeground();
    case Tag::cell_background:
      return own.cellBackgroundOrDefault();
  }
  return c.color;
}

bool isFullBlock(const Cell& cell) {
  return (cell.contentTag() == Cell::ContentTag::codepoint ||
          cell.contentTag() == Cell::ContentTag::codepoint_grapheme) &&
         cell.codepoint() == 0x2588;
}

// E0C9, E0CB and E0D3 lie within the overall span but do not match.
bool isPowerline(uint32_t cp) {
  return (cp >= 0xE0B0 && cp <= 0xE0C8) || cp == 0xE0CA || (cp >= 0xE0CC && cp <= 0xE0D2) ||
         cp == 0xE0D4;
}

std::optional<RGB> colorOf(const Color& c, const Palette& palette) {
  switch (c.tag) {
    case Color::Tag::none:
      return std::nullopt;
    case Color::Tag::palette:
      return palette[c.index];
    case Color::Tag::rgb:
      return c.rgb;
  }
  return std::nullopt;
}

}  // namespace

OwnColors ownColors(const CellColorConfig& config, const TerminalColors& colors, const Cell& cell,
                    const Style* style) {
  const Style& s = style != nullptr ? *style : kDefaultStyle;
  OwnColors own;
  own.inverse = (s.flags & Style::kInverse) != 0;
  own.bg = s.bg(cell, *colors.palette);
  own.g = own.bg.value_or(colors.background);
  own.fg = s.fg(*colors.palette, colors.foreground, config.bold_color);
  return own;
}

SelectionKind selectionKind(uint16_t x, bool spacer_tail, std::optional<RowRange> selection,
                            std::span<const RowHighlight> highlights) {
  // A spacer tail takes the state of the column before it: at x = 5 it is tested as 4, so a
  // selection of 2 to 4 includes it.
  const uint16_t column = spacer_tail && x > 0 ? uint16_t(x - 1) : x;
  if (selection && selection->start <= column && column <= selection->end)
    return SelectionKind::selected;
  // The selection wins over matches, and among overlapping highlights the first in the list
  // decides, even when a later one is kSelectedMatch.
  for (const RowHighlight& h : highlights) {
    if (h.range.start <= column && column <= h.range.end)
      return h.tag == kSelectedMatch ? SelectionKind::search_selected : SelectionKind::search;
  }
  return SelectionKind::none;
}

RGB linkColor(const Palette& palette, RGB background) {
  constexpr double kMinimumContrast = 3.0;
  const RGB first = palette[14];
  if (RGB::contrast(first, background) >= kMinimumContrast) return first;
  RGB best = first;
  double best_ratio = RGB::contrast(first, background);
  // There is no early stop: the highest contrast wins and a tie keeps the earlier entry. With 2.0
  // for entry 14, then 3.5, 2.5, 1.8 and 4.1, entry 15 is returned.
  for (uint8_t i : {12, 6, 4, 15}) {
    const double ratio = RGB::contrast(palette[i], background);
    if (ratio > best_ratio) {
      best = palette[i];
      best_ratio = ratio;
    }
  }
  return best;
}

CellColors styledCellColors(const CellColorConfig& config, const TerminalColors& colors,
                            const CellColorInput& in) {
  const Style& style = in.style != nullptr ? *in.style : kDefaultStyle;
  const Palette& palette = *colors.palette;
  const Own own = ownColors(config, colors, in.cell, in.style);

  std::optional<RGB> bg;
  RGB text;
  switch (in.kind) {
    case SelectionKind::none:
      // A full block covers its cell, so its background is made to match its glyph: uninverted
      // both are fg, inverted both are g once the default fills an empty bg. Other cells take fg
      // as background only when inverted.
      bg = own.inverse != isFullBlock(in.cell) ? std::optional<RGB>(own.fg) : own.bg;
      text = own.inverse ? own.g : own.fg;
      break;
    case SelectionKind::selected:
      bg = config.selection_background ? resolveBackground(*config.selection_background, own)
                                       : std::optional<RGB>(colors.foreground);
      text = config.selection_foreground ? resolveText(*config.selection_foreground, own)
                                         : colors.background;
      break;
    case SelectionKind::search:
      bg = resolveBackground(config.search_background, own);
      text = resolveText(config.search_foreground, own);
      break;
    case SelectionKind::search_selected:
      bg = resolveBackground(config.search_selected_background, own);
      text = resolveText(config.search_selected_foreground, own);
      break;
  }

  CellColors out;
  out.bg = bg.value_or(colors.background);
  // The link colour is chosen against the final background, so out.bg has to be set first. It also
  // replaces selection and search text colours.
  out.text = in.link ? linkColor(palette, out.bg) : text;
  out.text_alpha = (style.flags & Style::kFaint) ? config.faint_opacity : 255;
  out.bg_alpha = 255;
  // Selected, matched and inverted cells stay opaque. A plain cell without its own background gets
  // alpha 0, whatever out.bg holds.
  if (in.kind == SelectionKind::none && !own.inverse) {
    if (!own.bg) {
      out.bg_alpha = 0;
    } else if (config.background_opacity_cells) {
      // Needs an opacity from 0 to 1; the product is truncated, so 0.5 gives 127.
      out.bg_alpha = static_cast<uint8_t>(config.background_opacity * 255);
    }
  }
  return out;
}

// Returns true at the first cell that matches a condition; with no cells, only the row's prompt
// mark can make it true.
bool neverExtendBg(terminal::page::Row row, std::span<const Cell> cells,
                   std::span<const Style> styles, const Palette& palette, RGB default_bg) {
  using Prompt = terminal::page::Row::SemanticPrompt;
  switch (row.semanticPrompt()) {
    case Prompt::prompt:
    case Prompt::prompt_continuation:
    case Prompt::input:
      return true;
    default:
      break;
  }
  for (size_t x = 0; x < cells.size(); ++x) {
    const Cell& cell = cells[x];
    switch (cell.contentTag()) {
      case Cell::ContentTag::bg_color_palette:
        if (palette[cell.colorPalette()] == default_bg) return true;
        break;
      case Cell::ContentTag::bg_color_rgb:
        if (cell.colorRgb() == default_bg) return true;
        break;
      case Cell::ContentTag::codepoint:
      case Cell::ContentTag::codepoint_grapheme: {
        if (isPowerline(cell.codepoint())) return true;
        // Style 0 counts as having no background of its own, and so do cells beyond the styles
        // given, which keeps styles[x] in range below.
        if (cell.styleId() == 0 || x >= styles.size()) return true;
        const std::optional<RGB> bg = colorOf(styles[x].bg_color, palette);
        if (!bg || *bg == default_bg) return true;
        break;
      }
    }
  }
  return false;
}

}  // namespace nuvix::renderer
