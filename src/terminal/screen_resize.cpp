// Screen resize: the page list is resized (with or without reflow) while the cursor holds
// no style or hyperlink reference, then the cursor, the saved cursor, the style and the
// hyperlink are re-derived from the pins that travelled with their cells.
#include <optional>

#include "os/log.h"
#include "terminal/screen.h"

namespace nuvix::terminal {

namespace {
constexpr log::Scoped kLog{"screen"};
}  // namespace

Result<void, Screen::Error> Screen::resizeInternal(uint16_t cols, uint16_t rows, bool reflow) {
  kitty_images.dirty = true;

  // The cursor gives up its references in the page under it for the resize.
  const page::Style kept_style = cursor_.style;
  cursor_.style = page::Style();
  (void)manualStyleUpdate();  // only releases: the default style is never added
  std::optional<page::Hyperlink> link = std::move(cursor_.hyperlink);
  cursor_.hyperlink.reset();
  if (cursor_.hyperlink_id != 0) {
    page::Page& p = cursor_.page_pin->node->data;
    p.hyperlink_set.release(p.memory, cursor_.hyperlink_id);
    cursor_.hyperlink_id = 0;
  }

  auto restoreStyle = [&] {
    cursor_.style = kept_style;
    if (auto r = manualStyleUpdate(); !r) {
      kLog.err("failed to update style on cursor reload err={}", r.error());
      cursor_.style = page::Style();
      cursor_.style_id = 0;
    }
  };
  page::PageList::Pin* saved_pin = nullptr;
  auto fail = [&](Error e) -> Result<void, Error> {
    if (saved_pin) pages_.untrackPin(saved_pin);
    cursorReload();
    restoreStyle();
    if (link) link->deinit(alloc_);
    return Err(e);
  };

  if (saved_cursor_) {
    if (auto p = pages_.pin(page::Point::active(saved_cursor_->x, saved_cursor_->y))) {
      auto tracked = pages_.trackPin(*p);
      if (!tracked) return fail(tracked.error());
      saved_pin = *tracked;
    }
  }

  page::PageList::ResizeOptions options;
  options.cols = cols;
  options.rows = rows;
  options.reflow = reflow;
  options.cursor = page::PageList::CursorPos{cursor_.x, cursor_.y};
  if (auto r = pages_.resize(options); !r) return fail(r.error());

  // Without scrollback the rows pushed above the active area are dropped.
  if (no_scrollback_ && pages_.totalRows() > pages_.rows())
    (void)pages_.eraseRows(page::Point::history(0, 0));

  cursorReload();

  if (saved_pin) {
    SavedCursor& saved = *saved_cursor_;
    if (pages_.pinIsActive(*saved_pin)) {
      const auto pt = pages_.pointFromPin(page::Tag::active, *saved_pin);
      saved.x = saved_pin->x;
      saved.y = static_cast<uint16_t>(pt->coord.y);
      if (saved.pending_wrap && saved.x != pages_.cols() - 1) {
        saved.pending_wrap = false;
        ++saved.x;
      }
    } else {
      saved.x = 0;
      saved.y = 0;
      saved.pending_wrap = false;
    }
  }

  rehomeHyperlink(std::move(link), "failed to update hyperlink on resize err={}");
  if (saved_pin) pages_.untrackPin(saved_pin);
  restoreStyle();
  return ok();
}

}  // namespace nuvix::terminal
