/*
 * Keeps a screen's cursor attached to its row in the page list while rows scroll or are cleared,
 * styles and links change, and pages are rebuilt. The tracked pin is the source of the position;
 * page_row and page_cell are raw pointers derived from it by cursorReloadRefs and go stale when
 * the pin moves or its page is replaced. Style and hyperlink ids belong to one page, so a cursor
 * that changes page releases them in the old page and takes new ones in the new page. When a
 * page's style, link or grapheme storage is full, adjustCapacity puts a larger page in its place
 * and the caller tries again. Page and cell pointers held across that call must be fetched again.
 */
#include "terminal/screen.h"

#include <algorithm>
#include <cstring>

#include "datastruct/mix.h"
#include "os/log.h"

namespace nuvix::terminal {

namespace {

constexpr log::Scoped kLog{"screen"};
using page::Cell;
using page::Row;
using Pin = page::PageList::Pin;

// Turns a set failure into the error that capacity.grownFor takes, so the caller grows the storage
// that ran short.
page::Error styleError(page::SetError e) {
  return e == page::SetError::OutOfMemory ? page::Error::StyleSetOutOfMemory
                                          : page::Error::StyleSetNeedsRehash;
}

// A hyperlink record that borrows the caller's bytes (never deinit'd).
page::Hyperlink borrowLink(std::string_view uri, std::optional<std::string_view> id,
                           uint32_t implicit_id) {
  // The const_cast merely fits the record's field type. The record must not outlive uri and id;
  // startHyperlinkOnce makes the lasting copies.
  page::Hyperlink h;
  h.uri = {reinterpret_cast<uint8_t*>(const_cast<char*>(uri.data())), uri.size()};
  if (id) {
    h.kind = page::HyperlinkIdKind::explicit_id;
    h.explicit_id = {reinterpret_cast<uint8_t*>(const_cast<char*>(id->data())), id->size()};
  } else {
    h.kind = page::HyperlinkIdKind::implicit_id;
    h.implicit_id = implicit_id;
  }
  return h;
}

}  // namespace

// The names are string literals, so the view stays valid. The last return is reached just for a
// value outside the enum.
std::string_view errorName(Screen::HyperlinkError e) {
  switch (e) {
    case Screen::HyperlinkError::OutOfMemory:
      return "OutOfMemory";
    case Screen::HyperlinkError::StringsOutOfMemory:
      return "StringsOutOfMemory";
    case Screen::HyperlinkError::SetOutOfMemory:
      return "SetOutOfMemory";
    case Screen::HyperlinkError::SetNeedsRehash:
      return "SetNeedsRehash";
  }
  return "Unknown";
}

// ---- life cycle ----

Result<void, Screen::Error> Screen::init(Allocator a, const Options& o) {
  // A failure to track the pin gives the pages back before returning, and initialised_ is set
  // last, so deinit does nothing after a failed first init.
  alloc_ = a;
  if (auto r = pages_.init(a, o.cols, o.rows, o.max_scrollback); !r) return r;
  auto pin = pages_.trackPin(pages_.getTopLeft(page::Tag::active));
  if (!pin) {
    pages_.deinit();
    return Err(pin.error());
  }
  no_scrollback_ = o.max_scrollback == 0;
  cursor_ = Cursor();
  cursor_.page_pin = *pin;
  cursorReloadRefs();
  saved_cursor_.reset();
  charset_ = CharsetState();
  protected_mode_ = ansi::ProtectedMode::off;
  kitty_keyboard_ = KittyKeyboard();
  kitty_images = kitty::ImageStorage(o.image_storage_limit);
  dirty = 0;
  initialised_ = true;
  return ok();
}

// The images go first because their deinit still works on pages_. The flag makes a second call
// harmless.
void Screen::deinit() {
  if (!initialised_) return;
  kitty_images.deinit(pages_);
  freeCursorHyperlink();
  pages_.deinit();
  initialised_ = false;
}

// Frees the cursor's heap copy of the link and nothing else. The reference held in the page's
// hyperlink_set is separate and must be released through hyperlink_id.
void Screen::freeCursorHyperlink() {
  if (cursor_.hyperlink) cursor_.hyperlink->deinit(alloc_);
  cursor_.hyperlink.reset();
}

// ---- cursor ----

void Screen::cursorReloadRefs() {
  // Must run after the pin moves, after rows are rotated and after the page is replaced, since
  // both pointers lead into page memory. The pin has to be valid at this point.
  const Pin& pin = *cursor_.page_pin;
  const page::Page& p = pin.node->readable();
  Row* row = p.getRow(pin.y);
  cursor_.page_row = row;
  cursor_.page_cell = p.getCells(row) + pin.x;
}

// The cell that clearing leaves behind: plain, unless erasing keeps the background and the
// cursor's style has one. A palette or RGB background is then stored in the cell itself, so blanks
// need no style reference.
Cell Screen::blankCell() const {
  if (!erasesWithBackground()) return Cell{};
  const page::Color& bg = cursor_.style.bg_color;
  switch (bg.tag) {
    case page::Color::Tag::none:
      return Cell{};
    case page::Color::Tag::palette:
      return Cell::bgPalette(bg.index);
    case page::Color::Tag::rgb:
      return Cell::bgRgb(bg.rgb);
  }
  return Cell{};
}

// Moves the pin to p, taking the style and link references along if the page changes. The old page
// must still exist, because references are released in it; cursorReseat handles the case where it
// does not. The paths that stay in one page leave page_row and page_cell alone, so the caller
// reloads them.
void Screen::cursorChangePin(const Pin& p) {
  Pin& cur = *cursor_.page_pin;
  if (p.eql(cur)) {
    cur = p;
    cur.garbage = false;
    return;
  }
  markRowDirty(cur);
  markRowDirty(p);
  if (p.node == cur.node) {
    cur = p;
    cur.garbage = false;
    return;
  }
  // The style's reference moves to the new page; a pending style is looked up there
  // when it is next used.
  const bool rehome_style = cursor_.style_id != 0 && !cursor_.style_pending;
  // The release has to come before the pin is overwritten, as the id means nothing in another
  // page. Zeroing it keeps manualStyleUpdate from releasing the old id in the new page.
  if (cursor_.style_id != 0) {
    cur.node->data.styles.release(cur.node->data.memory, cursor_.style_id);
    cursor_.style_id = 0;
  }
  if (cursor_.hyperlink_id != 0)
    cur.node->data.hyperlink_set.release(cur.node->data.memory, cursor_.hyperlink_id);
  cur = p;
  cur.garbage = false;
  cursorReloadRefs();
  if (rehome_style) {
    if (auto r = manualStyleUpdate(); !r) {
      kLog.err("failed to update style on cursor change err={}", r.error());
      cursor_.style = page::Style();
      cursor_.style_id = 0;
    }
  }
  if (cursor_.hyperlink_id != 0) {
    // With the link moved out and the id at zero, the endHyperlink inside startHyperlink finds
    // nothing to release in the new page, and the old bytes stay readable until they have been
    // copied.
    std::optional<page::Hyperlink> old = std::move(cursor_.hyperlink);
    cursor_.hyperlink.reset();
    cursor_.hyperlink_id = 0;
    rehomeHyperlink(std::move(old), "failed to update hyperlink on cursor change err={}");
  }
}

// Marks both the row left and the row entered, so the cursor is redrawn in both places. It updates
// the pin alone; cursor_.x, cursor_.y and the row and cell pointers are left to the caller.
void Screen::cursorMoveInPage(uint16_t y, uint16_t x) {
  Pin& cur = *cursor_.page_pin;
  if (cur.y != y || cur.x != x) {
    markRowDirty(cur);
    cur.y = y;
    cur.x = x;
    markRowDirty(cur);
  }
  cur.garbage = false;
}

// Takes ownership of link and opens it again in the cursor's present page. The views passed on
// point into link, so it is freed last. An implicit link gets a fresh implicit id; if opening
// fails, the cursor is left without a link.
void Screen::rehomeHyperlink(std::optional<page::Hyperlink> link, std::string_view failure_format) {
  if (!link) return;
  const auto id = link->kind == page::HyperlinkIdKind::explicit_id
                      ? std::optional<std::string_view>(link->explicit_id.view())
                      : std::nullopt;
  if (auto r = startHyperlink(link->uri.view(), id); !r) kLog.err(failure_format, r.error());
  link->deinit(alloc_);
}

void Screen::cursorAbsolute(uint16_t x, uint16_t y) {
  Pin& pin = *cursor_.page_pin;
  // A garbage pin takes the longer way even within the same row, because that way also resets the
  // flag.
  if (y == cursor_.y && !pin.garbage) {
    // Within the row (a carriage return, a tab): the row is marked once.
    const bool moved = pin.x != x;
    pin.x = x;
    cursor_.x = x;
    cursorReloadRefs();
    if (moved) cursor_.page_row->set(Row::kDirty, true);
    return;
  }
  // The pin's row moves by as much as the screen row. With the pin at page row 10, the cursor at 3
  // and y at 5, the target is 12: inside a page of 20 rows, but past the end of one with 12, where
  // pin.down(2) crosses into the next page. Plain int is used because the result can be negative
  // when moving up.
  const int target = int{pin.y} + int{y} - int{cursor_.y};
  if (target >= 0 && target < int{pin.node->data.size.rows}) {
    cursorMoveInPage(static_cast<uint16_t>(target), x);
  } else {
    Pin p = y > cursor_.y ? *pin.down(y - cursor_.y) : *pin.up(cursor_.y - y);
    p.x = x;
    cursorChangePin(p);
  }
  cursor_.x = x;
  cursor_.y = y;
  cursorReloadRefs();
}

// n must not exceed cursor_.y: the difference is cast to 16 bits, so 2 - 3 would become 65535.
void Screen::cursorUp(uint16_t n) {
  cursorAbsolute(cursor_.x, static_cast<uint16_t>(cursor_.y - n));
}

// The row n below must exist, since cursorAbsolute dereferences the result of pin.down without a
// test.
void Screen::cursorDown(uint16_t n) {
  cursorAbsolute(cursor_.x, static_cast<uint16_t>(cursor_.y + n));
}

// Works out the screen position from the pin, the reverse of cursorAbsolute, for use after the
// page list has changed under the cursor.
void Screen::cursorReload() {
  Pin& pin = *cursor_.page_pin;
  if (pages_.pinIsActive(pin)) {
    const auto pt = pages_.pointFromPin(page::Tag::active, pin);
    cursor_.x = pin.x;
    cursor_.y = static_cast<uint16_t>(pt->coord.y);
  } else {
    // The cursor's row went into the scrollback: the cursor moves to the top-left of the
    // active area and takes its style and hyperlink references into that row's page.
    cursor_.x = 0;
    cursor_.y = 0;
    // Both coordinates are set first because cursorReseat looks up its target row from them.
    cursorReseat();
    return;
  }
  cursorReloadRefs();
  if (cursor_.style_id != 0) {
    if (auto r = manualStyleUpdate(); !r) {
      kLog.err("failed to update style on cursor reload err={}", r.error());
      cursor_.style = page::Style();
      cursor_.style_id = 0;
    }
  }
}

// Puts the pin on the row that cursor_.x and cursor_.y name. With a live pin this is an ordinary
// change of pin; with a garbage one the old page can no longer be used.
void Screen::cursorReseat() {
  const Pin target = *pages_.pin(page::Point::active(cursor_.x, cursor_.y));
  if (!cursor_.page_pin->garbage) {
    cursorChangePin(target);
    cursorReloadRefs();
    return;
  }
  // The ids are dropped without a release, since the page that counted them is gone. The style
  // value and the link's heap copy live outside the page, so both can be added again in the new
  // one.
  cursor_.style_id = 0;
  cursor_.hyperlink_id = 0;
  std::optional<page::Hyperlink> link = std::move(cursor_.hyperlink);
  cursor_.hyperlink.reset();
  *cursor_.page_pin = target;
  cursorReloadRefs();
  markRowDirty(target);
  if (!cursor_.style.isDefault()) {
    if (auto r = manualStyleUpdate(); !r) {
      kLog.err("failed to update style on cursor change err={}", r.error());
      cursor_.style = page::Style();
    }
  }
  rehomeHyperlink(std::move(link), "failed to update hyperlink on cursor change err={}");
}

// The erase result is kept until the end, so the cursor is repaired whether or not the erase
// succeeded. The style is taken again because the erase may have changed the page's contents
// around the cursor.
Result<void, Screen::Error> Screen::eraseRowKeepingCursor(uint16_t y, size_t limit) {
  // The cursor's pin moved up with its row: put it back.
  const Pin kept = *cursor_.page_pin;
  auto erased = pages_.eraseRowBounded(page::Point::active(0, y), limit);
  *cursor_.page_pin = kept;
  cursor_.page_row = kept.row();
  cursor_.page_cell = kept.cell();
  if (auto st = manualStyleUpdate(); !st) {
    log::unscoped.warn("deleteLines manualStyleUpdate err={}", st.error());
    cursor_.style = page::Style();
    (void)manualStyleUpdate();  // the default style is never stored: cannot fail
  }
  return erased;
}

// Ends the soft wrap from the cursor's row into the next. The two flags describe one join, so both
// are cleared; the last row of the list has nothing below it. A spacer head in the last column
// stands for a wide character that wrapped, so it loses its purpose and is blanked.
void Screen::cursorResetWrap() {
  cursor_.pending_wrap = false;
  Row* row = cursor_.page_row;
  if (!row->wrap()) return;
  row->set(Row::kWrap, false);
  if (auto below = cursor_.page_pin->down(1)) below->row()->set(Row::kWrapContinuation, false);
  page::Page& p = cursor_.page_pin->node->data;
  const auto last = static_cast<uint16_t>(p.size.cols - 1);
  if (p.getCells(row)[last].wide() == Cell::Wide::spacer_head)
    clearCells(p, row, last, static_cast<uint16_t>(last + 1));
}

// ---- scrolling ----

Result<void, Screen::Error> Screen::cursorScrollAbove() {
  // Opens a blank row under the cursor and moves onto it, while the rows above scroll up.
  // cursor_.y stays the same: with 24 rows and the cursor at 10, old row 10 becomes row 9, the new
  // row is 10, and rows 11 to 23 keep their places.
  cursor_.page_row->set(Row::kDirty, true);
  if (cursor_.y == pages_.rows() - 1) {
    if (auto r = scrollBottomRow(); !r) return r;
  } else {
    auto grown = pages_.grow();
    if (!grown) return Err(grown.error());
    // The short path rotates within a single page, so it needs the cursor's page to be the last
    // one and the new row to have gone into it. A non-null result or a later page sends the work
    // to cursorScrollAboveRotate.
    if (*grown != nullptr || cursor_.page_pin->node != pages_.last()) {
      if (auto r = cursorScrollAboveRotate(); !r) return r;
    } else {
      Pin& pin = *cursor_.page_pin;
      ++pin.y;
      page::Page& p = pin.node->data;
      // The row just grown at the page's end comes round to pin.y, directly below the old cursor
      // row. The whole page is marked dirty because the rows from there on have all shifted.
      page::PageList::rotateRowsDown(p, pin.y, static_cast<uint16_t>(p.size.rows - 1));
      p.dirty = true;
      cursorReloadRefs();
    }
  }
  if (erasesWithBackground()) {
    page::Page& p = cursor_.page_pin->node->data;
    clearCells(p, cursor_.page_row, 0, pages_.cols());
  }
  return ok();
}

// The same insertion when the rows below the cursor span several pages. The caller has already
// grown the list, so a row below the cursor exists and down(1) can be dereferenced.
Result<void, Screen::Error> Screen::cursorScrollAboveRotate() {
  cursorChangePin(*cursor_.page_pin->down(1));
  page::PageList::Node* cursor_node = cursor_.page_pin->node;
  // Goes from the last page back, so the previous page's last row is still intact when it is
  // copied. With pages a0 a1 a2 a3 and b0 new, and the cursor on a1, the second page becomes a3
  // b0; then the first becomes a0 a1 blank a2.
  for (page::PageList::Node* n = pages_.last(); n != cursor_node; n = n->prev) {
    page::Page& p = n->data;
    page::Page& prev = n->prev->data;
    page::PageList::rotateRowsDown(p, 0, static_cast<uint16_t>(p.size.rows - 1));
    auto r = p.clonePartialRowFrom(
        prev, p.getRow(0), prev.getRow(static_cast<uint16_t>(prev.size.rows - 1)), 0, p.size.cols);
    p.dirty = true;
    if (!r) {
      cursorReloadRefs();
      return r;
    }
  }
  page::Page& p = cursor_node->data;
  page::PageList::rotateRowsDown(p, cursor_.page_pin->y, static_cast<uint16_t>(p.size.rows - 1));
  clearCells(p, p.getRow(cursor_.page_pin->y), 0, p.size.cols);
  p.dirty = true;
  cursorReloadRefs();
  return ok();
}

// Adds a row at the end and moves the cursor onto it; cursor_.y need not change because the active
// area slides down with the list. Growing can drop the cursor's page, so garbage is tested before
// pin.y is used.
Result<void, Screen::Error> Screen::scrollBottomRow() {
  kitty_images.dirty = true;
  if (no_scrollback_) return scrollBottomRowWithoutHistory();
  auto grown = pages_.grow();
  if (!grown) return Err(grown.error());
  if (Pin& pin = *cursor_.page_pin; pin.garbage) {
    // The new row's page took a larger block and pushed the cursor's page out of the
    // budget (a one-row screen): the cursor takes the new bottom row afresh.
    cursorReseat();
  } else if (pin.y + 1 < pin.node->data.size.rows) {
    // The new row is the next one of the cursor's page (the row left is marked dirty
    // by the caller): only the cursor's references move.
    ++pin.y;
  } else {
    // The next row lies in another page, so the style and link references have to move as well.
    cursorChangePin(*pin.down(1));
  }
  cursorReloadRefs();
  cursor_.page_row->set(Row::kDirty, true);
  if (erasesWithBackground()) {
    page::Page& p = cursor_.page_pin->node->data;
    clearCells(p, cursor_.page_row, 0, p.size.cols);
  }
  return ok();
}

// No history: the top row of the active area goes, the rows below move up and the bottom
// row is blank.
Result<void, Screen::Error> Screen::scrollBottomRowWithoutHistory() {
  // With a single row there is nothing to move up, so it is blanked in place.
  if (pages_.rows() == 1) {
    page::Page& p = cursor_.page_pin->node->data;
    clearCells(p, cursor_.page_row, 0, p.size.cols);
    cursor_.page_row->set(Row::kDirty, true);
    return ok();
  }
  // The cursor's pin is among the tracked pins shifted below. The saved copy puts it back, since
  // the cursor keeps its screen row while the text moves.
  const Pin kept = *cursor_.page_pin;
  const Pin top = pages_.getTopLeft(page::Tag::active);
  page::Page& tp = top.node->data;
  page::PageList::rotateRowsUp(tp, top.y, static_cast<uint16_t>(tp.size.rows - 1));
  // Pins follow their rows. With top.y at 2, a pin at 5 goes to 4; a pin at 2 stays, as its own
  // row is the one that goes.
  for (Pin* pin : pages_.trackedPins())
    if (pin->node == top.node && pin->y > top.y) --pin->y;
  tp.dirty = true;
  pages_.fixViewportAfterErase(1);
  // Carries the shift across page ends, going forward because the previous page's last row is by
  // then free to overwrite. With pages a0 a1 a2 and b0 b1 and the active area starting at a1, the
  // result is a0 a2 b0 and b1 blank. A pin on b0 moves to the first page's last row with its text.
  for (page::PageList::Node* n = top.node->next; n; n = n->next) {
    page::Page& p = n->data;
    page::Page& prev = n->prev->data;
    const auto prev_last = static_cast<uint16_t>(prev.size.rows - 1);
    if (auto r =
            prev.clonePartialRowFrom(p, prev.getRow(prev_last), p.getRow(0), 0, prev.size.cols);
        !r) {
      *cursor_.page_pin = kept;
      cursorReloadRefs();
      return r;
    }
    page::PageList::rotateRowsUp(p, 0, static_cast<uint16_t>(p.size.rows - 1));
    p.dirty = true;
    for (Pin* pin : pages_.trackedPins()) {
      if (pin->node != n) continue;
      if (pin->y == 0)
        *pin = Pin{n->prev, prev_last, pin->x, pin->garbage};
      else
        --pin->y;
    }
  }
  page::Page& lp = pages_.last()->data;
  Row* last_row = lp.getRow(static_cast<uint16_t>(lp.size.rows - 1));
  lp.clearCells(last_row, 0, lp.size.cols);
  // Keeps the reference to the cells and drops the other header bits, such as the wrap flags. That
  // includes the dirty bit, so it is set afterwards.
  last_row->bits = last_row->cells();
  last_row->set(Row::kDirty, true);
  *cursor_.page_pin = kept;
  cursorReloadRefs();
  return ok();
}

// ---- clearing ----

void Screen::clearCells(page::Page& p, Row* row, uint16_t left, uint16_t end) {
  // The range is half-open: left is cleared, end is not.
  p.clearCells(row, left, end, blankCell());
}

// Without protect, whole rows are blanked and their header flags reset. With protect, the flags
// stay, because protected cells may remain in the row.
void Screen::clearRows(page::Point tl, std::optional<page::Point> bottom, bool protect) {
  auto it = pages_.pageIterator(page::PageList::Direction::right_down, tl, bottom);
  while (auto chunk = it.next()) {
    page::Page& p = chunk->node->data;
    for (uint16_t y = chunk->start; y < chunk->end; ++y) {
      Row* row = p.getRow(y);
      if (!protect) {
        clearCells(p, row, 0, p.size.cols);
        row->bits = row->cells();
        row->set(Row::kDirty, true);
        continue;
      }
      const Cell* cs = p.getCells(row);
      // Clears the runs between protected cells. With 6 columns and column 2 protected, the calls
      // cover 0 to 2 and 3 to 6, ends excluded.
      uint16_t x = 0;
      while (x < p.size.cols) {
        if (cs[x].isProtected()) {
          ++x;
          continue;
        }
        uint16_t end = x;
        while (end < p.size.cols && !cs[end].isProtected())
          ++end;
        clearCells(p, row, x, end);
        x = end;
      }
      row->set(Row::kDirty, true);
    }
  }
}

// Makes sure no wide character lies across the boundary between columns x - 1 and x, so that the
// cells on either side can be changed separately. A wide character that would be split is blanked
// in both halves.
void Screen::splitCellBoundary(uint16_t x) {
  page::Page& p = cursor_.page_pin->node->data;
  Row* row = cursor_.page_row;
  Cell* cs = p.getCells(row);
  const uint16_t cols = p.size.cols;
  if (x >= cols) {
    if (row->wrap() && cs[cols - 1].wide() == Cell::Wide::spacer_head)
      clearCells(p, row, static_cast<uint16_t>(cols - 1), cols);
    return;
  }
  // A wide character at column 0 of a continued row may have left a spacer head at the end of the
  // row above. A change at column 0 or 1 breaks that pair, so the spacer goes too. At x = 0 there
  // is no cell to the left to split.
  if (x <= 1) {
    if (row->wrapContinuation() && cs[0].wide() == Cell::Wide::wide) {
      if (auto above = cursor_.page_pin->up(1)) {
        page::Page& ap = above->node->data;
        Row* arow = above->row();
        const auto last = static_cast<uint16_t>(ap.size.cols - 1);
        if (ap.getCells(arow)[last].wide() == Cell::Wide::spacer_head)
          clearCells(ap, arow, last, static_cast<uint16_t>(last + 1));
      }
    }
    if (x == 0) return;
  }
  // With x = 5 and a wide character at column 4, columns 4 and 5 are cleared.
  if (cs[x - 1].wide() == Cell::Wide::wide)
    clearCells(p, row, static_cast<uint16_t>(x - 1),
               std::min<uint16_t>(static_cast<uint16_t>(x + 1), cols));
}

// ---- style and capacity ----

Result<void, Screen::Error> Screen::manualStyleUpdate() {
  // Swaps the cursor's style reference for one that matches cursor_.style. The old one is released
  // first and the id zeroed, so failing paths leave no stale id behind. A default style is
  // represented by id 0 and takes no reference.
  page::Page* p = &cursor_.page_pin->node->data;
  if (cursor_.style_id != 0) p->styles.release(p->memory, cursor_.style_id);
  cursor_.style_id = 0;
  cursor_.style_pending = false;
  if (cursor_.style.isDefault()) return ok();
  // Colourful output switches among a few styles: a right guess takes a reference
  // without hashing the style or probing the set's table. The guess is kept under the
  // top twelve bits of one multiply, which are quicker to reach than the set's hash.
  static_assert(sizeof(style_hints_) == 4096 * sizeof(page::SetItemId));
  const uint64_t folded = cursor_.style.folded();
  auto& hint = style_hints_[(folded * 0x9e3779b97f4a7c15ull) >> 52];
  // The table's first bucket loads while the guess is checked: a wrong guess reads it.
  const uint64_t hash = datastruct::mix64(folded);  // the style's hash, from its fold
  p->styles.prefetch(p->memory, hash);
  // Hints are shared by all pages although ids are local to one, so the guess counts only if this
  // page's entry really holds the style.
  if (p->styles.useIfHolds(p->memory, {}, hint, cursor_.style)) {
    cursor_.style_id = hint;
    return ok();
  }
  auto id = p->styles.add(p->memory, {}, cursor_.style, hash);
  if (!id) {
    // Grows the page for the kind of shortage reported and tries once more. style_id is 0 here, so
    // adjustCapacity does not add the style itself and just one reference is taken. p must be
    // fetched again, as the page was replaced.
    const auto adj = p->capacity.grownFor(styleError(id.error()));
    auto node = adjustCapacity(cursor_.page_pin->node, *adj);
    if (!node) return Err(node.error());
    p = &(*node)->data;
    id = p->styles.add(p->memory, {}, cursor_.style, hash);
    if (!id) return Err(styleError(id.error()));
  }
  cursor_.style_id = *id;
  hint = *id;
  return ok();
}

// While a style is pending, style_id may still hold the reference of an earlier style. If the
// style has changed back to that one in the meantime, the reference is kept and the set is left
// untouched.
Result<void, Screen::Error> Screen::resolvePendingStyle() {
  if (cursor_.style_id != 0) {
    const page::Page& p = cursor_.page_pin->node->data;
    if (p.styles.get(p.memory, cursor_.style_id) == cursor_.style) {
      cursor_.style_pending = false;
      return ok();
    }
  }
  auto r = manualStyleUpdate();
  if (!r) kLog.warn("failed to take the cursor's style err={}", r.error());
  return r;
}

// For a page without the cursor this is just the list's own operation. For the cursor's page it
// also takes the style and link again in the new page and reloads the cursor. A style or link that
// cannot be added back is dropped with a warning, so callers check hyperlink_id afterwards.
Result<page::PageList::Node*, Screen::Error> Screen::adjustCapacity(
    page::PageList::Node* node, const page::PageList::AdjustCapacity& adj) {
  if (node != cursor_.page_pin->node) return pages_.adjustCapacity(node, adj);
  auto fresh = pages_.adjustCapacity(node, adj);
  if (!fresh) return fresh;
  page::Page& p = (*fresh)->data;
  // The old page took the reference with it. A pending style is looked up in the new
  // page when it is next used.
  if (cursor_.style_pending) cursor_.style_id = 0;
  if (cursor_.style_id != 0) {
    auto id = p.styles.add(p.memory, {}, cursor_.style);
    if (id) {
      cursor_.style_id = *id;
    } else {
      kLog.warn("(Screen.adjustCapacity) Failed to add cursor style back to page, err={}",
                styleError(id.error()));
      cursor_.style = page::Style();
      cursor_.style_id = 0;
    }
  }
  if (cursor_.hyperlink_id != 0) {
    std::optional<page::Hyperlink> old = std::move(cursor_.hyperlink);
    cursor_.hyperlink.reset();
    cursor_.hyperlink_id = 0;
    // Uses the single attempt, since startHyperlink would call adjustCapacity again on failure. It
    // also keeps the link's implicit id.
    if (auto r = startHyperlinkOnce(*old); !r)
      kLog.warn("(Screen.adjustCapacity) Failed to add cursor hyperlink back to page, err={}",
                r.error());
    old->deinit(alloc_);
  }
  cursorReload();
  return fresh;
}

// ---- printing ----

Result<void, Screen::Error> Screen::appendGrapheme(Cell* cell, uint32_t cp) {
  // cell must lie in the cursor's row. Its column is noted beforehand because the pointer is
  // useless once the page has been replaced; page_row is reloaded by adjustCapacity, so the second
  // attempt can use it.
  page::Page& p = cursor_.page_pin->node->data;
  const auto x = static_cast<uint16_t>(cell - p.getCells(cursor_.page_row));
  auto r = p.appendGrapheme(cursor_.page_row, cell, cp);
  // A cluster at its length limit stays so: more storage would not take the code point.
  if (r || r.error() == Error::GraphemeTooLong) return r;
  const auto adj = p.capacity.grownFor(Error::GraphemeAllocOutOfMemory);
  auto node = adjustCapacity(cursor_.page_pin->node, *adj);
  if (!node) return Err(node.error());
  page::Page& fresh = (*node)->data;
  return fresh.appendGrapheme(cursor_.page_row, fresh.getCells(cursor_.page_row) + x, cp);
}

// The cursor must have a row above it, as the result of up(1) is not tested.
Cell* Screen::cursorCellEndOfPrev() const {
  Pin above = *cursor_.page_pin->up(1);
  above.x = static_cast<uint16_t>(pages_.cols() - 1);
  return above.cell();
}

// ---- full reset ----

void Screen::reset() {
  // Images, link and style are released while the old pages still stand. If the page list cannot
  // be reset, the old pages are kept and the active area is blanked, after which both cases share
  // the rest.
  kitty_images.deinit(pages_);
  endHyperlink();
  cursor_.style = page::Style();
  (void)manualStyleUpdate();  // only releases: the default style is never added
  Pin* pin = cursor_.page_pin;
  if (auto r = pages_.reset(); !r) {
    kLog.err("reset: keeping the old pages err={}", r.error());
    cursorAbsolute(0, 0);
    clearRows(page::Point::active(0, 0), std::nullopt, false);
  }
  // The assignment also wipes page_pin, which is why the tracked pin was saved before and is put
  // back here.
  cursor_ = Cursor();
  cursor_.page_pin = pin;
  *pin = pages_.getTopLeft(page::Tag::active);
  cursorReloadRefs();
  kitty_images = kitty::ImageStorage(kDefaultImageStorageLimit);
  kitty_images.dirty = true;
  saved_cursor_.reset();
  charset_ = CharsetState();
  protected_mode_ = ansi::ProtectedMode::off;
  kitty_keyboard_ = KittyKeyboard();
}

// ---- hyperlinks ----

Result<void, Screen::Error> Screen::startHyperlink(std::string_view uri,
                                                   std::optional<std::string_view> id) {
  // Repeats startHyperlinkOnce, growing the storage that ran short after a failure, until it
  // succeeds or growth is refused. Running out of heap memory ends it at once, since a larger page
  // would not help.
  if (uri.size() > kMaxHyperlinkBytes || (id && id->size() > kMaxHyperlinkBytes))
    return Err(Error::HyperlinkTooLong);
  const bool implicit = !id;
  const page::Hyperlink link = borrowLink(uri, id, cursor_.hyperlink_implicit_id);
  // The link takes the present number and the counter moves on: at 7 the link gets 7 and the
  // counter becomes 8. A failure sets it back to 7, so no number is used up.
  if (implicit) ++cursor_.hyperlink_implicit_id;
  auto fail = [&](Error e) -> Result<void, Error> {
    if (implicit) --cursor_.hyperlink_implicit_id;
    return Err(e);
  };
  for (;;) {
    auto r = startHyperlinkOnce(link);
    if (r) return ok();
    const page::Page& p = cursor_.page_pin->node->data;
    std::optional<page::PageList::AdjustCapacity> adj;
    switch (r.error()) {
      case HyperlinkError::StringsOutOfMemory:
        adj = p.capacity.grownFor(Error::StringAllocOutOfMemory);
        break;
      case HyperlinkError::SetOutOfMemory:
        adj = p.capacity.grownFor(Error::HyperlinkSetOutOfMemory);
        break;
      case HyperlinkError::SetNeedsRehash:
        adj = p.capacity.grownFor(Error::HyperlinkSetNeedsRehash);
        break;
      case HyperlinkError::OutOfMemory:
        return fail(Error::OutOfMemory);
    }
    if (auto a = adjustCapacity(cursor_.page_pin->node, *adj); !a) return fail(a.error());
  }
}

// Makes one attempt, with a heap copy for the cursor that outlives the page and a second copy in
// the page's string storage for the set entry. The current link is ended first, so link must not
// borrow its bytes from cursor_.hyperlink. A failure undoes what was allocated and leaves the
// cursor without a link.
Result<void, Screen::HyperlinkError> Screen::startHyperlinkOnce(const page::Hyperlink& link) {
  endHyperlink();
  const bool explicit_id = link.kind == page::HyperlinkIdKind::explicit_id;
  auto copy = page::Hyperlink::create(
      alloc_, link.uri.view(), explicit_id ? std::optional(link.explicit_id.view()) : std::nullopt,
      link.implicit_id);
  if (!copy) return Err(HyperlinkError::OutOfMemory);
  page::Page& p = cursor_.page_pin->node->data;
  auto store = [&](std::string_view s) -> std::optional<page::OffsetSlice> {
    if (s.empty()) return page::OffsetSlice{};
    auto off = p.string_alloc.alloc(p.memory, s.size());
    if (!off) return std::nullopt;
    std::memcpy(p.memory + *off, s.data(), s.size());
    return page::OffsetSlice{*off, s.size()};
  };
  page::HyperlinkEntry entry;
  entry.kind = link.kind;
  entry.implicit_id = link.implicit_id;
  auto uri = store(link.uri.view());
  if (!uri) {
    copy->deinit(alloc_);
    return Err(HyperlinkError::StringsOutOfMemory);
  }
  entry.uri = *uri;
  if (explicit_id) {
    auto id = store(link.explicit_id.view());
    if (!id) {
      p.string_alloc.free(p.memory, entry.uri.offset, entry.uri.len);
      copy->deinit(alloc_);
      return Err(HyperlinkError::StringsOutOfMemory);
    }
    entry.explicit_id = *id;
  }
  auto id = p.hyperlink_set.add(p.memory, p.hyperlinkContext(), entry);
  if (!id) {
    // The set did not take the entry, so its strings in the page are still this method's to free.
    entry.freeStrings(p.memory, p.string_alloc);
    copy->deinit(alloc_);
    return Err(id.error() == page::SetError::OutOfMemory ? HyperlinkError::SetOutOfMemory
                                                         : HyperlinkError::SetNeedsRehash);
  }
  cursor_.hyperlink = std::move(*copy);
  cursor_.hyperlink_id = *id;
  return ok();
}

// Gives up the cursor's own reference. Cells already linked hold theirs, taken in
// cursorSetHyperlink. It must run while the pin still points to the page that issued the id.
void Screen::endHyperlink() {
  if (cursor_.hyperlink_id == 0) return;
  page::Page& p = cursor_.page_pin->node->data;
  p.hyperlink_set.release(p.memory, cursor_.hyperlink_id);
  freeCursorHyperlink();
  cursor_.hyperlink_id = 0;
}

// Links the cell under the cursor to the cursor's link, which must be set. The loop starts again
// after a growth because the page, its map and page_cell have all been replaced.
Result<void, Screen::Error> Screen::cursorSetHyperlink() {
  bool may_grow_early = true;
  for (;;) {
    page::Page& p = cursor_.page_pin->node->data;
    // Linear probing slows down sharply as the map fills up (a new key probes about 2.5
    // slots at half load, 32 at seven-eighths): a new entry in a map that is half full
    // grows the page first, as a full map does. If that growth fails the entry still
    // goes into the room left.
    const uint64_t cap = p.hyperlink_map.capacity(p.memory);
    // With a capacity of 64, the 32nd entry makes the map crowded, as 32 * 2 reaches 64. A cell
    // that is already linked replaces its entry and adds none, so it does not trigger growth.
    const bool crowded = may_grow_early && !cursor_.page_cell->hyperlink() &&
                         uint64_t{p.hyperlink_map.count(p.memory)} * 2 >= cap;
    using Map = page::HyperlinkMap;
    auto slot = crowded ? Result<Map::GetOrPutResult, Map::Error>(Err(Map::Error::OutOfMemory))
                        : p.hyperlink_map.getOrPut(p.memory, p.offsetOf(cursor_.page_cell));
    if (!slot) {
      // Room for the URI (and an explicit id) again in the rebuilt page.
      const size_t need = cursor_.hyperlink->uri.len + cursor_.hyperlink->explicit_id.len;
      page::PageList::AdjustCapacity adj = *p.capacity.grownFor(Error::HyperlinkMapOutOfMemory);
      // A trial allocation, freed at once, shows whether the strings still fit; if not, string
      // storage grows in the same rebuild.
      if (auto probe = p.string_alloc.alloc(p.memory, need))
        p.string_alloc.free(p.memory, *probe, need);
      else
        adj.string_bytes = p.capacity.grownFor(Error::StringAllocOutOfMemory, need)->string_bytes;
      if (auto a = adjustCapacity(cursor_.page_pin->node, adj); !a) {
        if (!crowded) return Err(a.error());
        may_grow_early = false;
        continue;
      }
      // The rebuild may have dropped the cursor's link, in which case there is nothing left to
      // set.
      if (cursor_.hyperlink_id == 0) return ok();
      continue;
    }
    // The cell's old reference is released before the new one is taken. If both ids are equal the
    // count ends where it began, and the cursor's own reference keeps the entry in use in between.
    if (slot->found_existing) {
      const uint16_t old = *slot->value;
      p.hyperlink_set.release(p.memory, old);
      if (old == cursor_.hyperlink_id) {
        cursor_.page_cell->setHyperlink(true);
        p.hyperlink_set.use(p.memory, cursor_.hyperlink_id);
        return ok();
      }
    }
    *slot->value = cursor_.hyperlink_id;
    cursor_.page_cell->setHyperlink(true);
    cursor_.page_row->set(Row::kHyperlink, true);
    p.hyperlink_set.use(p.memory, cursor_.hyperlink_id);
    return ok();
  }
}

}  // namespace nuvix::terminal
