// Resizing a page list in place: columns cut or extended without rewrapping, rows
// trimmed into scrollback or added at the bottom, and the choice of order when the
// columns are reflowed as well.
#include <algorithm>
#include <new>
#include <vector>

#include "terminal/page/page_list.h"

namespace nuvix::terminal::page {

namespace {

// A row holds content that a row trim must keep.
bool rowHasCodepoint(const page::Page& p, const Row* row) {
  const Cell* cs = p.getCells(row);
  for (uint16_t x = 0; x < p.size.cols; ++x)
    if (cs[x].hasText()) return true;
  return false;
}

}  // namespace

namespace {

// Narrowing: cells past the new width are released; a wide character cut at the edge is
// blanked whole rather than left without its spacer tail.
void narrowPage(page::Page& p, uint16_t new_cols) {
  const uint16_t old_cols = p.size.cols;
  for (uint16_t y = 0; y < p.size.rows; ++y) {
    Row* row = p.getRow(y);
    Cell* cs = p.getCells(row);
    const Cell::Wide edge = cs[new_cols - 1].wide();
    const uint16_t from = edge == Cell::Wide::wide ? static_cast<uint16_t>(new_cols - 1) : new_cols;
    p.clearCells(row, from, old_cols);
    if (edge == Cell::Wide::spacer_head) cs[new_cols - 1].setWide(Cell::Wide::narrow);
  }
  p.size.cols = new_cols;
  p.dirty = true;
}

}  // namespace

Result<void, PageList::Error> PageList::resizeWithoutReflow(const ResizeOptions& opt) {
  const uint16_t new_cols = opt.cols.value_or(cols_);
  const uint16_t new_rows = opt.rows.value_or(rows_);
  if (new_cols == 0 || new_rows == 0) return Err(Error::OutOfMemory);
  const Rewriting rewriting(*this, new_cols != cols_);
  if (auto r = rewriting.result(); !r) return r;
  const size_t old_min_max = min_max_size_;
  if (!opt.reflow) {
    auto m = minMaxSize(new_cols, new_rows);
    if (!m) return Err(m.error());
    min_max_size_ = *m;
  }
  auto fail = [&](Error e) -> Result<void, Error> {
    if (!opt.reflow) min_max_size_ = old_min_max;
    return Err(e);
  };

  // Rows that growing the active area will append, reserved before anything changes.
  size_t append = 0;
  const bool cursor_on_last = !opt.cursor || opt.cursor->y + 1u >= rows_;
  if (new_rows > rows_) {
    if (!cursor_on_last)
      append = new_rows - rows_;
    else if (total_rows_ < new_rows)
      append = new_rows - total_rows_;
  }
  Node* reserve = nullptr;
  auto freeReserve = [&] {
    while (reserve) {
      Node* n = reserve;
      reserve = n->next;
      n->next = nullptr;
      page_size_ += n->data.memory_len;  // destroyNode takes it off again
      destroyNode(n);
    }
  };
  if (append > 0) {
    auto cap = page::std_capacity.adjust(new_cols);
    if (!cap) return fail(cap.error());
    const size_t pages = (append + cap->rows - 1) / cap->rows;
    for (size_t i = 0; i < pages; ++i) {
      auto n = createPage(*cap);
      if (!n) {
        freeReserve();
        return fail(n.error());
      }
      page_size_ -= (*n)->data.memory_len;  // not in the list while held
      (*n)->next = reserve;
      reserve = *n;
    }
  }

  if (new_cols < cols_) {
    for (Node* n = first_; n; n = n->next)
      narrowPage(n->data, new_cols);
    cols_ = new_cols;
    for (Pin* p : tracked_pins_)
      if (p->x >= new_cols) p->x = static_cast<uint16_t>(new_cols - 1);
  } else if (new_cols > cols_) {
    if (auto r = widenWithoutReflow(new_cols, std::max(rows_, new_rows)); !r) {
      freeReserve();
      return fail(r.error());
    }
  }

  if (new_rows < rows_) {
    // Blank rows at the bottom go first; whatever is left moves into scrollback.
    size_t trimmed = 0;
    const size_t limit = rows_ - new_rows;
    while (trimmed < limit && last_) {
      page::Page& p = last_->data;
      if (p.size.rows == 0) break;
      const auto y = static_cast<uint16_t>(p.size.rows - 1);
      Row* row = p.getRow(y);
      if (row->semanticPrompt() != Row::SemanticPrompt::unmarked || rowHasCodepoint(p, row)) break;
      bool pinned = false;
      for (const Pin* t : tracked_pins_)
        if (t->node == last_ && t->y == y) pinned = true;
      if (pinned) break;
      p.clearCells(row, 0, p.size.cols);
      row->bits = row->cells();
      p.setRows(p.size.rows - 1);
      --total_rows_;
      ++trimmed;
      if (p.size.rows == 0 && first_ != last_) erasePage(last_);
    }
    rows_ = new_rows;
  } else if (new_rows > rows_) {
    rows_ = new_rows;
    for (size_t i = 0; i < append; ++i) {
      Node* before = reserve;
      auto g = growWith(&reserve);
      if (!g) break;  // cannot happen with the reserve taken above
      if (reserve != before) page_size_ += (*g)->data.memory_len;
    }
    if (viewport_ == Viewport::pin && pinIsActive(*viewport_pin_)) viewport_ = Viewport::active;
  }
  freeReserve();
  pruneToBudget();
  return ok();
}

void PageList::pruneToBudget() {
  size_t removed = 0;
  bool viewport_dropped = false;
  while (first_ != last_ && overBudget(page_size_, total_rows_, first_->data.size.rows, rows_)) {
    Node* node = first_;
    for (Pin* p : tracked_pins_) {
      if (p->node != node) continue;
      viewport_dropped = viewport_dropped || p == viewport_pin_;
      *p = Pin{node->next, 0, 0, true};
    }
    removed += node->data.size.rows;
    total_rows_ -= node->data.size.rows;
    unlink(node);
    releaseNode(node);
  }
  if (removed == 0) return;
  viewport_pin_->garbage = false;
  if (viewport_ == Viewport::pin && viewport_dropped) viewport_ = Viewport::top;
  fixViewportAfterErase(removed);
  raiseSerialFloor();
}

void PageList::raiseSerialFloor() {
  uint64_t oldest = page_serial_;
  for (const Node* n = first_; n; n = n->next)
    oldest = std::min(oldest, n->serial);
  page_serial_min_ = std::max(page_serial_min_, oldest);
}

// Widening without rewrap. Pages whose capacity already has the columns (narrowed
// before) only raise their column count; the others are copied row by row into pages of
// the new width, packed into the spare rows of the page made before them. All copies are
// made before anything changes, so a failure leaves the list as it was. Wider rows take
// more memory: while the copy grows past the budget its oldest pages are dropped, so it
// never holds much more than the budget beside the old pages.
Result<void, PageList::Error> PageList::widenWithoutReflow(uint16_t new_cols, size_t keep_rows) {
  std::vector<Node*> order;  // the final sequence of nodes, from order[head]
  std::vector<Node*> made;   // the pages made here, from made[made_head]
  std::vector<Pin> target(tracked_pins_.size());
  std::vector<uint8_t> dropped(tracked_pins_.size());  // the target's page was dropped
  try {
    // A copied page takes at most one new page per row (when no row packs).
    size_t n = 0;
    for (Node* p = first_; p; p = p->next)
      n += p->data.capacity.cols >= new_cols ? 1 : size_t{p->data.size.rows} + 1;
    order.reserve(n + 1);
    made.reserve(n + 1);
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  for (size_t i = 0; i < tracked_pins_.size(); ++i)
    target[i] = *tracked_pins_[i];
  size_t head = 0;
  size_t made_head = 0;
  size_t order_bytes = 0;
  size_t order_rows = 0;
  size_t dropped_rows = 0;
  auto discard = [&](Error e) -> Result<void, Error> {
    for (size_t i = made_head; i < made.size(); ++i)
      destroyNode(made[i]);
    return Err(e);
  };
  auto push = [&](Node* node) {
    order.push_back(node);
    order_bytes += node->data.memory_len;
    order_rows += node->data.size.rows;
  };
  // The oldest pages go while the sequence is over the budget and the rest holds the
  // rows to keep. A page made here goes back to the pool at once (the next page made
  // takes its block, already in memory); an old one is freed at the commit.
  auto keepBudget = [&] {
    while (order.size() - head > 1) {
      Node* oldest = order[head];
      const size_t oldest_rows = oldest->data.size.rows;
      if (!overBudget(order_bytes, order_rows, oldest_rows, keep_rows)) break;
      ++head;
      order_bytes -= oldest->data.memory_len;
      order_rows -= oldest_rows;
      dropped_rows += oldest_rows;
      for (size_t i = 0; i < target.size(); ++i)
        if (!dropped[i] && target[i].node == oldest) dropped[i] = 1;
      if (made_head < made.size() && made[made_head] == oldest) {
        ++made_head;
        destroyNode(oldest);
      }
    }
  };

  Node* tail = nullptr;  // the page made last, while the previous page was copied too
  for (Node* node = first_; node; node = node->next) {
    page::Page& src = node->data;
    if (src.capacity.cols >= new_cols) {
      push(node);
      keepBudget();
      tail = nullptr;
      continue;
    }
    auto cap = src.capacity.adjust(new_cols);
    if (!cap) return discard(cap.error());
    for (uint16_t y = 0; y < src.size.rows; ++y) {
      bool copied = false;
      if (tail && tail->data.size.rows < tail->data.capacity.rows) {
        page::Page& d = tail->data;
        Row* row = d.getRow(d.size.rows);
        d.setRows(d.size.rows + 1);
        if (d.clonePartialRowFrom(src, row, src.getRow(y), 0, src.size.cols)) {
          copied = true;
          ++order_rows;
        } else {
          // The packed page lacks room for this row's data: the row starts a new page.
          d.clearCells(row, 0, d.size.cols);
          row->bits = row->cells();
          d.setRows(d.size.rows - 1);
        }
      }
      if (!copied) {
        auto fresh = createPage(*cap);
        if (!fresh) return discard(fresh.error());
        Node* m = *fresh;
        made.push_back(m);
        page::Page& d = m->data;
        d.setRows(1);
        d.dirty = true;
        push(m);
        tail = m;
        if (auto r = d.clonePartialRowFrom(src, d.getRow(0), src.getRow(y), 0, src.size.cols); !r)
          return discard(r.error());
        keepBudget();
      }
      for (size_t i = 0; i < tracked_pins_.size(); ++i) {
        const Pin* p = tracked_pins_[i];
        if (p->node == node && p->y == y)
          target[i] = Pin{tail, static_cast<uint16_t>(tail->data.size.rows - 1), p->x, p->garbage};
      }
    }
    // Pins on a page without rows go to the last row copied.
    if (src.size.rows == 0) {
      for (size_t i = 0; i < tracked_pins_.size(); ++i) {
        if (tracked_pins_[i]->node != node) continue;
        if (tail)
          target[i] = Pin{tail, static_cast<uint16_t>(tail->data.size.rows - 1), 0,
                          tracked_pins_[i]->garbage};
        else if (order.empty() || order.back() != node)
          push(node);  // nothing to hold them: keep the empty page
      }
    }
  }

  // Commit: nothing below can fail.
  const auto kept = order.begin() + static_cast<ptrdiff_t>(head);
  for (Node* node = first_; node;) {
    Node* next = node->next;
    node->prev = node->next = nullptr;
    if (std::find(kept, order.end(), node) == order.end()) {
      if (std::find(order.begin(), kept, node) != kept)
        releaseNode(node);  // dropped for the budget
      else
        destroyNode(node);
    } else if (node->data.size.cols < new_cols) {
      page::Page& p = node->data;
      const auto edge = static_cast<uint16_t>(p.size.cols - 1);
      for (uint16_t y = 0; y < p.size.rows; ++y) {
        Cell* c = p.getCell(y, edge);
        if (c->wide() == Cell::Wide::spacer_head) c->setWide(Cell::Wide::narrow);
      }
      p.size.cols = new_cols;
      p.dirty = true;
    }
    node = next;
  }
  first_ = last_ = nullptr;
  Node* prev = nullptr;
  for (auto it = kept; it != order.end(); ++it) {
    insertAfter(prev, *it);
    prev = *it;
  }
  bool viewport_dropped = false;
  for (size_t i = 0; i < tracked_pins_.size(); ++i) {
    if (dropped[i]) {
      target[i] = Pin{first_, 0, 0, true};
      viewport_dropped = viewport_dropped || tracked_pins_[i] == viewport_pin_;
    }
    *tracked_pins_[i] = target[i];
  }
  cols_ = new_cols;
  if (dropped_rows > 0) {
    total_rows_ = order_rows;
    viewport_pin_->garbage = false;
    if (viewport_ == Viewport::pin && viewport_dropped) viewport_ = Viewport::top;
    fixViewportAfterErase(dropped_rows);
    raiseSerialFloor();
  }
  return ok();
}

// ---- resize with reflow ----

Result<void, PageList::Error> PageList::resize(const ResizeOptions& opt) {
  // Rows move under the viewport pin: its row offset is counted again when next needed.
  viewport_pin_row_offset_.reset();
  if (!opt.reflow) return resizeWithoutReflow(opt);
  const uint16_t new_cols = opt.cols.value_or(cols_);
  const uint16_t new_rows = opt.rows.value_or(rows_);
  const Rewriting rewriting(*this, false);
  if (auto r = rewriting.result(); !r) return r;
  const size_t old_min_max = min_max_size_;
  auto m = minMaxSize(new_cols, new_rows);
  if (!m) return Err(m.error());
  min_max_size_ = *m;
  auto fail = [&](Error e) -> Result<void, Error> {
    min_max_size_ = old_min_max;
    return Err(e);
  };
  if (new_cols == cols_) {
    if (auto r = resizeWithoutReflow(opt); !r) return fail(r.error());
    return ok();
  }
  // The cursor's position between the two steps comes from a pin that both keep valid.
  Pin* cursor_pin = nullptr;
  if (opt.cursor) {
    if (auto p =
            pin(page::Point::active(std::min<uint16_t>(opt.cursor->x, cols_ - 1), opt.cursor->y))) {
      auto t = trackPin(*p);
      if (!t) return fail(t.error());
      cursor_pin = *t;
    }
  }
  auto cursorNow = [&]() -> std::optional<CursorPos> {
    if (!cursor_pin || !pinIsActive(*cursor_pin)) return std::nullopt;
    const auto pt = pointFromPin(page::Tag::active, *cursor_pin);
    return CursorPos{cursor_pin->x, static_cast<uint16_t>(pt->coord.y)};
  };
  auto finish = [&](Result<void, Error> r) -> Result<void, Error> {
    if (cursor_pin) untrackPin(cursor_pin);
    if (!r) return fail(r.error());
    pruneToBudget();
    return ok();
  };
  ResizeOptions rows_only = opt;
  if (new_cols > cols_) {
    if (auto r = resizeCols(new_cols, cursorNow()); !r) return finish(r);
    rows_only.cols = new_cols;
    rows_only.cursor = cursorNow();
    return finish(resizeWithoutReflow(rows_only));
  }
  rows_only.cols = cols_;
  const uint16_t old_rows = rows_;
  if (auto r = resizeWithoutReflow(rows_only); !r) return finish(r);
  auto r = resizeCols(new_cols, cursorNow());
  if (!r && rows_ != old_rows) {
    // The reflow left the list as it was before it; put the row count back as well.
    ResizeOptions back;
    back.rows = old_rows;
    back.reflow = true;
    back.cursor = cursorNow();
    (void)resizeWithoutReflow(back);
  }
  return finish(r);
}

}  // namespace nuvix::terminal::page
