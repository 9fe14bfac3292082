// Column reflow: every row of the list, scrollback included, is rewritten into fresh
// pages of the new width. Soft-wrapped rows join into logical lines that split again at
// the new width; wide characters stay whole; styles, graphemes and hyperlinks are
// re-created in the destination pages; tracked pins follow their cells.
//
// The reflow is failure-atomic. The source pages stay intact until every destination
// row is written and the active area is refilled; only then do the pins move and the
// source pages go back to the pool. An error at any step frees the destination pages and
// leaves the list, its pages and its pins exactly as they were.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "terminal/page_list.h"

namespace nuvix::terminal {

using page::Cell;
using page::Row;

namespace {

page::Error styleError(ref_counted_set::Error e) {
  return e == ref_counted_set::Error::OutOfMemory ? page::Error::StyleSetOutOfMemory
                                                  : page::Error::StyleSetNeedsRehash;
}

page::Error hyperlinkSetError(ref_counted_set::Error e) {
  return e == ref_counted_set::Error::OutOfMemory ? page::Error::HyperlinkSetOutOfMemory
                                                  : page::Error::HyperlinkSetNeedsRehash;
}

// Doubles `base` (at least `floor`) until the growth covers `need` bytes.
size_t grownBytes(size_t base, size_t floor, size_t need) {
  size_t v = std::max(base, floor);
  do {
    v *= 2;
  } while (v - base < need);
  return v;
}

// A row's length for the reflow: every column of a soft-wrapped row, else up to its last
// cell that is not blank; a blank row with a prompt mark keeps one cell.
uint16_t rowLength(const page::Page& p, const Row* row) {
  if (row->wrap()) return p.size.cols;
  const Cell* cs = p.getCells(row);
  uint16_t len = p.size.cols;
  while (len > 0 && cs[len - 1].isEmpty())
    --len;
  if (len == 0 && row->semanticPrompt() != Row::SemanticPrompt::unmarked) len = 1;
  return len;
}

}  // namespace

// ---- reflow cursor ----

void PageList::ReflowCursor::reload() {
  page = &node->data;
  page_row = page->getRow(y);
  page_cell = page->getCells(page_row) + x;
}

Result<void, PageList::Error> PageList::ReflowCursor::cursorScrollOrNewPage(
    PageList& list, const page::Capacity& cap) {
  if (y + 1 < page->capacity.rows) {
    ++page->size.rows;
    ++y;
  } else {
    auto created = list.createPage(cap);
    if (!created) return Err(created.error());
    (*created)->data.size.rows = 1;
    (*created)->data.dirty = true;
    list.insertAfter(node, *created);
    node = *created;
    y = 0;
  }
  x = 0;
  pending_wrap = false;
  ++total_rows;
  reload();
  return ok();
}

// ---- the reflow ----

struct PageList::Reflow {
  PageList& list;
  uint16_t cols;
  ReflowCursor c;
  // Where each tracked pin goes (by its index in tracked_pins_), applied on success.
  // One more entry at the end follows the cursor when there is one.
  std::vector<Pin> target;
  std::vector<uint8_t> placed;
  // The pins of the source page being read, sorted by row and column.
  std::vector<size_t> page_pins;
  size_t page_pin_next = 0;
  Pin cursor_pin;
  bool has_cursor = false;

  Pin& source(size_t i) {
    return i < list.tracked_pins_.size() ? *list.tracked_pins_[i] : cursor_pin;
  }

  // Every not yet placed pin on the source cell goes to the write position.
  void placePins(uint16_t sy, uint16_t sx) {
    for (size_t k = page_pin_next; k < page_pins.size(); ++k) {
      const size_t i = page_pins[k];
      const Pin& s = source(i);
      if (s.y != sy) break;
      if (placed[i] || target[i].x != sx) continue;
      target[i] = Pin{c.node, c.y, c.x, s.garbage};
      placed[i] = 1;
    }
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
    c.reload();
    for (size_t i = 0; i < target.size(); ++i)
      if (placed[i] && target[i].node == old) target[i].node = c.node;
    return ok();
  }

