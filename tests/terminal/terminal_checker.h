// Test helpers for a whole Terminal: its screens' rows as plain text, and a checker of
// the invariants every terminal operation keeps (pages, cursor, margins).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "page_invariants.h"
#include "terminal/terminal.h"
#include "unicode/utf8.h"

namespace nuvix::terminal::testing {

// Row y of the screen's active area as text: each cell's code points (the head of a
// wide character stands for both of its cells), empty cells as spaces, trailing spaces
// removed.
inline std::string rowText(const Screen& s, uint32_t y) {
  std::string out;
  const auto pin = s.pages.pin(point::Point::active(0, y));
  if (!pin) return out;
  const page::Page& p = pin->node->data;
  const page::Cell* cells = p.getCells(pin->row());
  for (uint16_t x = 0; x < s.pages.cols; ++x) {
    const page::Cell& c = cells[x];
    if (c.wide() == page::Cell::Wide::spacer_tail || c.wide() == page::Cell::Wide::spacer_head)
      continue;
    if (!c.hasText()) {
      out += ' ';
      continue;
    }
    unicode::appendUtf8(out, c.codepoint());
    if (c.hasGrapheme())
      for (uint32_t extra : p.lookupGrapheme(&c))
        unicode::appendUtf8(out, extra);
  }
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

inline std::string checkScreenOf(const Screen& s, uint16_t cols, uint16_t rows) {
  std::map<const PageList::Node*, ExternalRefs> refs;
  auto& r = refs[s.cursor.page_pin->node];
  if (s.cursor.style_id) r.styles[s.cursor.style_id] = 1;
  if (s.cursor.hyperlink_id) r.hyperlinks[s.cursor.hyperlink_id] = 1;
  if (auto e = checkList(s.pages, refs); !e.empty()) return e;
  const auto& c = s.cursor;
  if (s.pages.cols != cols || s.pages.rows != rows) return "screen size differs from terminal";
  if (c.x >= cols || c.y >= rows) return "cursor outside the screen";
  if (c.page_row != c.page_pin->row() || c.page_cell != c.page_pin->cell())
    return "cursor's cached row or cell is stale";
  const auto pt = s.pages.pointFromPin(point::Tag::active, *c.page_pin);
  if (!pt || pt->coord.x != c.x || pt->coord.y != c.y) return "cursor x/y disagree with its pin";
  if ((c.style_id == 0) != c.style.isDefault()) return "style id and style disagree";
  return "";
}

// Returns a description of the first broken invariant, or an empty string.
inline std::string checkTerminal(const Terminal& t) {
  const auto& m = t.scrolling_region;
  if (m.top > m.bottom || m.bottom >= t.rows) return "top and bottom margins out of order";
  if (m.left > m.right || m.right >= t.cols) return "left and right margins out of order";
  for (auto key : {ScreenSet::Key::primary, ScreenSet::Key::alternate}) {
    const Screen* s = t.screens.get(key);
    if (s == nullptr) continue;
    if (auto e = checkScreenOf(*s, t.cols, t.rows); !e.empty())
      return std::string(enumName(key)) + " screen: " + e;
  }
  if (t.screens.active != t.screens.get(t.screens.active_key)) return "active screen mismatch";
  return "";
}

}  // namespace nuvix::terminal::testing
