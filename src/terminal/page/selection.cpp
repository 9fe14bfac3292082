/*
 * Works out what a selection covers from its two end pins, and moves the end pin on keyboard
 * commands. start() and end() read the ends whether they are held as values or through tracked
 * pointers. order() compares their screen points, topLeft() and bottomRight() turn that order into
 * corners, and contains() and the row functions test against the corners. adjust() steps through
 * the page list and writes its result with setEnd(). Corners are not stored, so they follow the
 * pins' present positions.
 */
#include "terminal/page/selection.h"

namespace nuvix::terminal::page {

namespace {

using Pin = PageList::Pin;

// The width comes from the pin's own page and must be at least 1, since 0 - 1 would wrap to 65535.
uint16_t lastCol(const Pin& p) {
  return static_cast<uint16_t>(p.node->data.size.cols - 1);
}

// Keeps the page and row but clears the pin's flag; x is not checked against the page width.
Pin withX(const Pin& p, uint16_t x) {
  return Pin{p.node, p.y, x, false};
}

}  // namespace

std::string_view enumName(Selection::Order o) {
  switch (o) {
    case Selection::Order::forward:
      return "forward";
    case Selection::Order::reverse:
      return "reverse";
    case Selection::Order::mirrored_forward:
      return "mirrored_forward";
    case Selection::Order::mirrored_reverse:
      return "mirrored_reverse";
  }
  return "unknown";
}

std::string_view enumName(Selection::Adjustment a) {
  switch (a) {
    case Selection::Adjustment::left:
      return "left";
    case Selection::Adjustment::right:
      return "right";
    case Selection::Adjustment::up:
      return "up";
    case Selection::Adjustment::down:
      return "down";
    case Selection::Adjustment::home:
      return "home";
    case Selection::Adjustment::end:
      return "end";
    case Selection::Adjustment::page_up:
      return "page_up";
    case Selection::Adjustment::page_down:
      return "page_down";
    case Selection::Adjustment::beginning_of_line:
      return "beginning_of_line";
    case Selection::Adjustment::end_of_line:
      return "end_of_line";
  }
  return "unknown";
}

// Any value but WriteFailed reads as OutOfMemory, so a new enumerator needs its own case here.
std::string_view errorName(SelectionStringError e) {
  return e == SelectionStringError::WriteFailed ? "WriteFailed" : "OutOfMemory";
}

// ---- walking ----

std::optional<Pin> cellAfter(const Pin& p) {
  if (p.x < lastCol(p)) return withX(p, static_cast<uint16_t>(p.x + 1));
  auto below = p.down(1);
  if (!below) return std::nullopt;
  return withX(*below, 0);
}

std::optional<Pin> cellBefore(const Pin& p) {
  if (p.x > 0) return withX(p, static_cast<uint16_t>(p.x - 1));
  auto above = p.up(1);
  if (!above) return std::nullopt;
  // The row above may lie on another page, so its last column is read from that page, not from
  // p's.
  return withX(*above, lastCol(*above));
}

bool rowHasText(const Pin& row) {
  const page::Page& pg = row.node->data;
  const page::Cell* cells = pg.getCells(row.row());
  for (uint16_t x = 0; x < pg.size.cols; ++x)
    if (cells[x].hasText()) return true;
  return false;
}

Coordinate screenCoordinate(const PageList& pages, const Pin& p) {
  // A pin without a page gets (0, 0), which callers cannot tell from the list's first cell.
  if (p.node == nullptr) return {};
  const auto pt = pages.pointFromPin(page::Tag::screen, p);
  return pt ? pt->coord : Coordinate{};
}

// Compares rows and columns only within a shared page and otherwise follows the page links, so the
// cost grows with pages, not rows.
bool isBetween(const Pin& p, const Pin& top, const Pin& bottom) {
  if (p.node == top.node) {
    if (p.y < top.y || (p.y == top.y && p.x < top.x)) return false;
  }
  if (p.node == bottom.node) {
    if (p.y < bottom.y) return true;
    if (p.y == bottom.y) return p.x <= bottom.x;
    return false;
  }
  // Here p is at or after top, and bottom is on another page, so the rest of top's page lies
  // inside.
  if (p.node == top.node) return true;
  if (top.node == bottom.node) return false;
  for (const PageList::Node* n = top.node->next; n; n = n->next) {
    // A p on bottom's page was already decided above, so reaching that page means p is not in
    // between.
    if (n == bottom.node) return false;
    if (n == p.node) return true;
  }
  return false;
}

// ---- the value ----

Pin Selection::start() const {
  if (const auto* t = std::get_if<Tracked>(&bounds)) return *t->start;
  return std::get<Untracked>(bounds).start;
}

Pin Selection::end() const {
  if (const auto* t = std::get_if<Tracked>(&bounds)) return *t->end;
  return std::get<Untracked>(bounds).end;
}

// With tracked ends this writes through the pointer, so every copy of the selection that shares
// the pin sees the move.
void Selection::setEnd(const Pin& p) {
  const Pin v{p.node, p.y, p.x, false};
  if (auto* t = std::get_if<Tracked>(&bounds))
    *t->end = v;
  else
    std::get<Untracked>(bounds).end = v;
}

// Works from the ends' values, so calling it on a tracked selection makes two further pins and
// leaves the old ones with the original.
Result<Selection, page::Error> Selection::track(PageList& pages) const {
  auto s = pages.trackPin(start());
  if (!s) return Err(s.error());
  auto e = pages.trackPin(end());
  if (!e) {
    pages.untrackPin(*s);
    return Err(e.error());
  }
  return tracked(*s, *e, rectangle);
}

void Selection::untrack(PageList& pages) const {
  if (const auto* t = std::get_if<Tracked>(&bounds)) {
    pages.untrackPin(t->start);
    pages.untrackPin(t->end);
  }
}

bool Selection::eql(const Selection& o) const {
  return start().eql(o.start()) && end().eql(o.end()) && rectangle == o.rectangle;
}

// ---- geometry ----

Selection::Order Selection::order(const PageList& pages) const {
  const Coordinate s = screenCoordinate(pages, start());
  const Coordinate e = screenCoordinate(pages, end());
  if (!rectangle) {
    if (s.y < e.y) return Order::forward;
    if (s.y > e.y) return Order::reverse;
    // On one row the columns decide; a single cell, with equal ends, counts as forward.
    return s.x > e.x ? Order::reverse : Order::forward;
  }
  // Rectangles compare both axes. A one-row drag to the left or a one-column drag upward is plain
  // reverse; the mirrored orders need both axes to differ, in opposite directions.
  if ((s.y > e.y && s.x >= e.x) || (s.y >= e.y && s.x > e.x)) return Order::reverse;
  if (s.y > e.y && s.x < e.x) return Order::mirrored_reverse;
  if (s.y < e.y && s.x > e.x) return Order::mirrored_forward;
  return Order::forward;
}

Pin Selection::topLeft(const PageList& pages) const {
  const Pin s = start();
  const Pin e = end();
  switch (order(pages)) {
    case Order::forward:
      return s;
    case Order::reverse:
      return e;
    case Order::mirrored_forward:
      // The corner is neither end here: a drag from column 6, row 3 to column 2, row 5 has its top
      // left at column 2, row 3, and its bottom right at column 6, row 5.
      return withX(s, e.x);
    case Order::mirrored_reverse:
      return withX(e, s.x);
  }
  return s;
}

Pin Selection::bottomRight(const PageList& pages) const {
  const Pin s = start();
  const Pin e = end();
  switch (order(pages)) {
    case Order::forward:
      return e;
    case Order::reverse:
      return s;
    case Order::mirrored_forward:
      return withX(e, s.x);
    case Order::mirrored_reverse:
      return withX(s, e.x);
  }
  return e;
}

bool Selection::contains(const PageList& pages, const Pin& p) const {
  const Coordinate tl = screenCoordinate(pages, topLeft(pages));
  const Coordinate br = screenCoordinate(pages, bottomRight(pages));
  const Coordinate pt = screenCoordinate(pages, p);
  if (rectangle) return tl.y <= pt.y && pt.y <= br.y && tl.x <= pt.x && pt.x <= br.x;
  // One-row streams are bounded on both sides and must be tested first; the first-row test below
  // would accept cells to the right of the end.
  if (tl.y == br.y) return pt.y == tl.y && tl.x <= pt.x && pt.x <= br.x;
  if (pt.y == tl.y) return pt.x >= tl.x;
  if (pt.y == br.y) return pt.x <= br.x;
  return tl.y < pt.y && pt.y < br.y;
}

// The points must belong to the pins passed with them, as the points pick the case and the pins
// supply the columns. With 80 columns, a stream from column 5 of row 2 to column 3 of row 4 gives
// 5-79, 0-79 and 0-3.
std::optional<Selection> Selection::containedRowCached(const PageList& pages, const Pin& top_left,
                                                       const Pin& bottom_right, const Pin& row,
                                                       Coordinate tl_pt, Coordinate br_pt,
                                                       Coordinate row_pt) const {
  const uint32_t r = row_pt.y;
  if (r < tl_pt.y || r > br_pt.y) return std::nullopt;
  const uint16_t last = static_cast<uint16_t>(pages.cols() - 1);
  if (rectangle) return Selection(withX(row, top_left.x), withX(row, bottom_right.x), true);
  if (r == tl_pt.y)
    return Selection(withX(row, top_left.x), withX(row, r == br_pt.y ? bottom_right.x : last),
                     false);
  if (r == br_pt.y) return Selection(withX(row, 0), withX(row, bottom_right.x), false);
  return Selection(withX(row, 0), withX(row, last), false);
}

std::optional<Selection> Selection::containedRow(const PageList& pages, const Pin& row) const {
  const Pin tl = topLeft(pages);
  const Pin br = bottomRight(pages);
  return containedRowCached(pages, tl, br, row, screenCoordinate(pages, tl),
                            screenCoordinate(pages, br), screenCoordinate(pages, row));
}

// ---- keyboard adjustment ----

void Selection::adjust(const PageList& pages, Adjustment a) {
  const Pin e = end();
  const Pin home{pages.first(), 0, 0, false};
  // The last row of the list that has text, at its last column.
  auto lastText = [&]() -> std::optional<Pin> {
    // Searches upward from the last row of the last page, so blank rows at the bottom are passed
    // over; a list without text gives nothing.
    Pin row{pages.last(), static_cast<uint16_t>(pages.last()->data.size.rows - 1), 0, false};
    while (true) {
      if (rowHasText(row)) return withX(row, lastCol(row));
      auto up = row.up(1);
      if (!up) return std::nullopt;
      row = *up;
    }
  };
  switch (a) {
    case Adjustment::left:
      // Cells without text are skipped, across row ends too; when none with text is left, the end
      // stays put.
      for (auto p = cellBefore(e); p; p = cellBefore(*p)) {
        if (p->cell()->hasText()) {
          setEnd(*p);
          break;
        }
      }
      return;
    case Adjustment::right:
      for (auto p = cellAfter(e); p; p = cellAfter(*p)) {
        if (p->cell()->hasText()) {
          setEnd(*p);
          break;
        }
      }
      return;
    case Adjustment::up:
      // Unlike down, this takes the row above even when it is blank; on the first row the end goes
      // to column 0 instead.
      if (auto p = e.up(1))
        setEnd(*p);
      else
        setEnd(withX(e, 0));
      return;
    case Adjustment::down:
      // Blank rows are passed over with the column kept; with no text further down, the end goes
      // to the last column of its own row.
      for (auto p = e.down(1); p; p = p->down(1)) {
        if (rowHasText(*p)) {
          setEnd(*p);
          return;
        }
      }
      setEnd(withX(e, lastCol(e)));
      return;
    case Adjustment::home:
      setEnd(home);
      return;
    case Adjustment::end:
      if (auto p = lastText()) setEnd(*p);
      return;
    case Adjustment::page_up:
      if (auto p = e.up(pages.rows()))
        setEnd(*p);
      else
        setEnd(home);
      return;
    case Adjustment::page_down:
      // With less than a full screen of rows below, the end goes to the last row with text, or
      // stays if there is none.
      if (auto p = e.down(pages.rows()))
        setEnd(*p);
      else if (auto last = lastText())
        setEnd(*last);
      return;
    case Adjustment::beginning_of_line:
      // Acts on the single row; soft wrapping is not followed to the start of a longer line.
      setEnd(withX(e, 0));
      return;
    case Adjustment::end_of_line:
      setEnd(withX(e, lastCol(e)));
      return;
  }
}

// ---- owned text ----

void OwnedText::deinit(Allocator alloc) {
  // The extra byte is the NUL that len leaves out; clearing ptr makes a second call free nothing.
  if (ptr) alloc.free(ptr, len + 1, 1);
  ptr = nullptr;
  len = 0;
}

void SelectionStringMap::deinit(Allocator alloc) {
  // The map goes first because its size comes from string.len, which string.deinit() sets to 0.
  if (map) alloc.free(map, string.len * sizeof(PageList::Pin), alignof(PageList::Pin));
  map = nullptr;
  string.deinit(alloc);
}

}  // namespace nuvix::terminal::page
