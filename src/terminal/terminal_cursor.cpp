// Cursor movement, carriage return and line feed, tab stops, margins, saving and
// restoring the cursor, character sets, protection, SGR attributes and the smaller state
// the stream handlers set on the terminal.
#include <algorithm>
#include <cstring>

#include "terminal/terminal.h"

namespace nuvix::terminal {

namespace {

using page::Row;
using Pin = page::PageList::Pin;

// A count of zero is taken as one, so a move or repeat given no parameter still acts once.
uint16_t atLeastOne(uint16_t n) {
  return n == 0 ? 1 : n;
}

}  // namespace

// ---- cursor movement ----

void Terminal::cursorUp(uint16_t count) {
  Screen& s = *screens_.active();
  const uint16_t y = s.cursor().y;
  // The top margin stops only a cursor that starts on or below it; one above it may go to row 0.
  // With top 5 and a count of 10, row 7 gives a limit of 2 and ends on row 5, while row 3 gives 3
  // and ends on row 0.
  const uint16_t limit = y >= scrolling_region_.top ? y - scrolling_region_.top : y;
  s.cursorSetPendingWrap(false);
  s.cursorUp(std::min(atLeastOne(count), limit));
}

// Mirror of cursorUp. With 24 rows and the bottom margin at row 19, a cursor on row 10 can go down
// 9 rows, and one on row 21, already past the margin, can go 2 to the last row.
void Terminal::cursorDown(uint16_t count) {
  Screen& s = *screens_.active();
  const uint16_t y = s.cursor().y;
  const uint16_t limit =
      y <= scrolling_region_.bottom ? scrolling_region_.bottom - y : rows_ - 1 - y;
  s.cursorSetPendingWrap(false);
  s.cursorDown(std::min(atLeastOne(count), limit));
}

void Terminal::cursorRight(uint16_t count) {
  Screen& s = *screens_.active();
  const uint16_t x = s.cursor().x;
  // As with the vertical moves, the right margin binds only a cursor on or left of it; past it the
  // limit is the last column. The sum below therefore stays within the screen and the narrowing
  // cast loses nothing.
  const uint16_t limit = x <= scrolling_region_.right ? scrolling_region_.right - x : cols_ - 1 - x;
  s.cursorSetPendingWrap(false);
  s.cursorAbsolute(static_cast<uint16_t>(x + std::min(atLeastOne(count), limit)), s.cursor().y);
}

// Without wraparound, or without either reverse wrap mode, this is a plain move that stops at
// column 0 and ignores the left margin. Otherwise the cursor may pass from the left edge to the
// right margin of an earlier row, each such jump costing one step of the count.
void Terminal::cursorLeft(uint16_t count) {
  Screen& s = *screens_.active();
  const ScrollingRegion& r = scrolling_region_;
  uint32_t n = atLeastOne(count);
  const bool reverse = modes_.get(ansi::Mode::reverse_wrap);
  const bool extended = modes_.get(ansi::Mode::reverse_wrap_extended);
  if (!modes_.get(ansi::Mode::wraparound) || (!reverse && !extended)) {
    s.cursorSetPendingWrap(false);
    s.cursorAbsolute(static_cast<uint16_t>(s.cursor().x - std::min<uint32_t>(n, s.cursor().x)),
                     s.cursor().y);
    return;
  }
  // The first step of a pending wrap only cancels the wrap.
  if (s.cursor().pending_wrap) {
    s.cursorSetPendingWrap(false);
    // n is at least 1 here, so this cannot underflow; a count of 1 is used up entirely by
    // cancelling the wrap.
    --n;
  }
  const uint16_t left = s.cursor().x >= r.left ? r.left : 0;
  // At the left edge with no row to wrap back to, plain reverse wrap ends at the top left of the
  // region. A cursor above the top margin is thereby moved down to it.
  if (!extended && s.cursor().x == left && s.cursor().y <= r.top) {
    s.cursorAbsolute(left, r.top);
    return;
  }
  uint16_t x = s.cursor().x;
  uint16_t y = s.cursor().y;
  Pin row = *s.cursor().page_pin;  // the row at y
  // Each pass spends steps up to the left edge, then one more to change rows. With margins 0 to
  // 79, x 2 and n 5: two steps reach column 0, one goes to column 79 of the row above, and the
  // last two end on column 77. Since every row change lowers n, the loop ends even when extended
  // mode goes round the region repeatedly.
  for (;;) {
    const uint32_t step = std::min<uint32_t>(n, x - left);
    x = static_cast<uint16_t>(x - step);
    n -= step;
    if (n == 0) break;
    if (y == r.top) {
      // Only extended mode goes round from the top margin to the bottom one. The row pin has to be
      // fetched anew there, since it must keep matching y for the wrap test further down.
      if (!extended) break;
      x = r.right;
      y = r.bottom;
      row = *s.pages().pin(page::Point::active(0, y));
      --n;
      continue;
    }
    // Reached when the cursor started above the top margin; stopping here keeps the walk out of
    // the rows above the active area.
    if (y == 0) break;
    const Pin above = *row.up(1);
    // Plain reverse wrap goes back only over a soft wrap, that is when the row above is marked as
    // continuing into this one. Otherwise the cursor stays at the left edge and the remaining
    // steps are dropped.
    if (!extended && !above.row()->wrap()) break;
    row = above;
    x = r.right;
    --y;
    --n;
  }
  s.cursorAbsolute(x, y);
}

namespace {

// The origin and limits that cursor addressing counts from: the margins in origin mode,
// else the screen.
struct Addressing {
  uint16_t x_offset, y_offset, x_max, y_max;  // max: one past the last column or row
};

// Taken afresh for each move, since both origin mode and the margins can change between calls.
Addressing addressing(const Terminal& t) {
  if (t.modes().get(ansi::Mode::origin)) {
    const Terminal::ScrollingRegion& r = t.scrollingRegion();
    return {r.left, r.top, static_cast<uint16_t>(r.right + 1), static_cast<uint16_t>(r.bottom + 1)};
  }
  return {0, 0, t.cols(), t.rows()};
}

// Turns a one-based parameter into a zero-based position, with zero read as 1. For an offset of 5
// and a max of 15, 3 gives 8 - 1 = 7, and 99 is cut to 15 and gives 14. The sum is 32 bits wide so
// that a large parameter cannot wrap round.
uint16_t place(uint32_t n, uint16_t offset, uint16_t max) {
  return static_cast<uint16_t>(std::min<uint32_t>(std::max<uint32_t>(n, 1) + offset, max) - 1);
}

// A relative move lands at least on the first column (row) addressing counts from.
uint16_t placeRelative(uint16_t at, uint16_t n, uint16_t offset, uint16_t max) {
  // A zero distance counts as one. With an offset of 10, a cursor at 3 moved by 2 has target 5 and
  // is raised to 10; targets past the end are lowered to max - 1.
  const uint32_t target = std::min<uint32_t>(uint32_t{at} + std::max<uint16_t>(n, 1), 65535);
  return static_cast<uint16_t>(std::clamp<uint32_t>(target, offset, max - 1u));
}

}  // namespace

void Terminal::setCursorPos(uint16_t row, uint16_t col) {
  Screen& s = *screens_.active();
  const Addressing a = addressing(*this);
  s.cursorSetPendingWrap(false);
  // The parameters arrive row first, but cursorAbsolute takes the column first.
  s.cursorAbsolute(place(col, a.x_offset, a.x_max), place(row, a.y_offset, a.y_max));
}

void Terminal::setCursorColAbsolute(uint16_t col) {
  Screen& s = *screens_.active();
  const Addressing a = addressing(*this);
  s.cursorSetPendingWrap(false);
  s.cursorAbsolute(place(col, a.x_offset, a.x_max), s.cursor().y);
}

void Terminal::setCursorRowAbsolute(uint16_t row) {
  Screen& s = *screens_.active();
  const Addressing a = addressing(*this);
  s.cursorSetPendingWrap(false);
  // Only the row is fitted to the addressing limits; the column stays as it is, even if it lies
  // outside the margins in origin mode.
  s.cursorAbsolute(s.cursor().x, place(row, a.y_offset, a.y_max));
}

void Terminal::setCursorColRelative(uint16_t n) {
  Screen& s = *screens_.active();
  const Addressing a = addressing(*this);
  s.cursorSetPendingWrap(false);
  s.cursorAbsolute(placeRelative(s.cursor().x, n, a.x_offset, a.x_max), s.cursor().y);
}

void Terminal::setCursorRowRelative(uint16_t n) {
  Screen& s = *screens_.active();
  const Addressing a = addressing(*this);
  s.cursorSetPendingWrap(false);
  s.cursorAbsolute(s.cursor().x, placeRelative(s.cursor().y, n, a.y_offset, a.y_max));
}

void Terminal::carriageReturn() {
  Screen& s = *screens_.active();
  const uint16_t left = scrolling_region_.left;
  s.cursorSetPendingWrap(false);
  // A cursor left of the left margin returns to column 0, unless origin mode is on, in which case
  // it goes to the margin.
  const bool to_left = modes_.get(ansi::Mode::origin) || s.cursor().x >= left;
  s.cursorAbsolute(to_left ? left : 0, s.cursor().y);
}

Result<void, Terminal::Error> Terminal::linefeed() {
  // An error from index() is passed on before any carriage return is done. In linefeed mode a
  // successful line feed also returns to the line start, as nextLine always does.
  if (auto r = index(); !r) return r;
  if (modes_.get(ansi::Mode::linefeed)) carriageReturn();
  return ok();
}

Result<void, Terminal::Error> Terminal::nextLine() {
  if (auto r = index(); !r) return r;
  carriageReturn();
  return ok();
}

// ---- tabs ----

void Terminal::horizontalTab(uint16_t n) {
  Screen& s = *screens_.active();
  uint16_t x = s.cursor().x;
  // Unlike the cursor moves, a count of zero does nothing here. With stops at 8 and 16, a cursor
  // on column 5 and a count of 2 ends on 16; without a further stop it ends on the right margin.
  for (uint16_t i = 0; i < n; ++i) {
    const uint16_t from = x;
    while (x < scrolling_region_.right) {
      ++x;
      if (tabstops_.get(x)) break;
    }
    // No progress means the cursor is at or past the right margin, so the remaining count,
    // possibly tens of thousands, can be skipped.
    if (x == from) break;
  }
  s.cursorAbsolute(x, s.cursor().y);
}

void Terminal::horizontalTabBack(uint16_t n) {
  Screen& s = *screens_.active();
  // Tabbing back heeds the left margin only in origin mode; otherwise it can run to column 0. A
  // cursor already left of the bound does not move.
  const uint16_t bound = modes_.get(ansi::Mode::origin) ? scrolling_region_.left : 0;
  uint16_t x = s.cursor().x;
  for (uint16_t i = 0; i < n; ++i) {
    const uint16_t from = x;
    while (x > bound) {
      --x;
      if (tabstops_.get(x)) break;
    }
    if (x == from) break;
  }
  s.cursorAbsolute(x, s.cursor().y);
}

void Terminal::tabSet() {
  tabstops_.set(screens_.active()->cursor().x);
}

void Terminal::tabClear(TabClear which) {
  if (which == TabClear::all)
    tabstops_.clearAll();
  else
    tabstops_.unset(screens_.active()->cursor().x);
}

void Terminal::tabReset() {
  tabstops_.reset(kTabInterval);
}

// ---- margins ----

void Terminal::setTopAndBottomMargin(uint16_t top, uint16_t bottom) {
  const uint16_t t = std::max<uint16_t>(top, 1);
  // A bottom of zero or beyond the screen means the last row, so on 24 rows the parameters 0 and 0
  // give rows 0 to 23.
  const uint16_t b = bottom > 0 && bottom <= rows_ ? bottom : rows_;
  // The region must span at least two rows; a smaller or inverted one leaves both the margins and
  // the cursor untouched.
  if (t >= b) return;
  scrolling_region_.top = static_cast<uint16_t>(t - 1);
  scrolling_region_.bottom = static_cast<uint16_t>(b - 1);
  // Homing must follow the margin update, because in origin mode position 1,1 is the corner of the
  // new region.
  setCursorPos(1, 1);
}

void Terminal::setLeftAndRightMargin(uint16_t left, uint16_t right) {
  // The parameters are ignored unless the mode is on. The rest follows the rules for top and
  // bottom, with at least two columns.
  if (!modes_.get(ansi::Mode::enable_left_and_right_margin)) return;
  const uint16_t l = std::max<uint16_t>(left, 1);
  const uint16_t r = right > 0 && right <= cols_ ? right : cols_;
  if (l >= r) return;
  scrolling_region_.left = static_cast<uint16_t>(l - 1);
  scrolling_region_.right = static_cast<uint16_t>(r - 1);
  setCursorPos(1, 1);
}

void Terminal::setLeftAndRightMarginAmbiguous() {
  // The same control sequence means two things, and the mode decides. Zeros as margins select the
  // full width, which also homes the cursor; without the mode the cursor is saved instead.
  if (modes_.get(ansi::Mode::enable_left_and_right_margin))
    setLeftAndRightMargin(0, 0);
  else
    saveCursor();
}

// ---- saved cursor ----

void Terminal::saveCursor() {
  Screen& s = *screens_.active();
  // The saved state is held by the active screen, whereas origin mode belongs to the terminal and
  // so has to be copied in alongside.
  s.setSavedCursor(Screen::SavedCursor{s.cursor().x, s.cursor().y, s.cursor().style,
                                       s.cursor().protected_, s.cursor().pending_wrap,
                                       modes_.get(ansi::Mode::origin), s.charset()});
}

Result<void, Terminal::Error> Terminal::restoreCursor() {
  Screen& s = *screens_.active();
  // With nothing saved, a default SavedCursor is restored instead, so this is not an error.
  const Screen::SavedCursor saved = s.savedCursor().value_or(Screen::SavedCursor{});
  const page::Style old = s.cursor().style;
  // The style comes first because it is the one step that can fail: on failure the character set,
  // origin mode, protection and position have not been touched yet.
  if (auto r = s.cursorSetStyle(saved.style); !r) {
    restoreCursorStyle(old);
    return r;
  }
  s.setCharset(saved.charset);
  modes_.set(ansi::Mode::origin, saved.origin);
  s.cursorSetPendingWrap(saved.pending_wrap);
  s.cursorSetProtected(saved.protected_);
  // The screen may have shrunk since the save, so the position is cut to fit: column 99 on an
  // 80-column screen becomes 79.
  s.cursorAbsolute(std::min<uint16_t>(saved.x, cols_ - 1), std::min<uint16_t>(saved.y, rows_ - 1));
  return ok();
}

void Terminal::restoreCursorStyle(const page::Style& previous) {
  Screen& s = *screens_.active();
  if (!s.cursorSetStyle(previous)) {
    // Not even the previous style fits any more: fall back to the default, which is
    // never stored and so cannot fail.
    (void)s.cursorSetStyle(page::Style());
  }
}

// ---- character sets and protection ----

void Terminal::configureCharset(ansi::CharsetSlot slot, ansi::Charset charset) {
  screens_.active()->designateCharset(static_cast<uint8_t>(slot), static_cast<uint8_t>(charset));
}

void Terminal::invokeCharset(ansi::CharsetActiveSlot active, ansi::CharsetSlot slot, bool single) {
  Screen& s = *screens_.active();
  // Edits a copy and stores it back whole. A single shift fills its own field and leaves gl and gr
  // alone, so the lasting choice survives it.
  Screen::CharsetState cs = s.charset();
  const auto g = static_cast<uint8_t>(slot);
  if (single)
    cs.single_shift = g;
  else if (active == ansi::CharsetActiveSlot::GL)
    cs.gl = g;
  else
    cs.gr = g;
  s.setCharset(cs);
}

void Terminal::setProtectedMode(ansi::ProtectedMode mode) {
  Screen& s = *screens_.active();
  switch (mode) {
    // Turning protection off affects only the cursor; the screen keeps the iso or dec mode set
    // last.
    case ansi::ProtectedMode::off:
      s.cursorSetProtected(false);
      return;
    case ansi::ProtectedMode::iso:
      s.cursorSetProtected(true);
      s.setProtectedMode(ansi::ProtectedMode::iso);
      return;
    case ansi::ProtectedMode::dec:
      s.cursorSetProtected(true);
      s.setProtectedMode(ansi::ProtectedMode::dec);
      return;
  }
}

// ---- attributes ----

Result<void, Terminal::Error> Terminal::setAttribute(const ansi::SgrAttribute& a) {
  // Leaves early so that an attribute without effect does not start a style edit.
  if (a.tag == ansi::SgrAttribute::Tag::unknown) return ok();
  screens_.active()->cursorEditStyle([&](page::Style& style) {
    applyAttribute(style, a);
    return true;
  });
  return ok();
}

Result<void, Terminal::Error> Terminal::setAttributes(ansi::SgrParser& attributes) {
  // All attributes of the sequence are applied in order within a single style edit, instead of one
  // edit each as with setAttribute. The callback's result says whether a known attribute was seen,
  // so a sequence of unknown ones reports no change.
  screens_.active()->cursorEditStyle([&](page::Style& style) {
    bool changed = false;
    auto apply = [&](const ansi::SgrAttribute& a) __attribute__((always_inline)) {
      if (a.tag == ansi::SgrAttribute::Tag::unknown) return;
      applyAttributeTo(style, a);
      changed = true;
    };
    while (attributes.nextTo(apply)) {
    }
    return changed;
  });
  return ok();
}

void Terminal::setCursorStyle(ansi::CursorStyle style) {
  Screen& s = *screens_.active();
  // The mode is written for every style, so choosing a steady shape also turns off blinking left
  // by an earlier one. The default style acts as a steady block.
  bool blinking = false;
  switch (style) {
    case ansi::CursorStyle::default_:
    case ansi::CursorStyle::steady_block:
      s.cursorSetShape(Screen::CursorShape::block);
      break;
    case ansi::CursorStyle::blinking_block:
      s.cursorSetShape(Screen::CursorShape::block);
      blinking = true;
      break;
    case ansi::CursorStyle::blinking_underline:
      s.cursorSetShape(Screen::CursorShape::underline);
      blinking = true;
      break;
    case ansi::CursorStyle::steady_underline:
      s.cursorSetShape(Screen::CursorShape::underline);
      break;
    case ansi::CursorStyle::blinking_bar:
      s.cursorSetShape(Screen::CursorShape::bar);
      blinking = true;
      break;
    case ansi::CursorStyle::steady_bar:
      s.cursorSetShape(Screen::CursorShape::bar);
      break;
  }
  modes_.set(ansi::Mode::cursor_blinking, blinking);
}

// ---- repeat, status display, reporting flags ----

Result<void, Terminal::Error> Terminal::printRepeat(uint16_t count) {
  if (!previous_char_) return ok();
  // Copied before the loop, so the repeats do not depend on what print() does to previous_char_.
  // With nothing printed before, the request is a successful no-op.
  const uint32_t cp = *previous_char_;
  for (uint16_t i = 0; i < atLeastOne(count); ++i) {
    // Stops at the first failure; characters already repeated are not taken back.
    if (auto r = print(cp); !r) return r;
  }
  return ok();
}

void Terminal::setStatusDisplay(ansi::StatusDisplay display) {
  status_display_ = display;
}

void Terminal::setModifyOtherKeys2(bool enabled) {
  flags_.set(Flags::kModifyOtherKeys2, enabled);
}

void Terminal::setMouseShiftCapture(bool capture) {
  flags_.setMouseShiftCapture(capture ? Flags::MouseShiftCapture::true_
                                      : Flags::MouseShiftCapture::false_);
}

// ---- kitty keyboard flags ----

void Terminal::kittyKeyboardPush(uint8_t value) {
  screens_.active()->kittyKeyboard().push(value & kKittyKeyboardFlagMask);
}

void Terminal::kittyKeyboardPop(uint16_t count) {
  screens_.active()->kittyKeyboard().pop(count);
}

void Terminal::kittyKeyboardSet(KittyKeyboardSetMode mode, uint8_t value) {
  Screen::KittyKeyboard& k = screens_.active()->kittyKeyboard();
  // Bits outside the mask are dropped before any of the three modes uses the value, as in
  // kittyKeyboardPush.
  const auto v = static_cast<uint8_t>(value & kKittyKeyboardFlagMask);
  switch (mode) {
    case KittyKeyboardSetMode::set:
      k.setCurrent(v);
      return;
    case KittyKeyboardSetMode::or_:
      k.setCurrent(k.current() | v);
      return;
    case KittyKeyboardSetMode::not_:
      // Clears the given bits and keeps the others: current 0b0111 with v 0b0010 leaves 0b0101.
      k.setCurrent(k.current() & static_cast<uint8_t>(~v));
      return;
  }
}

uint8_t Terminal::kittyKeyboardCurrent() const {
  return screens_.active()->kittyKeyboard().current();
}

// ---- pointer shape, working directory, viewport, prompt ----

void Terminal::setMouseShape(ansi::MouseShape shape) {
  mouse_shape_ = shape;
}

Result<void, Terminal::Error> Terminal::setPwd(std::string_view text) {
  // Emptied first, so if the allocation below fails the directory reads as empty, while the old
  // buffer and its capacity stay valid for the next call.
  pwd_.len = 0;
  if (text.size() > pwd_.capacity) {
    size_t capacity = pwd_.capacity;
    // Grows by half plus 128, and the constant gets it going from zero: 0, 128, 320, 608. A text
    // of 300 bytes thus gets 320.
    while (capacity < text.size())
      capacity += capacity / 2 + 128;
    auto* grown = static_cast<uint8_t*>(alloc_.alloc(capacity, 1));
    if (grown == nullptr) return Err(Error::OutOfMemory);
    // The old bytes need no copying since the text replaces them whole. free() is given the old
    // capacity, so this must come before the capacity is updated.
    if (pwd_.data) alloc_.free(pwd_.data, pwd_.capacity, 1);
    pwd_.data = grown;
    pwd_.capacity = capacity;
  }
  // An empty view may hold a null pointer, as may a buffer not yet allocated, and memcpy must not
  // be given null even for zero bytes.
  if (!text.empty()) std::memcpy(pwd_.data, text.data(), text.size());
  pwd_.len = text.size();
  return ok();
}

void Terminal::scrollViewport(ScrollViewport behaviour) {
  Screen& s = *screens_.active();
  // Set for every kind of scroll, even one that turns out not to move the viewport.
  s.kitty_images.dirty = true;
  switch (behaviour.tag) {
    case ScrollViewport::Tag::top:
      s.pages().scroll(page::PageList::Scroll::toTop());
      return;
    case ScrollViewport::Tag::bottom:
      s.pages().scroll(page::PageList::Scroll::toActive());
      return;
    case ScrollViewport::Tag::delta:
      s.pages().scroll(page::PageList::Scroll::deltaRow(behaviour.delta));
      return;
  }
}

bool Terminal::cursorIsAtPrompt() {
  if (isAlternateActive()) return false;
  // The cursor row and the active rows above it, nearest first.
  const Screen& s = *screens_.active();
  Pin row = *s.cursor().page_pin;
  // The loop has no condition because y is unsigned and could never fall below zero; the test at
  // the end of the body stops it after row 0. Rows in the scrollback are not looked at.
  for (uint32_t y = s.cursor().y;; --y) {
    switch (row.row()->semanticPrompt()) {
      case Row::SemanticPrompt::unmarked:
        // Leaves only the switch, so an unmarked row passes the question on to the row above. The
        // nearest marked row decides: a command row means the cursor is past the prompt.
        break;
      case Row::SemanticPrompt::prompt:
      case Row::SemanticPrompt::prompt_continuation:
      case Row::SemanticPrompt::input:
        return true;
      case Row::SemanticPrompt::command:
        return false;
    }
    if (y == 0) return false;
    row = *row.up(1);
  }
}

}  // namespace nuvix::terminal
