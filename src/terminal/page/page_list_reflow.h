// The state of one column reflow (PageList::resizeCols), shared by the resize driver and
// its destination pages (page_list_reflow.cpp) and the measuring and writing of rows
// (page_list_reflow_rows.cpp). Private to the page list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "terminal/page/page_list.h"

namespace nuvix::terminal::page {

struct PageList::Reflow {
  Reflow(PageList& l, uint16_t c_cols, const page::Capacity& c_first_cap)
      : list(l), cols(c_cols), first_cap(c_first_cap), source_first(l.first_) {}

  PageList& list;
  uint16_t cols;
  // The capacity of the first destination page: the first source page's at the new width.
  page::Capacity first_cap;
  ReflowCursor c;
  // Measuring: rows and pages are counted, cells go to a scratch row.
  bool measuring = true;
  std::vector<Cell> scratch_cells;
  Row scratch_row;
  // Consumed source pages whose blocks the next destination pages take (their bytes
  // are not counted in page_size_ while they wait); measuring, only their lengths.
  std::vector<Node*> recycled;
  std::vector<size_t> recycled_len;
  bool released = false;
  // Pages made before the writing pass for what it needs after the first release, and
  // while measuring, how many of each capacity that is.
  std::vector<Node*> reserved;
  std::vector<std::pair<page::Capacity, size_t>> needed;
  std::optional<Error> degraded;
  // Where each tracked pin goes (by its index in tracked_pins_), applied on success.
  // One more entry at the end follows the cursor when there is one.
  std::vector<Pin> target;
  std::vector<uint8_t> placed;
  size_t pin_count = 0;
  // The pins of the source page being read, sorted by row and column.
  std::vector<size_t> page_pins;
  size_t page_pin_next = 0;
  // For each source page, oldest first, whether it may join the destination as it is,
  // and the rows of those pages whose cells past their length are to be blanked.
  std::vector<uint8_t> kept;
  struct Tail {
    uint32_t page;
    uint16_t y;
    uint16_t len;
  };
  std::vector<Tail> tails;
  size_t tail_next = 0;
  // Source pages held compact: measuring reads each through the list's peek block, and
  // marks those the writing pass needs with a block (rewritten row by row, kept with
  // cells to blank, or kept with room for more rows); those are expanded between the
  // passes, the others join the destination as they are, compact. `src_compact`: the
  // source page being read is one of them.
  std::vector<uint8_t> needs_block;
  bool src_compact = false;
  Pin cursor_pin;
  bool has_cursor = false;
  // The cursor's row keeps the rows below it, less what new wrapping above it adds.
  size_t wrapped_before = 0;
  size_t rows_below = 0;
  // The destination pages as the budget sees them, oldest first from dest_head: the block
  // length each was made with and its rows. Both passes keep the same record, so the
  // writing pass drops the pages that measuring counted on dropping.
  struct DestPage {
    size_t len;
    size_t rows;
    bool compact = false;  // a kept page held compact: no block to reuse
  };
  std::vector<DestPage> dest;
  size_t dest_head = 0;
  size_t dest_bytes = 0;
  size_t dropped_rows = 0;
  bool viewport_dropped = false;
  // The source pages, reached from source_first until each is consumed; a failed pass
  // leaves in `stopped` the source page it could not finish.
  Node* const source_first;
  Node* stopped = nullptr;
  // The list as it was before the destination pages became it, for the rollback.
  Node* old_first = nullptr;
  Node* old_last = nullptr;
  size_t old_total_rows = 0;
  uint16_t old_cols = 0;

  Pin& source(size_t i) {
    return i < list.tracked_pins_.size() ? *list.tracked_pins_[i] : cursor_pin;
  }

  // ---- the resize driver (page_list_reflow.cpp) ----
  Result<void, Error> setUp(std::optional<CursorPos> cursor, size_t source_pages);
  Result<void, Error> pass(Node* first_dest);
  Result<void, Error> reflowPage(Node* src, size_t index);
  void sortPagePins(const Node* src);
  void placeAtWritePosition(size_t i);
  Result<void, Error> prepareWrite(const page::Capacity& std_cap);
  Result<void, Error> write();
  void dropUnwritten();
  Result<void, Error> rollback(Error e);
  Result<void, Error> refill();
  void finish();

  // ---- destination pages (page_list_reflow.cpp) ----
  Result<Node*, Error> newPage(const page::Capacity& cap, size_t* len_out = nullptr);
  bool haveRecycled(const page::Layout& layout) const;
  Result<void, Error> recordFirst(size_t len);
  Result<Node*, Error> nextPage(const page::Capacity& cap);
  struct Dropped {
    Node* node;  // unlinked; nullptr while measuring
    size_t len;
    bool compact;
  };
  std::optional<Dropped> dropOldestOver(size_t len, size_t rows);
  void dropPins(const Node* old);
  Result<void, Error> reserve();
  void releaseSpare();
  void consumed(Node* src);
  Result<void, Error> appendRows(size_t n);
  size_t wrappedAbove(const Pin& p) const;

  // ---- rows (page_list_reflow_rows.cpp) ----
  void placePins(uint16_t sy, uint16_t sx);
  void advance() {
    if (c.x + 1 == cols) {
      c.pending_wrap = true;
    } else {
      ++c.x;
      ++c.page_cell;
    }
  }
  Result<void, Error> grow(const AdjustCapacity& req);
  Result<void, Error> copyCell(const page::Page& src, const Cell* s);
  Result<void, Error> breakRow(const page::Capacity& cap) {
    return c.cursorScrollOrNewPage(*this, cap);
  }
  Result<void, Error> reflowRow(const Node* node, uint16_t sy, const page::Capacity& cap);
  uint16_t pinnedLength(uint16_t sy, uint16_t len);
  uint16_t copyRun(const Cell* s, uint16_t room);
  Result<void, Error> reflowCell(const page::Page& src, const Cell* cells, uint16_t sy,
                                 uint16_t& sx, uint16_t len, Row::SemanticPrompt prompt,
                                 const page::Capacity& cap);
  bool keepable(const Node* src, uint32_t index);
  // Whether cells [from, end) are all zero.
  static bool zeroFrom(const Cell* cs, uint16_t from, uint16_t end) {
    uint64_t any = 0;
    for (uint16_t x = from; x < end; ++x)
      any |= cs[x].bits;
    return any == 0;
  }
  Result<void, Error> keep(Node* src, uint32_t index, const page::Capacity& cap);
  void fitKept(page::Page& p, uint32_t index);
};

}  // namespace nuvix::terminal::page
