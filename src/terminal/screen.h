// Screen: one of a terminal's two screens. Its rows live in a PageList; the cursor keeps
// its position as a tracked pin, with cached references to its row and cell, and holds
// one reference on its style and on its hyperlink in the page under it. Every operation
// here restores that before it returns, moving the references when the cursor changes
// page and re-adding them when its page is rebuilt with a larger capacity.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/ansi/arguments.h"
#include "terminal/kitty/graphics_storage.h"
#include "terminal/page/hyperlink.h"
#include "terminal/page/page.h"
#include "terminal/page/page_list.h"
#include "terminal/page/point.h"
#include "terminal/page/selection.h"
#include "terminal/page/style.h"

namespace nuvix::terminal {

class Screen {
 public:
  using Error = page::Error;

  // The failures of one attempt to make a hyperlink current.
  enum class HyperlinkError : uint8_t {
    OutOfMemory,
    StringsOutOfMemory,
    SetOutOfMemory,
    SetNeedsRehash
  };
  friend std::string_view errorName(HyperlinkError e);

  // A URI or explicit id longer than this is refused, so that remote input cannot grow a
  // page's string storage without bound.
  static constexpr size_t kMaxHyperlinkBytes = 8192;

  enum class CursorShape : uint8_t { bar = 0, block = 1, underline = 2, block_hollow = 3 };

  // G0-G3 designations, GL and GR invocation and a pending single shift.
  struct CharsetState {
    std::array<uint8_t, 4> charsets{};
    uint8_t gl = 0;
    uint8_t gr = 2;
    uint8_t single_shift = 0xFF;  // none
    uint8_t reserved = 0;
  };
  static_assert(sizeof(CharsetState) == 8);

  // The kitty keyboard flags: a stack of eight entries kept as a ring, the top one in
  // force. Pushing past eight drops the oldest; popping them all leaves zeros.
  class KittyKeyboard {
   public:
    uint8_t current() const { return flags_[idx_]; }
    void setCurrent(uint8_t flags) { flags_[idx_] = flags; }
    void push(uint8_t flags) {
      idx_ = static_cast<uint8_t>((idx_ + 1) % flags_.size());
      flags_[idx_] = flags;
    }
    void pop(uint16_t count) {
      if (count >= flags_.size()) {
        *this = KittyKeyboard();
        return;
      }
      for (uint16_t i = 0; i < count; ++i) {
        flags_[idx_] = 0;
        idx_ = static_cast<uint8_t>((idx_ + flags_.size() - 1) % flags_.size());
      }
    }

   private:
    std::array<uint8_t, 8> flags_{};
    uint8_t idx_ = 0;
  };

  struct Cursor {
    uint16_t x = 0;
    uint16_t y = 0;
    CursorShape shape = CursorShape::block;
    bool pending_wrap = false;
    bool protected_ = false;
    page::Style style;
    // The reference the cursor holds in its page's style set: the id of `style`, unless
    // `style_pending` says that `style` changed since (SGR sequences change it without a
    // look-up; the next cell written takes the reference, see cursorResolveStyle).
    uint16_t style_id = 0;
    bool style_pending = false;
    uint16_t hyperlink_id = 0;
    std::optional<page::Hyperlink> hyperlink;
    uint32_t hyperlink_implicit_id = 0;
    page::PageList::Pin* page_pin = nullptr;
    page::Row* page_row = nullptr;
    page::Cell* page_cell = nullptr;
  };

  struct SavedCursor {
    uint16_t x = 0;
    uint16_t y = 0;
    page::Style style;
    bool protected_ = false;
    bool pending_wrap = false;
    bool origin = false;
    CharsetState charset;
  };

  // Kitty image byte limit of a new or reset screen until the surface applies its own.
  static constexpr size_t kDefaultImageStorageLimit = 320'000'000;

  struct Options {
    size_t max_scrollback = 0;
    size_t image_storage_limit = kDefaultImageStorageLimit;
    uint16_t cols = 80;
    uint16_t rows = 24;
  };

  // Dirty bits read and cleared by the render-state snapshot.
  static constexpr uint8_t kDirtySelection = 1 << 0;
  static constexpr uint8_t kDirtyHyperlinkHover = 1 << 1;

