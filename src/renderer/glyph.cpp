/*
 * Turns one shaped glyph into one instance for the text program. addGlyph looks up the glyph's
 * cell, takes a scaling rule from constraintFor and a cell budget from constraintWidth, has the
 * memo render the glyph with them, and appends what cellText builds from the result. The rule
 * depends on the codepoint alone, through a table of icon ranges and then the general symbol test,
 * while the budget also depends on the cells to the left and right. The functions keep no state of
 * their own; remembered glyphs live in the memo and their pixels in the grid's atlases.
 */
#include "renderer/glyph.h"

#include <algorithm>
#include <new>

namespace nuvix::renderer {

namespace {

using font::Constraint;
using terminal::page::Cell;

struct Range {
  uint32_t first, last;
};

// Both bounds are inclusive. The list serves two callers: addGlyph exempts these codepoints from
// the contrast adjustment, and constraintWidth does not count them as a symbol on the left.
constexpr Range kGraphicsRanges[] = {
    {0x2500, 0x257F}, {0x2580, 0x259F}, {0x1FB00, 0x1FBFF}, {0x1CC00, 0x1CEBF}, {0xE0B0, 0xE0D7},
};

template <size_t N>
bool inRanges(const Range (&ranges)[N], uint32_t cp) {
  for (const Range& r : ranges)
    if (cp >= r.first && cp <= r.last) return true;
  return false;
}

// Icon entries: the powerline separators stretch to fill their cell edge to edge; the icon
// sets of the symbols font fit into up to two cells at the icon height, centred.
struct IconEntry {
  Range range;
  Constraint constraint;
};

// Negative pads enlarge the box the glyph is stretched to, so a separator overlaps the cell edges
// slightly instead of stopping short of them.
constexpr Constraint powerline(Constraint::AlignHorizontal h) {
  Constraint c;
  c.size = Constraint::Size::stretch;
  c.align_vertical = Constraint::AlignVertical::center;
  c.align_horizontal = h;
  c.max_constraint_width = 1;
  c.pad_top = -0.005;
  c.pad_left = -0.03;
  c.pad_right = -0.03;
  c.pad_bottom = -0.005;
  c.max_xy_ratio = 0.7;
  return c;
}

constexpr Constraint icon(double relative_height = 1, double relative_y = 0) {
  Constraint c;
  c.size = Constraint::Size::fit_grow_one_cell;
  c.align_vertical = Constraint::AlignVertical::center;
  c.align_horizontal = Constraint::AlignHorizontal::center_first;
  c.max_constraint_width = 2;
  c.height = Constraint::Height::icon;
  c.relative_height = relative_height;
  c.relative_y = relative_y;
  return c;
}

constexpr Constraint rounded(Constraint::AlignHorizontal h) {
  Constraint c = powerline(h);
  c.max_xy_ratio = 0.59;
  return c;
}

// constraintFor takes the first entry that holds the codepoint. The ranges do not overlap, so
// their order is free; a narrower entry added inside a wider one would have to stand before it to
// take effect.
const IconEntry kIcons[] = {
    // Powerline: the solid and thin arrows point right (drawn from the left edge) or left.
    {{0xE0B0, 0xE0B1}, powerline(Constraint::AlignHorizontal::start)},
    {{0xE0B2, 0xE0B3}, powerline(Constraint::AlignHorizontal::end)},
    {{0xE0B4, 0xE0B5}, rounded(Constraint::AlignHorizontal::start)},
    {{0xE0B6, 0xE0B7}, rounded(Constraint::AlignHorizontal::end)},
    {{0xE0B8, 0xE0B9}, powerline(Constraint::AlignHorizontal::start)},
    {{0xE0BA, 0xE0BB}, powerline(Constraint::AlignHorizontal::end)},
    {{0xE0BC, 0xE0BD}, powerline(Constraint::AlignHorizontal::start)},
    {{0xE0BE, 0xE0BF}, powerline(Constraint::AlignHorizontal::end)},
    {{0xE0C0, 0xE0C1}, powerline(Constraint::AlignHorizontal::start)},
    {{0xE0C2, 0xE0C3}, powerline(Constraint::AlignHorizontal::end)},
    {{0xE0C4, 0xE0D7}, powerline(Constraint::AlignHorizontal::center)},
    // Powerline's branch, line number and padlock: icons, not separators.
    {{0xE0A0, 0xE0A2}, icon()},
    // Pomicons, weather icons (drawn lower and smaller), seti, devicons, codicons, font
    // awesome and its extension, the power symbols, octicons, the logos.
    {{0xE000, 0xE00A}, icon()},
    {{0xE200, 0xE2A9}, icon()},
    {{0xE300, 0xE3E3}, icon(0.6590, 0.1350)},
    {{0xE5FA, 0xE6B7}, icon()},
    {{0xE700, 0xE8EF}, icon()},
    {{0xEA60, 0xEC1E}, icon()},
    {{0xED00, 0xF2FF}, icon()},
    {{0xF300, 0xF381}, icon()},
    {{0xF400, 0xF533}, icon()},
    {{0x23FB, 0x23FE}, icon()},
    {{0x2630, 0x2630}, icon()},
    {{0x2665, 0x2665}, icon()},
    {{0x26A1, 0x26A1}, icon()},
    {{0x276C, 0x2771}, icon()},
    {{0x2B58, 0x2B58}, icon()},
};

Constraint symbolDefault() {
  Constraint c;
  c.size = Constraint::Size::shrink;
  c.max_constraint_width = 2;
  return c;
}

}  // namespace

// Below the first symbol and icon codepoints, text needs no constraint: most glyphs take
// this way out before the range tables.
constexpr uint32_t kFirstSymbol = 0x2190;

bool isGraphicsElement(uint32_t cp) {
  return inRanges(kGraphicsRanges, cp);
}

Constraint constraintFor(uint32_t cp) {
  // The lowest icon entry starts at 0x23FB, above this bound, so the shortcut skips none; an entry
  // added below 0x2190 would never be reached.
  if (cp < kFirstSymbol) return Constraint{};
  // Icons go before the symbol test because a private use codepoint can be both, and the symbol
  // default would only shrink it.
  for (const IconEntry& e : kIcons)
    if (cp >= e.range.first && cp <= e.range.last) return e.constraint;
  if (isSymbol(cp)) return symbolDefault();
  return Constraint{};
}

uint8_t constraintWidth(std::span<const Cell> cells, uint16_t x, uint16_t cols) {
  if (x >= cells.size()) return 1;
  const Cell& cell = cells[x];
  // A wide cell owns both of its columns whatever it draws, so its neighbours do not matter.
  if (cell.wide() == Cell::Wide::wide) return 2;
  const uint32_t cp = cellCodepoint(cell);
  if (!isSymbol(cp) || x + 1 >= cols || size_t{x} + 1 >= cells.size()) return 1;
  // Keeps adjacent icons at one size. With icons in columns 4 and 5 and a blank in 6, column 4
  // gets 1 because 5 is not blank; without this test column 5 would get 2 and could be drawn
  // larger than its neighbour.
  if (x > 0) {
    const uint32_t prev = cellCodepoint(cells[x - 1]);
    if (isSymbol(prev) && !isGraphicsElement(prev)) return 1;
  }
  const Cell& next = cells[x + 1];
  using Tag = Cell::ContentTag;
  // A cell that holds only a background colour has no text, so it counts as blank; the tag is
  // checked before the codepoint is read.
  if (next.contentTag() == Tag::bg_color_palette || next.contentTag() == Tag::bg_color_rgb)
    return 2;
  const uint32_t n = next.codepoint();
  if (n == 0 || n == 0x20 || n == 0x2002) return 2;
  return 1;
}

CellText cellText(const font::SharedGrid::Render& render, uint16_t x, uint16_t y, RGB color,
                  uint8_t alpha, uint8_t bools) {
  CellText t;
  t.glyph_pos[0] = render.glyph.atlas_x;
  t.glyph_pos[1] = render.glyph.atlas_y;
  t.glyph_size[0] = render.glyph.width;
  t.glyph_size[1] = render.glyph.height;
  t.bearings[0] = static_cast<int16_t>(render.glyph.offset_x);
  t.bearings[1] = static_cast<int16_t>(render.glyph.offset_y);
  t.grid_pos[0] = x;
  t.grid_pos[1] = y;
  t.color[0] = color.r;
  t.color[1] = color.g;
  t.color[2] = color.b;
  t.color[3] = alpha;
  t.atlas = render.presentation == font::Presentation::emoji ? CellText::kColorAtlas
                                                             : CellText::kGrayscaleAtlas;
  t.bools = bools;
  return t;
}

Result<void, font::Error> addGlyph(std::vector<CellText>& list, font::SharedGrid& grid,
                                   GlyphMemo& memo, const GlyphOptions& options,
                                   const GlyphCell& c) {
  // A column past the end of the row's cells falls back to a default cell instead of reading out
  // of range; constraintWidth answers 1 for the same case.
  const Cell cell = c.x < c.cells.size() ? c.cells[c.x] : Cell{};
  const uint32_t cp = cellCodepoint(cell);
  const bool wide = cell.wide() == Cell::Wide::wide;

  font::RenderOptions opts;
  opts.grid_metrics = options.metrics;
  opts.cell_count = wide ? 2 : 1;
  opts.constraint = constraintFor(cp);
  // This can exceed cell_count: a narrow icon before a blank has a cell_count of 1 and a
  // constraint_width of 2.
  opts.constraint_width = constraintWidth(c.cells, c.x, c.cols);
  opts.thicken = options.thicken;
  opts.thicken_strength = options.thicken_strength;

  auto render = memo.render(grid, c.font_index, c.shaped.glyph_index, opts);
  if (!render) return Err(render.error());
  // A glyph without pixels, such as a space, succeeds without an instance, so the list can be
  // shorter than the run.
  if (render->glyph.width == 0 || render->glyph.height == 0) return ok();

  CellText t = cellText(*render, c.x, c.y, c.color, c.alpha,
                        isGraphicsElement(cp) ? CellText::kNoMinContrast : uint8_t{0});
  // Replaces the bearings set by cellText, which knows only the raster's offsets, with the sum of
  // raster and shaper offsets: 3 from the raster and -1 from the shaper give 2.
  t.bearings[0] = static_cast<int16_t>(render->glyph.offset_x + c.shaped.x_offset);
  t.bearings[1] = static_cast<int16_t>(render->glyph.offset_y + c.shaped.y_offset);
  try {
    list.push_back(t);
  } catch (const std::bad_alloc&) {
    return Err(font::Error::OutOfMemory);
  }
  return ok();
}

}  // namespace nuvix::renderer
