// Glyph cells: one shaped glyph of a text run as one glyph instance of its row, with the
// constraint that scales and places symbol and icon glyphs inside their cell or cells.
//
//   GlyphCell cell{x, y, cols, row_cells, shaped, run.font_index, color, alpha};
//   if (auto r = addGlyph(list, grid, memo, options, cell); !r) log(r.error());
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "datastruct/result.h"
#include "font/collection.h"
#include "font/render_options.h"
#include "font/shaper/shaper.h"
#include "font/shared_grid.h"
#include "renderer/cell_colors.h"
#include "renderer/glyph_memo.h"
#include "renderer/shader_types.h"
#include "terminal/page/page.h"
#include "unicode/symbols.h"

namespace nuvix::renderer {

// Codepoints drawn as symbols: arrows, enclosed alphanumerics, dingbats, the private use
// areas and the pictographs. They may shrink to fit, and spread over a blank next cell.
using unicode::isSymbol;
// Box drawing, block elements, legacy computing and powerline glyphs: drawn to the cell
// edges, so the text program never adjusts their contrast.
bool isGraphicsElement(uint32_t cp);

// How a glyph of this codepoint is scaled and placed: its icon entry, the symbol default,
// or nothing.
font::Constraint constraintFor(uint32_t cp);
// Cells a narrow glyph at column x may use: 2 only for a symbol followed by a blank cell
// and not preceded by another symbol (outside the graphics ranges).
uint8_t constraintWidth(std::span<const terminal::page::Cell> cells, uint16_t x, uint16_t cols);

// The codepoint a cell draws: its text, or 0 for a background-colour cell.
inline uint32_t cellCodepoint(const terminal::page::Cell& cell) {
  using Tag = terminal::page::Cell::ContentTag;
  return cell.contentTag() == Tag::codepoint || cell.contentTag() == Tag::codepoint_grapheme
             ? cell.codepoint()
             : 0;
}

// What every glyph of the rebuild is rendered with besides its constraint.
struct GlyphOptions {
  font::Metrics metrics;
  bool thicken = false;
  uint8_t thicken_strength = 255;
};

struct GlyphCell {
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t cols = 0;
  std::span<const terminal::page::Cell> cells;  // the row's cells
  font::shaper::Cell shaped;
  font::Collection::Index font_index;
  RGB color;
  uint8_t alpha = 255;
};

// Renders the glyph (through the memo) and appends its instance to `list`; an empty
// raster adds nothing. Errors: those of SharedGrid::renderGlyph, OutOfMemory.
Result<void, font::Error> addGlyph(std::vector<CellText>& list, font::SharedGrid& grid,
                                   GlyphMemo& memo, const GlyphOptions& options,
                                   const GlyphCell& cell);

// One glyph instance of a rendered glyph at a grid position.
CellText cellText(const font::SharedGrid::Render& render, uint16_t x, uint16_t y, RGB color,
                  uint8_t alpha, uint8_t bools);

}  // namespace nuvix::renderer
