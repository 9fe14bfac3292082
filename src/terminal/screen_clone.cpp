// Screen::clone: an independent copy of some rows of a screen.
#include "terminal/screen.h"

namespace nuvix::terminal {

namespace {

using Pin = page::PageList::Pin;

}  // namespace

std::string_view errorName(Screen::CloneError e) {
  switch (e) {
    case Screen::CloneError::OutOfMemory:
      return "OutOfMemory";
    case Screen::CloneError::InvalidRange:
      return "InvalidRange";
  }
  return "Unknown";
}

Result<void, Screen::CloneError> Screen::clone(Allocator alloc, page::Point top_left,
                                               page::Point bottom_right, Screen& out) const {
  if (&out == this) return Err(CloneError::InvalidRange);
  const auto top = pages_.pin(top_left);
  const auto bottom = pages_.pin(bottom_right);
  if (!top || !bottom) return Err(CloneError::InvalidRange);
  const uint32_t top_y = page::screenCoordinate(pages_, *top).y;
  const uint32_t bottom_y = page::screenCoordinate(pages_, *bottom).y;
  if (bottom_y < top_y) return Err(CloneError::InvalidRange);

  // The positions carried over: the cursor and the selection's two ends. An end outside
  // the range is clipped to the first or last copied row; a selection wholly outside it
  // is not carried.
  std::optional<Pin> carried[3];
  carried[0] = *cursor_.page_pin;
  bool rectangle = false;
  if (selection_) {
    rectangle = selection_->rectangle;
    const uint16_t last_col = static_cast<uint16_t>(pages_.cols() - 1);
    int outside_above = 0;
    int outside_below = 0;
    const Pin ends[2] = {selection_->start(), selection_->end()};
    for (int i = 0; i < 2; ++i) {
      const Pin& e = ends[i];
      const uint32_t y = page::screenCoordinate(pages_, e).y;
      if (y < top_y) {
        carried[1 + i] = Pin{top->node, top->y, rectangle ? e.x : uint16_t{0}, false};
        ++outside_above;
      } else if (y > bottom_y) {
        carried[1 + i] = Pin{bottom->node, bottom->y, rectangle ? e.x : last_col, false};
        ++outside_below;
      } else {
        carried[1 + i] = e;
      }
    }
    if (outside_above == 2 || outside_below == 2) carried[1] = carried[2] = std::nullopt;
  }

  out.deinit();
  std::optional<Pin> twins[3];
  if (auto r = out.pages_.initClone(alloc, pages_, *top, *bottom, carried, twins); !r)
    return Err(CloneError::OutOfMemory);
  out.alloc_ = alloc;
  out.no_scrollback_ = no_scrollback_;
  out.saved_cursor_ = saved_cursor_;
  out.charset_ = charset_;
  out.protected_mode_ = protected_mode_;
  out.kitty_keyboard_ = kitty_keyboard_;
  out.kitty_images = kitty::ImageStorage(kDefaultImageStorageLimit);
  out.dirty = dirty;
  out.style_hints_ = {};
  out.selection_.reset();
  out.initialised_ = true;

  // The cursor keeps its cell when that is in the copy's active area, else it goes home.
  // It keeps its style, not its hyperlink: the copy has no link open.
  std::optional<page::Point> at;
  if (twins[0]) at = out.pages_.pointFromPin(page::Tag::active, *twins[0]);
  const Pin home = at ? *twins[0] : out.pages_.getTopLeft(page::Tag::active);
  auto pin = out.pages_.trackPin(home);
  if (!pin) {
    out.deinit();
    return Err(CloneError::OutOfMemory);
  }
  out.cursor_ = Cursor();
  out.cursor_.page_pin = *pin;
  out.cursor_.x = at ? static_cast<uint16_t>(at->coord.x) : 0;
  out.cursor_.y = at ? static_cast<uint16_t>(at->coord.y) : 0;
  out.cursor_.shape = cursor_.shape;
  out.cursor_.pending_wrap = at && cursor_.pending_wrap;
  out.cursor_.protected_ = cursor_.protected_;
  out.cursor_.hyperlink_implicit_id = cursor_.hyperlink_implicit_id;
  out.cursorReloadRefs();
  out.cursor_.style = cursor_.style;
  if (auto r = out.manualStyleUpdate(); !r) {
    out.deinit();
    return Err(CloneError::OutOfMemory);
  }

  if (twins[1] && twins[2]) {
    if (auto r = out.select(page::Selection(*twins[1], *twins[2], rectangle)); !r) {
      out.deinit();
      return Err(CloneError::OutOfMemory);
    }
  }
  return ok();
}

}  // namespace nuvix::terminal