  // Writes one source cell at the write position with everything it refers to.
  Result<void, Error> copyOnce(const page::Page& src, const Cell* s, size_t* need) {
    page::Page& d = *c.page;
    Row* row = c.page_row;
    Cell* dc = c.page_cell;
    Cell v = *s;
    v.setHyperlink(false);
    v.setStyleId(0);
    if (v.hasGrapheme()) v.setContentTag(Cell::ContentTag::codepoint);
    *dc = v;
    if (s->hasGrapheme()) {
      const std::span<const uint32_t> cps = src.lookupGrapheme(s);
      if (!cps.empty()) {
        *need = cps.size() * sizeof(uint32_t);
        if (auto r = d.setGraphemes(row, dc, cps); !r) return r;
      }
    }
    if (s->hyperlink()) {
      if (const auto src_id = src.lookupHyperlink(s)) {
        if (d.hyperlink_map.count(d.memory) >= d.hyperlink_map.capacity(d.memory))
          return Err(Error::HyperlinkMapOutOfMemory);
        const hyperlink::PageEntry& entry = src.hyperlink_set.get(src.memory, *src_id);
        uint16_t id = *src_id;
        if (auto found = d.hyperlink_set.lookup(d.memory, d.hyperlinkContext(src.memory), entry)) {
          id = *found;
          d.hyperlink_set.use(d.memory, id);
        } else {
          *need = entry.uri.len +
                  (entry.kind == hyperlink::IdKind::explicit_id ? entry.explicit_id.len : 0);
          auto copy = hyperlink::PageEntry::dupe(entry, src.memory, d.memory, d.string_alloc);
          if (!copy) return Err(Error::StringAllocOutOfMemory);
          auto added = d.hyperlink_set.addWithId(d.memory, d.hyperlinkContext(), *copy, id);
          if (!added) {
            copy->freeStrings(d.memory, d.string_alloc);
            return Err(hyperlinkSetError(added.error()));
          }
          if (*added) id = **added;
        }
        if (auto r = d.setHyperlink(row, dc, id); !r) {
          d.hyperlink_set.release(d.memory, id);
          return r;
        }
      }
    }
    if (const uint16_t sid = s->styleId(); sid != 0) {
      auto added = d.styles.addWithId(d.memory, {}, src.styles.get(src.memory, sid), sid);
      if (!added) return Err(styleError(added.error()));
      dc->setStyleId(*added ? **added : sid);
      row->set(Row::kStyled, true);
    }
    if (v.hasText() && v.codepoint() == page::kKittyPlaceholder)
      row->set(Row::kKittyPlaceholder, true);
    return ok();
  }

  // copyOnce, growing the destination page for what it lacks. The growth doubles the
  // destination's own capacity, so a page that fills up again keeps growing.
  Result<void, Error> copyCell(const page::Page& src, const Cell* s) {
    for (int attempt = 0;; ++attempt) {
      size_t need = 0;
      auto r = copyOnce(src, s, &need);
      if (r) return ok();
      // Take back what the failed copy left in the cell before the page is cloned.
      c.page->clearCells(c.page_row, c.x, static_cast<uint16_t>(c.x + 1));
      if (attempt == 8) return r;
      const page::Capacity& cap = c.page->capacity;
      AdjustCapacity req;
      switch (r.error()) {
        case Error::GraphemeMapOutOfMemory:
          req.grapheme_bytes = grownBytes(cap.grapheme_bytes, 16, 16);
          break;
        case Error::GraphemeAllocOutOfMemory:
          req.grapheme_bytes = grownBytes(cap.grapheme_bytes, 16, need);
          break;
        case Error::HyperlinkMapOutOfMemory:
        case Error::HyperlinkSetOutOfMemory:
          req.hyperlink_bytes = grownBytes(cap.hyperlink_bytes, page::kHyperlinkItemBytes * 2,
                                           page::kHyperlinkItemBytes);
          break;
        case Error::StringAllocOutOfMemory:
          req.string_bytes = grownBytes(cap.string_bytes, 32, need);
          break;
        case Error::StyleSetOutOfMemory:
          req.styles = grownBytes(cap.styles, 16, 1);
          break;
        case Error::StyleSetNeedsRehash:
        case Error::HyperlinkSetNeedsRehash:
          break;  // a clone of the same capacity rebuilds the set
        default:
          return r;
      }
      if (auto g = grow(req); !g) return g;
    }
  }

