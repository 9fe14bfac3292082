// Column reflow: every row of the list, scrollback included, is rewritten into fresh
// pages of the new width. Soft-wrapped rows join into logical lines that split again at
// the new width; wide characters stay whole; styles, graphemes and hyperlinks are
// re-created in the destination pages; tracked pins follow their cells.
//
// Each source page is released as soon as its last row is written, and its block is the
// first choice for the next destination page, so old and new pages coexist only for the
// rows in flight. The reflow is failure-atomic all the same: a first pass measures the
// destination (rows and pages, without writing) and every page that the writing pass
// needs after the first release is made before anything changes. Until the first source
// page is released an error frees the destination pages and leaves the list, its pages
// and its pins exactly as they were; after it, nothing that can fail is left but the
// growth of a destination page for cell data (styles, graphemes, hyperlinks), and a cell
// whose data finds no room is written without it, the error logged.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "os/log.h"
#include "terminal/page/page_list.h"

namespace nuvix::terminal::page {

namespace {

constexpr log::Scoped kLog{"page_list"};

// The block a page of `layout` takes when it is made: a standard one, or its own size.
size_t blockLen(const page::Layout& layout) {
  return std::max<size_t>(layout.total_size, page::std_page_size);
}

// Whether a block of `len` bytes serves a page of `layout` again: a standard layout takes
// a standard block (the pool's unit), a larger one any block that holds it.
bool blockFits(const page::Layout& layout, size_t len) {
  return layout.total_size <= page::std_page_size ? len == page::std_page_size
                                                  : len >= layout.total_size;
}

// A row's length for the reflow: every column of a soft-wrapped row, else up to its last
// cell that is not blank; a blank row with a prompt mark keeps one cell.
uint16_t rowLength(const page::Page& p, const Row* row) {
  if (row->wrap()) return p.size.cols;
  const Cell* cs = p.getCells(row);
  uint16_t len = p.size.cols;
  // Most trailing blanks are zero cells: skip them four at a time.
  while (len >= 4 &&
         (cs[len - 1].bits | cs[len - 2].bits | cs[len - 3].bits | cs[len - 4].bits) == 0)
    len = static_cast<uint16_t>(len - 4);
  while (len > 0 && cs[len - 1].isEmpty())
    --len;
  if (len == 0 && row->semanticPrompt() != Row::SemanticPrompt::unmarked) len = 1;
  return len;
}

}  // namespace

// ---- the reflow ----

struct PageList::Reflow {
  Reflow(PageList& l, uint16_t c_cols) : list(l), cols(c_cols) {}

  PageList& list;
  uint16_t cols;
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

  Pin& source(size_t i) {
    return i < list.tracked_pins_.size() ? *list.tracked_pins_[i] : cursor_pin;
  }

  // Every not yet placed pin on the source cell goes to the write position.
  void placePins(uint16_t sy, uint16_t sx) {
    if (measuring) return;
    for (size_t k = page_pin_next; k < page_pins.size(); ++k) {
      const size_t i = page_pins[k];
      const Pin& s = source(i);
      if (s.y != sy) break;
      if (placed[i] || target[i].x != sx) continue;
      target[i] = Pin{c.node, c.y, c.x, s.garbage};
      placed[i] = 1;
    }
  }

