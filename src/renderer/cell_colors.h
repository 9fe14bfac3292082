// The colour of one cell: its background entry, its text colour and the alpha of its
// text, from its style, whether it is selected or a search match, and whether it is a
// link. Pure functions over the snapshot's values and the colour settings.
//
//   SelectionKind kind = selectionKind(x, wide, row.selection, row.highlights);
//   CellColors c = cellColors(settings, colors, {cell, style, kind, is_link});
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "config/types.h"
#include "terminal/ansi/color.h"
#include "terminal/page/page.h"
#include "terminal/page/style.h"
#include "terminal/render/render_state.h"

namespace nuvix::renderer {

using terminal::ansi::Palette;
using terminal::ansi::RGB;

// What colours a cell is drawn with, by the first that applies: the selection, a search
// match (the selected match first), or its own colours.
enum class SelectionKind : uint8_t { none = 0, selected = 1, search = 2, search_selected = 3 };

using RowHighlight = terminal::render::RenderState::Highlight;
using RowRange = terminal::render::RenderState::Range;
// The highlight tags of the snapshot's rows.
inline constexpr uint8_t kSearchMatch = 0;
inline constexpr uint8_t kSelectedMatch = 1;

// The colour settings of the cell rebuild.
struct CellColorConfig {
  using TerminalColor = config::TerminalColor;
  std::optional<TerminalColor> selection_foreground;
  std::optional<TerminalColor> selection_background;
  TerminalColor search_foreground = TerminalColor::of(config::rgb(0x000000));
  TerminalColor search_background = TerminalColor::of(config::rgb(0xffe082));
  TerminalColor search_selected_foreground = TerminalColor::of(config::rgb(0x000000));
  TerminalColor search_selected_background = TerminalColor::of(config::rgb(0xf2a57e));
  std::optional<terminal::page::BoldColor> bold_color;
  uint8_t faint_opacity = 128;    // ceil(faint-opacity × 255)
  double background_opacity = 1;  // 0..1
  bool background_opacity_cells = false;
};

// The snapshot's colours.
struct TerminalColors {
  RGB background;
  RGB foreground;
  const Palette* palette = &terminal::ansi::kDefaultPalette;
};

struct CellColorInput {
  terminal::page::Cell cell;
  const terminal::page::Style* style = nullptr;  // nullptr: the default style
  SelectionKind kind = SelectionKind::none;
  bool link = false;
};

struct CellColors {
  RGB bg;                  // the background entry's colour
  uint8_t bg_alpha = 255;  // 0: the window background shows through
  RGB text;
  uint8_t text_alpha = 255;
};

// A cell's own colours before selection and links: its foreground (bold rules applied),
// the background it has (none: it has none) and whether it is inverse.
struct OwnColors {
  RGB fg;
  std::optional<RGB> bg;
  RGB g;  // the background it stands on: its own, else the default
  bool inverse = false;

  // What the settings "cell-foreground" and "cell-background" name: the colours the cell
  // shows, so swapped for an inverse cell.
  RGB cellForeground() const { return inverse ? g : fg; }
  std::optional<RGB> cellBackground() const { return inverse ? std::optional<RGB>(fg) : bg; }
  RGB cellBackgroundOrDefault() const { return inverse ? fg : g; }
};

OwnColors ownColors(const CellColorConfig& config, const TerminalColors& colors,
                    const terminal::page::Cell& cell, const terminal::page::Style* style);

// The kind of column `x` of a row: selected when inside the selection range, else the
// kind of the first highlight covering it. The right half of a wide character takes the
// kind of its left half.
SelectionKind selectionKind(uint16_t x, bool spacer_tail, std::optional<RowRange> selection,
                            std::span<const RowHighlight> highlights);

// The rules for a cell with a style, a selection kind or a link.
CellColors styledCellColors(const CellColorConfig& config, const TerminalColors& colors,
                            const CellColorInput& in);

inline CellColors cellColors(const CellColorConfig& config, const TerminalColors& colors,
                             const CellColorInput& in) {
  // Most cells: text in the default style, not selected, not a link. (A full block is
  // drawn as its foreground, so it takes the long way.)
  if (in.style == nullptr && in.kind == SelectionKind::none && !in.link &&
      in.cell.contentTag() == terminal::page::Cell::ContentTag::codepoint &&
      in.cell.codepoint() != 0x2588)
    return {colors.background, 0, colors.foreground, 255};
  return styledCellColors(config, colors, in);
}

// The text colour of a link cell drawn on `background`: palette colour 14 when it stands
// out enough (contrast 3.0), else the best contrasting of palette 14, 12, 6, 4 and 15.
RGB linkColor(const Palette& palette, RGB background);

// Whether a row must not be extended into the window padding: prompts and input rows,
// and rows with a cell in the default background or a powerline glyph.
bool neverExtendBg(terminal::page::Row row, std::span<const terminal::page::Cell> cells,
                   std::span<const terminal::page::Style> styles, const Palette& palette,
                   RGB default_bg);

}  // namespace nuvix::renderer
