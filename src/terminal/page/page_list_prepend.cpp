// History inserted in front of a page list: rows rendered elsewhere (a scratch terminal of
// the same width) become the oldest rows of this one.
#include "terminal/page/page_list.h"
#include "terminal/page/selection.h"

namespace nuvix::terminal::page {

Result<size_t, PageList::Error> PageList::prependRowsOf(const PageList& source) {
  // Rows after the last one with text would only be blank history.
  size_t keep = 0;
  size_t index = 0;
  for (const Node* n = source.first_; n != nullptr; n = n->next) {
    for (uint16_t y = 0; y < n->data.size.rows; ++y, ++index)
      if (rowHasText(Pin{const_cast<Node*>(n), y, 0, false})) keep = index + 1;
  }
  if (keep == 0) return size_t{0};

  Node* head = nullptr;
  Node* tail = nullptr;
  const auto discard = [&] {
    while (head != nullptr) {
      Node* next = head->next;
      destroyNode(head);
      head = next;
    }
  };
  size_t copied = 0;
  for (const Node* n = source.first_; n != nullptr && copied < keep; n = n->next) {
    const page::Page& src = n->readable();
    const auto take = static_cast<uint16_t>(std::min<size_t>(src.size.rows, keep - copied));
    auto made = createPage(src.capacity);
    if (!made) {
      discard();
      return Err(made.error());
    }
    Node* node = *made;
    node->data.setRows(take);
    node->prev = tail;
    node->next = nullptr;
    if (tail != nullptr)
      tail->next = node;
    else
      head = node;
    tail = node;
    if (auto r = node->data.cloneFrom(src, 0, take); !r) {
      discard();
      return Err(r.error());
    }
    node->data.dirty = src.dirty;
    copied += take;
  }

  tail->next = first_;
  if (first_ != nullptr)
    first_->prev = tail;
  else
    last_ = tail;
  first_ = head;
  total_rows_ += copied;
  if (viewport_ == Viewport::pin && viewport_pin_row_offset_) *viewport_pin_row_offset_ += copied;
  rewalk_ = true;  // the copies are history, to be held compact
  return copied;
}

}  // namespace nuvix::terminal::page