  Result<void, Error> breakRow(const page::Capacity& cap) {
    return c.cursorScrollOrNewPage(list, cap);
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

  // Appends blank rows at the bottom of the destination.
  Result<void, Error> appendRows(size_t n) {
    if (n == 0) return ok();
    auto cap = page::std_capacity.adjust(cols);
    if (!cap) return Err(cap.error());
    for (size_t i = 0; i < n; ++i) {
      page::Page& lp = list.last->data;
      if (lp.size.rows < lp.capacity.rows) {
        ++lp.size.rows;
      } else {
        auto created = list.createPage(*cap);
        if (!created) return Err(created.error());
        (*created)->data.size.rows = 1;
        (*created)->data.dirty = true;
        list.insertAfter(list.last, *created);
      }
      ++list.total_rows;
    }
    return ok();
  }

  // Rows with wrap_continuation from the pin's row up to the top of the active area.
  size_t wrappedAbove(const Pin& p) const {
    const Pin top = list.getTopLeft(point::Tag::active);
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

Result<void, PageList::Error> PageList::resizeCols(uint16_t new_cols,
                                                   std::optional<CursorPos> cursor) {
  if (new_cols == 0) return Err(Error::OutOfMemory);
  if (new_cols == cols) return ok();
  // Every source page's capacity at the new width must exist before anything changes.
  for (Node* n = first; n; n = n->next)
    if (auto cap = n->data.capacity.adjust(new_cols); !cap) return Err(cap.error());

  Reflow rf{*this, new_cols, {}, {}, {}, {}, 0, {}, false};
  // The cursor's row keeps the rows below it, less what new wrapping above it adds.
  size_t wrapped_before = 0;
  size_t rows_below = 0;
  if (cursor) {
    if (auto p = pin(point::Point::active(std::min<uint16_t>(cursor->x, cols - 1), cursor->y))) {
      rf.cursor_pin = *p;
      rf.has_cursor = true;
      wrapped_before = rf.wrappedAbove(*p);
      rows_below = rows - 1u - cursor->y;
    }
  }
  const size_t pin_count = tracked_pins_.size() + (rf.has_cursor ? 1 : 0);
  try {
    rf.target.resize(pin_count);
    rf.placed.assign(pin_count, 0);
    rf.page_pins.reserve(pin_count);
  } catch (const std::bad_alloc&) {
    return Err(Error::OutOfMemory);
  }
  for (size_t i = 0; i < pin_count; ++i)
    rf.target[i] = rf.source(i);

  // The destination pages become the list; the source pages stay reachable from here.
  Node* const old_first = first;
  Node* const old_last = last;
  const size_t old_total_rows = total_rows;
  const uint16_t old_cols = cols;
  auto rollback = [&](Error e) -> Result<void, Error> {
    while (first) {
      Node* n = first;
      unlink(n);
      destroyNode(n);
    }
    first = old_first;
    last = old_last;
    total_rows = old_total_rows;
    cols = old_cols;
    return Err(e);
  };

  auto first_cap = old_first->data.capacity.adjust(new_cols);
  auto dest = createPage(*first_cap);
  if (!dest) return Err(dest.error());
  first = last = nullptr;
  cols = new_cols;
  (*dest)->data.size.rows = 1;
  (*dest)->data.dirty = true;
  insertAfter(nullptr, *dest);
  rf.c.node = *dest;
  rf.c.total_rows = 1;
  rf.c.reload();

  for (const Node* src = old_first; src; src = src->next) {
    const page::Capacity cap = *src->data.capacity.adjust(new_cols);
    rf.page_pins.clear();
    rf.page_pin_next = 0;
    for (size_t i = 0; i < pin_count; ++i)
      if (rf.source(i).node == src) rf.page_pins.push_back(i);
    std::sort(rf.page_pins.begin(), rf.page_pins.end(), [&](size_t a, size_t b) {
      const Pin& pa = rf.source(a);
      const Pin& pb = rf.source(b);
      return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
    });
    for (uint16_t y = 0; y < src->data.size.rows; ++y) {
      if (auto r = rf.reflowRow(src, y, cap); !r) return rollback(r.error());
      while (rf.page_pin_next < rf.page_pins.size() &&
             rf.source(rf.page_pins[rf.page_pin_next]).y == y)
        ++rf.page_pin_next;
    }
    // Pins the rows did not reach (on a page without rows) go to the write position.
    for (size_t i : rf.page_pins) {
      if (rf.placed[i]) continue;
      rf.target[i] =
          Pin{rf.c.node, rf.c.y, std::min<uint16_t>(rf.c.x, new_cols - 1), rf.source(i).garbage};
      rf.placed[i] = 1;
    }
  }
  total_rows = rf.c.total_rows;

  // Refill the active area, then give the cursor back the rows below it.
  if (total_rows < rows) {
    if (auto r = rf.appendRows(rows - total_rows); !r) return rollback(r.error());
  }
  if (rf.has_cursor) {
    const Pin& cp = rf.target.back();
    if (pinIsActive(cp)) {
      const size_t wrapped_after = rf.wrappedAbove(cp);
      const size_t growth = wrapped_after > wrapped_before ? wrapped_after - wrapped_before : 0;
      const size_t expected = rows_below > growth ? rows_below - growth : 0;
      const size_t below = rows - 1 - pointFromPin(point::Tag::active, cp)->coord.y;
      if (below < expected) {
        if (auto r = rf.appendRows(expected - below); !r) return rollback(r.error());
      }
    }
  }

  // Commit: nothing below can fail.
  for (size_t i = 0; i < tracked_pins_.size(); ++i)
    *tracked_pins_[i] = rf.target[i];
  // The source blocks go back to the operating system rather than to the pool: the
  // destination already holds every row, and a pool full of idle blocks would keep the
  // old pages' memory resident.
  for (Node* n = old_first; n;) {
    Node* next = n->next;
    page_size -= n->data.memory_len;
    munmap(n->data.memory, n->data.memory_len);
    n->data = page::Page();
    pool_.putNode(n);
    n = next;
  }
  viewport_pin_row_offset.reset();
  return ok();
}

}  // namespace nuvix::terminal
