// Highlights: a run of cells (a search match) as the page chunks it covers, as two plain
// pins, or as two tracked pins.
//
// `Flattened` is how matches travel between the search, its thread and the render
// snapshot: for every page the match touches, the page node and the rows it covers, plus
// the column of the first cell (in the first row) and of the last cell (in the last row).
// The chunk list is stored column-wise in one block, so a copy is four block copies.
// The record itself is a plain value: whoever made its block (with `clone` or
// `reserve`) owns it and frees it with `deinit`; other holders only borrow it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "datastruct/alloc_error.h"
#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/page/page_list.h"

namespace nuvix::terminal {
class Screen;
}

namespace nuvix::terminal::highlight {

using datastruct::AllocError;

// The untracked form: the match's first and last cell as plain pins.
struct Untracked {
  page::PageList::Pin start;
  page::PageList::Pin end;

  // Same page, row and column at both ends.
  bool eql(const Untracked& o) const { return start.eql(o.start) && end.eql(o.end); }
};

// Both ends as pins tracked by the screen's page list, which keeps them on their cells.
struct Tracked {
  page::PageList::Pin* start = nullptr;
  page::PageList::Pin* end = nullptr;

  Untracked untracked() const { return {*start, *end}; }
  // Returns both pins to the page list.
  void untrack(page::PageList& pages) const;
};

// Tracks both ends on the screen's page list; on failure no pin stays tracked.
Result<Tracked, AllocError> track(const Untracked& u, Screen& screen);

struct Flattened {
  // The part of a match in one page: rows [start, end) of `node`.
  struct Chunk {
    page::PageList::Node* node = nullptr;
    uint64_t serial = 0;  // the node's serial when the match was found
    uint16_t start = 0;
    uint16_t end = 0;
    friend bool operator==(const Chunk&, const Chunk&) = default;
  };

  // Column-wise chunk storage: one block of `capacity` entries per column.
  page::PageList::Node** nodes = nullptr;
  uint64_t* serials = nullptr;
  uint16_t* starts = nullptr;
  uint16_t* ends = nullptr;
  size_t len = 0;
  size_t capacity = 0;
  uint16_t top_x = 0;  // column of the first cell, in the first row of the first chunk
  uint16_t bot_x = 0;  // column of the last cell, in the last row of the last chunk

  Chunk chunk(size_t i) const { return {nodes[i], serials[i], starts[i], ends[i]}; }
  void setChunk(size_t i, const Chunk& c) {
    nodes[i] = c.node;
    serials[i] = c.serial;
    starts[i] = c.start;
    ends[i] = c.end;
  }
  // Appends within the capacity (reserve first).
  void append(const Chunk& c) { setChunk(len++, c); }
  void clear() { len = 0; }
  // Grows the block to hold at least `n` chunks, keeping those held.
  Result<void, AllocError> reserve(Allocator alloc, size_t n);
  // Reverses the chunk order, every column together.
  void reverseChunks();

  // First chunk's page, row `start`, column `top_x`; last chunk's page, row `end` - 1,
  // column `bot_x`. The list must not be empty.
  Untracked untracked() const;

  // A copy with a block of its own, exactly `len` chunks long.
  Result<Flattened, AllocError> clone(Allocator alloc) const;
  // Frees the block (a borrowed record must not be deinit'ed).
  void deinit(Allocator alloc);

  // Same chunks and columns.
  bool eql(const Flattened& o) const;
};

}  // namespace nuvix::terminal::highlight
