// The rows of a column reflow: each source row is measured or written at the write
// position, joining soft-wrapped rows into logical lines that split again at the new
// width; a source page whose rows fit the new width as they are joins the destination
// whole instead.
#include <algorithm>
#include <cstring>

#include "terminal/page/page_list.h"
#include "terminal/page/page_list_reflow.h"

namespace nuvix::terminal::page {

namespace {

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

// Every not yet placed pin on the source cell goes to the write position.
void PageList::Reflow::placePins(uint16_t sy, uint16_t sx) {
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

// Replaces the destination page by one with more room; the write position and the
// targets already placed on it follow.
Result<void, PageList::Error> PageList::Reflow::grow(const AdjustCapacity& req) {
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
Result<void, PageList::Error> PageList::Reflow::copyCell(const page::Page& src, const Cell* s) {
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

// A pin in the trailing blanks of source row `sy` (of length `len`) stays on the
// destination row where the row's text ends, at most at its last column; the row is
// copied up to the pin. Returns the length to copy.
uint16_t PageList::Reflow::pinnedLength(uint16_t sy, uint16_t len) {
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
  return len;
}

Result<void, PageList::Error> PageList::Reflow::reflowRow(const Node* node, uint16_t sy,
                                                          const page::Capacity& cap) {
  const page::Page& src = node->data;
  const Row* row = src.getRow(sy);
  const uint16_t len = pinnedLength(sy, rowLength(src, row));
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
    if (plain && !c.pending_wrap && cells[sx].wide() == Cell::Wide::narrow) {
      const auto room = static_cast<uint16_t>(std::min<int>(len - sx, cols - c.x));
      sx = static_cast<uint16_t>(sx + copyRun(&cells[sx], room) - 1);
      continue;
    }
    if (auto r = reflowCell(src, cells, sy, sx, len, prompt, cap); !r) return r;
  }
  if (!row->wrap()) ++c.pending_breaks;
  return ok();
}

// Copies the narrow cells from `s` on, at most `room` of them and at least one, to the
// write position, and returns how many.
uint16_t PageList::Reflow::copyRun(const Cell* s, uint16_t room) {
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
  return n;
}

// Writes source cell `sx` of row `sy` (of length `len`) with its pins, wrapping the
// destination row first when the last one is full. A wide character that does not fit
// the rest of the row leaves a spacer head and comes again on the next row (`sx` moves
// back); with one column it becomes an empty cell and its spacer tail is skipped.
Result<void, PageList::Error> PageList::Reflow::reflowCell(const page::Page& src, const Cell* cells,
                                                           uint16_t sy, uint16_t& sx, uint16_t len,
                                                           Row::SemanticPrompt prompt,
                                                           const page::Capacity& cap) {
  const Cell* s = &cells[sx];
  if (s->wide() == Cell::Wide::spacer_head) {
    // The reflow makes its own spacer heads where a wide character needs one.
    placePins(sy, sx);
    return ok();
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
      return ok();
    }
    if (c.x + 1 == cols) {
      Cell head;
      head.setWide(Cell::Wide::spacer_head);
      *c.page_cell = head;
      c.pending_wrap = true;
      --sx;  // the same character again, on the next row
      return ok();
    }
  } else if (s->wide() == Cell::Wide::spacer_tail && cols == 1) {
    placePins(sy, sx);
    return ok();
  }
  placePins(sy, sx);
  if (auto r = copyCell(src, s); !r) return r;
  advance();
  return ok();
}

// Whether the source page `src` (its pins in page_pins) stays as it is at the new
// width: no row soft-wraps, and each ends, with the pins on it, within the new width.
// Each of its rows then reflows to one destination row holding the same cells, so the
// page joins the destination whole, only its column count changed, instead of being
// copied cell by cell. The rows whose cells past their length are not all zero go to
// `tails`, to be blanked when the page is kept.
bool PageList::Reflow::keepable(const Node* src, uint32_t index) {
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

// Puts a keepable source page after the write position; the line its last row ends
// is the one a following row starts after. The blank rows owed before it are written
// first. The page is not consumed: its block stays in use.
Result<void, PageList::Error> PageList::Reflow::keep(Node* src, uint32_t index,
                                                     const page::Capacity& cap) {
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
void PageList::Reflow::fitKept(page::Page& p, uint32_t index) {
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

}  // namespace nuvix::terminal::page
