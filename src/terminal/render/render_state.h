// RenderState: the renderer's own copy of what the viewport shows.
//
// The renderer thread calls `update` once per frame while it holds the terminal lock,
// then releases the lock and builds its GPU data from this snapshot alone, so the
// terminal is held only for the copy. The copy is incremental: a viewport row is copied
// again only when its row or page dirty flag says it changed, and everything is copied
// only when something global changed (another screen, size, viewport position, colours,
// a clear, the selection or the hovered link). `update` consumes the terminal's dirty
// flags; the consumer resets the snapshot's own `dirty` flags once it has drawn them.
//
// Storage is kept across updates (rows, cells, grapheme copies, highlights), so a frame
// in steady state allocates nothing. Nothing here points into page memory except the
// `pin` fields, which are only used again under the lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "datastruct/alloc_error.h"
#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/ansi/color.h"
#include "terminal/highlight.h"
#include "terminal/page/page.h"
#include "terminal/page/page_list.h"
#include "terminal/page/point.h"
#include "terminal/page/selection.h"
#include "terminal/page/style.h"
#include "terminal/render/array.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"

namespace nuvix::terminal::render {

class RenderState {
 public:
  // What changed since the consumer last reset it.
  enum class Dirty : uint8_t { false_ = 0, partial = 1, full = 2 };

  struct Colors {
    ansi::RGB background{};
    ansi::RGB foreground{};
    std::optional<ansi::RGB> cursor;
    ansi::Palette palette = ansi::kDefaultPalette;
  };

  struct CursorViewport {
    uint16_t x = 0;
    uint16_t y = 0;
    // The cursor stands right of a wide character's first half.
    bool wide_tail = false;
  };

  struct Cursor {
    page::Coordinate active;                 // column and row in the active area
    std::optional<CursorViewport> viewport;  // absent when its row is not visible
    page::Cell cell;                         // the cell under the cursor
    page::Style style;                       // the cursor's SGR style
    Screen::CursorShape visual_style = Screen::CursorShape::block;
    bool visible = true;
    bool blinking = false;
    bool password_input = false;
  };

  // First and last column, both inclusive.
  struct Range {
    uint16_t start = 0;
    uint16_t end = 0;
    friend constexpr bool operator==(const Range&, const Range&) = default;
  };

  struct Highlight {
    Range range;
    uint8_t tag = 0;  // the caller's (the renderer: 0 a search match, 1 the selected one)
    friend constexpr bool operator==(const Highlight&, const Highlight&) = default;
  };

  // Where a cell's extra code points lie in its row's grapheme storage.
  struct GraphemeRef {
    uint32_t offset = 0;
    uint32_t len = 0;
  };

  // A row's cells, column-wise: one array per field, each `cols` long after a copy.
  struct Cells {
    Array<page::Cell> raw;        // copies of the page cells
    Array<GraphemeRef> grapheme;  // meaningful only for `codepoint_grapheme` cells
    // Meaningful only for cells whose `raw` has a non-zero style id or a background
    // colour content tag; other entries hold whatever an earlier copy left.
    Array<page::Style> style;
    size_t size() const { return raw.size(); }
  };

  struct Row {
    page::PageList::Pin pin;  // the page node and row of this viewport row, column 0
    page::Row raw;            // the row header (wrap flags, semantic prompt, …)
    Cells cells;
    bool dirty = true;  // changed since the consumer last reset it
    std::optional<Range> selection;
    Array<Highlight> highlights;  // in the order they were added
    Array<uint32_t> graphemes;    // the row's grapheme code point copies

    // The extra code points of cell `x` after its first one (empty for other cells).
    std::span<const uint32_t> grapheme(size_t x) const {
      if (!cells.raw[x].hasGrapheme()) return {};
      const GraphemeRef ref = cells.grapheme[x];
      return {graphemes.data() + ref.offset, ref.len};
    }
  };

  // The selection the per-row ranges were computed from.
  struct SelectionCache {
    page::Selection selection;  // untracked copy of the screen's selection
    page::PageList::Pin top_left;
    page::PageList::Pin bottom_right;
  };

  RenderState() = default;
  RenderState(const RenderState&) = delete;
  RenderState& operator=(const RenderState&) = delete;

  // Refreshes the snapshot from the terminal's active screen and colour state, and
  // clears the dirty flags it consumed. The caller holds the terminal lock. OutOfMemory
  // stops at once without clearing any terminal flag; the next update is then a full
  // rebuild.
  Result<void, AllocError> update(Allocator alloc, Terminal& t);
  // Adds search highlights to the rows they touch (after `update`, under the same lock:
  // the highlights' page nodes must still be valid).
  Result<void, AllocError> updateHighlightsFlattened(Allocator alloc, uint8_t tag,
                                                     std::span<const highlight::Flattened> hls);
  // Frees every row's storage and the row list; the snapshot is empty afterwards.
  void deinit(Allocator alloc);

  uint16_t rows = 0;
  uint16_t cols = 0;
  std::optional<page::PageList::Pin> viewport_pin;
  ScreenSet::Key screen = ScreenSet::Key::primary;
  Colors colors;
  Cursor cursor;
  Array<Row> row_data;  // `rows` entries in viewport order after an update
  std::optional<SelectionCache> selection_cache;
  Dirty dirty = Dirty::false_;

 private:
  Result<void, AllocError> updateInner(Allocator alloc, Terminal& t);
  // The cursor (all but its viewport position) and the colours, on every update.
  void copyCursorAndColors(const Terminal& t);
  Result<void, AllocError> resizeRows(Allocator alloc, uint16_t n);
  Result<void, AllocError> copyRow(Allocator alloc, Row& row, const page::PageList::Pin& pin);
  void updateSelection(const Screen& s, bool full, bool any_copied);
  static void freeRow(Allocator alloc, Row& row);

  // Set by a failed update: the next one copies everything.
  bool needs_full_ = false;
};

}  // namespace nuvix::terminal::render