  // A destination page of capacity `cap`: a consumed source block that fits, else a page
  // made before the writing pass, else a new one (only before the first release, when
  // a failure can still roll back). Measuring: nullptr, and what the writing pass will
  // take is counted.
  // `len`: the length of the block taken, as the budget counts it.
  Result<Node*, Error> newPage(const page::Capacity& cap, size_t* len_out = nullptr) {
    const page::Layout layout = page::Layout::init(cap);
    if (!layout.valid) return Err(Error::OutOfMemory);
    auto fits = [&](size_t len) { return blockFits(layout, len); };
    size_t unused_len = 0;
    size_t& taken = len_out ? *len_out : unused_len;
    taken = blockLen(layout);
    if (measuring) {
      for (size_t i = recycled_len.size(); i-- > 0;) {
        if (!fits(recycled_len[i])) continue;
        taken = recycled_len[i];
        recycled_len.erase(recycled_len.begin() + static_cast<ptrdiff_t>(i));
        return static_cast<Node*>(nullptr);
      }
      if (!released) return static_cast<Node*>(nullptr);
      for (auto& [ncap, count] : needed) {
        if (ncap == cap) {
          ++count;
          return static_cast<Node*>(nullptr);
        }
      }
      try {
        needed.emplace_back(cap, 1);
      } catch (const std::bad_alloc&) {
        return Err(Error::OutOfMemory);
      }
      return static_cast<Node*>(nullptr);
    }
    for (size_t i = recycled.size(); i-- > 0;) {
      Node* n = recycled[i];
      if (!fits(n->data.memory_len)) continue;
      recycled.erase(recycled.begin() + static_cast<ptrdiff_t>(i));
      uint8_t* block = n->data.memory;
      const size_t len = n->data.memory_len;
      taken = len;
      n->data = page::Page::initReused(block, len, layout);
      n->prev = n->next = nullptr;
      n->serial = list.page_serial_++;
      list.page_size_ += len;
      return n;
    }
    for (size_t i = reserved.size(); i-- > 0;) {
      Node* n = reserved[i];
      if (n->data.capacity != cap) continue;
      reserved.erase(reserved.begin() + static_cast<ptrdiff_t>(i));
      list.page_size_ += n->data.memory_len;
      return n;
    }
    return list.createPage(cap);
  }

  // Whether a consumed source block would serve a page of `layout`.
  bool haveRecycled(const page::Layout& layout) const {
    if (measuring) {
      for (size_t len : recycled_len)
        if (blockFits(layout, len)) return true;
      return false;
    }
    for (const Node* n : recycled)
      if (blockFits(layout, n->data.memory_len)) return true;
    return false;
  }

  // Starts the budget's record with the first destination page.
  Result<void, Error> recordFirst(size_t len) {
    dest.clear();
    dest_head = 0;
    dropped_rows = 0;
    viewport_dropped = false;
    try {
      dest.push_back({len, 1});
    } catch (const std::bad_alloc&) {
      return Err(Error::OutOfMemory);
    }
    dest_bytes = len;
    return ok();
  }

  // The destination page after the full one at the write position, of capacity `cap`.
  // While the destination is over the budget (grow's rule: the pages after the oldest
  // hold the active area) the oldest page goes: its rows are scrollback the budget has no
  // room for. Its block serves the new page unless a consumed source block does, which
  // is then taken first so that old and new pages do not pile up.
  Result<Node*, Error> nextPage(const page::Capacity& cap) {
    const page::Layout layout = page::Layout::init(cap);
    if (!layout.valid) return Err(Error::OutOfMemory);
    dest.back().rows = c.y + 1u;
    Node* reuse = nullptr;
    size_t len = 0;
    bool reused = false;
    if (auto oldest = dropOldestOver(blockLen(layout), 0)) {
      if (!oldest->compact && !haveRecycled(layout) && blockFits(layout, oldest->len)) {
        reused = true;
        len = oldest->len;
        reuse = oldest->node;
      } else if (oldest->node) {
        list.releaseNode(oldest->node);
      }
    }
    Node* node = nullptr;
    if (reused) {
      if (reuse) {
        uint8_t* block = reuse->data.memory;
        const size_t block_len = reuse->data.memory_len;
        reuse->data = page::Page::initReused(block, block_len, layout);
        reuse->serial = list.page_serial_++;
        node = reuse;
      }
    } else {
      auto fresh = newPage(cap, &len);
      if (!fresh) return Err(fresh.error());
      node = *fresh;
    }
    try {
      dest.push_back({len, 0});
    } catch (const std::bad_alloc&) {
      if (node) list.destroyNode(node);
      return Err(Error::OutOfMemory);
    }
    dest_bytes += len;
    return node;
  }

