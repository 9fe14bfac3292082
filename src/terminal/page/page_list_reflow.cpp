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
#include <new>
#include <vector>

#include "os/log.h"
#include "terminal/page/page_list.h"
#include "terminal/page/page_list_reflow.h"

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

}  // namespace

// ---- destination pages ----

// A destination page of capacity `cap`: a consumed source block that fits, else a page
// made before the writing pass, else a new one (only before the first release, when
// a failure can still roll back). Measuring: nullptr, and what the writing pass will
// take is counted.
// `len`: the length of the block taken, as the budget counts it.
Result<PageList::Node*, PageList::Error> PageList::Reflow::newPage(const page::Capacity& cap,
                                                                   size_t* len_out) {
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
bool PageList::Reflow::haveRecycled(const page::Layout& layout) const {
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
Result<void, PageList::Error> PageList::Reflow::recordFirst(size_t len) {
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
Result<PageList::Node*, PageList::Error> PageList::Reflow::nextPage(const page::Capacity& cap) {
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

// When a destination page of `len` bytes and `rows` rows more takes the destination
// over the budget (grow's rule), the oldest destination page leaves the list and is
// returned; its pins go to the page after it.
std::optional<PageList::Reflow::Dropped> PageList::Reflow::dropOldestOver(size_t len, size_t rows) {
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
void PageList::Reflow::dropPins(const Node* old) {
  for (size_t i = 0; i < target.size(); ++i) {
    if (!placed[i] || target[i].node != old) continue;
    target[i] = Pin{old->next, 0, 0, true};
    if (i < list.tracked_pins_.size() && list.tracked_pins_[i] == list.viewport_pin_)
      viewport_dropped = true;
  }
}

// Makes the pages that measuring counted; they wait outside the list and page_size_.
Result<void, PageList::Error> PageList::Reflow::reserve() {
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
void PageList::Reflow::releaseSpare() {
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
void PageList::Reflow::consumed(Node* src) {
  released = true;
  if (measuring) {
    recycled_len.push_back(src->data.memory_len);
    return;
  }
  list.page_size_ -= src->data.memory_len;
  recycled.push_back(src);
}

// Appends blank rows at the bottom of the destination.
Result<void, PageList::Error> PageList::Reflow::appendRows(size_t n) {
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
size_t PageList::Reflow::wrappedAbove(const Pin& p) const {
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

// ---- the resize driver ----

// The cursor's pin and everything the passes keep per pin and per source page, made
// before anything changes.
Result<void, PageList::Error> PageList::Reflow::setUp(std::optional<CursorPos> cursor,
                                                      size_t source_pages) {
  if (cursor) {
    const uint16_t x = std::min<uint16_t>(cursor->x, list.cols_ - 1);
    if (auto p = list.pin(page::Point::active(x, cursor->y))) {
      cursor_pin = *p;
      has_cursor = true;
      wrapped_before = wrappedAbove(*p);
      rows_below = list.rows_ - 1u - cursor->y;
    }
  }
  pin_count = list.tracked_pins_.size() + (has_cursor ? 1 : 0);
  try {
    target.resize(pin_count);
    placed.assign(pin_count, 0);
    page_pins.reserve(pin_count);
    scratch_cells.resize(cols);
    recycled.reserve(source_pages);
    recycled_len.reserve(source_pages);
    kept.reserve(source_pages);
    needs_block.assign(source_pages, 0);
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  for (size_t i = 0; i < pin_count; ++i)
    target[i] = source(i);
  return ok();
}

// One pass over every source row: measuring (`first_dest` nullptr), then writing from
// the first destination page on. A failed pass leaves in `stopped` the source page it
// could not finish.
Result<void, PageList::Error> PageList::Reflow::pass(Node* first_dest) {
  const size_t first_len =
      first_dest ? first_dest->data.memory_len : blockLen(page::Layout::init(first_cap));
  if (auto r = recordFirst(first_len); !r) return r;
  c = ReflowCursor();
  c.node = first_dest;
  c.total_rows = 1;
  c.row_capacity = first_cap.rows;
  c.reload(*this);
  size_t index = 0;
  for (Node* src = source_first; src; ++index) {
    Node* const next = src->next;  // a kept page moves into the destination
    if (auto r = reflowPage(src, index); !r) {
      stopped = src;
      return r;
    }
    src = next;
  }
  return ok();
}

// The source page `src`, the `index`th: joined to the destination whole, or its rows
// reflowed one by one and the page consumed.
Result<void, PageList::Error> PageList::Reflow::reflowPage(Node* src, size_t index) {
  const page::Capacity cap = *src->data.capacity.adjust(cols);
  // Measuring reads a compact page through the peek block, until the next page; one
  // too narrow to join the new width as it is will be rewritten, and is expanded now.
  const bool rewritten = src->data.capacity.cols < cols;
  if (measuring && rewritten && src->compacted()) {
    if (auto r = list.expand(src); !r) return r;
  }
  const Peek peeked(list, measuring ? src : nullptr);
  if (auto r = peeked.result(); !r) return r;
  src_compact = src->compacted() || peeked.active();
  sortPagePins(src);
  // Both passes take the same pages as they are: measuring decides.
  if (measuring) kept.push_back(keepable(src, static_cast<uint32_t>(index)));
  if (kept[index] && c.pending_breaks > 0 && !c.pending_wrap)
    return keep(src, static_cast<uint32_t>(index), cap);
  if (src_compact) needs_block[index] = 1;  // rewritten row by row
  for (uint16_t y = 0; y < src->data.size.rows; ++y) {
    if (auto r = reflowRow(src, y, cap); !r) return r;
    while (page_pin_next < page_pins.size() && source(page_pins[page_pin_next]).y == y)
      ++page_pin_next;
  }
  if (!measuring) {
    // Pins the rows did not reach (on a page without rows) go to the write position.
    for (size_t i : page_pins)
      if (!placed[i]) placeAtWritePosition(i);
  }
  consumed(src);
  return ok();
}

// The pins of the source page `src` into page_pins, sorted by row and column.
void PageList::Reflow::sortPagePins(const Node* src) {
  page_pins.clear();
  page_pin_next = 0;
  for (size_t i = 0; i < pin_count; ++i)
    if (source(i).node == src) page_pins.push_back(i);
  std::sort(page_pins.begin(), page_pins.end(), [&](size_t a, size_t b) {
    const Pin& pa = source(a);
    const Pin& pb = source(b);
    return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
  });
}

// Pin `i` goes to the write position, at most on the last column.
void PageList::Reflow::placeAtWritePosition(size_t i) {
  target[i] = Pin{c.node, c.y, std::min<uint16_t>(c.x, cols - 1), source(i).garbage};
  placed[i] = 1;
}

// Between the passes, while a failure still changes nothing: the pages measuring
// counted, with those that refill the active area, are made, and the compact source
// pages the writing pass reads or writes get their blocks.
Result<void, PageList::Error> PageList::Reflow::prepareWrite(const page::Capacity& std_cap) {
  // Refilling the active area and the rows below the cursor take at most 2 x rows rows.
  try {
    needed.emplace_back(std_cap, (2 * size_t{list.rows_} + std_cap.rows - 1) / std_cap.rows + 1);
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  size_t reserve_count = 0;
  for (const auto& n : needed)
    reserve_count += n.second;
  try {
    reserved.reserve(reserve_count);
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  if (auto r = reserve(); !r) {
    releaseSpare();
    return Err(r.error());
  }
  size_t index = 0;
  for (Node* n = list.first_; n != nullptr; n = n->next, ++index) {
    if (!needs_block[index]) continue;
    if (auto r = list.expand(n); !r) {
      releaseSpare();
      return Err(r.error());
    }
  }
  return ok();
}

// The writing pass: the destination pages become the list; the source pages are reached
// from source_first until each is consumed.
Result<void, PageList::Error> PageList::Reflow::write() {
  old_first = list.first_;
  old_last = list.last_;
  old_total_rows = list.total_rows_;
  old_cols = list.cols_;
  measuring = false;
  released = false;
  recycled_len.clear();
  auto first_dest = newPage(first_cap);
  if (!first_dest) {
    releaseSpare();
    return Err(first_dest.error());
  }
  list.first_ = list.last_ = nullptr;
  list.cols_ = cols;
  (*first_dest)->data.setRows(1);
  (*first_dest)->data.dirty = true;
  list.insertAfter(nullptr, *first_dest);
  if (auto r = pass(*first_dest); !r) {
    if (!released) return rollback(r.error());
    // Measuring made every page this pass takes, so this is never reached; should it
    // be, the rows not yet written are dropped rather than left unreachable, and their
    // pins go to the last written cell.
    kLog.err("reflow could not finish, rows dropped err={}", r.error());
    dropUnwritten();
  }
  list.total_rows_ = c.total_rows - dropped_rows;
  return ok();
}

// The source pages from `stopped` on go, their pins not yet placed to the write position.
void PageList::Reflow::dropUnwritten() {
  for (Node* src = stopped; src;) {
    Node* const next = src->next;
    for (size_t i = 0; i < pin_count; ++i)
      if (!placed[i] && source(i).node == src) placeAtWritePosition(i);
    list.destroyNode(src);
    src = next;
  }
}

// Before the first source page is released: the destination pages go, and the list is
// as it was, its pages and pins untouched.
Result<void, PageList::Error> PageList::Reflow::rollback(Error e) {
  while (list.first_) {
    Node* n = list.first_;
    list.unlink(n);
    list.destroyNode(n);
  }
  releaseSpare();
  list.first_ = old_first;
  list.last_ = old_last;
  list.total_rows_ = old_total_rows;
  list.cols_ = old_cols;
  return Err(e);
}

// Refills the active area, then gives the cursor back the rows below it (from pages
// made before the writing pass once a source page is gone).
Result<void, PageList::Error> PageList::Reflow::refill() {
  if (list.total_rows_ < list.rows_) {
    if (auto r = appendRows(list.rows_ - list.total_rows_); !r && !released)
      return rollback(r.error());
  }
  if (!has_cursor) return ok();
  const Pin& cp = target.back();
  if (!list.pinIsActive(cp)) return ok();
  const size_t wrapped_after = wrappedAbove(cp);
  const size_t growth = wrapped_after > wrapped_before ? wrapped_after - wrapped_before : 0;
  const size_t expected = rows_below > growth ? rows_below - growth : 0;
  const size_t below = list.rows_ - 1 - list.pointFromPin(page::Tag::active, cp)->coord.y;
  if (below < expected) {
    if (auto r = appendRows(expected - below); !r && !released) return rollback(r.error());
  }
  return ok();
}

// The reflow stands: the pins take their places, the spare blocks go and the viewport
// follows the rows the budget dropped.
void PageList::Reflow::finish() {
  for (size_t i = 0; i < list.tracked_pins_.size(); ++i)
    *list.tracked_pins_[i] = target[i];
  releaseSpare();
  list.viewport_pin_row_offset_.reset();
  if (dropped_rows > 0) {
    list.viewport_pin_->garbage = false;
    if (list.viewport_ == Viewport::pin && viewport_dropped) list.viewport_ = Viewport::top;
    list.fixViewportAfterErase(dropped_rows);
    list.raiseSerialFloor();
  }
  if (degraded) kLog.warn("reflow wrote cells without data that found no room err={}", *degraded);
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

  // Measuring, the pages the writing pass needs, writing: each step fails before the
  // first source page is released with the list as it was.
  Reflow rf(*this, new_cols, first_cap);
  if (auto r = rf.setUp(cursor, source_pages); !r) return r;
  if (auto r = rf.pass(nullptr); !r) return r;
  if (auto r = rf.prepareWrite(*std_cap); !r) return r;
  if (auto r = rf.write(); !r) return r;
  if (auto r = rf.refill(); !r) return r;
  rf.finish();
  return ok();
}

}  // namespace nuvix::terminal::page
