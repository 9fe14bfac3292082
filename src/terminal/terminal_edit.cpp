// Editing operations of the terminal: line feed and reverse line feed with scrolling
// inside the scrolling region, scroll up and down, insert and delete of lines and
// characters, the erase operations and the screen alignment pattern.
#include <algorithm>
#include <cstring>

#include "os/log.h"
#include "terminal/terminal.h"

namespace nuvix::terminal {

namespace {

constexpr log::Scoped kLog{"terminal"};
using page::Cell;
using page::Point;
using page::Row;
using Pin = page::PageList::Pin;

// Moves `len` cells of one row from column `src` to column `dst`; the ranges may overlap.
// Destination cells outside the source range must already be blank (nothing to release).
// Grapheme and hyperlink entries follow their cells; vacated cells are zeroed.
void shiftCells(page::Page& p, Row* row, uint16_t src, uint16_t dst, uint16_t len) {
  if (len == 0 || src == dst) return;
  Cell* cs = p.getCells(row);
  if (!row->grapheme() && !row->hyperlink()) {
    std::memmove(static_cast<void*>(cs + dst), cs + src, sizeof(Cell) * len);
    const uint16_t lo = dst > src ? src : std::max<uint16_t>(src, dst + len);
    const uint16_t hi = dst > src ? std::min<uint16_t>(src + len, dst) : src + len;
    std::fill(cs + lo, cs + hi, Cell{});
    return;
  }
  auto moveOne = [&](uint16_t i) { p.moveCell(&cs[src + i], row, &cs[dst + i]); };
  if (dst > src) {
    for (uint16_t i = len; i-- > 0;)
      moveOne(i);
  } else {
    for (uint16_t i = 0; i < len; ++i)
      moveOne(i);
  }
}

// Blanks [start, end) of a row; protection-aware blanks only the unprotected runs.
void eraseCells(Screen& s, page::Page& p, Row* row, uint16_t start, uint16_t end, bool protect) {
  if (start >= end) return;
  if (!protect) {
    s.clearCells(p, row, start, end);
    return;
  }
  const Cell* cs = p.getCells(row);
  uint16_t x = start;
  while (x < end) {
    if (cs[x].isProtected()) {
      ++x;
      continue;
    }
    uint16_t run_end = x;
    while (run_end < end && !cs[run_end].isProtected())
      ++run_end;
    s.clearCells(p, row, x, run_end);
    x = run_end;
  }
}

// A wide character's head stripped of its text: code point and graphemes go, style,
// protection and hyperlink stay.
void demoteWide(page::Page& p, Row* row, Cell* cell) {
  if (cell->hasGrapheme()) {
    p.clearGrapheme(cell);
    p.updateRowGraphemeFlag(row);
  }
  cell->setCodepoint(0);
  cell->setWide(Cell::Wide::narrow);
}

// Copies columns [left, end) of the row at `src` over the row at the tracked `dst` in
// another page. A copy that finds the destination page short of room enlarges that page
// for what it lacked and copies the same row again.
Result<void, page::Error> cloneRowAcross(Screen& s, Pin* dst, const Pin& src, uint16_t left,
                                         uint16_t end) {
  // Each retry doubles a capacity (or rebuilds once for a set that needs a rehash), so a
  // copy that still fails after this many attempts never will.
  constexpr int kMaxAttempts = 16;
  for (int attempt = 0;; ++attempt) {
    page::Page& dp = dst->node->data;
    auto r = dp.clonePartialRowFrom(src.node->data, dst->row(), src.row(), left, end);
    if (r) return ok();
    const auto growth = dp.capacity.grownFor(r.error());
    if (attempt == kMaxAttempts || !growth) {
      kLog.err("adjustCapacity resulted in capacity errors");
      return Err(page::Error::OutOfMemory);
    }
    auto grown = s.adjustCapacity(dst->node, *growth);
    if (!grown) {
      if (grown.error() == page::Error::OutOfMemory)
        kLog.err("adjustCapacity system allocator OOM");
      else
        kLog.err("adjustCapacity resulted in capacity errors");
      return Err(page::Error::OutOfMemory);
    }
  }
}

}  // namespace

// ---- line feed and scrolling ----

Result<void, Terminal::Error> Terminal::index() {
  Screen& s = *screens_.active();
  const ScrollingRegion& r = scrolling_region_;
  s.cursorSetPendingWrap(false);
  const uint16_t y = s.cursor().y;
  if (y < r.top || y > r.bottom) {
    if (y + 1 < rows_) s.cursorDown(1);
    return ok();
  }
  if (y != r.bottom) {
    s.cursorDown(1);
    return ok();
  }
  if (s.cursor().x < r.left || s.cursor().x > r.right) return ok();
  s.kitty_images.dirty = true;
  const bool full_width = r.left == 0 && r.right == cols_ - 1;
  if (full_width && r.top == 0) return s.cursorScrollAbove();
  if (!full_width) return scrollUp(1);
  if (s.erasesWithBackground()) return scrollUp(1);
  // The region's top row goes; the rows below it up to the bottom margin move up and a
  // blank row appears at the bottom.
  return s.eraseRowKeepingCursor(r.top, r.bottom - r.top);
}

Result<void, Terminal::Error> Terminal::reverseIndex() {
  Screen& s = *screens_.active();
  const ScrollingRegion& r = scrolling_region_;
  const uint16_t y = s.cursor().y;
  const uint16_t x = s.cursor().x;
  if (y == r.top && x >= r.left && x <= r.right) {
    const bool pending = s.cursor().pending_wrap;
    s.cursorAbsolute(r.left, y);
    auto inserted = insertLines(1);
    s.cursorAbsolute(x, y);
    s.cursorSetPendingWrap(pending);
    return inserted;
  }
  s.cursorSetPendingWrap(false);
  if (y != r.top && y != 0) s.cursorUp(1);
  return ok();
}

Result<void, Terminal::Error> Terminal::scrollUp(uint16_t n) {
  Screen& s = *screens_.active();
  const ScrollingRegion& r = scrolling_region_;
  const uint16_t x = s.cursor().x;
  const uint16_t y = s.cursor().y;
  const bool pending = s.cursor().pending_wrap;
  Result<void, Error> result = ok();
  if (r.top == 0 && r.left == 0 && r.right == cols_ - 1) {
    // Lines scrolled off a region anchored at the top go into the scrollback.
    s.kitty_images.dirty = true;
    s.cursorAbsolute(0, r.bottom);
    if (n > 0) {
      const int times = std::max(1, std::min<int>(n, r.bottom + 1));
      for (int i = 0; i < times && result; ++i)
        result = s.cursorScrollAbove();
    }
  } else {
    s.cursorAbsolute(r.left, r.top);
    result = deleteLines(n);
  }
  s.cursorAbsolute(x, y);
  s.cursorSetPendingWrap(pending);
  return result;
}

Result<void, Terminal::Error> Terminal::scrollDown(uint16_t n) {
  Screen& s = *screens_.active();
  const uint16_t x = s.cursor().x;
  const uint16_t y = s.cursor().y;
  const bool pending = s.cursor().pending_wrap;
  s.cursorAbsolute(scrolling_region_.left, scrolling_region_.top);
  auto result = insertLines(n);
  s.cursorAbsolute(x, y);
  s.cursorSetPendingWrap(pending);
  return result;
}

// ---- lines ----

void Terminal::rowWillBeShifted(page::Page& p, Row* row) {
  const ScrollingRegion& r = scrolling_region_;
  Cell* cs = p.getCells(row);
  const uint16_t last = static_cast<uint16_t>(p.size.cols - 1);
  if (r.right == cols_ - 1 || r.left <= 1) {
    if (cs[last].wide() == Cell::Wide::spacer_head) cs[last].setWide(Cell::Wide::narrow);
  }
  if (r.left > 0 && cs[r.left].wide() == Cell::Wide::spacer_tail) {
    demoteWide(p, row, &cs[r.left - 1]);
    cs[r.left].setWide(Cell::Wide::narrow);
  }
  if (r.right < last && cs[r.right].wide() == Cell::Wide::wide) {
    demoteWide(p, row, &cs[r.right]);
    cs[r.right + 1].setWide(Cell::Wide::narrow);
  }
}

namespace {

// True when none of the rows [top, top + rem) of the page has styles, graphemes, links
// or placeholders: their cells are plain values that can be copied as bytes.
bool plainRows(const page::Page& pg, uint16_t top, uint16_t rem) {
  for (uint16_t y = top; y < top + rem; ++y) {
    const Row* row = pg.getRow(y);
    if (row->managedMemory() || row->styled() || row->kittyVirtualPlaceholder()) return false;
  }
  return true;
}

// The plain-row case of a shift inside left and right margins: every row is prepared
// first, then each destination takes its source's cells in one copy and only the n rows
// left over are blanked (moveCells would blank every source row just before it is
// overwritten as the next destination).
void shiftPlainCells(Terminal& t, page::Page& pg, uint16_t top, uint16_t rem, uint16_t n,
                     bool insert, uint16_t left, uint16_t end) {
  for (uint16_t y = top; y < top + rem; ++y)
    t.rowWillBeShifted(pg, pg.getRow(y));
  const size_t bytes = sizeof(Cell) * (end - left);
  for (uint16_t i = 0; i < rem; ++i) {
    const uint16_t k = insert ? static_cast<uint16_t>(rem - 1 - i) : i;
    Row* dst = pg.getRow(static_cast<uint16_t>(top + k));
    dst->set(Row::kDirty, true);
    if (i >= rem - n) {
      t.screen().clearCells(pg, dst, left, end);
      continue;
    }
    const Row* src = pg.getRow(static_cast<uint16_t>(insert ? top + k - n : top + k + n));
    std::memcpy(static_cast<void*>(pg.getCells(dst) + left), pg.getCells(src) + left, bytes);
  }
}

// shiftLines when the rem rows from page row `top` on all lie in one page, as they
// usually do: rows are reached by index instead of walking a tracked pin up and down,
// and a row that was a source of the shift is not prepared again as a destination
// (moving cells within a page never rebuilds it).
void shiftLinesInPage(Terminal& t, page::Page& pg, uint16_t top, uint16_t rem, uint16_t n,
                      bool insert, uint16_t left, uint16_t end, bool full_width) {
  Screen& s = t.screen();
  if (!full_width && plainRows(pg, top, rem)) {
    shiftPlainCells(t, pg, top, rem, n, insert, left, end);
    return;
  }
  for (uint16_t i = 0; i < rem; ++i) {
    const uint16_t k = insert ? static_cast<uint16_t>(rem - 1 - i) : i;
    Row* dst = pg.getRow(static_cast<uint16_t>(top + k));
    // Rows i >= n were the source of row i - n and already prepared.
    if (i < n) t.rowWillBeShifted(pg, dst);
    if (i >= rem - n) {
      s.clearCells(pg, dst, left, end);
      dst->set(Row::kDirty, true);
      continue;
    }
    Row* src = pg.getRow(static_cast<uint16_t>(insert ? top + k - n : top + k + n));
    t.rowWillBeShifted(pg, src);
    if (full_width) {
      constexpr uint64_t kWraps = Row::kWrap | Row::kWrapContinuation;
      dst->set(kWraps, false);
      src->set(kWraps, false);
      std::swap(*dst, *src);  // the rows trade their cells
    } else {
      pg.moveCells(src, left, dst, left, static_cast<uint16_t>(end - left));
    }
    dst->set(Row::kDirty, true);
  }
}

// shiftLines over rows in more than one page: the tracked pin `p` walks the rows (it
// starts on the first destination row) and rows in different pages are cloned across.
Result<void, page::Error> shiftLinesAcrossPages(Terminal& t, Pin* p, uint16_t rem, uint16_t n,
                                                bool insert, uint16_t left, uint16_t end,
                                                bool full_width) {
  Screen& s = t.screen();
  Result<void, page::Error> result = ok();
  for (uint16_t i = 0; i < rem; ++i) {
    if (i > 0) *p = insert ? *p->up(1) : *p->down(1);
    page::Page& dp = p->node->data;
    Row* dst = p->row();
    t.rowWillBeShifted(dp, dst);
    if (i >= rem - n) {
      s.clearCells(dp, dst, left, end);
      dst->set(Row::kDirty, true);
      continue;
    }
    const Pin src = insert ? *p->up(n) : *p->down(n);
    page::Page& sp = src.node->data;
    Row* src_row = src.row();
    t.rowWillBeShifted(sp, src_row);
    if (full_width) {
      constexpr uint64_t kWraps = Row::kWrap | Row::kWrapContinuation;
      dst->set(kWraps, false);
      src_row->set(kWraps, false);
    }
    if (src.node == p->node) {
      if (full_width)
        std::swap(*dst, *src_row);  // the rows trade their cells
      else
        dp.moveCells(src_row, left, dst, left, static_cast<uint16_t>(end - left));
    } else {
      result = cloneRowAcross(s, p, src, left, end);
      if (!result) break;
    }
    p->row()->set(Row::kDirty, true);
  }
  return result;
}

// IL and DL: the region's rows from the cursor row down move by n rows.
Result<void, page::Error> shiftLines(Terminal& t, uint16_t count, bool insert) {
  Screen& s = t.screen();
  const Terminal::ScrollingRegion& r = t.scrollingRegion();
  const uint16_t y = s.cursor().y;
  const uint16_t x = s.cursor().x;
  if (count == 0 || y < r.top || y > r.bottom || x < r.left || x > r.right) return ok();
  s.kitty_images.dirty = true;
  const bool full_width = r.left == 0 && r.right >= t.cols() - 1;
  const uint16_t rem = static_cast<uint16_t>(r.bottom - y + 1);
  const uint16_t n = std::min(count, rem);
  const uint16_t left = r.left;
  const uint16_t end = static_cast<uint16_t>(r.right + 1);

  // Deleting walks down from the cursor row, each row taking the one n below it;
  // inserting walks up from the bottom margin, each row taking the one n above it. The
  // walking pin is tracked so that a page rebuilt on the way keeps it valid.
  const Pin top = *s.cursor().page_pin;
  Pin start = top;
  if (insert) start = *start.down(rem - 1);
  auto tracked = s.pages().trackPin(start);
  if (!tracked) {
    if (insert)
      kLog.err("insertLines trackPin error err={}", tracked.error());
    else
      kLog.err("deleteLines trackPin error err={}", tracked.error());
    return Err(page::Error::OutOfMemory);
  }
  Pin* p = *tracked;
  Result<void, page::Error> result = ok();
  if (top.y + rem <= top.node->data.size.rows)
    shiftLinesInPage(t, top.node->data, top.y, rem, n, insert, left, end, full_width);
  else
    result = shiftLinesAcrossPages(t, p, rem, n, insert, left, end, full_width);
  s.pages().untrackPin(p);
  s.cursorAbsolute(left, y);
  s.cursorSetPendingWrap(false);
  return result;
}

}  // namespace

Result<void, Terminal::Error> Terminal::insertLines(uint16_t n) {
  return shiftLines(*this, n, true);
}

Result<void, Terminal::Error> Terminal::deleteLines(uint16_t n) {
  return shiftLines(*this, n, false);
}

// ---- characters ----

void Terminal::insertBlanks(uint16_t count) {
  Screen& s = *screens_.active();
  const ScrollingRegion& r = scrolling_region_;
  s.cursorSetPendingWrap(false);
  const uint16_t x = s.cursor().x;
  if (x < r.left || x > r.right) return;
  page::Page& p = s.cursor().page_pin->node->data;
  Row* row = s.cursor().page_row;
  Cell* cs = p.getCells(row);
  // A wide character under the cursor (the cursor on its tail) is blanked whole.
  if (x > 0 && cs[x].wide() == Cell::Wide::spacer_tail) {
    s.clearCells(p, row, x - 1, x + 1);
    row->set(Row::kDirty, true);
  }
  if (count == 0) return;
  const uint16_t rem = static_cast<uint16_t>(r.right - x + 1);
  const uint16_t n = std::min(count, rem);
  // A wide character across the right margin would lose its tail: blank it.
  if (r.right + 1 < cols_ && cs[r.right].wide() == Cell::Wide::wide)
    s.clearCells(p, row, r.right, r.right + 2);
  if (n < rem) {
    const uint16_t last_kept = static_cast<uint16_t>(r.right - n);
    if (cs[last_kept].wide() == Cell::Wide::wide) s.clearCells(p, row, last_kept, last_kept + 2);
    p.clearCells(row, static_cast<uint16_t>(last_kept + 1), static_cast<uint16_t>(r.right + 1));
    shiftCells(p, row, x, static_cast<uint16_t>(x + n), static_cast<uint16_t>(rem - n));
  }
  s.clearCells(p, row, x, static_cast<uint16_t>(x + n));
  row->set(Row::kDirty, true);
}

void Terminal::deleteChars(uint16_t count) {
  Screen& s = *screens_.active();
  const ScrollingRegion& r = scrolling_region_;
  const uint16_t x = s.cursor().x;
  if (count == 0 || x < r.left || x > r.right) return;
  const uint16_t rem = static_cast<uint16_t>(r.right - x + 1);
  const uint16_t n = std::min(count, rem);
  s.splitCellBoundary(x);
  s.splitCellBoundary(static_cast<uint16_t>(x + n));
  s.splitCellBoundary(static_cast<uint16_t>(r.right + 1));
  page::Page& p = s.cursor().page_pin->node->data;
  Row* row = s.cursor().page_row;
  p.clearCells(row, x, static_cast<uint16_t>(x + n));
  shiftCells(p, row, static_cast<uint16_t>(x + n), x, static_cast<uint16_t>(rem - n));
  s.clearCells(p, row, static_cast<uint16_t>(r.right - n + 1), static_cast<uint16_t>(r.right + 1));
  s.cursorResetWrap();
  row->set(Row::kDirty, true);
}

void Terminal::eraseChars(uint16_t count) {
  Screen& s = *screens_.active();
  const uint16_t x = s.cursor().x;
  page::Page& p = s.cursor().page_pin->node->data;
  Row* row = s.cursor().page_row;
  const Cell* cs = p.getCells(row);
  uint16_t n = std::min<uint16_t>(std::max<uint16_t>(count, 1), static_cast<uint16_t>(cols_ - x));
  if (x + n < cols_ && cs[x + n - 1].wide() == Cell::Wide::wide) ++n;
  s.splitCellBoundary(x);
  s.splitCellBoundary(static_cast<uint16_t>(x + n));
  s.cursorResetWrap();
  row->set(Row::kDirty, true);
  eraseCells(s, p, row, x, static_cast<uint16_t>(x + n),
             s.protectedMode() == ansi::ProtectedMode::iso);
}

void Terminal::eraseLine(ansi::EraseLineMode mode, bool protected_request) {
  Screen& s = *screens_.active();
  const uint16_t x = s.cursor().x;
  uint16_t start = 0;
  uint16_t end = cols_;
  switch (mode) {
    case ansi::EraseLineMode::right: {
      if (x > 0 && s.cursor().page_cell->wide() == Cell::Wide::spacer_tail)
        start = static_cast<uint16_t>(x - 1);
      else
        start = x;
      s.cursorResetWrap();
      break;
    }
    case ansi::EraseLineMode::left:
      end = static_cast<uint16_t>(x + 1);
      if (s.cursor().page_cell->wide() == Cell::Wide::wide && end < cols_) ++end;
      break;
    case ansi::EraseLineMode::complete:
      break;
    default:
      kLog.err("unimplemented erase line mode: {}", static_cast<unsigned>(mode));
      return;
  }
  s.cursorSetPendingWrap(false);
  s.cursor().page_row->set(Row::kDirty, true);
  const bool protect = protected_request || s.protectedMode() == ansi::ProtectedMode::iso;
  eraseCells(s, s.cursor().page_pin->node->data, s.cursor().page_row, start, end, protect);
}

// ---- display ----

namespace {

// The kind of the nearest marked row, counting up from the bottom of the active area:
// whether the screen ends at a prompt the shell is showing.
bool endsAtPrompt(const Screen& s) {
  auto it = s.pages().rowIterator(page::PageList::Direction::left_up, Point::active(0, 0));
  while (auto pin = it.next()) {
    switch (pin->row()->semanticPrompt()) {
      case Row::SemanticPrompt::unmarked:
        continue;
      case Row::SemanticPrompt::prompt:
      case Row::SemanticPrompt::prompt_continuation:
      case Row::SemanticPrompt::input:
        return true;
      case Row::SemanticPrompt::command:
        return false;
    }
  }
  return false;
}

}  // namespace

void Terminal::eraseDisplay(ansi::EraseDisplayMode mode, bool protected_request) {
  Screen& s = *screens_.active();
  const bool protect = protected_request || s.protectedMode() == ansi::ProtectedMode::iso;
  switch (mode) {
    case ansi::EraseDisplayMode::below:
      eraseLine(ansi::EraseLineMode::right, protected_request);
      if (s.cursor().y + 1 < rows_)
        s.clearRows(Point::active(0, s.cursor().y + 1u), std::nullopt, protect);
      return;
    case ansi::EraseDisplayMode::above:
      eraseLine(ansi::EraseLineMode::left, protected_request);
      if (s.cursor().y > 0)
        s.clearRows(Point::active(0, 0), Point::active(cols_ - 1u, s.cursor().y - 1u), protect);
      return;
    case ansi::EraseDisplayMode::complete:
      // A shell that clears the screen at its prompt keeps what was shown in the
      // scrollback; output of a running command is simply erased.
      if (screens_.activeKey() == ScreenSet::Key::primary && endsAtPrompt(s)) {
        const bool cleared = static_cast<bool>(s.pages().scrollClear());
        s.cursorReseat();
        if (cleared) s.kitty_images.dirty = true;
      }
      s.clearRows(Point::active(0, 0), std::nullopt, protect);
      s.cursorSetPendingWrap(false);
      s.kitty_images.deleteAll(s.pages(), true);
      flags_.set(Flags::kDirtyClear, true);
      return;
    case ansi::EraseDisplayMode::scrollback:
      s.pages().dropHistoryAside();
      if (s.pages().getBottomRight(page::Tag::history)) {
        (void)s.pages().eraseRows(Point::history(0, 0), std::nullopt);
        s.cursorReload();
      }
      return;
    case ansi::EraseDisplayMode::scroll_complete: {
      auto cleared = s.pages().scrollClear();
      s.cursorReseat();
      if (!cleared) {
        kLog.warn("scroll clear failed, doing a normal clear err={}", cleared.error());
        eraseDisplay(ansi::EraseDisplayMode::complete, protected_request);
        return;
      }
      s.kitty_images.dirty = true;
      s.cursorSetPendingWrap(false);
      s.kitty_images.deleteAll(s.pages(), true);
      return;
    }
  }
}

Result<void, Terminal::Error> Terminal::decaln() {
  Screen& s = *screens_.active();
  const page::Style old = s.cursor().style;
  page::Style plain = old;
  plain.flags = 0;
  plain.underline_color = page::Color::none();
  if (auto r = s.cursorSetStyle(plain); !r) {
    restoreCursorStyle(old);
    return r;
  }
  scrolling_region_ = {0, static_cast<uint16_t>(rows_ - 1), 0, static_cast<uint16_t>(cols_ - 1)};
  modes_.set(ansi::Mode::origin, false);
  s.cursorSetPendingWrap(false);
  s.cursorAbsolute(0, 0);
  s.clearRows(Point::active(0, 0), std::nullopt, false);
  // Row by row with the cursor, so that its style is present in each row's page.
  for (;;) {
    page::Page& p = s.cursor().page_pin->node->data;
    Row* row = s.cursor().page_row;
    Cell e = Cell::init('E');
    e.setStyleId(s.cursor().style_id);
    Cell* cs = p.getCells(row);
    std::fill(cs, cs + p.size.cols, e);
    if (s.cursor().style_id != 0) {
      for (uint16_t x = 0; x < p.size.cols; ++x)
        p.styles.use(p.memory, s.cursor().style_id);
      row->set(Row::kStyled, true);
    }
    row->set(Row::kDirty, true);
    if (s.cursor().y + 1 >= rows_) break;
    s.cursorDown(1);
  }
  s.cursorAbsolute(0, 0);
  s.cursorSetPendingWrap(false);
  return ok();
}

}  // namespace nuvix::terminal
