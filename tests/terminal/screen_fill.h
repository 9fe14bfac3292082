// Test helpers: a screen whose cells are written directly through the page API, with
// rows addressed in screen coordinates (counted from the first row of the list).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "terminal/screen.h"
#include "terminal/terminal_check.h"

namespace nuvix::terminal::testing {

class FilledScreen {
 public:
  using Pin = page::PageList::Pin;

  explicit FilledScreen(uint16_t cols, uint16_t rows, size_t max_scrollback = 0,
                        Allocator alloc = Allocator::heap()) {
    Screen::Options o;
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback = max_scrollback;
    ok_ = screen.init(alloc, o).ok();
  }
  bool ok() const { return ok_; }

  Pin at(uint16_t x, uint32_t y) const {
    auto p = screen.pages().pin(page::Point::screen(x, y));
    EXPECT_TRUE(p.has_value()) << "no cell at " << x << "," << y;
    return p.value_or(Pin{});
  }

  // Appends rows at the bottom until the list holds `n` rows.
  void growTo(size_t n) {
    while (screen.pages().totalRows() < n)
      ASSERT_TRUE(screen.pages().grow());
  }

  // Writes narrow cells from column x of row y, one per code point, in `st` when given.
  void text(uint32_t y, uint16_t x, std::u32string_view t, const page::Style* st = nullptr) {
    for (char32_t cp : t) {
      put(at(x, y), page::Cell::init(static_cast<uint32_t>(cp)), st);
      ++x;
    }
  }

  // A wide character at column x and its spacer tail at x + 1.
  void wide(uint32_t y, uint16_t x, uint32_t cp, const page::Style* st = nullptr) {
    page::Cell c = page::Cell::init(cp);
    c.setWide(page::Cell::Wide::wide);
    put(at(x, y), c, st);
    page::Cell tail;
    tail.setWide(page::Cell::Wide::spacer_tail);
    put(at(static_cast<uint16_t>(x + 1), y), tail, st);
  }

  // A spacer head in the last column of row y, which then wraps.
  void spacerHead(uint32_t y) {
    page::Cell head;
    head.setWide(page::Cell::Wide::spacer_head);
    put(at(static_cast<uint16_t>(screen.pages().cols() - 1), y), head, nullptr);
    wrap(y);
  }

  void grapheme(uint32_t y, uint16_t x, uint32_t extra) {
    const Pin p = at(x, y);
    ASSERT_TRUE(p.node->data.appendGrapheme(p.row(), p.cell(), extra));
  }

  // Row y is soft-wrapped into row y + 1.
  void wrap(uint32_t y) {
    at(0, y).row()->set(page::Row::kWrap, true);
    at(0, y + 1).row()->set(page::Row::kWrapContinuation, true);
  }

  void prompt(uint32_t y, page::Row::SemanticPrompt kind) {
    at(0, y).row()->setSemanticPrompt(kind);
  }

  // Every page invariant, with the cursor's references.
  std::string check() const { return checkScreenPages(screen); }

  Screen screen;

 private:
  void put(const Pin& p, page::Cell c, const page::Style* st) {
    page::Page& pg = p.node->data;
    if (st && !st->isDefault()) {
      auto id = pg.styles.add(pg.memory, {}, *st);
      ASSERT_TRUE(id);
      c.setStyleId(*id);
      p.row()->set(page::Row::kStyled, true);
    }
    pg.clearCells(p.row(), p.x, static_cast<uint16_t>(p.x + 1));
    *p.cell() = c;
  }

  bool ok_ = false;
};

}  // namespace nuvix::terminal::testing