  struct Dropped {
    Node* node;  // unlinked; nullptr while measuring
    size_t len;
    bool compact;
  };
  // When a destination page of `len` bytes and `rows` rows more takes the destination
  // over the budget (grow's rule), the oldest destination page leaves the list and is
  // returned; its pins go to the page after it.
  std::optional<Dropped> dropOldestOver(size_t len, size_t rows) {
    const size_t total = c.total_rows - dropped_rows + rows;
    if (dest.size() - dest_head <= 1 ||
        !list.overBudget(dest_bytes + len, total, dest[dest_head].rows, list.rows_))
      return std::nullopt;
    const DestPage oldest = dest[dest_head++];
    dest_bytes -= oldest.len;
    dropped_rows += oldest.rows;
    Node* old = measuring ? nullptr : list.first_;
    if (old) {
      dropPins(old);
      list.unlink(old);
    }
    return Dropped{old, oldest.len, oldest.compact};
  }

  // The destination page `old` leaves the list: what was placed on it goes to the first
  // cell of the page after it, marked garbage.
  void dropPins(const Node* old) {
    for (size_t i = 0; i < target.size(); ++i) {
      if (!placed[i] || target[i].node != old) continue;
      target[i] = Pin{old->next, 0, 0, true};
      if (i < list.tracked_pins_.size() && list.tracked_pins_[i] == list.viewport_pin_)
        viewport_dropped = true;
    }
  }

  // Makes the pages that measuring counted; they wait outside the list and page_size_.
  Result<void, Error> reserve() {
    for (const auto& [cap, count] : needed) {
      for (size_t i = 0; i < count; ++i) {
        auto n = list.createPage(cap);
        if (!n) return Err(n.error());
        list.page_size_ -= (*n)->data.memory_len;
        reserved.push_back(*n);
      }
    }
    return ok();
  }

  // Blocks nobody took go back through unmapBlock, not to the pool (a reserved page was
  // barely touched; a consumed one would only keep the old rows' memory resident there).
  void releaseSpare() {
    for (std::vector<Node*>* v : {&recycled, &reserved}) {
      for (Node* n : *v) {
        PageList::unmapBlock(n->data.memory, n->data.memory_len);
        n->data = page::Page();
        list.pool_.putNode(n);
      }
      v->clear();
    }
  }

  // A source page whose rows are all written.
  void consumed(Node* src) {
    released = true;
    if (measuring) {
      recycled_len.push_back(src->data.memory_len);
      return;
    }
    list.page_size_ -= src->data.memory_len;
    recycled.push_back(src);
  }

  void advance() {
    if (c.x + 1 == cols) {
      c.pending_wrap = true;
    } else {
      ++c.x;
      ++c.page_cell;
    }
  }

  // Replaces the destination page by one with more room; the write position and the
  // targets already placed on it follow.
  Result<void, Error> grow(const AdjustCapacity& req) {
    Node* old = c.node;
    auto fresh = list.adjustCapacity(old, req);
    if (!fresh) return Err(fresh.error());
    c.node = *fresh;
    c.node->data.dirty = true;
    c.reload(*this);
    for (size_t i = 0; i < target.size(); ++i)
      if (placed[i] && target[i].node == old) target[i].node = c.node;
    return ok();
  }

  // Writes one source cell at the write position with everything it refers to, growing
  // the destination page for what it lacks. The growth doubles the
  // destination's own capacity, so a page that fills up again keeps growing.
  Result<void, Error> copyCell(const page::Page& src, const Cell* s) {
    if (measuring) return ok();
    for (int attempt = 0;; ++attempt) {
      size_t need = 0;
      auto r = c.page->copyCell(src, s, c.page_row, c.page_cell, &need);
      if (r) return ok();
      // Take back what the failed copy left in the cell before the page is cloned.
      c.page->clearCells(c.page_row, c.x, static_cast<uint16_t>(c.x + 1));
      if (attempt == 8) return r;
      const auto req = c.page->capacity.grownFor(r.error(), need);
      if (!req) return r;
      if (auto g = grow(*req); !g) {
        if (!released) return g;
        // No way back: the cell keeps its text and width without the data.
        Cell v = *s;
        v.setHyperlink(false);
        v.setStyleId(0);
        if (v.hasGrapheme()) v.setContentTag(Cell::ContentTag::codepoint);
        *c.page_cell = v;
        degraded = g.error();
        return ok();
      }
    }
  }

  Result<void, Error> breakRow(const page::Capacity& cap) {
    return c.cursorScrollOrNewPage(*this, cap);
  }

