// Test helper for reflow and resize: the logical lines of a page list, read from its
// cells directly.
#pragma once

#include <string>
#include <vector>

#include "terminal/page/page_list.h"

namespace nuvix::terminal::testing {

// Every logical line of the list: soft-wrapped rows joined, spacers skipped, trailing
// blanks dropped, blank lines at the very end dropped. Graphemes follow their base.
inline std::vector<std::u32string> logicalLines(const page::PageList& list) {
  std::vector<std::u32string> lines;
  std::u32string cur;
  auto it = list.rowIterator(page::PageList::Direction::right_down, page::Point::screen(0, 0));
  while (auto r = it.next()) {
    const page::Page& p = r->node->data;
    const page::Row* row = r->row();
    const page::Cell* cs = p.getCells(row);
    for (uint16_t x = 0; x < p.size.cols; ++x) {
      const page::Cell c = cs[x];
      if (c.wide() == page::Cell::Wide::spacer_head || c.wide() == page::Cell::Wide::spacer_tail)
        continue;
      cur.push_back(c.hasText() ? static_cast<char32_t>(c.codepoint()) : U' ');
      for (uint32_t cp : p.lookupGrapheme(&cs[x]))
        cur.push_back(static_cast<char32_t>(cp));
    }
    if (!row->wrap()) {
      while (!cur.empty() && cur.back() == U' ')
        cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  return lines;
}

}  // namespace nuvix::terminal::testing
