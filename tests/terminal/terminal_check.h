// Test helpers for screens and terminals: the invariant checks every operation keeps
// (pages, cursor, both screens, margins) and the text of a row read back from its cells.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "terminal/page/page_invariants.h"
#include "terminal/screen.h"
#include "terminal/terminal.h"
#include "unicode/utf8.h"

namespace nuvix::terminal::testing {

// Every page invariant of a screen, counting the references its cursor holds.
inline std::string checkScreenPages(const Screen& s, Depth depth = Depth::full) {
  std::map<const page::PageList::Node*, ExternalRefs> refs;
  auto& r = refs[s.cursor().page_pin->node];
  if (s.cursor().style_id) r.styles[s.cursor().style_id] = 1;
  if (s.cursor().hyperlink_id) r.hyperlinks[s.cursor().hyperlink_id] = 1;
  return checkList(s.pages(), refs, depth);
}

// The page invariants, and the cursor: inside the screen, its cached row and cell, its
// x/y against its pin, its style and hyperlink copies against their ids.
inline std::string checkScreen(const Screen& s, Depth depth = Depth::full) {
  if (auto e = checkScreenPages(s, depth); !e.empty()) return e;
  const auto& c = s.cursor();
  if (c.x >= s.pages().cols() || c.y >= s.pages().rows()) return "cursor outside the screen";
  if (c.page_row != c.page_pin->row() || c.page_cell != c.page_pin->cell())
    return "cursor's cached row or cell is stale";
  const auto pt = s.pages().pointFromPin(page::Tag::active, *c.page_pin);
  if (!pt || pt->coord.x != c.x || pt->coord.y != c.y) return "cursor x/y disagree with its pin";
  if (c.hyperlink.has_value() != (c.hyperlink_id != 0)) return "hyperlink copy and id disagree";
  // A pending style (set by SGR since the last print) holds the previous style's
  // reference until the next print looks it up.
  if (!c.style_pending && (c.style_id == 0) != c.style.isDefault())
    return "style id and style disagree";
  return "";
}

// Returns a description of the first broken invariant of the terminal, or an empty string.
inline std::string checkTerminal(const Terminal& t, Depth depth = Depth::full) {
  const ScreenSet& set = t.screens();
  if (set.active() != set.get(set.activeKey())) return "active screen is not the active slot";
  if (!set.has(ScreenSet::Key::primary)) return "no primary screen";
  for (auto key : {ScreenSet::Key::primary, ScreenSet::Key::alternate}) {
    if (const Screen* s = set.get(key)) {
      // Behind the alternate screen the primary may keep its size until it is shown.
      const bool deferred =
          key == ScreenSet::Key::primary && t.isAlternateActive() && s->resizeDeferredPending();
      if (!deferred && (s->pages().cols() != t.cols() || s->pages().rows() != t.rows()))
        return std::string(enumName(key)) + ": screen size differs from terminal";
      if (auto e = checkScreen(*s, depth); !e.empty()) return std::string(enumName(key)) + ": " + e;
    }
  }
  const auto& m = t.scrollingRegion();
  if (m.top > m.bottom || m.bottom >= t.rows()) return "top and bottom margins out of order";
  if (m.left > m.right || m.right >= t.cols()) return "left and right margins out of order";
  return "";
}

// Options for a terminal of cols x rows keeping up to `scrollback` bytes of scrollback.
inline Terminal::Options terminalOptions(uint16_t cols, uint16_t rows, size_t scrollback = 0) {
  Terminal::Options o;
  o.cols = cols;
  o.rows = rows;
  o.max_scrollback = scrollback;
  return o;
}

// For fuzz targets: a broken invariant is reported with the step made last (`op`; a
// negative one names the whole input), then aborts.
inline void abortIfBroken(const Terminal& t, int op, Depth depth = Depth::full) {
  const std::string err = checkTerminal(t, depth);
  if (err.empty()) return;
  if (op < 0)
    std::fprintf(stderr, "invariant broken after the input: %s\n", err.c_str());
  else
    std::fprintf(stderr, "invariant broken after op %d: %s\n", op, err.c_str());
  std::abort();
}

inline const page::Cell& cellAt(const Terminal& t, uint16_t x, uint32_t y) {
  return *t.screen().pages().pin(page::Point::active(x, y))->cell();
}

inline const page::Row& rowAt(const Terminal& t, uint32_t y) {
  return *t.screen().pages().pin(page::Point::active(0, y))->row();
}

// Row y of the page list (its active area unless `tag` names another) as UTF-8: every
// cell's code point and attached code points (the head of a wide character stands for
// both of its cells), an empty cell as a space, spacer cells skipped; trailing spaces
// removed.
inline std::string rowText(const page::PageList& list, uint32_t y,
                           page::Tag tag = page::Tag::active) {
  std::string out;
  const auto pin = list.pin(page::Point{tag, {0, y}});
  if (!pin) return out;
  const page::Page& p = pin->node->data;
  const page::Cell* cs = p.getCells(pin->row());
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

// The same row of the screen's active area.
inline std::string rowText(const Screen& s, uint32_t y) {
  return rowText(s.pages(), y);
}

// The same row of the terminal's active screen.
inline std::string rowText(const Terminal& t, uint32_t y) {
  return rowText(t.screen(), y);
}

}  // namespace nuvix::terminal::testing