  Result<void, Error> reflowRow(const Node* node, uint16_t sy, const page::Capacity& cap) {
    const page::Page& src = node->data;
    const Row* row = src.getRow(sy);
    uint16_t len = rowLength(src, row);

    // A pin in the trailing blanks stays on the destination row where the row's text
    // ends, at most at its last column; the row is copied up to the pin.
    const size_t start_x = c.pending_breaks > 0 || c.pending_wrap ? 0 : c.x;
    const size_t end_x = (start_x + len) % cols;
    const size_t max_x = len + (cols - 1 - end_x);
    for (size_t k = page_pin_next; k < page_pins.size(); ++k) {
      const size_t i = page_pins[k];
      if (source(i).y != sy) break;
      uint16_t x = target[i].x;
      if (x >= len) x = static_cast<uint16_t>(std::min<size_t>(x, max_x));
      target[i].x = x;
      len = std::max<uint16_t>(len, static_cast<uint16_t>(x + 1));
    }

    if (len == 0) {
      // A blank row is never soft-wrapped, so its line ends here, also when it continues
      // the row above: the next line must not be joined onto that one.
      ++c.pending_breaks;
      return ok();
    }
    for (; c.pending_breaks > 0; --c.pending_breaks)
      if (auto r = breakRow(cap); !r) return r;
    const Row::SemanticPrompt prompt = row->semanticPrompt();
    c.page_row->setSemanticPrompt(prompt);

    const Cell* cells = src.getCells(row);
    // A row without managed memory and without pins is copied in runs of narrow cells.
    const bool plain = !row->managedMemory() && (page_pin_next >= page_pins.size() ||
                                                 source(page_pins[page_pin_next]).y != sy);
    for (uint16_t sx = 0; sx < len; ++sx) {
      const Cell* s = &cells[sx];
      if (plain && !c.pending_wrap && s->wide() == Cell::Wide::narrow) {
        const auto room = static_cast<uint16_t>(std::min<int>(len - sx, cols - c.x));
        uint16_t n = 1;
        while (n < room && s[n].wide() == Cell::Wide::narrow)
          ++n;
        std::memcpy(static_cast<void*>(c.page_cell), s, n * sizeof(Cell));
        for (uint16_t i = 0; i < n; ++i)
          if (s[i].codepoint() == page::kKittyPlaceholder && s[i].hasText())
            c.page_row->set(Row::kKittyPlaceholder, true);
        c.x = static_cast<uint16_t>(c.x + n - 1);
        c.page_cell += n - 1;
        advance();
        sx = static_cast<uint16_t>(sx + n - 1);
        continue;
      }
      if (s->wide() == Cell::Wide::spacer_head) {
        // The reflow makes its own spacer heads where a wide character needs one.
        placePins(sy, sx);
        continue;
      }
      if (c.pending_wrap) {
        c.page_row->set(Row::kWrap, true);
        if (auto r = breakRow(cap); !r) return r;
        c.page_row->setSemanticPrompt(prompt);
        c.page_row->set(Row::kWrapContinuation, true);
      }
      if (s->wide() == Cell::Wide::wide) {
        if (cols == 1) {
          // No room for two columns: an empty narrow cell, its spacer tail dropped.
          placePins(sy, sx);
          if (sx + 1 < len) placePins(sy, static_cast<uint16_t>(sx + 1));
          *c.page_cell = Cell{};
          advance();
          ++sx;
          continue;
        }
        if (c.x + 1 == cols) {
          Cell head;
          head.setWide(Cell::Wide::spacer_head);
          *c.page_cell = head;
          c.pending_wrap = true;
          --sx;  // the same character again, on the next row
          continue;
        }
      } else if (s->wide() == Cell::Wide::spacer_tail && cols == 1) {
        placePins(sy, sx);
        continue;
      }
      placePins(sy, sx);
      if (auto r = copyCell(src, s); !r) return r;
      advance();
    }
    if (!row->wrap()) ++c.pending_breaks;
    return ok();
  }

