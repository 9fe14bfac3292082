// PageList: pins, points and the iterators over pages, rows and cells.
#include <algorithm>

#include "terminal/page/page_list.h"

namespace nuvix::terminal::page {

// ---- pins and points ----

PageList::Pin PageList::activeTopLeft() const {
  // Walks back from the last page, taking rows off until a page holds the rest. With 24 rows, a
  // last page of 10 and one of 50 above it, 14 are left, so the top is row 36 of the 50-row page.
  size_t r = rows_;
  Node* n = last_;
  while (n) {
    if (n->data.size.rows >= r)
      return Pin{n, static_cast<uint16_t>(n->data.size.rows - r), 0, false};
    r -= n->data.size.rows;
    if (!n->prev) break;
    n = n->prev;
  }
  return Pin{first_, 0, 0, false};  // fewer rows than the active area: the first row
}

bool PageList::pinIsActive(const Pin& p) const {
  const Pin tl = activeTopLeft();
  // The active area runs to the end of the list, so no lower bound is tested: on the top's own
  // page the row decides, and a later page counts whole.
  if (p.node == tl.node) return p.y >= tl.y;
  for (Node* n = tl.node->next; n; n = n->next)
    if (n == p.node) return true;
  return false;
}

PageList::Pin PageList::getTopLeft(page::Tag tag) const {
  switch (tag) {
    case page::Tag::active:
      return activeTopLeft();
    case page::Tag::viewport:
      switch (viewport_) {
        case Viewport::active:
          return activeTopLeft();
        case Viewport::top:
          return Pin{first_, 0, 0, false};
        case Viewport::pin:
          return *viewport_pin_;
      }
      break;
    case page::Tag::screen:
    // History and screen start at the same row; they differ only in their bottom-right.
    case page::Tag::history:
      return Pin{first_, 0, 0, false};
  }
  return Pin{first_, 0, 0, false};
}

std::optional<PageList::Pin> PageList::getBottomRight(page::Tag tag) const {
  const uint16_t last_col = static_cast<uint16_t>(cols_ - 1);
  switch (tag) {
    case page::Tag::active:
    case page::Tag::screen:
      return Pin{last_, static_cast<uint16_t>(last_->data.size.rows - 1), last_col, false};
    case page::Tag::viewport: {
      // There is no such row when the list ends before the viewport is filled.
      auto p = getTopLeft(page::Tag::viewport).down(rows_ - 1);
      if (!p) return std::nullopt;
      p->x = last_col;
      return p;
    }
    case page::Tag::history: {
      const Pin tl = activeTopLeft();
      // The row just above the active area; there is none when the active area starts at the first
      // row.
      auto p = tl.up(1);
      if (!p) return std::nullopt;
      p->x = last_col;
      return p;
    }
  }
  return std::nullopt;
}

std::optional<PageList::Pin> PageList::pin(page::Point pt) const {
  if (pt.coord.x >= cols_) return std::nullopt;
  // The y counts down from the tag's own top-left, so one coordinate can name different rows under
  // different tags.
  auto p = getTopLeft(pt.tag).down(pt.coord.y);
  if (!p) return std::nullopt;
  p->x = pt.coord.x;
  p->garbage = false;
  return p;
}

// The inverse of pin(). With a top at row 36 of a 50-row page, a pin at row 5 of the next page
// gives 14 + 5 = 19. A pin above the top gives nothing, but one below the tag's area still gets a
// point, with a y past its end.
std::optional<page::Point> PageList::pointFromPin(page::Tag tag, const Pin& p) const {
  const Pin tl = getTopLeft(tag);
  size_t y = 0;
  if (p.node == tl.node) {
    if (p.y < tl.y) return std::nullopt;
    y = p.y - tl.y;
  } else {
    y = tl.node->data.size.rows - tl.y;
    Node* n = tl.node->next;
    while (n && n != p.node) {
      y += n->data.size.rows;
      n = n->next;
    }
    if (!n) return std::nullopt;
    y += p.y;
  }
  return page::Point{tag, {p.x, static_cast<uint32_t>(y)}};
}

Result<PageList::Pin*, PageList::Error> PageList::trackPin(const Pin& p) {
  Pin* tracked = pool_.takePin();
  if (tracked == nullptr) return Err(Error::OutOfMemory);
  *tracked = p;
  // Written before the push, while the size is still the index this pin will get.
  MemoryPool::trackedIndex(tracked) = tracked_pins_.size();
  try {
    tracked_pins_.push_back(tracked);
  } catch (const std::bad_alloc&) {
    pool_.putPin(tracked);
    return Err(Error::OutOfMemory);
  }
  return tracked;
}

void PageList::untrackPin(Pin* p) {
  if (p == viewport_pin_) return;
  // A slot keeps its index when it goes back to the pool, so a pin untracked twice finds
  // another pin (or none) at its old index and is left alone.
  const size_t i = MemoryPool::trackedIndex(p);
  if (i >= tracked_pins_.size() || tracked_pins_[i] != p) return;
  // The last pin fills the gap, so nothing else shifts. Its stored index must follow it, or a
  // later untrackPin would not find it. When the pin removed is itself the last, the same steps
  // simply drop it.
  Pin* moved = tracked_pins_.back();
  tracked_pins_[i] = moved;
  MemoryPool::trackedIndex(moved) = i;
  tracked_pins_.pop_back();
  pool_.putPin(p);
}

// Gives nothing when the list ends too soon, where downOverflow stops at the last row.
std::optional<PageList::Pin> PageList::Pin::down(size_t n) const {
  const auto m = downOverflow(n);
  if (m.overflow > 0) return std::nullopt;
  return m.pin;
}

std::optional<PageList::Pin> PageList::Pin::up(size_t n) const {
  const auto m = upOverflow(n);
  if (m.overflow > 0) return std::nullopt;
  return m.pin;
}

PageList::Pin::Moved PageList::Pin::downOverflow(size_t n) const {
  const size_t below = node->data.size.rows - y - 1;
  if (n <= below) return {Pin{node, static_cast<uint16_t>(y + n), x, false}, 0};
  // From row 8 of a 10-row page, 3 rows down: 1 is used up here, n becomes 2, and the pin lands on
  // row 1 of the next page.
  n -= below;
  Node* cur = node;
  while (cur->next) {
    cur = cur->next;
    const size_t h = cur->data.size.rows;
    if (h >= n) return {Pin{cur, static_cast<uint16_t>(n - 1), x, false}, 0};
    n -= h;
  }
  // The list ended first: the pin stops at its last row, and n is the number of rows that were
  // missing.
  return {Pin{cur, static_cast<uint16_t>(cur->data.size.rows - 1), x, false}, n};
}

PageList::Pin::Moved PageList::Pin::upOverflow(size_t n) const {
  if (n <= y) return {Pin{node, static_cast<uint16_t>(y - n), x, false}, 0};
  // From row 1, 3 rows up: 1 is used up here, n becomes 2, and on a 10-row page above the pin
  // lands on row 8.
  n -= y;
  Node* cur = node;
  while (cur->prev) {
    cur = cur->prev;
    const size_t h = cur->data.size.rows;
    if (h >= n) return {Pin{cur, static_cast<uint16_t>(h - n), x, false}, 0};
    n -= h;
  }
  return {Pin{cur, 0, x, false}, n};
}

// ---- iterators ----

PageList::PageIterator PageList::pageIterator(Direction dir, page::Point tl,
                                              std::optional<page::Point> bl) const {
  const auto start = pin(tl);
  const auto end = bl ? pin(*bl) : getBottomRight(tl.tag);
  PageIterator it;
  it.direction = dir;
  if (!start) return it;
  // The iterator goes from row to limit_row, so an upward walk takes the two corners the other way
  // round.
  if (dir == Direction::right_down) {
    it.row = start;
    it.limit_row = end;
  } else {
    it.row = end ? end
                 : std::optional<Pin>(
                       Pin{last_, static_cast<uint16_t>(last_->data.size.rows - 1), 0, false});
    it.limit_row = start;
  }
  if (bl && !end) it.row.reset();  // the given bottom-right does not exist
  return it;
}

std::optional<PageList::PageIterator::Chunk> PageList::PageIterator::next() {
  if (!row) return std::nullopt;
  const Pin cur = *row;
  if (expand_pages) cur.node->readable();
  const page::Page& p = cur.node->data;
  if (direction == Direction::right_down) {
    if (limit_row && limit_row->node == cur.node) {
      // The page with the limit is the last one; a limit above the starting row yields no chunk at
      // all.
      row.reset();
      if (limit_row->y < cur.y) return std::nullopt;
      return Chunk{cur.node, cur.y, static_cast<uint16_t>(limit_row->y + 1)};
    }
    if (limit_count) {
      const size_t left = p.size.rows - cur.y;
      const size_t m = std::min(left, *limit_count);
      *limit_count -= m;
      if (*limit_count > 0 && cur.node->next)
        row = Pin{cur.node->next, 0, 0, false};
      else
        row.reset();
      return Chunk{cur.node, cur.y, static_cast<uint16_t>(cur.y + m)};
    }
    if (cur.node->next)
      row = Pin{cur.node->next, 0, 0, false};
    else
      row.reset();
    return Chunk{cur.node, cur.y, p.size.rows};
  }
  if (limit_row && limit_row->node == cur.node) {
    row.reset();
    if (limit_row->y > cur.y) return std::nullopt;
    return Chunk{cur.node, limit_row->y, static_cast<uint16_t>(cur.y + 1)};
  }
  if (limit_count) {
    // From row 9 with a limit of 4 this is 4, and the chunk covers rows 6 to 9. With a limit of 15
    // it is 10, and 5 carry over to the page above.
    const size_t m = std::min<size_t>(cur.y + 1, *limit_count);
    *limit_count -= m;
    Node* prev = cur.node->prev;
    if (*limit_count > 0 && prev)
      row = Pin{prev, static_cast<uint16_t>(prev->data.size.rows - 1), 0, false};
    else
      row.reset();
    return Chunk{cur.node, static_cast<uint16_t>(cur.y + 1 - m), static_cast<uint16_t>(cur.y + 1)};
  }
  Node* prev = cur.node->prev;
  if (prev)
    row = Pin{prev, static_cast<uint16_t>(prev->data.size.rows - 1), 0, false};
  else
    row.reset();
  return Chunk{cur.node, 0, static_cast<uint16_t>(cur.y + 1)};
}

PageList::RowIterator PageList::rowIterator(Direction dir, page::Point tl,
                                            std::optional<page::Point> bl) const {
  RowIterator it;
  it.direction = dir;
  it.pages = pageIterator(dir, tl, bl);
  // The first chunk is fetched here, so that next() can return a row first and advance afterwards.
  it.chunk = it.pages.next();
  if (it.chunk) {
    it.offset =
        dir == Direction::right_down ? it.chunk->start : static_cast<uint16_t>(it.chunk->end - 1);
  }
  return it;
}

std::optional<PageList::Pin> PageList::RowIterator::next() {
  if (!chunk) return std::nullopt;
  const Pin result{chunk->node, offset, 0, false};
  if (direction == Direction::right_down) {
    if (offset + 1 < chunk->end) {
      ++offset;
    } else {
      // Fetched while the last row of the present chunk is being returned, so the iterator already
      // holds the following node, which must stay alive until the next call.
      chunk = pages.next();
      if (chunk) offset = chunk->start;
    }
  } else {
    if (offset > chunk->start) {
      --offset;
    } else {
      chunk = pages.next();
      if (chunk) offset = static_cast<uint16_t>(chunk->end - 1);
    }
  }
  return result;
}

PageList::CellIterator PageList::cellIterator(Direction dir, page::Point tl,
                                              std::optional<page::Point> bl) const {
  CellIterator it;
  it.direction = dir;
  it.rows = rowIterator(dir, tl, bl);
  // Row pins come with column 0. Only the first row is entered at a given column; later rows start
  // at their edge.
  it.cell = it.rows.next();
  if (it.cell) {
    if (dir == Direction::right_down) {
      it.cell->x = tl.coord.x;
    } else {
      it.cell->x = bl ? bl->coord.x : static_cast<uint16_t>(cols_ - 1);
    }
  }
  return it;
}

std::optional<PageList::Pin> PageList::CellIterator::next() {
  if (!cell) return std::nullopt;
  const Pin result = *cell;
  // A row ends at the width of its own page, not at cols_.
  const uint16_t page_cols = cell->node->data.size.cols;
  if (direction == Direction::right_down) {
    if (cell->x + 1 < page_cols) {
      ++cell->x;
    } else {
      cell = rows.next();
      if (cell) cell->x = 0;
    }
  } else {
    if (cell->x > 0) {
      --cell->x;
    } else {
      cell = rows.next();
      if (cell) cell->x = static_cast<uint16_t>(cell->node->data.size.cols - 1);
    }
  }
  return result;
}

}  // namespace nuvix::terminal::page
