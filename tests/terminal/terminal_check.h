// Test helpers for the terminal: the invariant check of both screens and text read back
// from the active area.
#pragma once

#include <map>
#include <string>

#include "page_invariants.h"
#include "terminal/terminal.h"
#include "unicode/utf8.h"

namespace nuvix::terminal::testing {

// Every page invariant of a screen, counting the references its cursor holds, and the
// cursor's cached row and cell.
inline std::string checkScreen(const Screen& s) {
  std::map<const PageList::Node*, ExternalRefs> refs;
  auto& r = refs[s.cursor.page_pin->node];
  if (s.cursor.style_id) r.styles[s.cursor.style_id] = 1;
  if (s.cursor.hyperlink_id) r.hyperlinks[s.cursor.hyperlink_id] = 1;
  if (auto e = checkList(s.pages, refs); !e.empty()) return e;
  const auto& c = s.cursor;
  if (c.page_row != c.page_pin->row() || c.page_cell != c.page_pin->cell())
    return "cursor's cached row or cell is stale";
  const auto pt = s.pages.pointFromPin(point::Tag::active, *c.page_pin);
  if (!pt || pt->coord.x != c.x || pt->coord.y != c.y) return "cursor x/y disagree with its pin";
  if ((c.style_id == 0) != c.style.isDefault()) return "style id and style disagree";
  return "";
}

inline std::string checkTerminal(const Terminal& t) {
  const ScreenSet& set = t.screens;
  if (set.active != set.get(set.active_key)) return "active screen is not the active slot";
  if (!set.has(ScreenSet::Key::primary)) return "no primary screen";
  for (auto key : {ScreenSet::Key::primary, ScreenSet::Key::alternate}) {
    if (set.has(key) != (set.get(key) != nullptr)) return "presence bit disagrees with slot";
    if (const Screen* s = set.get(key)) {
      if (auto e = checkScreen(*s); !e.empty()) return std::string(enumName(key)) + ": " + e;
      if (s->pages.cols != t.cols || s->pages.rows != t.rows) return "screen size differs";
    }
  }
  return "";
}

inline const page::Cell& cellAt(const Terminal& t, uint16_t x, uint32_t y) {
  return *t.screen().pages.pin(point::Point::active(x, y))->cell();
}

inline const page::Row& rowAt(const Terminal& t, uint32_t y) {
  return *t.screen().pages.pin(point::Point::active(0, y))->row();
}

// One active row as UTF-8: every cell's code point and attached code points, an empty
// cell as a space, spacer cells skipped; trailing spaces removed.
inline std::string rowText(const Terminal& t, uint32_t y) {
  const Screen& s = t.screen();
  const auto pin = *s.pages.pin(point::Point::active(0, y));
  const page::Page& p = pin.node->data;
  const page::Cell* cs = p.getCells(pin.row());
  std::string out;
  for (uint16_t x = 0; x < p.size.cols; ++x) {
    const page::Cell& c = cs[x];
    if (c.wide() == page::Cell::Wide::spacer_tail || c.wide() == page::Cell::Wide::spacer_head)
      continue;
    if (!c.hasText()) {
      out += ' ';
      continue;
    }
    unicode::appendUtf8(out, c.codepoint());
    if (c.hasGrapheme())
      for (uint32_t g : p.lookupGrapheme(&c))
        unicode::appendUtf8(out, g);
  }
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

}  // namespace nuvix::terminal::testing