  // Whether the source page `src` (its pins in page_pins) stays as it is at the new
  // width: no row soft-wraps, and each ends, with the pins on it, within the new width.
  // Each of its rows then reflows to one destination row holding the same cells, so the
  // page joins the destination whole, only its column count changed, instead of being
  // copied cell by cell. The rows whose cells past their length are not all zero go to
  // `tails`, to be blanked when the page is kept.
  bool keepable(const Node* src, uint32_t index) {
    const page::Page& p = src->data;
    if (p.size.rows == 0 || p.capacity.cols < cols) return false;
    for (size_t i : page_pins)
      if (source(i).x >= cols) return false;
    const uint16_t reach = std::max(p.size.cols, cols);
    const size_t tails_before = tails.size();
    for (uint16_t y = 0; y < p.size.rows; ++y) {
      const Row* row = p.getRow(y);
      const Cell* cs = p.getCells(row);
      uint16_t len = 0;
      if (row->wrap() || row->wrapContinuation() || (len = rowLength(p, row)) > cols ||
          (len > 0 && cs[len - 1].wide() == Cell::Wide::spacer_head)) {
        tails.resize(tails_before);
        return false;
      }
      if (zeroFrom(cs, len, reach)) continue;
      try {
        tails.push_back({index, y, len});
      } catch (const std::bad_alloc&) {
        tails.resize(tails_before);
        return false;
      }
    }
    return true;
  }

  // Whether cells [from, end) are all zero.
  static bool zeroFrom(const Cell* cs, uint16_t from, uint16_t end) {
    uint64_t any = 0;
    for (uint16_t x = from; x < end; ++x)
      any |= cs[x].bits;
    return any == 0;
  }

  // Puts a keepable source page after the write position; the line its last row ends
  // is the one a following row starts after. The blank rows owed before it are written
  // first. The page is not consumed: its block stays in use.
  Result<void, Error> keep(Node* src, uint32_t index, const page::Capacity& cap) {
    for (; c.pending_breaks > 1; --c.pending_breaks)
      if (auto r = breakRow(cap); !r) return r;
    page::Page& p = src->data;
    dest.back().rows = c.y + 1u;
    while (auto oldest = dropOldestOver(p.memory_len, p.size.rows))
      if (oldest->node) list.releaseNode(oldest->node);
    bool stays_compact = src_compact;
    if (src_compact && measuring) {
      // Cells to blank, or rows to take after its own: the page needs its block.
      bool tailed = false;
      for (size_t i = tail_next; i < tails.size() && !tailed; ++i)
        tailed = tails[i].page == index;
      if (tailed || p.size.rows < p.capacity.rows) {
        needs_block[index] = 1;
        stays_compact = false;
      }
    }
    try {
      dest.push_back({p.memory_len, p.size.rows, stays_compact});
    } catch (const std::bad_alloc&) {
      return Err(Error::OutOfMemory);
    }
    dest_bytes += p.memory_len;
    released = true;
    c.total_rows += p.size.rows;
    c.y = static_cast<uint16_t>(p.size.rows - 1);
    c.x = 0;
    c.row_capacity = p.capacity.rows;
    c.pending_wrap = false;
    c.pending_breaks = 1;
    if (!measuring) {
      fitKept(p, index);
      for (size_t i : page_pins) {
        const Pin& s = source(i);
        target[i] = Pin{src, s.y, s.x, s.garbage};
        placed[i] = 1;
      }
      src->serial = list.page_serial_++;
      list.insertAfter(c.node, src);
      c.node = src;
    }
    c.reload(*this);
    return ok();
  }

  // A kept page at the new width: each row keeps the cells reflowRow would copy (up to
  // its last cell that is not blank, or a pin after it), the rest are blank.
  void fitKept(page::Page& p, uint32_t index) {
    const uint16_t reach = std::max(p.size.cols, cols);
    size_t k = 0;
    // Pages measuring found keepable but the destination did not take have entries too.
    while (tail_next < tails.size() && tails[tail_next].page < index)
      ++tail_next;
    for (; tail_next < tails.size() && tails[tail_next].page == index; ++tail_next) {
      const Tail& t = tails[tail_next];
      uint16_t len = t.len;
      for (; k < page_pins.size() && source(page_pins[k]).y < t.y; ++k) {
      }
      for (; k < page_pins.size() && source(page_pins[k]).y == t.y; ++k)
        len = std::max<uint16_t>(len, static_cast<uint16_t>(source(page_pins[k]).x + 1));
      if (len < reach) p.clearCells(p.getRow(t.y), len, reach);
    }
    p.size.cols = cols;
    p.dirty = true;
  }

