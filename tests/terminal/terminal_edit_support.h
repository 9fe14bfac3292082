// Test helpers for the terminal's editing and cursor operations: a terminal on the heap,
// rows written and read as short strings, checked by the terminal checker after each test.
//
// Row text: a letter is a narrow cell with that code point, "." an empty cell, an upper-
// case letter followed by "_" a wide cell and its spacer tail, ">" a spacer head.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "terminal/terminal.h"
#include "terminal/terminal_check.h"

namespace nuvix::terminal::edit_testing {

inline page::Cell* cellAt(Terminal& t, uint16_t x, uint32_t y) {
  return t.screen().pages().pin(page::Point::active(x, y))->cell();
}

inline page::Row* rowAt(Terminal& t, uint32_t y) {
  return t.screen().pages().pin(page::Point::active(0, y))->row();
}

// The row as text (see the file comment).
inline std::string rowText(Terminal& t, uint32_t y) {
  std::string out;
  for (uint16_t x = 0; x < t.cols(); ++x) {
    const page::Cell c = *cellAt(t, x, y);
    switch (c.wide()) {
      case page::Cell::Wide::spacer_tail:
        out += '_';
        continue;
      case page::Cell::Wide::spacer_head:
        out += '>';
        continue;
      default:
        break;
    }
    out += c.hasText() ? static_cast<char>(c.codepoint()) : '.';
  }
  return out;
}

inline std::string screenText(Terminal& t) {
  std::string out;
  for (uint32_t y = 0; y < t.rows(); ++y) {
    if (y) out += '|';
    out += rowText(t, y);
  }
  return out;
}

// Writes text into a row from column x the way printing leaves cells: the cursor's style
// and protection, references taken. "." leaves a cell empty, an upper-case letter
// followed by "_" writes a wide cell. The cursor is left where it was.
inline void writeRow(Terminal& t, uint32_t y, std::string_view text, uint16_t x = 0) {
  Screen& s = t.screen();
  const uint16_t cx = s.cursor().x;
  const uint16_t cy = s.cursor().y;
  s.cursorAbsolute(x, static_cast<uint16_t>(y));
  (void)s.cursorResolveStyle();  // as a print takes the style an SGR left pending
  page::Page& p = s.cursor().page_pin->node->data;
  page::Row* row = s.cursor().page_row;
  page::Cell* cs = p.getCells(row);
  ASSERT_LE(x + text.size(), t.cols());
  // Clear what is overwritten, whole wide characters included.
  uint16_t left = x;
  auto end = static_cast<uint16_t>(x + text.size());
  if (cs[left].wide() == page::Cell::Wide::spacer_tail) --left;
  if (end < t.cols() && cs[end].wide() == page::Cell::Wide::spacer_tail) ++end;
  s.clearCells(p, row, left, end);
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    page::Cell c;
    if (ch == '_') {
      c.setWide(page::Cell::Wide::spacer_tail);
    } else if (ch != '.') {
      c = page::Cell::init(static_cast<uint32_t>(ch));
      if (i + 1 < text.size() && text[i + 1] == '_') c.setWide(page::Cell::Wide::wide);
    }
    if (ch != '.' || s.cursor().style_id != 0) {
      c.setProtected(s.cursor().protected_);
      if (s.cursor().style_id != 0) {
        c.setStyleId(s.cursor().style_id);
        p.styles.use(p.memory, s.cursor().style_id);
        row->set(page::Row::kStyled, true);
      }
    }
    cs[x + i] = c;
  }
  row->set(page::Row::kDirty, true);
  s.cursorAbsolute(cx, cy);
}

// Rows 0.. from '|'-separated text.
inline void writeScreen(Terminal& t, std::string_view text) {
  uint32_t y = 0;
  while (true) {
    const size_t bar = text.find('|');
    writeRow(t, y++, text.substr(0, bar));
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
}

class TerminalTest : public ::testing::Test {
 protected:
  void make(uint16_t cols, uint16_t rows, size_t scrollback = 0) {
    ASSERT_TRUE(t.init(Allocator::heap(), testing::terminalOptions(cols, rows, scrollback)));
  }
  void TearDown() override { EXPECT_EQ(testing::checkTerminal(t), ""); }
  // The cursor with its style looked up, as the next print would: an SGR since the
  // last print leaves it pending.
  const Screen::Cursor& cursor() {
    (void)t.screen().cursorResolveStyle();
    return t.screen().cursor();
  }
  void at(uint16_t x, uint16_t y) { t.screen().cursorAbsolute(x, y); }
  Terminal t;
};

}  // namespace nuvix::terminal::edit_testing