  Screen() = default;
  ~Screen() { deinit(); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  Result<void, Error> init(Allocator alloc, const Options& options);
  void deinit();

  // ---- clone (screen_clone.cpp) ----
  enum class CloneError : uint8_t {
    OutOfMemory,
    // A corner lies outside the screen, or the bottom-right row comes before the top-left.
    InvalidRange,
  };
  friend std::string_view errorName(CloneError e);
  // Makes `out` (another screen; what it held is released first) an independent copy of
  // the whole rows from `top_left`'s through `bottom_right`'s, with `alloc`: its own
  // pages with the cells' styles, graphemes and hyperlinks, made up with blank rows to the
  // screen's row count, and no kitty images (the default byte limit). The cursor keeps its
  // cell and style when they lie in the copy's active area (else it stands home with its
  // style), never its hyperlink; the selection comes along, an end outside the range
  // clipped to the first or last copied row (its own column for a rectangle), and none
  // when it lies wholly outside. Saved cursor, charsets, protection and kitty keyboard
  // flags are copied. This screen is not changed. On failure `out` is left empty.
  Result<void, CloneError> clone(Allocator alloc, page::Point top_left, page::Point bottom_right,
                                 Screen& out) const;

  void cursorAbsolute(uint16_t x, uint16_t y);
  void cursorUp(uint16_t n);
  void cursorDown(uint16_t n);
  void cursorReload();
  // Puts the cursor pin back on (x, y) of the active area after a page operation moved
  // the rows under it (a scroll-clear pushes them into the scrollback); its style and
  // hyperlink move with it. A pin left garbage by a recycled page lost its references
  // with that page, and they are taken again in the new one.
  void cursorReseat();
  void cursorResetWrap();
  Result<void, Error> cursorScrollAbove();

  // Releases and blanks cells [left, end) of one row of `page`.
  void clearCells(page::Page& page, page::Row* row, uint16_t left, uint16_t end);
  void clearRows(page::Point top_left, std::optional<page::Point> bottom, bool protect);
  void splitCellBoundary(uint16_t x);

  Result<page::PageList::Node*, Error> adjustCapacity(
      page::PageList::Node* node, const page::PageList::AdjustCapacity& adjustment);

  Result<void, Error> startHyperlink(std::string_view uri, std::optional<std::string_view> id);
  void endHyperlink();
  Result<void, Error> cursorSetHyperlink();

  // ---- printing ----
  // Horizontal moves within the cursor's row: x, the pin's column and the cached cell
  // move together. Staying inside the row is the caller's duty.
  void cursorRight(uint16_t n) {
    cursor_.x = static_cast<uint16_t>(cursor_.x + n);
    cursor_.page_pin->x = static_cast<uint16_t>(cursor_.page_pin->x + n);
    cursor_.page_cell += n;
  }
  void cursorLeft(uint16_t n) {
    cursor_.x = static_cast<uint16_t>(cursor_.x - n);
    cursor_.page_pin->x = static_cast<uint16_t>(cursor_.page_pin->x - n);
    cursor_.page_cell -= n;
  }
  void cursorHorizontalAbsolute(uint16_t x) {
    if (x > cursor_.x)
      cursorRight(static_cast<uint16_t>(x - cursor_.x));
    else
      cursorLeft(static_cast<uint16_t>(cursor_.x - x));
  }
  void cursorMarkDirty() { cursor_.page_row->set(page::Row::kDirty, true); }
  // Attaches a code point to a cell of the cursor's row, growing the page's grapheme
  // storage once when it is full.
  Result<void, Error> appendGrapheme(page::Cell* cell, uint32_t cp);
  // The last cell of the row above the cursor (which may lie in the previous page). The
  // cursor must not be on the first row of the list.
  page::Cell* cursorCellEndOfPrev() const;

  // ---- full reset ----
  // The screen as created: fresh pages without scrollback, the cursor home with the
  // default style and no hyperlink, no images (the default byte limit), no saved cursor,
  // default charsets, protection and kitty keyboard flags. When fresh pages cannot be
  // had the old ones stay, blanked, with their scrollback.
  void reset();

  // ---- resize (screen_resize.cpp) ----
  // Resizes the screen to cols x rows, rewrapping soft-wrapped rows when `reflow` is set.
  // The cursor keeps its cell, the saved cursor follows its cell, and the cursor's style
  // and hyperlink are re-homed in the page the cursor ends on. On an error the cursor is
  // valid, without a hyperlink, with its style back.
  Result<void, Error> resizeInternal(uint16_t cols, uint16_t rows, bool reflow) {
    return resizeScreen(cols, rows, reflow, false);
  }
  // A resize for a program's column switch (DECCOLM): the history rows are set aside
  // unwrapped, when nothing ties them to the active area, and come back once the screen
  // has their width again (after a later switch, or any other resize, which first goes
  // back to their width): a switch costs the active area, not the scrollback.
  Result<void, Error> resizeColumnSwitch(uint16_t cols, uint16_t rows, bool reflow) {
    return resizeScreen(cols, rows, reflow, true);
  }
  Result<void, Error> resize(uint16_t cols, uint16_t rows) {
    return resizeInternal(cols, rows, true);
  }
  Result<void, Error> resizeWithoutReflow(uint16_t cols, uint16_t rows) {
    return resizeInternal(cols, rows, false);
  }
  // A resize of a screen that is not shown, kept until applyDeferredResize (before the
  // screen is shown or read again). Rewrapping resizes compose, so of a run of them only
  // the last surface resize and the last column switch after it are applied; one that
  // does not rewrap is applied in order with the others. Errors come from applying the
  // ones kept so far, when the new one cannot join them.
  Result<void, Error> resizeDeferred(uint16_t cols, uint16_t rows, bool reflow, bool column_switch);
  // Applies the deferred resizes; on an error the one that failed is kept.
  Result<void, Error> applyDeferredResize();
  bool resizeDeferredPending() const { return deferred_resize_ || deferred_switch_; }

  // The allocator the screen was built with; hyperlinks and images are freed with it.
  Allocator allocator() const { return alloc_; }
  // The rows. The list guards its own structure; an operation that moves rows under the
  // cursor puts the cursor back (cursorReload, cursorReseat) before the screen is used.
  page::PageList& pages() { return pages_; }
  const page::PageList& pages() const { return pages_; }
  // Set when the screen was built without scrollback: rows leaving the top are dropped.
  bool noScrollback() const { return no_scrollback_; }
  // The cursor is moved, styled and linked only by the operations of this class, which
  // keep its pin, cached row and cell, and style and hyperlink references in step.
  const Cursor& cursor() const { return cursor_; }
  void cursorSetPendingWrap(bool pending) { cursor_.pending_wrap = pending; }
  void cursorSetShape(CursorShape shape) { cursor_.shape = shape; }
  void cursorSetProtected(bool on) { cursor_.protected_ = on; }
  // Makes `style` the cursor's style and takes its reference in the cursor's page. On an
  // error the cursor holds `style` without a reference: the caller sets a style that
  // resolves (the previous one, or the default, which always does). The style the cursor
  // already holds with its reference is kept as it is, without releasing and interning
  // it again.
  Result<void, Error> cursorSetStyle(const page::Style& style) {
    if (!cursor_.style_pending && style == cursor_.style &&
        (cursor_.style_id != 0 || style.isDefault()))
      return ok();
    cursor_.style = style;
    cursor_.style_pending = true;
    return resolvePendingStyle();
  }
  // Changes the cursor's style in place without looking it up: `edit` returns whether it
  // applied anything. A run of SGR sequences between two prints thus costs one look-up,
  // made by cursorResolveStyle when a cell is next written. Made in place, the style is
  // read back field by field as it was written, never copied whole out of fresh stores.
  template <class Edit>
  void cursorEditStyle(Edit&& edit) {
    if (edit(cursor_.style)) cursor_.style_pending = true;
  }
  // Takes the reference on the cursor's style after cursorEditStyle changed it, so that
  // cursor().style_id is the style's id. Writing cells with the cursor's style calls this
  // first, before it holds any page, row or cell: the page may be rebuilt larger. On an
  // error (logged) the cursor keeps its style without a reference and id 0, and cells are
  // written in the default style.
  Result<void, Error> cursorResolveStyle() {
    if (!cursor_.style_pending) return ok();
    return resolvePendingStyle();
  }
  // Whether erasing fills cells with the cursor style's background colour (blankCell).
  bool erasesWithBackground() const {
    return (cursor_.style_id != 0 || cursor_.style_pending) &&
           cursor_.style.bg_color.tag != page::Color::Tag::none;
  }
  // Deletes active row `y`: up to `limit` rows below it move up and a blank row follows;
  // the cursor stays where it was on the screen, with its style (the default style when
  // the moved page cannot take it).
  Result<void, Error> eraseRowKeepingCursor(uint16_t y, size_t limit);

  // The saved cursor (DECSC) is a plain position and attributes: no pins.
  const std::optional<SavedCursor>& savedCursor() const { return saved_cursor_; }
  void setSavedCursor(const std::optional<SavedCursor>& saved) { saved_cursor_ = saved; }
  const CharsetState& charset() const { return charset_; }
  void setCharset(const CharsetState& charset) { charset_ = charset; }
  // Designates one of G0-G3 (0-3). Only that byte is written: programs designate a set
  // around almost every run of line drawing, and reading the whole state back right
  // after a byte of it was written would stall.
  void designateCharset(uint8_t slot, uint8_t charset) { charset_.charsets[slot & 3] = charset; }
  ansi::ProtectedMode protectedMode() const { return protected_mode_; }
  void setProtectedMode(ansi::ProtectedMode mode) { protected_mode_ = mode; }
  const KittyKeyboard& kittyKeyboard() const { return kitty_keyboard_; }
  KittyKeyboard& kittyKeyboard() { return kitty_keyboard_; }

  kitty::ImageStorage kitty_images;
  uint8_t dirty = 0;

  // ---- selection (screen_selection.cpp; selectionString in formatter.cpp) ----
  struct SelectLine {
    page::PageList::Pin pin;
    // Code points trimmed from both ends; absent: no trimming.
    std::optional<std::span<const uint32_t>> whitespace;
    // Stop where rows change between prompt-or-input and other rows.
    bool semantic_prompt_boundary = false;
  };
  struct SelectionStringOptions {
    page::Selection sel;
    bool trim = false;
    page::SelectionStringMap* map = nullptr;
  };
  // The code points that end a word for selectWord.
  static const std::array<uint32_t, 20> kWordBoundary;

  // Makes `sel` the current selection and releases the pins of the previous one; nothing
  // clears it. An untracked `sel` gets tracked pins, a tracked one is stored as it is and
  // its pins belong to the screen from then on. OutOfMemory leaves the previous
  // selection in place.
  Result<void, Error> select(std::optional<page::Selection> sel);
  void clearSelection();
  // Adjusts the current selection, moving its tracked pins (nothing without one).
  void adjustSelection(page::Selection::Adjustment adjustment) {
    if (selection_) selection_->adjust(pages_, adjustment);
  }
  // The builders return untracked selections, never rectangles; nothing when there is
  // nothing to select.
  std::optional<page::Selection> selectAll() const;
  std::optional<page::Selection> selectLine(const SelectLine& opts) const;
  std::optional<page::Selection> selectWord(const page::PageList::Pin& pin) const;
  std::optional<page::Selection> selectWordBetween(const page::PageList::Pin& start,
                                                   const page::PageList::Pin& end) const;
  std::optional<page::Selection> selectOutput(const page::PageList::Pin& pin) const;
  // The selection's text as plain text, soft-wrapped rows joined, with a map from bytes
  // to cells when `opts.map` is given.
  Result<page::OwnedText, page::SelectionStringError> selectionString(
      Allocator text_alloc, const SelectionStringOptions& opts) const;

  // The current selection; its pins are tracked and belong to the screen (select).
  const std::optional<page::Selection>& selection() const { return selection_; }

 private:
  std::optional<SavedCursor> saved_cursor_;
  CharsetState charset_;
  ansi::ProtectedMode protected_mode_ = ansi::ProtectedMode::off;
  KittyKeyboard kitty_keyboard_;

  Result<void, Error> cursorScrollAboveRotate();
  Result<void, Error> resizeScreen(uint16_t cols, uint16_t rows, bool reflow, bool column_switch);
  // The page list's part of a resize (the cursor holds no style or hyperlink then).
  Result<void, Error> resizePages(uint16_t cols, uint16_t rows, bool reflow, bool column_switch);
  struct DeferredSize {
    uint16_t cols = 0;
    uint16_t rows = 0;
    bool reflow = true;
  };
  // The last surface resize deferred, and the last column switch deferred after it.
  std::optional<DeferredSize> deferred_resize_;
  std::optional<DeferredSize> deferred_switch_;
  // Drops the cursor's reference on the style it had and takes one on its current style
  // in the cursor's page (interning it there, growing the page once when it is full).
  Result<void, Error> manualStyleUpdate();
  // cursorResolveStyle's look-up: keeps the reference when the cursor came back to the
  // style it holds, else manualStyleUpdate.
  Result<void, Error> resolvePendingStyle();
  Result<void, HyperlinkError> startHyperlinkOnce(const page::Hyperlink& link);
  // The cell that erasing writes: the cursor style's background colour, or empty.
  page::Cell blankCell() const;
  // Starts the cursor's hyperlink again in the page now under the cursor (after a move,
  // a reseat or a resize took it out of its old page) and frees the taken copy; a
  // failure is logged with `failure_format` and leaves the cursor without a link.
  void rehomeHyperlink(std::optional<page::Hyperlink> link, std::string_view failure_format);
  void cursorChangePin(const page::PageList::Pin& p);
  // cursorChangePin to row y, column x of the pin's own page, without building a new pin:
  // the steps of plain output (carriage returns, line feeds at the bottom) take this.
  void cursorMoveInPage(uint16_t y, uint16_t x);
  void cursorReloadRefs();
  void markRowDirty(const page::PageList::Pin& p) { p.row()->set(page::Row::kDirty, true); }
  void freeCursorHyperlink();
  Result<void, Error> scrollBottomRow();
  Result<void, Error> scrollBottomRowWithoutHistory();

  Allocator alloc_;
  page::PageList pages_;
  bool no_scrollback_ = false;
  Cursor cursor_;
  std::optional<page::Selection> selection_;

  bool initialised_ = false;
  // Where recently interned styles went, by twelve bits mixed from the style. Only a guess:
  // manualStyleUpdate checks it against the page's set (in the table and equal) before
  // use, so it needs no care when pages change.
  std::array<page::SetItemId, 4096> style_hints_{};
};

}  // namespace nuvix::terminal
