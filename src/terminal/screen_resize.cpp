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

Result<void, Screen::Error> Screen::resizePages(uint16_t cols, uint16_t rows, bool reflow,
                                                bool column_switch) {
  const uint16_t old_cols = pages_.cols();
  page::PageList::ResizeOptions options;
  options.cols = cols;
  options.rows = rows;
  options.reflow = reflow;
  options.cursor = page::PageList::CursorPos{cursor_.x, cursor_.y};
  // The cursor's position from its pin, once the list has moved rows under it.
  auto cursorNow = [&]() -> std::optional<page::PageList::CursorPos> {
    if (!pages_.pinIsActive(*cursor_.page_pin)) return std::nullopt;
    const auto pt = pages_.pointFromPin(page::Tag::active, *cursor_.page_pin);
    return page::PageList::CursorPos{cursor_.page_pin->x, static_cast<uint16_t>(pt->coord.y)};
  };
  if (column_switch) {
    // Without memory for it nothing is set aside, and the resize rewraps the history.
    if (!no_scrollback_) (void)pages_.setHistoryAside();
  } else if (pages_.historyAside()) {
    // Back to the width of the history set aside, which then rejoins the list; the
    // resize asked for rewraps all of it.
    page::PageList::ResizeOptions back = options;
    back.cols = pages_.historyAsideCols();
    back.rows.reset();
    if (auto r = pages_.resize(back); !r) return Err(r.error());
    pages_.restoreHistoryAside();
    options.cursor = cursorNow();
  }
  if (auto r = pages_.resize(options); !r) {
    if (column_switch) {
      // The list kept its width, the one of the rows just set aside.
      pages_.restoreHistoryAside();
    } else if (pages_.cols() != old_cols) {
      // The history came back at its own width: the screen goes back to the old one.
      page::PageList::ResizeOptions back;
      back.cols = old_cols;
      back.reflow = reflow;
      back.cursor = cursorNow();
      if (auto b = pages_.resize(back); !b)
        kLog.err("failed to restore the width after a failed resize err={}", b.error());
    }
    return Err(r.error());
  }
  if (column_switch && pages_.historyAside() && pages_.historyAsideCols() == cols)
    pages_.restoreHistoryAside();
  return ok();
}

Result<void, Screen::Error> Screen::resizeScreen(uint16_t cols, uint16_t rows, bool reflow,
                                                 bool column_switch) {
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

  if (auto r = resizePages(cols, rows, reflow, column_switch); !r) return fail(r.error());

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
