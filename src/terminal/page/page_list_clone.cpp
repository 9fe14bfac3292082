// A page list made as an independent copy of rows of another one (a screen clone).
#include "terminal/page/page_list.h"

#include <new>

namespace nuvix::terminal::page {

Result<void, PageList::Error> PageList::initClone(Allocator alloc, const PageList& source,
                                                  const Pin& top, const Pin& bottom,
                                                  std::span<const std::optional<Pin>> pins,
                                                  std::span<std::optional<Pin>> twins) {
  deinit();
  auto min_size = minMaxSize(source.cols_, source.rows_);
  if (!min_size) return Err(min_size.error());
  size_t spanned = 1;
  for (const Node* n = top.node; n != bottom.node; n = n->next) {
    if (n == nullptr) return Err(Error::OutOfMemory);  // `bottom` does not follow `top`
    ++spanned;
  }
  alloc_ = alloc;
  if (auto r = pool_.init(alloc, spanned); !r) return r;
  initialised_ = true;
  cols_ = source.cols_;
  rows_ = source.rows_;
  total_rows_ = 0;
  min_max_size_ = *min_size;
  explicit_max_size_ = source.explicit_max_size_;
  const auto fail = [&](Error e) -> Result<void, Error> {
    deinit();
    return Err(e);
  };
  try {
    tracked_pins_.reserve(8);
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }

  for (std::optional<Pin>& t : twins)
    t.reset();
  for (const Node* n = top.node;; n = n->next) {
    const uint16_t from = n == top.node ? top.y : 0;
    const uint16_t to = n == bottom.node ? static_cast<uint16_t>(bottom.y + 1) : n->data.size.rows;
    if (from < to) {
      const page::Page& src = n->readable();
      // The source page's capacity: whatever styles, graphemes and links it holds fit.
      auto made = createPage(src.capacity);
      if (!made) return fail(made.error());
      Node* node = *made;
      insertAfter(last_, node);
      node->data.setRows(static_cast<uint16_t>(to - from));
      for (uint16_t y = from; y < to; ++y) {
        const uint16_t dy = static_cast<uint16_t>(y - from);
        auto r =
            node->data.clonePartialRowFrom(src, node->data.getRow(dy), src.getRow(y), 0, cols_);
        if (!r) return fail(r.error());
      }
      node->data.dirty = src.dirty;
      total_rows_ += static_cast<size_t>(to - from);
      for (size_t i = 0; i < pins.size() && i < twins.size(); ++i) {
        const std::optional<Pin>& p = pins[i];
        if (!p || p->node != n || p->y < from || p->y >= to) continue;
        twins[i] = Pin{node, static_cast<uint16_t>(p->y - from), p->x, false};
      }
    }
    if (n == bottom.node) break;
  }
  if (first_ == nullptr) return fail(Error::OutOfMemory);

  // Blank rows make up a copy shorter than the screen. The copy is within the budget
  // until it holds the screen's rows, so no row is recycled under the pins.
  while (total_rows_ < rows_) {
    if (auto r = grow(); !r) return fail(r.error());
  }
  auto vp = trackPin(Pin{first_, 0, 0, false});
  if (!vp) return fail(vp.error());
  viewport_pin_ = *vp;
  viewport_ = Viewport::active;
  viewport_pin_row_offset_.reset();
  page_serial_min_ = first_->serial;
  return ok();
}

}  // namespace nuvix::terminal::page
