#include "terminal/page/page_list.h"

#include <algorithm>
#include <cstdio>

#include "os/log.h"
#include "terminal/page/page_memory.h"

namespace nuvix::terminal::page {

namespace {

constexpr log::Scoped kLog{"page_list"};

Result<page::Capacity, page::Error> stdCapacityFor(uint16_t cols) {
  return page::std_capacity.adjust(cols);
}

// The capacity of a page added after `prev`: the standard one for the width, with the
// style, grapheme, hyperlink and string room `prev` had to be given on the way. Output
// that filled one page's hyperlinks or graphemes goes on filling the next one's, and a
// page that starts with the room is not cloned over and over as it grows into it.
page::Capacity nextPageCapacity(const page::Capacity& std_cap, const page::Capacity& prev) {
  page::Capacity cap = std_cap;
  if (prev.cols != cap.cols || prev.rows != cap.rows) return cap;
  cap.styles = std::max(cap.styles, prev.styles);
  cap.grapheme_bytes = std::max(cap.grapheme_bytes, prev.grapheme_bytes);
  cap.hyperlink_bytes = std::max(cap.hyperlink_bytes, prev.hyperlink_bytes);
  cap.string_bytes = std::max(cap.string_bytes, prev.string_bytes);
  return cap;
}

// The room asked for a region that fills with the cells (graphemes, hyperlinks and their
// strings) of a page still taking rows: a page that used up `had` bytes of it in its
// first rows uses them up again as its other rows come at the same rate, and each
// rebuild copies every row so far. So it gets the room its whole capacity of rows takes
// at that rate, up to kMaxProjection times what was asked: output with a link on every
// line fills the first page of a fresh scrollback in a few rebuilds, not one per doubling.
constexpr size_t kMaxProjection = 4;

std::optional<size_t> projectedRoom(const page::Page& p, size_t had,
                                    const std::optional<size_t>& want) {
  if (!want || p.size.rows == 0 || p.size.rows >= p.capacity.rows) return want;
  const size_t rate = (had * p.capacity.rows + p.size.rows - 1) / p.size.rows;
  return std::max(*want, std::min(rate, *want * kMaxProjection));
}

// The same for a region holding `used` of its `had` bytes: the room it takes over the
// page's rows at that rate, when that is more than it has.
std::optional<size_t> roomForUse(const page::Page& p, size_t had, size_t used) {
  if (p.size.rows == 0 || p.size.rows >= p.capacity.rows) return std::nullopt;
  const size_t rate = (used * p.capacity.rows + p.size.rows - 1) / p.size.rows;
  if (rate <= had) return std::nullopt;
  return std::min(rate, had * kMaxProjection);
}

void resetRowHeader(Row* row) {
  row->bits = row->cells();
}

}  // namespace

// ---- life cycle ----

Result<size_t, PageList::Error> PageList::minMaxSize(uint16_t cols, uint16_t rows) {
  auto cap = stdCapacityFor(cols);
  if (!cap) return Err(cap.error());
  const size_t r = cap->rows;
  const size_t pages = r >= rows ? 1 : (rows + r - 1) / r;
  return (pages + 1) * page::std_page_size;
}

Result<void, PageList::Error> PageList::init(Allocator alloc, uint16_t c, uint16_t r,
                                             size_t max_size) {
  if (c == 0 || r == 0) return Err(Error::OutOfMemory);
  auto cap = stdCapacityFor(c);
  if (!cap) return Err(cap.error());
  auto min_size = minMaxSize(c, r);
  if (!min_size) return Err(min_size.error());
  alloc_ = alloc;
  if (auto p = pool_.init(alloc, 4); !p) return p;
  initialised_ = true;
  cols_ = c;
  rows_ = r;
  try {
    tracked_pins_.reserve(8);
    reexpanded_.reserve(kReexpandedRoom);
    spare_forms_.reserve(kSpareForms);
  } catch (const std::bad_alloc&) {
    deinit();
    return Err(Error::OutOfMemory);
  }
  // Pages of the standard capacity, as many as the rows need.
  size_t remaining = r;
  while (remaining > 0) {
    auto node = createPage(*cap);
    if (!node) {
      deinit();
      return Err(node.error());
    }
    const size_t take = std::min<size_t>(remaining, cap->rows);
    (*node)->data.setRows(static_cast<uint16_t>(take));
    insertAfter(last_, *node);
    remaining -= take;
  }
  total_rows_ = r;
  min_max_size_ = *min_size;
  auto vp = trackPin(Pin{first_, 0, 0, false});
  if (!vp) {
    deinit();
    return Err(vp.error());
  }
  viewport_pin_ = *vp;
  explicit_max_size_ = max_size;
  viewport_ = Viewport::active;
  viewport_pin_row_offset_.reset();
  page_serial_min_ = 0;
  return ok();
}

void PageList::deinit() {
  if (!initialised_) return;
  // The pool goes too: every block goes back through unmapBlock, whose bounded cache
  // keeps a few for the next screen.
  dropHistoryAside();
  while (first_) {
    Node* n = first_;
    unlink(n);
    releaseNode(n);
  }
  for (Pin* p : tracked_pins_)
    pool_.putPin(p);
  tracked_pins_.clear();
  std::vector<Pin*>().swap(tracked_pins_);
  std::vector<Node*>().swap(reexpanded_);
  rewalk_ = false;
  viewport_pin_ = nullptr;
  if (reserve_block_) unmapBlock(reserve_block_, page::std_page_size);
  reserve_block_ = nullptr;
  if (peek_block_) unmapBlock(peek_block_, page::std_page_size);
  peek_block_ = nullptr;
  std::vector<uint8_t>().swap(compact_scratch_);
  std::vector<std::vector<uint8_t>>().swap(spare_forms_);
  pool_.deinit();
  initialised_ = false;
}

Result<void, PageList::Error> PageList::reset() {
  auto cap = stdCapacityFor(cols_);
  if (!cap) {
    kLog.err("reset: std_capacity.adjust failed");
    return Err(cap.error());
  }
  dropHistoryAside();
  const size_t needed = (rows_ - 1) / cap->rows + 1;
  // Standard blocks of the old pages are recycled in place; only a shortfall is
  // created, before anything is changed.
  size_t standard = 0;
  for (Node* n = first_; n != nullptr; n = n->next)
    if (!n->compacted() && n->data.memory_len == page::std_page_size) ++standard;
  Node* extra = nullptr;
  for (size_t i = standard; i < needed; ++i) {
    auto node = createPage(*cap);
    if (!node) {
      kLog.err("initPages failed");
      while (extra != nullptr) {
        Node* next = extra->next;
        destroyNode(extra);
        extra = next;
      }
      return Err(node.error());
    }
    (*node)->next = extra;
    extra = *node;
  }
  Node* old = first_;
  first_ = last_ = nullptr;
  const page::Layout layout = page::Layout::init(*cap);
  size_t laid = 0;
  while (old != nullptr) {
    Node* n = old;
    old = old->next;
    n->prev = n->next = nullptr;
    if (laid == needed || n->compacted() || n->data.memory_len != page::std_page_size) {
      releaseNode(n);  // the pool is trimmed below
      continue;
    }
    n->data = page::Page::initReused(n->data.memory, page::std_page_size, layout);
    n->serial = page_serial_++;
    insertAfter(last_, n);
    ++laid;
  }
  while (extra != nullptr) {
    Node* n = extra;
    extra = extra->next;
    n->prev = n->next = nullptr;
    insertAfter(last_, n);
  }
  size_t remaining = rows_;
  for (Node* n = first_; n != nullptr; n = n->next) {
    const size_t take = std::min<size_t>(remaining, cap->rows);
    n->data.setRows(static_cast<uint16_t>(take));
    remaining -= take;
  }
  pool_.trimPages(needed);
  total_rows_ = rows_;
  page_serial_min_ = first_->serial;
  for (Pin* p : tracked_pins_)
    *p = Pin{first_, 0, 0, true};
  viewport_pin_->garbage = false;
  viewport_ = Viewport::active;
  viewport_pin_row_offset_.reset();
  return ok();
}

Result<PageList::Node*, PageList::Error> PageList::createPage(const page::Capacity& cap) {
  const page::Layout layout = page::Layout::init(cap);
  if (!layout.valid) return Err(Error::OutOfMemory);
  Node* node = pool_.takeNode();
  if (node == nullptr) return Err(Error::OutOfMemory);
  const bool standard = layout.total_size <= page::std_page_size;
  const size_t len = standard ? page::std_page_size : layout.total_size;
  const page::Block block = standard ? pool_.takePage() : page::mapBlock(len, page::Paging::huge);
  if (block.memory == nullptr) {
    pool_.putNode(node);
    return Err(Error::OutOfMemory);
  }
  node->data = page::Page::initEmpty(block.memory, len, layout, block.zeroed);
  node->serial = page_serial_++;
  node->list = this;
  page_size_ += len;
  return node;
}

void PageList::destroyNode(Node* node) {
  if (dropCompactForm(node)) return;
  page_size_ -= node->data.memory_len;
  if (node->data.memory_len > page::std_page_size)
    unmapBlock(node->data.memory, node->data.memory_len);
  else
    pool_.putPage(node->data.memory);
  node->data = page::Page();
  pool_.putNode(node);
}

void PageList::releaseNode(Node* node) {
  if (dropCompactForm(node)) return;
  page_size_ -= node->data.memory_len;
  unmapBlock(node->data.memory, node->data.memory_len);
  node->data = page::Page();
  pool_.putNode(node);
}

bool PageList::dropCompactForm(Node* node) {
  if (!reexpanded_.empty()) std::erase(reexpanded_, node);
  if (!node->compacted()) return false;
  page_size_ -= node->data.memory_len;
  compact_bytes_ -= node->compact.capacity();
  compact_block_bytes_ -= node->data.memory_len;
  --compact_pages_;
  releaseForm(node);
  node->data = page::Page();
  pool_.putNode(node);
  return true;
}

void PageList::insertAfter(Node* at, Node* node) {
  node->prev = at;
  node->next = at ? at->next : first_;
  if (node->next)
    node->next->prev = node;
  else
    last_ = node;
  if (at)
    at->next = node;
  else
    first_ = node;
}

void PageList::unlink(Node* node) {
  if (node->prev)
    node->prev->next = node->next;
  else
    first_ = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    last_ = node->prev;
  node->prev = node->next = nullptr;
}

void PageList::erasePage(Node* node) {
  Node* dest = node->prev ? node->prev : node->next;
  for (Pin* p : tracked_pins_) {
    if (p->node != node) continue;
    *p = Pin{dest, 0, 0, p->garbage};
  }
  total_rows_ -= node->data.size.rows;
  unlink(node);
  destroyNode(node);
}

// ---- growth ----

Result<PageList::Node*, PageList::Error> PageList::growWith(Node** reserve) {
  if (growInLastPage()) return static_cast<Node*>(nullptr);
  const page::Page& lp = last_->data;
  auto std_cap = stdCapacityFor(cols_);
  if (!std_cap) return Err(std_cap.error());
  const page::Capacity next_cap = nextPageCapacity(*std_cap, lp.capacity);
  // History set aside is the oldest: it goes first to keep the budget.
  while (aside_first_ && page_size_ + aside_bytes_ + page::std_page_size > maxSize())
    dropOldestAside();
  if (first_ != last_ && page_size_ + page::std_page_size > maxSize() &&
      total_rows_ - first_->data.size.rows >= rows_) {
    Node* node = first_;
    const size_t old_rows = node->data.size.rows;
    unlink(node);
    const page::Layout layout = page::Layout::init(next_cap);
    auto fresh = node->compacted() || layout.total_size > node->data.memory_len
                     ? createPage(next_cap)
                     : Result<Node*, Error>(Err(Error::OutOfMemory));
    if (!fresh && node->compacted()) {
      // A compact page has no block to be reused, and none could be had.
      insertAfter(nullptr, node);
      return Err(fresh.error());
    }
    if (fresh) {
      // The oldest block is too small for the next page's capacity: a block of the
      // right size takes its place, and the pins on the old page follow to the new one.
      for (Pin* p : tracked_pins_)
        if (p->node == node) p->node = *fresh;
      destroyNode(node);
      node = *fresh;
    } else {
      const bool fits = layout.valid && layout.total_size <= node->data.memory_len;
      node->data = page::Page::initReused(node->data.memory, node->data.memory_len,
                                          fits ? layout : page::Layout::init(*std_cap));
    }
    node->data.setRows(1);
    total_rows_ = total_rows_ - old_rows + 1;
    if (viewport_ == Viewport::pin && viewport_pin_row_offset_) {
      if (*viewport_pin_row_offset_ >= old_rows)
        *viewport_pin_row_offset_ -= old_rows;
      else
        viewport_ = Viewport::top;
    }
    insertAfter(last_, node);
    node->serial = page_serial_++;
    // Serials below the oldest page left are gone, the recycled page's among them. The
    // oldest is looked for, not assumed to follow the recycled page: a page replaced in
    // place (adjustCapacity) carries a newer serial than the pages after it.
    raiseSerialFloor();
    for (Pin* p : tracked_pins_) {
      if (p->node != node) continue;
      *p = Pin{first_, 0, 0, true};
    }
    viewport_pin_->garbage = false;
    if (fresh) dropOldestOverBudget();
    compactAfterGrow();
    return node;
  }
  Node* node = nullptr;
  if (reserve && *reserve) {
    node = *reserve;
    *reserve = node->next;
    node->next = nullptr;
  } else {
    auto created = createPage(next_cap);
    if (!created) return Err(created.error());
    node = *created;
  }
  node->data.setRows(1);
  insertAfter(last_, node);
  ++total_rows_;
  if (!reserve) dropOldestOverBudget();
  compactAfterGrow();
  return node;
}

void PageList::dropOldestOverBudget() {
  while (first_ != last_ && page_size_ > maxSize() &&
         total_rows_ - first_->data.size.rows >= rows_) {
    Node* node = first_;
    const size_t old_rows = node->data.size.rows;
    unlink(node);
    total_rows_ -= old_rows;
    if (viewport_ == Viewport::pin && viewport_pin_row_offset_) {
      if (*viewport_pin_row_offset_ >= old_rows)
        *viewport_pin_row_offset_ -= old_rows;
      else
        viewport_ = Viewport::top;
    }
    page_serial_min_ = node->serial + 1;
    for (Pin* p : tracked_pins_)
      if (p->node == node) *p = Pin{first_, 0, 0, true};
    viewport_pin_->garbage = false;
    destroyNode(node);
  }
}

Result<PageList::Node*, PageList::Error> PageList::adjustCapacity(Node* node,
                                                                  const AdjustCapacity& req) {
  if (auto r = expand(node); !r) return Err(r.error());
  page::Capacity cap = node->data.capacity;
  auto raise = [](size_t& field, const std::optional<size_t>& want) {
    if (want) field = std::max<size_t>(field, page::ceilPowerOfTwo(*want));
  };
  raise(cap.styles, req.styles);
  raise(cap.grapheme_bytes, req.grapheme_bytes);
  raise(cap.hyperlink_bytes, req.hyperlink_bytes);
  raise(cap.string_bytes, req.string_bytes);
  // Only the last page of a list with scrollback goes on taking rows; room past what a
  // page can address is not projected.
  if (node == last_ && explicit_max_size_ > 0) {
    page::Capacity projected = cap;
    const page::Page& p = node->data;
    raise(projected.grapheme_bytes,
          projectedRoom(p, p.capacity.grapheme_bytes, req.grapheme_bytes));
    raise(projected.hyperlink_bytes,
          projectedRoom(p, p.capacity.hyperlink_bytes, req.hyperlink_bytes));
    raise(projected.string_bytes, projectedRoom(p, p.capacity.string_bytes, req.string_bytes));
    // Strings and clusters that would run out further on get their room in this rebuild
    // too, saving the one they would ask for then.
    raise(projected.string_bytes,
          roomForUse(p, p.capacity.string_bytes,
                     p.string_alloc.usedBytes(p.memory, p.capacity.string_bytes)));
    raise(projected.grapheme_bytes,
          roomForUse(p, p.capacity.grapheme_bytes,
                     p.grapheme_alloc.usedBytes(p.memory, p.capacity.grapheme_bytes)));
    if (page::Layout::init(projected).valid) cap = projected;
  }

  char text[256];
  std::snprintf(text, sizeof text,
                ".{ .cols = %u, .rows = %u, .styles = %zu, .hyperlink_bytes = %zu, "
                ".grapheme_bytes = %zu, .string_bytes = %zu }",
                unsigned{cap.cols}, unsigned{cap.rows}, cap.styles, cap.hyperlink_bytes,
                cap.grapheme_bytes, cap.string_bytes);
  kLog.info("adjusting page capacity={}", std::string_view(text));

  auto created = createPage(cap);
  if (!created) return Err(created.error());
  Node* fresh = *created;
  fresh->data.size.cols = node->data.size.cols;
  fresh->data.setRows(node->data.size.rows);
  if (auto r = fresh->data.cloneFrom(node->data, 0, node->data.size.rows); !r) {
    destroyNode(fresh);
    return Err(r.error());
  }
  fresh->data.dirty = node->data.dirty;
  for (Pin* p : tracked_pins_)
    if (p->node == node) p->node = fresh;
  insertAfter(node, fresh);
  unlink(node);
  destroyNode(node);
  return fresh;
}

// ---- erasing ----

void PageList::rotateRowsUp(page::Page& p, uint16_t y, uint16_t end) {
  Row* r = p.getRow(0);
  std::rotate(r + y, r + y + 1, r + end + 1);
}

void PageList::rotateRowsDown(page::Page& p, uint16_t y, uint16_t end) {
  Row* r = p.getRow(0);
  std::rotate(r + y, r + end, r + end + 1);
}

void PageList::fixViewportAfterErase(size_t removed) {
  switch (viewport_) {
    case Viewport::active:
      break;
    case Viewport::top:
      if (pinIsActive(Pin{first_, 0, 0, false})) viewport_ = Viewport::active;
      break;
    case Viewport::pin:
      if (pinIsActive(*viewport_pin_)) {
        viewport_ = Viewport::active;
      } else if (viewport_pin_row_offset_) {
        if (*viewport_pin_row_offset_ < removed)
          viewport_ = Viewport::top;
        else
          *viewport_pin_row_offset_ -= removed;
      }
      break;
  }
}

Result<void, PageList::Error> PageList::eraseRows(page::Point tl, std::optional<page::Point> bl) {
  const bool active = tl.tag == page::Tag::active;
  auto it = pageIterator(Direction::right_down, tl, bl);
  // Whole pages go as they are; only the pages where the range starts and ends keep rows,
  // and those are expanded before anything changes.
  it.expand_pages = false;
  if (it.row)
    if (auto r = expand(it.row->node); !r) return r;
  if (it.limit_row)
    if (auto r = expand(it.limit_row->node); !r) return r;
  // Count the rows first: an active-area erase must be refilled, and the pages that
  // takes are claimed before anything is removed.
  size_t count = 0;
  {
    auto probe = it;
    while (auto chunk = probe.next())
      count += chunk->end - chunk->start;
  }
  if (count == 0) return ok();
  Node* reserve = nullptr;
  auto freeReserve = [&] {
    while (reserve) {
      Node* n = reserve;
      reserve = n->next;
      destroyNode(n);
    }
  };
  if (active) {
    auto cap = stdCapacityFor(cols_);
    if (!cap) return Err(cap.error());
    const size_t needed = (count + cap->rows - 1) / cap->rows;
    for (size_t i = 0; i < needed; ++i) {
      auto n = createPage(*cap);
      if (!n) {
        freeReserve();
        kLog.err("failed to regrow active area after erase err={}", n.error());
        return Err(n.error());
      }
      (*n)->next = reserve;
      reserve = *n;
    }
  }

  size_t removed = 0;
  while (auto chunk = it.next()) {
    page::Page& p = chunk->node->data;
    const uint16_t s = chunk->start;
    const uint16_t e = chunk->end;
    if (!(s == 0 && e == p.size.rows) || (!chunk->node->prev && !chunk->node->next)) {
      if (auto r = expand(chunk->node); !r) {
        // Only a page inside the range can be here, and those are whole.
        freeReserve();
        return r;
      }
    }
    if (s == 0 && e == p.size.rows) {
      removed += e;
      if (chunk->node->prev || chunk->node->next) {
        erasePage(chunk->node);
        total_rows_ += e;  // counted below with the others
        continue;
      }
      p = page::Page::initReused(p.memory, p.memory_len, page::Layout::init(p.capacity));
      for (Pin* pin : tracked_pins_)
        if (pin->node == chunk->node) *pin = Pin{chunk->node, 0, 0, pin->garbage};
      break;
    }
    const uint16_t n = static_cast<uint16_t>(e - s);
    const uint16_t old_rows = p.size.rows;
    Row* r = p.getRow(0);
    std::rotate(r + s, r + e, r + old_rows);
    for (uint16_t y = s; y < old_rows - n; ++y)
      r[y].set(Row::kDirty, true);
    for (uint16_t y = static_cast<uint16_t>(old_rows - n); y < old_rows; ++y) {
      p.clearCells(&r[y], 0, p.size.cols);
      resetRowHeader(&r[y]);
    }
    p.setRows(static_cast<uint16_t>(old_rows - n));
    for (Pin* pin : tracked_pins_) {
      if (pin->node != chunk->node) continue;
      if (pin->y >= e) {
        pin->y = static_cast<uint16_t>(pin->y - n);
      } else if (pin->y >= s) {
        if (s < p.size.rows)
          *pin = Pin{chunk->node, s, 0, pin->garbage};
        else if (chunk->node->next)
          *pin = Pin{chunk->node->next, 0, 0, pin->garbage};
        else
          *pin = Pin{chunk->node, static_cast<uint16_t>(s - 1), 0, pin->garbage};
      }
    }
    removed += n;
  }
  total_rows_ -= removed;

  if (active) {
    for (size_t i = 0; i < removed; ++i) {
      auto g = growWith(&reserve);
      if (!g) {
        kLog.err("failed to regrow active area after erase err={}", g.error());
        break;
      }
    }
  }
  freeReserve();
  // A page emptied as the only page got rows back above; one left empty is dropped.
  if (first_ != last_ && first_->data.size.rows == 0) erasePage(first_);
  fixViewportAfterErase(removed);
  return ok();
}

Result<void, PageList::Error> PageList::eraseRowBounded(page::Point pt, size_t limit) {
  auto at = pin(pt);
  if (!at) return ok();
  Node* node = at->node;
  const uint16_t y = at->y;
  page::Page* p = &node->data;
  bool viewport_moved = false;
  auto movePinsUp = [&](Node* n, uint16_t from, uint16_t to, Node* prev_page) {
    for (Pin* pin : tracked_pins_) {
      if (pin->node != n || pin->y < from || pin->y > to) continue;
      if (pin == viewport_pin_) viewport_moved = true;
      if (pin->y == 0) {
        if (prev_page)
          *pin = Pin{prev_page, static_cast<uint16_t>(prev_page->data.size.rows - 1), pin->x,
                     pin->garbage};
        else
          pin->x = 0;
      } else {
        --pin->y;
      }
    }
  };
  auto fixOffset = [&] {
    if (viewport_moved && viewport_ == Viewport::pin && viewport_pin_row_offset_ &&
        *viewport_pin_row_offset_ > 0)
      --*viewport_pin_row_offset_;
    viewport_moved = false;
  };

  if (limit < static_cast<size_t>(p->size.rows - y)) {
    p->clearCells(p->getRow(y), 0, p->size.cols);
    resetRowHeader(p->getRow(y));
    const uint16_t end = static_cast<uint16_t>(y + limit);
    rotateRowsUp(*p, y, end);
    p->dirty = true;
    movePinsUp(node, y, end, nullptr);
    fixOffset();
    return ok();
  }
  rotateRowsUp(*p, y, static_cast<uint16_t>(p->size.rows - 1));
  p->dirty = true;
  movePinsUp(node, y, static_cast<uint16_t>(p->size.rows - 1), nullptr);
  fixOffset();
  size_t shifted = p->size.rows - y;
  while (node->next) {
    Node* next = node->next;
    page::Page& np = next->data;
    page::Row* dst = p->getRow(static_cast<uint16_t>(p->size.rows - 1));
    if (auto r = p->clonePartialRowFrom(np, dst, np.getRow(0), 0, p->size.cols); !r) return r;
    const size_t w = limit - shifted;
    if (w < np.size.rows) {
      np.clearCells(np.getRow(0), 0, np.size.cols);
      resetRowHeader(np.getRow(0));
      rotateRowsUp(np, 0, static_cast<uint16_t>(w));
      np.dirty = true;
      movePinsUp(next, 0, static_cast<uint16_t>(w), node);
      fixOffset();
      return ok();
    }
    rotateRowsUp(np, 0, static_cast<uint16_t>(np.size.rows - 1));
    np.dirty = true;
    movePinsUp(next, 0, static_cast<uint16_t>(np.size.rows - 1), node);
    fixOffset();
    shifted += np.size.rows;
    node = next;
    p = &np;
  }
  page::Row* lr = p->getRow(static_cast<uint16_t>(p->size.rows - 1));
  p->clearCells(lr, 0, p->size.cols);
  resetRowHeader(lr);
  lr->set(Row::kDirty, true);
  return ok();
}

Result<void, PageList::Error> PageList::scrollClear() {
  size_t empty = 0;
  auto it = rowIterator(Direction::left_up, page::Point::screen(0, 0));
  while (empty < rows_) {
    auto r = it.next();
    if (!r) break;
    const Cell* cs = r->node->data.getCells(r->row());
    bool blank = true;
    for (uint16_t x = 0; x < cols_ && blank; ++x)
      blank = cs[x].isEmpty();
    if (!blank) break;
    ++empty;
  }
  for (size_t i = empty; i < rows_; ++i) {
    auto g = grow();
    if (!g) return Err(g.error());
  }
  return ok();
}

}  // namespace nuvix::terminal::page
