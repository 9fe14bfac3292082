// The screen's current selection and the builders that make a selection from a
// position: a word, a logical line, all content, one command's output.
#include <algorithm>

#include "terminal/screen.h"

namespace nuvix::terminal {

namespace {

using page::Cell;
using page::Row;
using Pin = page::PageList::Pin;

// The width comes from the page the pin stands on, so the result is valid for that page's rows.
uint16_t lastCol(const Pin& p) {
  return static_cast<uint16_t>(p.node->data.size.cols - 1);
}

Pin rowStart(const Pin& p) {
  return Pin{p.node, p.y, 0, false};
}

Pin rowEnd(const Pin& p) {
  return Pin{p.node, p.y, lastCol(p), false};
}

// Rows with no mark count as output here, the same as command rows.
bool promptOrInput(const Pin& p) {
  switch (p.row()->semanticPrompt()) {
    case Row::SemanticPrompt::prompt:
    case Row::SemanticPrompt::prompt_continuation:
    case Row::SemanticPrompt::input:
      return true;
    case Row::SemanticPrompt::unmarked:
    case Row::SemanticPrompt::command:
      return false;
  }
  return false;
}

bool isWordBoundary(uint32_t cp) {
  const auto& b = Screen::kWordBoundary;
  return std::find(b.begin(), b.end(), cp) != b.end();
}

// Whether `a` comes before `b` in reading order.
bool pinBefore(const Pin& a, const Pin& b) {
  // Two equal pins give false, so neither comes before the other.
  if (a.node == b.node) return a.y < b.y || (a.y == b.y && a.x < b.x);
  // On different pages the row numbers can't be compared, so the list is walked forward from `a`;
  // reaching the end means `b` lies on an earlier page.
  for (const page::PageList::Node* n = a.node->next; n; n = n->next)
    if (n == b.node) return true;
  return false;
}

Pin lastRow(const page::PageList& pages) {
  return Pin{pages.last(), static_cast<uint16_t>(pages.last()->data.size.rows - 1), 0, false};
}

}  // namespace

const std::array<uint32_t, 20> Screen::kWordBoundary = {
    0x0000, 0x0020, 0x0009, 0x0027, 0x0022, 0x2502, 0x0060, 0x007C, 0x003A, 0x003B,
    0x002C, 0x0028, 0x0029, 0x005B, 0x005D, 0x007B, 0x007D, 0x003C, 0x003E, 0x0024,
};

// ---- the current selection ----

Result<void, Screen::Error> Screen::select(std::optional<page::Selection> sel) {
  if (!sel) {
    clearSelection();
    return ok();
  }
  // Tracking is done on a copy, and a failure returns before `selection_` is touched, so the old
  // selection stays in place.
  page::Selection next = *sel;
  if (!next.isTracked()) {
    auto t = next.track(pages_);
    if (!t) return Err(t.error());
    next = *t;
  }
  if (selection_) {
    // Releasing pins that the new selection still uses would leave it dangling.
    const auto* now = std::get_if<page::Selection::Tracked>(&selection_->bounds);
    const auto& nt = std::get<page::Selection::Tracked>(next.bounds);
    // Each old pin is compared with both new ends, since a new selection may reuse a pin in the
    // other role.
    if (now && now->start != nt.start && now->start != nt.end) pages_.untrackPin(now->start);
    if (now && now->end != nt.start && now->end != nt.end) pages_.untrackPin(now->end);
  }
  selection_ = next;
  dirty |= kDirtySelection;
  return ok();
}

void Screen::clearSelection() {
  if (!selection_) return;
  // The pins are reached through the selection, so they go back to the page list before it is
  // reset.
  selection_->untrack(pages_);
  selection_.reset();
  dirty |= kDirtySelection;
}

// ---- builders ----

std::optional<page::Selection> Screen::selectAll() const {
  auto visible = [](const Pin& p) {
    const Cell* c = p.cell();
    return c->hasText() && c->codepoint() != 0x20 && c->codepoint() != 0x09;
  };
  std::optional<Pin> start;
  for (std::optional<Pin> p = Pin{pages_.first(), 0, 0, false}; p; p = page::cellAfter(*p)) {
    if (visible(*p)) {
      start = *p;
      break;
    }
  }
  if (!start) return std::nullopt;
  Pin end = *start;
  // This scan ends at `start` at the latest, because that cell is visible too; with one visible
  // cell both ends are the same.
  for (std::optional<Pin> p = rowEnd(lastRow(pages_)); p; p = page::cellBefore(*p)) {
    if (visible(*p)) {
      end = *p;
      break;
    }
  }
  return page::Selection(*start, end, false);
}

std::optional<page::Selection> Screen::selectLine(const SelectLine& opts) const {
  const bool boundary = opts.semantic_prompt_boundary;
  const bool v = promptOrInput(opts.pin);
  auto sameLine = [&](const Pin& p) { return !boundary || promptOrInput(p) == v; };

  Pin start = rowStart(opts.pin);
  // The wrap flag sits on the row that continues, so the row above decides whether it joins. If
  // rows 4 and 5 wrap and 3 and 6 don't, a pin in row 5 gives rows 4 to 6.
  for (auto p = opts.pin.up(1); p; p = p->up(1)) {
    if (!p->row()->wrap() || !sameLine(*p)) break;
    start = rowStart(*p);
  }

  std::optional<Pin> end;
  for (std::optional<Pin> p = opts.pin; p; p = p->down(1)) {
    if (!sameLine(*p)) {
      end = rowEnd(*p->up(1));  // never the pin's own row, so a row above exists
      break;
    }
    if (!p->row()->wrap()) {
      end = rowEnd(*p);
      break;
    }
  }
  // Reached when the rows run out while the last one is still marked as wrapping.
  if (!end) return std::nullopt;

  if (opts.whitespace) {
    const auto ws = *opts.whitespace;
    auto keep = [&](const Pin& p) {
      const Cell* c = p.cell();
      // Cells without text are trimmed like whitespace, but just at the two ends; gaps inside the
      // line stay.
      return c->hasText() && std::find(ws.begin(), ws.end(), c->codepoint()) == ws.end();
    };
    std::optional<Pin> s;
    for (std::optional<Pin> p = start; p; p = page::cellAfter(*p)) {
      if (keep(*p)) {
        s = *p;
        break;
      }
      // Tested after `keep`, so the end cell itself can still be the first one kept.
      if (p->eql(*end)) break;
    }
    if (!s) return std::nullopt;
    Pin e = *s;
    for (std::optional<Pin> p = *end; p && !p->eql(*s); p = page::cellBefore(*p)) {
      if (keep(*p)) {
        e = *p;
        break;
      }
    }
    start = *s;
    end = e;
  }
  return page::Selection(start, *end, false);
}

std::optional<page::Selection> Screen::selectWord(const Pin& pin) const {
  const Cell* at = pin.cell();
  if (!at->hasText()) return std::nullopt;
  // A pin on a boundary character selects the run of neighbouring boundary characters instead of a
  // word.
  const bool b = isWordBoundary(at->codepoint());
  auto sameWord = [&](const Pin& p) {
    const Cell* c = p.cell();
    return c->hasText() && isWordBoundary(c->codepoint()) == b;
  };
  auto endsHardLine = [](const Pin& p) { return p.x == lastCol(p) && !p.row()->wrap(); };

  // A word never continues past the end of a row that is not soft-wrapped, also when
  // the pin itself stands in that last column.
  Pin end = pin;
  if (!endsHardLine(pin)) {
    for (auto p = page::cellAfter(pin); p; p = page::cellAfter(*p)) {
      if (!sameWord(*p)) break;
      end = *p;
      if (endsHardLine(*p)) break;
    }
  }
  Pin start = pin;
  for (auto p = page::cellBefore(pin); p; p = page::cellBefore(*p)) {
    // Stepping back from column 0 lands on the last column of the row above, so a hard line end
    // there stops the walk before its text is looked at.
    if (endsHardLine(*p) || !sameWord(*p)) break;
    start = *p;
  }
  return page::Selection(start, end, false);
}

std::optional<page::Selection> Screen::selectWordBetween(const Pin& start, const Pin& end) const {
  const bool forward = pinBefore(start, end);
  for (std::optional<Pin> p = start; p; p = forward ? page::cellAfter(*p) : page::cellBefore(*p)) {
    // The word is returned whole, so it can reach outside the range between the two pins.
    if (auto word = selectWord(*p)) return word;
    if (p->eql(end)) break;
  }
  return std::nullopt;
}

std::optional<page::Selection> Screen::selectOutput(const Pin& pin) const {
  if (promptOrInput(pin)) return std::nullopt;

  std::optional<Pin> end;
  for (std::optional<Pin> p = rowStart(pin); p; p = p->down(1)) {
    if (promptOrInput(*p)) {
      end = rowEnd(*p->up(1));  // the pin's row is output, so a row above exists
      break;
    }
  }
  if (!end) {
    // No prompt follows, so the output ends at the lowest row with text, which leaves out blank
    // rows at the bottom.
    for (std::optional<Pin> p = lastRow(pages_); p; p = p->up(1)) {
      if (page::rowHasText(*p)) {
        end = rowEnd(*p);
        break;
      }
    }
  }
  if (!end) return std::nullopt;

  // Used when no command row is found at or above the pin.
  Pin start{pages_.first(), 0, 0, false};
  for (std::optional<Pin> p = rowStart(pin); p; p = p->up(1)) {
    if (p->row()->semanticPrompt() != Row::SemanticPrompt::command) continue;
    // The walk up meets the lowest row of a command block first. With command rows 8 to 10 and the
    // pin in row 12, it stops at 10 and then climbs to 8.
    Pin top = *p;
    for (auto q = p->up(1); q && q->row()->semanticPrompt() == Row::SemanticPrompt::command;
         q = q->up(1))
      top = *q;
    start = rowStart(top);
    break;
  }
  return page::Selection(start, *end, false);
}

}  // namespace nuvix::terminal
