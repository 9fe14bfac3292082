/*
 * Copies the visible rows of a terminal, with its cursor, colours, selection and highlights, into
 * storage that is kept from frame to frame. An update first decides whether everything must be
 * copied, then walks the viewport and copies the rows whose page or row flag says they changed.
 * The selection is laid over the rows after that walk, since copying a row wipes its overlays, and
 * highlights are added by a separate call that relies on the row pins set by the last update. The
 * frame-wide `dirty` mark is raised here but not lowered.
 */
#include "terminal/render/render_state.h"

#include <cstring>

#include "terminal/ansi/modes.h"

namespace nuvix::terminal::render {

namespace {

// Compares position only; the fourth member of a pin plays no part.
bool samePin(const page::PageList::Pin& a, const page::PageList::Pin& b) {
  return a.node == b.node && a.y == b.y && a.x == b.x;
}

// A style whose only member is a background colour.
page::Style backgroundOnly(page::Color bg) {
  page::Style s;
  s.bg_color = bg;
  return s;
}

}  // namespace

Result<void, AllocError> RenderState::update(Allocator alloc, Terminal& t) {
  auto r = updateInner(alloc, t);
  // A failed update may leave rows half copied and page flags consumed: copy everything
  // next time rather than trust any of it.
  needs_full_ = !r;
  return r;
}

Result<void, AllocError> RenderState::updateInner(Allocator alloc, Terminal& t) {
  Screen& s = t.screen();
  page::PageList& pages = s.pages();
  // History expanded since for whatever read it (a scroll back, a copy) goes compact
  // again, but for the pages this frame shows.
  pages.compactHistory();
  const page::PageList::Pin top_left = pages.getTopLeft(page::Tag::viewport);

  // Row flags can't show these changes. If the view scrolls by one line, each index shows another
  // page row though no row was written, and only the moved top-left pin tells. The test must come
  // before the members below are overwritten, as it compares them with the last frame.
  const bool full = needs_full_ || t.screens().activeKey() != screen ||
                    (t.flags().bits & Terminal::Flags::kDirtyMask) != 0 || s.dirty != 0 ||
                    pages.rows() != rows || pages.cols() != cols ||
                    (viewport_pin && !samePin(*viewport_pin, top_left));

  rows = pages.rows();
  cols = pages.cols();
  viewport_pin = top_left;

  // Has to precede the walk: it empties `cursor.viewport`, which the walk fills at the first row
  // that matches the cursor's pin. With the cursor outside the viewport no row matches and it
  // stays empty.
  copyCursorAndColors(t);
  if (auto r = resizeRows(alloc, rows); !r) return r;

  // The page whose dirty flag this walk is consuming.
  page::PageList::Node* consuming = nullptr;
  bool any_copied = false;
  const page::PageList::Pin& cpin = *s.cursor().page_pin;
  auto it = pages.rowIterator(page::PageList::Direction::right_down, page::Point::viewport(0, 0));
  size_t i = 0;
  for (auto pin = it.next(); pin && i < row_data.size(); pin = it.next(), ++i) {
    Row& row = row_data[i];
    // Set even for rows that aren't copied, because selection and highlights are matched against
    // this pin.
    row.pin = {pin->node, pin->y, 0, false};
    if (!cursor.viewport && pin->node == cpin.node && pin->y == cpin.y) {
      const uint16_t x = s.cursor().x;
      // True when the cursor stands on the second half of a wide character. With one in columns 4
      // and 5 and the cursor at 5, cell 4 is wide. The test for `x > 0` keeps `x - 1` inside the
      // row.
      const bool wide_tail =
          x > 0 && pin->node->data.getCell(pin->y, static_cast<uint16_t>(x - 1))->wide() ==
                       page::Cell::Wide::wide;
      cursor.viewport = CursorViewport{x, static_cast<uint16_t>(i), wide_tail};
    }

    bool copy = full;
    if (!copy) {
      // A flagged page has all its visible rows copied, whatever their own flags say. Its flag is
      // cleared when the walk meets the next flagged page or ends, so a copy that fails in between
      // leaves it set.
      if (pin->node == consuming) {
        copy = true;
      } else if (pin->node->data.dirty) {
        if (consuming) consuming->data.dirty = false;
        consuming = pin->node;
        copy = true;
      } else {
        copy = pin->row()->dirty();
      }
    }
    if (!copy) continue;
    if (auto r = copyRow(alloc, row, *pin); !r) return r;
    any_copied = true;
  }

  // Needs the pins of all rows and must follow the copies, which reset `row.selection`.
  updateSelection(s, full, any_copied);

  // `partial` only replaces `false_`, so a `full` that is still standing isn't weakened by a later
  // small update. A changed screen key forces `full`, so storing the key only here keeps it
  // current.
  if (full) {
    screen = t.screens().activeKey();
    dirty = Dirty::full;
  } else if (any_copied && dirty == Dirty::false_) {
    dirty = Dirty::partial;
  }
  // The last flagged page has no later one to trigger its clearing. This and the two resets below
  // are reached only if all copies succeeded.
  if (consuming) consuming->data.dirty = false;
  t.clearDirty();
  s.dirty = 0;
  return ok();
}

void RenderState::copyCursorAndColors(const Terminal& t) {
  const Screen& s = t.screen();
  // Cursor (its viewport position is found in the row walk).
  cursor.active = {s.cursor().x, s.cursor().y};
  cursor.cell = *s.cursor().page_cell;
  cursor.style = s.cursor().style;
  cursor.visual_style = s.cursor().shape;
  cursor.password_input = t.flags().get(Terminal::Flags::kPasswordInput);
  cursor.visible = t.modes().get(ansi::Mode::cursor_visible);
  cursor.blinking = t.modes().get(ansi::Mode::cursor_blinking);
  cursor.viewport.reset();

  // Colours, on every update.
  const auto bg = t.colors().background.get();
  const auto fg = t.colors().foreground.get();
  // Unless both colours are set, the pair from an earlier update stays.
  if (bg && fg) {
    const bool reverse = t.modes().get(ansi::Mode::reverse_colors);
    colors.background = reverse ? *fg : *bg;
    colors.foreground = reverse ? *bg : *fg;
  }
  colors.cursor = t.colors().cursor.get();
  colors.palette = t.colors().palette.current;
}

Result<void, AllocError> RenderState::resizeRows(Allocator alloc, uint16_t n) {
  const size_t old = row_data.size();
  // The dropped rows own arrays that `setLen` knows nothing of, so they are freed first. Going
  // from 50 rows to 24 frees rows 24 to 49 and keeps the outer storage.
  if (n < old) {
    for (size_t i = n; i < old; ++i)
      freeRow(alloc, row_data[i]);
    row_data.setLen(n);
    return ok();
  }
  if (auto r = row_data.reserve(alloc, n); !r) return r;
  row_data.setLen(n);
  // `setLen` exposes whatever the storage holds, so each new slot needs an empty Row before its
  // arrays can be used or freed.
  for (size_t i = old; i < n; ++i)
    row_data[i] = Row{};
  return ok();
}

Result<void, AllocError> RenderState::copyRow(Allocator alloc, Row& row,
                                              const page::PageList::Pin& pin) {
  const page::Page& p = pin.node->data;
  page::Row* page_row = pin.row();
  row.graphemes.clear();
  row.cells.raw.clear();
  row.selection.reset();
  row.highlights.clear();
  // Dirty before any cell is written: a copy that fails half way is never taken as clean.
  row.dirty = true;
  row.raw = *page_row;

  Cells& cells = row.cells;
  // All three reservations come before the lengths are set, so a failed one can't leave a length
  // beyond its capacity.
  if (auto r = cells.raw.reserve(alloc, cols); !r) return r;
  if (auto r = cells.grapheme.reserve(alloc, cols); !r) return r;
  if (auto r = cells.style.reserve(alloc, cols); !r) return r;
  // Old entries stay in place and the loop below writes only those that a cell calls for. Check
  // the cell before reading its style or grapheme.
  cells.grapheme.setLen(cols);
  cells.style.setLen(cols);
  const page::Cell* src = p.getCells(page_row);
  std::memcpy(static_cast<void*>(cells.raw.data()), src, size_t{cols} * sizeof(page::Cell));
  cells.raw.setLen(cols);

  // Styles and graphemes are looked up only in rows whose header says they may have
  // some. Background-colour cells carry their colour in the cell itself and need no
  // header flag, so they are resolved in every row.
  const bool managed = page_row->grapheme() || page_row->styled() || page_row->hyperlink();
  for (uint16_t x = 0; x < cols; ++x) {
    const page::Cell c = src[x];
    const auto tag = c.contentTag();
    const bool background = tag == page::Cell::ContentTag::bg_color_palette ||
                            tag == page::Cell::ContentTag::bg_color_rgb;
    if (!managed && !background) continue;
    if (managed && c.styleId() != 0) {
      cells.style[x] = p.styles.get(p.memory, c.styleId());
    }
    switch (tag) {
      case page::Cell::ContentTag::bg_color_palette:
        cells.style[x] = backgroundOnly(page::Color::fromPalette(c.colorPalette()));
        break;
      case page::Cell::ContentTag::bg_color_rgb:
        cells.style[x] = backgroundOnly(page::Color::fromRgb(c.colorRgb()));
        break;
      // The row's extra codepoints share one array, and each cell keeps an offset and a count: a
      // first cell with two gets {0, 2}, the next with one gets {2, 1}. Offsets stay valid when
      // growth moves the array, as pointers would not. The lookup takes the address of the page's
      // own cell, not of the copy `c`.
      case page::Cell::ContentTag::codepoint_grapheme: {
        const auto cps = p.lookupGrapheme(&src[x]);
        const auto offset = static_cast<uint32_t>(row.graphemes.size());
        if (auto r = row.graphemes.appendSlice(alloc, cps); !r) return r;
        cells.grapheme[x] = {offset, static_cast<uint32_t>(cps.size())};
        break;
      }
      case page::Cell::ContentTag::codepoint:
        break;
    }
  }
  // Consumed only once the row is whole.
  page_row->set(page::Row::kDirty, false);
  return ok();
}

void RenderState::updateSelection(const Screen& s, bool full, bool any_copied) {
  if (!s.selection()) {
    selection_cache.reset();
    return;
  }
  const page::Selection& sel = *s.selection();
  const page::PageList& pages = s.pages();
  // The corner pins are cached because finding them needs the page list. With the same selection
  // and no copied row, the ranges already in the rows still stand.
  const bool changed = !selection_cache || full || !selection_cache->selection.eql(sel);
  if (changed) {
    selection_cache = SelectionCache{sel.untracked(), sel.topLeft(pages), sel.bottomRight(pages)};
  } else if (!any_copied) {
    return;
  }
  const SelectionCache& c = *selection_cache;
  const page::Coordinate tl_pt = page::screenCoordinate(pages, c.top_left);
  const page::Coordinate br_pt = page::screenCoordinate(pages, c.bottom_right);
  if (row_data.empty()) return;
  // Viewport rows are consecutive screen rows: convert the first one only.
  const page::Coordinate first = page::screenCoordinate(pages, row_data[0].pin);
  for (size_t i = 0; i < row_data.size(); ++i) {
    Row& row = row_data[i];
    const page::Coordinate row_pt{0, static_cast<uint32_t>(first.y + i)};
    const auto part = c.selection.containedRowCached(pages, c.top_left, c.bottom_right, row.pin,
                                                     tl_pt, br_pt, row_pt);
    if (part) row.selection = Range{part->start().x, part->end().x};
  }
}

// Adds to the highlights a row already has; `copyRow` is what empties them. Call it after
// `update`, so that the pins are current and the new ranges aren't wiped by a copy.
Result<void, AllocError> RenderState::updateHighlightsFlattened(
    Allocator alloc, uint8_t tag, std::span<const highlight::Flattened> hls) {
  if (hls.empty() || row_data.empty()) return ok();
  bool added = false;
  const auto last_col = static_cast<uint16_t>(cols - 1);
  for (size_t i = 0; i < row_data.size(); ++i) {
    Row& row = row_data[i];
    for (const highlight::Flattened& hl : hls) {
      for (size_t k = 0; k < hl.len; ++k) {
        const auto chunk = hl.chunk(k);
        if (chunk.node != row.pin.node || row.pin.y < chunk.start || row.pin.y >= chunk.end)
          continue;
        // Chunk ends are exclusive, column ranges inclusive. For one chunk of rows 5 to 8 with
        // `top_x` 10, `bot_x` 3 and 80 columns, row 5 gets 10 to 79, row 6 gets 0 to 79 and row 7
        // gets 0 to 3. A one-row highlight is both first and last and runs from `top_x` to
        // `bot_x`.
        const bool first = k == 0 && row.pin.y == chunk.start;
        const bool last = k + 1 == hl.len && row.pin.y + 1 == chunk.end;
        const Range range{first ? hl.top_x : uint16_t{0}, last ? hl.bot_x : last_col};
        if (auto r = row.highlights.append(alloc, Highlight{range, tag}); !r) return r;
        row.dirty = true;
        added = true;
      }
    }
  }
  if (added && dirty == Dirty::false_) dirty = Dirty::partial;
  return ok();
}

void RenderState::freeRow(Allocator alloc, Row& row) {
  row.cells.raw.deinit(alloc);
  row.cells.grapheme.deinit(alloc);
  row.cells.style.deinit(alloc);
  row.highlights.deinit(alloc);
  row.graphemes.deinit(alloc);
}

void RenderState::deinit(Allocator alloc) {
  // The rows' own arrays go first, since freeing `row_data` releases only the block that holds the
  // pointers to them.
  for (size_t i = 0; i < row_data.size(); ++i)
    freeRow(alloc, row_data[i]);
  row_data.deinit(alloc);
  selection_cache.reset();
}

}  // namespace nuvix::terminal::render
