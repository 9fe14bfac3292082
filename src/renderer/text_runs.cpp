// The row loop of the cell rebuild: colours and background of every cell, then its
// decorations and glyphs from the row's shaped runs.
#include <new>

#include "os/log.h"
#include "renderer/cell_rebuild.h"

namespace nuvix::renderer {

namespace {

constexpr log::Scoped kLog{"generic_renderer"};

using terminal::page::Cell;
using terminal::page::Style;
using terminal::page::Underline;
using terminal::render::RenderState;

// The sprite codes start above 0x10FFFF, the last Unicode code point, so they cannot collide with
// a character's.
constexpr uint32_t kSpriteUnderline = 0x200000;
constexpr uint32_t kSpriteUnderlineDouble = 0x200001;
constexpr uint32_t kSpriteUnderlineDotted = 0x200002;
constexpr uint32_t kSpriteUnderlineDashed = 0x200003;
constexpr uint32_t kSpriteUnderlineCurly = 0x200004;
constexpr uint32_t kSpriteStrikethrough = 0x200005;
constexpr uint32_t kSpriteOverline = 0x200006;

// Stands in for the style of cells whose style id is 0, so that flags and underline can be read
// without a null check.
const Style kDefaultStyle{};

// The sprite of an underline kind; 0 for none and the kinds that draw nothing.
uint32_t underlineSprite(uint8_t kind) {
  switch (kind) {
    case uint8_t(Underline::single):
      return kSpriteUnderline;
    case uint8_t(Underline::double_):
      return kSpriteUnderlineDouble;
    case uint8_t(Underline::curly):
      return kSpriteUnderlineCurly;
    case uint8_t(Underline::dotted):
      return kSpriteUnderlineDotted;
    case uint8_t(Underline::dashed):
      return kSpriteUnderlineDashed;
    default:
      return 0;
  }
}

// Packs an RGB colour as 0xRRGGBB: r 0x12, g 0x34, b 0x56 become 0x123456. A palette colour keeps
// its index and is not resolved here.
font::shaper::Colour runColour(const terminal::page::Color& c) {
  using Tag = terminal::page::Color::Tag;
  switch (c.tag) {
    case Tag::none:
      return {};
    case Tag::palette:
      return {font::shaper::Colour::Tag::palette, c.index};
    case Tag::rgb:
      return {font::shaper::Colour::Tag::rgb,
              uint32_t{c.rgb.r} << 16 | uint32_t{c.rgb.g} << 8 | c.rgb.b};
  }
  return {};
}

}  // namespace

// Translates a terminal row into the shaper's cell and style arrays, cut to the shorter of the row
// and the grid. The arrays are members reused from row to row, so the result must be used up
// before the next call overwrites them.
font::shaper::Row CellBuilder::runRow(const RenderState::Row& row, uint16_t cols) {
  using font::shaper::RowCell;
  const size_t n = std::min<size_t>(row.cells.size(), cols);
  run_cells_.resize(n);
  run_styles_.resize(n);
  for (size_t x = 0; x < n; ++x) {
    const Cell cell = row.cells.raw[x];
    RowCell& out = run_cells_[x];
    out.wide = static_cast<RowCell::Wide>(cell.wide());
    out.style_id = cell.styleId();
    // The slot may still hold the previous row's grapheme, so it is cleared for every kind of
    // content.
    out.grapheme = {};
    switch (cell.contentTag()) {
      case Cell::ContentTag::codepoint:
        out.content = RowCell::Content::codepoint;
        out.codepoint = cell.codepoint();
        break;
      case Cell::ContentTag::codepoint_grapheme:
        out.content = RowCell::Content::grapheme;
        out.codepoint = cell.codepoint();
        out.grapheme = row.grapheme(x);
        break;
      case Cell::ContentTag::bg_color_palette:
        out.content = RowCell::Content::bg_palette;
        out.codepoint = 0;
        break;
      case Cell::ContentTag::bg_color_rgb:
        out.content = RowCell::Content::bg_rgb;
        out.codepoint = 0;
        break;
    }
    // A cell without a style leaves its slot in run_styles_ as it was, possibly with an earlier
    // row's data, so that slot has meaning only where style_id is non-zero.
    if (out.style_id != 0) {
      const Style& s = row.cells.style[x];
      run_styles_[x] = {runColour(s.fg_color), runColour(s.bg_color), runColour(s.underline_color),
                        s.flags};
    }
  }
  return {run_cells_, run_styles_};
}

// Renders one sprite, a single cell wide, and appends it to the row's list. Failure to render or
// to grow the list is logged and swallowed: the cell lacks that decoration and the row carries on.
void CellBuilder::addDecoration(std::vector<CellText>& list, uint32_t sprite, uint16_t x,
                                uint16_t y, RGB color, uint8_t alpha, std::string_view what) {
  font::RenderOptions opts;
  opts.grid_metrics = grid_->metrics();
  opts.cell_count = 1;
  opts.constraint_width = 1;
  auto render = glyphs_.render(*grid_, font::Collection::Index(font::Collection::Index::kSprite),
                               sprite, opts);
  if (!render) {
    kLog.warn("error adding {} to cell, will be invalid x={} y={}, err={}", what, x, y,
              render.error());
    return;
  }
  try {
    list.push_back(cellText(*render, x, y, color, alpha, 0));
  } catch (const std::bad_alloc&) {
    kLog.warn("error adding {} to cell, will be invalid x={} y={}, err={}", what, x, y,
              font::Error::OutOfMemory);
  }
}

// Walks the columns and the shaped runs side by side, left to right, writing each cell's
// background and appending its decorations and glyphs to the row's list. A failure to fetch or
// shape a run ends the row with an error, leaving what was already written in place; a failed
// glyph is only logged.
Result<void, font::Error> CellBuilder::rebuildRow(const RenderState& snapshot, uint16_t y,
                                                  CellBuffers& buffers, const CellFrame& frame,
                                                  const std::optional<PreeditSpan>& span) {
  const RenderState::Row& row = snapshot.row_data[y];
  const uint16_t cols = buffers.size.columns;
  const size_t n = std::min<size_t>(row.cells.size(), cols);
  const TerminalColors colors{snapshot.colors.background, snapshot.colors.foreground,
                              &snapshot.colors.palette};
  std::vector<CellText>& list = buffers.row(y);
  // Backgrounds are stored row after row, so row 2 of an 80-column grid starts at 160. Multiplying
  // as size_t keeps large grids from overflowing int.
  uint32_t* bg = buffers.bg_colors.data() + size_t{y} * cols;

  font::shaper::RunIterator runs(&shaper_, grid_, runRow(row, cols));
  runs.ascii_faces = &ascii_faces_;
  if (row.selection) runs.selection = {{row.selection->start, row.selection->end}};
  const auto& cur = snapshot.cursor;
  if (config_.shaping_break_cursor && cur.viewport && cur.viewport->y == y)
    runs.cursor_x = cur.viewport->x;

  std::optional<font::shaper::TextRun> run;
  std::span<const font::shaper::Cell> shaped;
  size_t next_shaped = 0;
  // Set once the current run's glyphs have been looked up. It is separate from `shaped` being
  // empty, because a run may shape to no glyphs and would otherwise be looked up again at each of
  // its cells.
  bool held = false;
  // Steps to the next run and forgets the old run's glyphs. After the last run `run` is empty, and
  // the remaining cells get just background and decorations.
  auto fetch = [&]() -> Result<void, font::Error> {
    auto r = runs.next();
    if (!r) return Err(r.error());
    run = *r;
    held = false;
    shaped = {};
    next_shaped = 0;
    return ok();
  };
  if (auto r = fetch(); !r) return r;

  GlyphOptions glyph_options{grid_->metrics(), config_.thicken, config_.thicken_strength};

  for (uint16_t x = 0; x < n; ++x) {
    // Preedit cells are skipped before anything is written, so their background entry keeps its
    // value and their glyphs are not added here.
    if (span && span->covers(x, y)) continue;
    const Cell cell = row.cells.raw[x];
    const Style* style = cell.styleId() != 0 ? &row.cells.style[x] : nullptr;
    const Style& s = style != nullptr ? *style : kDefaultStyle;
    const bool link = frame.links != nullptr && frame.links->contains(x, y);
    const SelectionKind kind = selectionKind(x, cell.wide() == Cell::Wide::spacer_tail,
                                             row.selection, row.highlights.span());
    const CellColors c = cellColors(config_.colors, colors, {cell, style, kind, link});
    bg[x] = packRgba(c.bg.r, c.bg.g, c.bg.b, c.bg_alpha);
    // Invisible cells keep the background just written but get neither decorations nor glyphs.
    if (s.flags & Style::kInvisible) continue;

    // Underline: a link is underlined once, or twice when its text already is.
    uint8_t underline = uint8_t(s.underline());
    // A link replaces the cell's own underline kind, so curly, dotted or dashed text also ends up
    // with 1.
    if (link) underline = underline == uint8_t(Underline::single) ? 2 : 1;
    if (const uint32_t sprite = underlineSprite(underline); sprite != 0) {
      RGB color = c.text;
      if (s.underline_color.tag != terminal::page::Color::Tag::none) {
        color = s.underline_color.tag == terminal::page::Color::Tag::palette
                    ? snapshot.colors.palette[s.underline_color.index]
                    : s.underline_color.rgb;
      }
      addDecoration(list, sprite, x, y, color, c.text_alpha, "underline");
    }
    if (s.flags & Style::kOverline)
      addDecoration(list, kSpriteOverline, x, y, c.text, c.text_alpha, "overline");

    // Glyphs: runs that end at or before this cell are done (all their glyphs drawn, or
    // passed over inside the preedit).
    while (run && uint32_t{run->offset} + run->cells <= x) {
      // A run at offset 4 with 3 cells covers columns 4 to 6 and is left at x = 7. This repeats
      // because skipped cells may have passed several runs at once.
      if (auto r = fetch(); !r) return r;
    }
    if (run && run->offset <= x) {
      // Lookup and shaping wait for the first cell that needs the run, so a run lying wholly under
      // the preedit or in invisible cells costs neither.
      if (!held) {
        const RunCache::Key key{run->hash, run->font_index, run->cells,
                                shaper_.run_state.codepoints};
        ++stats_.runs;
        if (auto hit = cache_.get(key)) {
          shaped = *hit;
        } else {
          ++stats_.shaped;
          auto result = shaper_.shape(*run);
          if (!result) return Err(result.error());
          auto copy = cache_.put(key, *result);
          if (!copy) {
            // Failing to cache only loses the reuse; the row is drawn from the shaper's own
            // result.
            kLog.warn("error caching font shaping results err={}", copy.error());
            shaped = *result;
          } else {
            shaped = *copy;
          }
        }
        held = true;
        next_shaped = 0;
      }
      // Glyph positions count from the run's start: x 2 in a run at offset 10 is column 12. Glyphs
      // of cells skipped above are dropped here. The cursor only moves forward, so glyphs must
      // come in ascending x; one stepping back to an earlier column would be passed over.
      while (next_shaped < shaped.size() && uint32_t{run->offset} + shaped[next_shaped].x < x)
        ++next_shaped;
      // A cell can own several glyphs, and all of them are added at the same x.
      while (next_shaped < shaped.size() && uint32_t{run->offset} + shaped[next_shaped].x == x) {
        const GlyphCell g{
            x,      y,           cols, row.cells.raw.span(), shaped[next_shaped], run->font_index,
            c.text, c.text_alpha};
        if (auto r = addGlyph(list, *grid_, glyphs_, glyph_options, g); !r)
          kLog.warn("error adding glyph to cell, will be invalid x={} y={}, err={}", x, y,
                    r.error());
        ++next_shaped;
      }
    }

    // Appended after the cell's glyphs, whereas underline and overline go before them, so the
    // strike comes later in the list than the text it crosses.
    if (s.flags & Style::kStrikethrough)
      addDecoration(list, kSpriteStrikethrough, x, y, c.text, c.text_alpha, "strikethrough");
  }
  return ok();
}

}  // namespace nuvix::renderer
