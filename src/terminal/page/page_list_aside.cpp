// History kept aside while a program switches the screen between 80 and 132 columns.
//
// A column switch erases the screen, and the width it sets lasts only until the surface
// sizes the terminal again. Rewrapping the whole scrollback at every switch would make
// each one cost the scrollback's size, so the history rows are unlinked as they are and
// kept, unwrapped and unread, until the list has their width again; then they are linked
// back above the rows written since. A line that wraps from the history into the active
// area stays linked whole and is rewrapped with the active rows. Unlinking and relinking
// touch whole pages only, plus the rows that share a page with the newest row set aside.
#include "terminal/page/page_list.h"

namespace nuvix::terminal::page {

namespace {

// Blanks a row given back by its page.
void blankRow(page::Page& p, Row* row) {
  p.clearCells(row, 0, p.size.cols);
  row->bits = row->cells();
}

}  // namespace

Result<bool, PageList::Error> PageList::setHistoryAside() {
  if (aside_first_ || viewport_ != Viewport::active || total_rows_ <= rows_) return false;
  // Pages held compact are set aside as they are; only the rows read below expand theirs.
  const Rewriting rewriting(*this, false);
  const Pin top = activeTopLeft();
  Node* newest = top.y > 0 ? top.node : top.node->prev;
  if (newest == nullptr) return false;
  // A pin on a history row (a selection, an image placement) ties the history to the
  // rows below it: those are rewrapped together, as a resize does.
  for (const Pin* p : tracked_pins_)
    if (p != viewport_pin_ && !pinIsActive(*p)) return false;
  // A line that wraps from the history into the active area is rewrapped with it: only
  // the history above its first row is set aside.
  Pin split = top;
  size_t line_rows = 0;
  Node* node = newest;
  uint16_t y = top.y > 0 ? static_cast<uint16_t>(top.y - 1)
                         : static_cast<uint16_t>(newest->data.size.rows - 1);
  while (node->readable().getRow(y)->wrap()) {
    split = Pin{node, y, 0, false};
    ++line_rows;
    if (y == 0) {
      node = node->prev;
      if (node == nullptr) return false;  // the whole history is that line
      y = static_cast<uint16_t>(node->data.size.rows - 1);
    } else {
      --y;
    }
  }

  if (split.y > 0) {
    // The rows below the split on its page move to a page of their own.
    Node* src = split.node;
    auto made = createPage(src->data.capacity);
    if (!made) return Err(made.error());
    Node* dst = *made;
    const auto moved = static_cast<uint16_t>(src->data.size.rows - split.y);
    dst->data.setRows(moved);
    for (uint16_t i = 0; i < moved; ++i) {
      const Row* from = src->data.getRow(static_cast<uint16_t>(split.y + i));
      Row* to = dst->data.getRow(i);
      if (auto r = dst->data.clonePartialRowFrom(src->data, to, from, 0, src->data.size.cols); !r) {
        destroyNode(dst);
        return Err(r.error());
      }
    }
    for (uint16_t i = split.y; i < src->data.size.rows; ++i)
      blankRow(src->data, src->data.getRow(i));
    src->data.setRows(split.y);
    src->data.dirty = true;
    dst->data.dirty = true;
    insertAfter(src, dst);
    for (Pin* p : tracked_pins_) {
      if (p->node != src || p->y < split.y) continue;
      p->node = dst;
      p->y = static_cast<uint16_t>(p->y - split.y);
    }
  }

  Node* const keep_last = split.y > 0 ? split.node : split.node->prev;
  aside_first_ = first_;
  aside_last_ = keep_last;
  aside_rows_ = total_rows_ - rows_ - line_rows;
  aside_bytes_ = 0;
  for (Node* n = aside_first_; n; n = n->next) {
    aside_bytes_ += n->data.memory_len;
    countCompactAside(n, true);
    if (n == aside_last_) break;
  }
  aside_cols_ = cols_;
  first_ = aside_last_->next;
  first_->prev = nullptr;
  aside_last_->next = nullptr;
  total_rows_ = rows_ + line_rows;
  page_size_ -= aside_bytes_;
  *viewport_pin_ = Pin{first_, 0, 0, false};
  viewport_pin_row_offset_.reset();
  // The pages set aside read as gone to whoever remembered them by serial; they come
  // back with new serials.
  raiseSerialFloor();
  return true;
}

bool PageList::restoreHistoryAside() {
  if (aside_first_ == nullptr || cols_ != aside_cols_) return false;
  const Rewriting rewriting(*this, false);
  for (Node* n = aside_first_; n; n = n->next) {
    n->serial = page_serial_++;
    countCompactAside(n, false);
  }
  aside_last_->next = first_;
  first_->prev = aside_last_;
  first_ = aside_first_;
  total_rows_ += aside_rows_;
  page_size_ += aside_bytes_;
  aside_first_ = aside_last_ = nullptr;
  aside_rows_ = 0;
  aside_bytes_ = 0;
  viewport_pin_row_offset_.reset();
  pruneToBudget();
  return true;
}

void PageList::dropOldestAside() {
  Node* n = aside_first_;
  aside_first_ = n->next;
  if (aside_first_)
    aside_first_->prev = nullptr;
  else
    aside_last_ = nullptr;
  n->next = nullptr;
  aside_rows_ -= n->data.size.rows;
  aside_bytes_ -= n->data.memory_len;
  page_size_ += n->data.memory_len;  // destroyNode takes it off again, and the form's share
  countCompactAside(n, false);
  destroyNode(n);
}

void PageList::dropHistoryAside() {
  while (aside_first_)
    dropOldestAside();
}

}  // namespace nuvix::terminal::page