  // Appends blank rows at the bottom of the destination.
  Result<void, Error> appendRows(size_t n) {
    if (n == 0) return ok();
    auto cap = page::std_capacity.adjust(cols);
    if (!cap) return Err(cap.error());
    for (size_t i = 0; i < n; ++i) {
      page::Page& lp = list.last_->data;
      if (lp.size.rows < lp.capacity.rows) {
        lp.setRows(lp.size.rows + 1);
      } else {
        auto created = newPage(*cap);
        if (!created) return Err(created.error());
        (*created)->data.setRows(1);
        (*created)->data.dirty = true;
        list.insertAfter(list.last_, *created);
      }
      ++list.total_rows_;
    }
    return ok();
  }

  // Rows with wrap_continuation from the pin's row up to the top of the active area.
  size_t wrappedAbove(const Pin& p) const {
    const Pin top = list.getTopLeft(page::Tag::active);
    size_t n = 0;
    Pin cur = p;
    while (true) {
      if (cur.row()->wrapContinuation()) ++n;
      if (cur.node == top.node && cur.y == top.y) break;
      auto up = cur.up(1);
      if (!up) break;
      cur = *up;
    }
    return n;
  }
};

// ---- reflow cursor ----

Result<void, PageList::Error> PageList::ReflowCursor::cursorScrollOrNewPage(
    Reflow& reflow, const page::Capacity& cap) {
  if (y + 1 < row_capacity) {
    if (page) page->setRows(page->size.rows + 1);
    ++y;
  } else {
    auto fresh = reflow.nextPage(cap);
    if (!fresh) return Err(fresh.error());
    if (*fresh) {
      (*fresh)->data.setRows(1);
      (*fresh)->data.dirty = true;
      reflow.list.insertAfter(node, *fresh);
      node = *fresh;
    }
    row_capacity = cap.rows;
    y = 0;
  }
  x = 0;
  pending_wrap = false;
  ++total_rows;
  reload(reflow);
  return ok();
}

void PageList::ReflowCursor::reload(Reflow& reflow) {
  if (node == nullptr) {  // measuring
    page = nullptr;
    page_row = &reflow.scratch_row;
    page_cell = reflow.scratch_cells.data() + x;
    return;
  }
  page = &node->data;
  if (node->compacted()) {  // a kept page: the next row starts a new page
    page_row = nullptr;
    page_cell = nullptr;
    return;
  }
  page_row = page->getRow(y);
  page_cell = page->getCells(page_row) + x;
}

Result<void, PageList::Error> PageList::resizeCols(uint16_t new_cols,
                                                   std::optional<CursorPos> cursor) {
  if (new_cols == 0) return Err(Error::OutOfMemory);
  if (new_cols == cols_) return ok();
  const Rewriting rewriting(*this, false);
  // Compact pages of an unusual block length are not peeked: they are expanded first.
  for (Node* n = first_; n; n = n->next)
    if (n->compacted() && n->data.memory_len != page::std_page_size)
      if (auto r = expand(n); !r) return r;
  // Every source page's capacity at the new width must exist before anything changes.
  size_t source_pages = 0;
  for (Node* n = first_; n; n = n->next, ++source_pages)
    if (auto cap = n->data.capacity.adjust(new_cols); !cap) return Err(cap.error());
  const page::Capacity first_cap = *first_->data.capacity.adjust(new_cols);
  auto std_cap = page::std_capacity.adjust(new_cols);
  if (!std_cap) return Err(std_cap.error());

  Reflow rf(*this, new_cols);
  // The cursor's row keeps the rows below it, less what new wrapping above it adds.
  size_t wrapped_before = 0;
  size_t rows_below = 0;
  if (cursor) {
    if (auto p = pin(page::Point::active(std::min<uint16_t>(cursor->x, cols_ - 1), cursor->y))) {
      rf.cursor_pin = *p;
      rf.has_cursor = true;
      wrapped_before = rf.wrappedAbove(*p);
      rows_below = rows_ - 1u - cursor->y;
    }
  }
  const size_t pin_count = tracked_pins_.size() + (rf.has_cursor ? 1 : 0);
  try {
    rf.target.resize(pin_count);
    rf.placed.assign(pin_count, 0);
    rf.page_pins.reserve(pin_count);
    rf.scratch_cells.resize(new_cols);
    rf.recycled.reserve(source_pages);
    rf.recycled_len.reserve(source_pages);
    rf.kept.reserve(source_pages);
    rf.needs_block.assign(source_pages, 0);
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  for (size_t i = 0; i < pin_count; ++i)
    rf.target[i] = rf.source(i);

  // One pass over every source row: measuring, then writing. A failed pass leaves in
  // `stopped` the source page it could not finish.
  Node* const source_first = first_;
  Node* stopped = nullptr;
  auto pass = [&](Node* first_dest) -> Result<void, Error> {
    const size_t first_len =
        first_dest ? first_dest->data.memory_len : blockLen(page::Layout::init(first_cap));
    if (auto r = rf.recordFirst(first_len); !r) return r;
    rf.c = ReflowCursor();
    rf.c.node = first_dest;
    rf.c.total_rows = 1;
    rf.c.row_capacity = first_cap.rows;
    rf.c.reload(rf);
    size_t index = 0;
    for (Node* src = source_first; src; ++index) {
      Node* const next = src->next;
      const page::Capacity cap = *src->data.capacity.adjust(new_cols);
      // Measuring reads a compact page through the peek block, until the next page; one
      // too narrow to join the new width as it is will be rewritten, and is expanded now.
      const bool rewritten = src->data.capacity.cols < new_cols;
      if (rf.measuring && rewritten && src->compacted()) {
        if (auto r = expand(src); !r) {
          stopped = src;
          return r;
        }
      }
      const Peek peeked(*this, rf.measuring ? src : nullptr);
      if (auto r = peeked.result(); !r) {
        stopped = src;
        return r;
      }
      rf.src_compact = src->compacted() || peeked.active();
      rf.page_pins.clear();
      rf.page_pin_next = 0;
      for (size_t i = 0; i < pin_count; ++i)
        if (rf.source(i).node == src) rf.page_pins.push_back(i);
      std::sort(rf.page_pins.begin(), rf.page_pins.end(), [&](size_t a, size_t b) {
        const Pin& pa = rf.source(a);
        const Pin& pb = rf.source(b);
        return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
      });
      // Both passes take the same pages as they are: measuring decides.
      if (rf.measuring) rf.kept.push_back(rf.keepable(src, static_cast<uint32_t>(index)));
      if (rf.kept[index] && rf.c.pending_breaks > 0 && !rf.c.pending_wrap) {
        if (auto r = rf.keep(src, static_cast<uint32_t>(index), cap); !r) {
          stopped = src;
          return r;
        }
        src = next;
        continue;
      }
      if (rf.src_compact) rf.needs_block[index] = 1;  // rewritten row by row
      for (uint16_t y = 0; y < src->data.size.rows; ++y) {
        if (auto r = rf.reflowRow(src, y, cap); !r) {
          stopped = src;
          return r;
        }
        while (rf.page_pin_next < rf.page_pins.size() &&
               rf.source(rf.page_pins[rf.page_pin_next]).y == y)
          ++rf.page_pin_next;
      }
      if (!rf.measuring) {
        // Pins the rows did not reach (on a page without rows) go to the write position.
        for (size_t i : rf.page_pins) {
          if (rf.placed[i]) continue;
          rf.target[i] = Pin{rf.c.node, rf.c.y, std::min<uint16_t>(rf.c.x, new_cols - 1),
                             rf.source(i).garbage};
          rf.placed[i] = 1;
        }
      }
      rf.consumed(src);
      src = next;
    }
    return ok();
  };

  if (auto r = pass(nullptr); !r) return Err(r.error());
  // Refilling the active area and the rows below the cursor take at most 2 x rows rows.
  try {
    rf.needed.emplace_back(*std_cap, (2 * size_t{rows_} + std_cap->rows - 1) / std_cap->rows + 1);
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  size_t reserve_count = 0;
  for (const auto& n : rf.needed)
    reserve_count += n.second;
  try {
    rf.reserved.reserve(reserve_count);
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  if (auto r = rf.reserve(); !r) {
    rf.releaseSpare();
    return Err(r.error());
  }
  // The compact source pages the writing pass reads or writes get their blocks now,
  // while a failure still changes nothing.
  {
    size_t index = 0;
    for (Node* n = first_; n != nullptr; n = n->next, ++index) {
      if (!rf.needs_block[index]) continue;
      if (auto r = expand(n); !r) {
        rf.releaseSpare();
        return Err(r.error());
      }
    }
  }

  // The destination pages become the list; the source pages are reached from
  // source_first until each is consumed.
  Node* const old_first = first_;
  Node* const old_last = last_;
  const size_t old_total_rows = total_rows_;
  const uint16_t old_cols = cols_;
  auto rollback = [&](Error e) -> Result<void, Error> {
    while (first_) {
      Node* n = first_;
      unlink(n);
      destroyNode(n);
    }
    rf.releaseSpare();
    first_ = old_first;
    last_ = old_last;
    total_rows_ = old_total_rows;
    cols_ = old_cols;
    return Err(e);
  };
  rf.measuring = false;
  rf.released = false;
  rf.recycled_len.clear();
  auto dest = rf.newPage(first_cap);
  if (!dest) {
    rf.releaseSpare();
    return Err(dest.error());
  }
  first_ = last_ = nullptr;
  cols_ = new_cols;
  (*dest)->data.setRows(1);
  (*dest)->data.dirty = true;
  insertAfter(nullptr, *dest);
  if (auto r = pass(*dest); !r) {
    if (!rf.released) return rollback(r.error());
    // Measuring made every page this pass takes, so this is never reached; should it
    // be, the rows not yet written are dropped rather than left unreachable, and their
    // pins go to the last written cell.
    kLog.err("reflow could not finish, rows dropped err={}", r.error());
    for (Node* src = stopped; src;) {
      Node* const next = src->next;
      for (size_t i = 0; i < pin_count; ++i) {
        if (rf.placed[i] || rf.source(i).node != src) continue;
        rf.target[i] =
            Pin{rf.c.node, rf.c.y, std::min<uint16_t>(rf.c.x, new_cols - 1), rf.source(i).garbage};
        rf.placed[i] = 1;
      }
      destroyNode(src);
      src = next;
    }
  }
  total_rows_ = rf.c.total_rows - rf.dropped_rows;

  // Refill the active area, then give the cursor back the rows below it (from pages
  // made before the writing pass once a source page is gone).
  if (total_rows_ < rows_) {
    if (auto r = rf.appendRows(rows_ - total_rows_); !r && !rf.released) return rollback(r.error());
  }
  if (rf.has_cursor) {
    const Pin& cp = rf.target.back();
    if (pinIsActive(cp)) {
      const size_t wrapped_after = rf.wrappedAbove(cp);
      const size_t growth = wrapped_after > wrapped_before ? wrapped_after - wrapped_before : 0;
      const size_t expected = rows_below > growth ? rows_below - growth : 0;
      const size_t below = rows_ - 1 - pointFromPin(page::Tag::active, cp)->coord.y;
      if (below < expected) {
        if (auto r = rf.appendRows(expected - below); !r && !rf.released)
          return rollback(r.error());
      }
    }
  }

  for (size_t i = 0; i < tracked_pins_.size(); ++i)
    *tracked_pins_[i] = rf.target[i];
  rf.releaseSpare();
  viewport_pin_row_offset_.reset();
  if (rf.dropped_rows > 0) {
    viewport_pin_->garbage = false;
    if (viewport_ == Viewport::pin && rf.viewport_dropped) viewport_ = Viewport::top;
    fixViewportAfterErase(rf.dropped_rows);
    raiseSerialFloor();
  }
  if (rf.degraded)
    kLog.warn("reflow wrote cells without data that found no room err={}", *rf.degraded);
  return ok();
}

}  // namespace nuvix::terminal::page
