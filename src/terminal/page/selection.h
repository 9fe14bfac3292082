// Selection: the range of screen content the user marked, a stream of text from one
// cell to another or a rectangle of columns between two rows.
//
// A selection's two ends are pins. Untracked pins are plain values that stay valid only
// until the next page operation; tracked pins are owned by the page list, which keeps
// them on their content while rows scroll, move and are erased. The screen's current
// selection (Screen::selection) is always tracked. `start` is where the selection began
// (the anchor) and `end` the end that moves.
//
// The geometry works on screen points: a pin's row counted from the first row of the
// page list, and its column. A pin whose page is not in the list counts as (0, 0).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/page/page_list.h"
#include "terminal/page/point.h"

namespace nuvix::terminal::page {

class Selection {
 public:
  using Pin = PageList::Pin;

  enum class Order : uint8_t {
    forward = 0,
    reverse = 1,
    mirrored_forward = 2,
    mirrored_reverse = 3
  };
  friend std::string_view enumName(Order o);

  enum class Adjustment : uint8_t {
    left = 0,
    right = 1,
    up = 2,
    down = 3,
    home = 4,
    end = 5,
    page_up = 6,
    page_down = 7,
    beginning_of_line = 8,
    end_of_line = 9
  };
  friend std::string_view enumName(Adjustment a);

  struct Untracked {
    Pin start;
    Pin end;
  };
  struct Tracked {
    Pin* start = nullptr;
    Pin* end = nullptr;
  };

  Selection() = default;
  Selection(const Pin& start, const Pin& end, bool rectangle)
      : bounds(Untracked{start, end}), rectangle(rectangle) {}
  static Selection tracked(Pin* start, Pin* end, bool rectangle) {
    Selection s;
    s.bounds = Tracked{start, end};
    s.rectangle = rectangle;
    return s;
  }

  bool isTracked() const { return std::holds_alternative<Tracked>(bounds); }
  Pin start() const;
  Pin end() const;
  // The same ends as plain values.
  Selection untracked() const { return Selection(start(), end(), rectangle); }

  // A tracked copy of this selection's ends; the caller owns the new pins. On failure no
  // pin stays tracked.
  Result<Selection, page::Error> track(PageList& pages) const;
  // Returns tracked pins to the page list; an untracked selection holds none.
  void untrack(PageList& pages) const;

  Order order(const PageList& pages) const;
  Pin topLeft(const PageList& pages) const;
  Pin bottomRight(const PageList& pages) const;
  bool contains(const PageList& pages, const Pin& p) const;

  // The part of one row that the selection covers, as an untracked selection with this
  // selection's rectangle flag; nothing when the row is outside. The corners and their
  // screen points are given precomputed so that a pass over many rows converts them once.
  std::optional<Selection> containedRowCached(const PageList& pages, const Pin& top_left,
                                              const Pin& bottom_right, const Pin& row,
                                              page::Coordinate tl_pt, page::Coordinate br_pt,
                                              page::Coordinate row_pt) const;
  std::optional<Selection> containedRow(const PageList& pages, const Pin& row) const;

  // Same start, same end (read through tracked references) and same rectangle flag.
  bool eql(const Selection& o) const;

  // Moves `end` (through the reference when tracked); `start` never changes.
  void adjust(const PageList& pages, Adjustment a);

  std::variant<Untracked, Tracked> bounds;
  bool rectangle = false;

 private:
  void setEnd(const Pin& p);
};

// Whether `p` lies between `top` and `bottom` inclusive in page-list order (`top` is
// expected not to come after `bottom`).
bool isBetween(const PageList::Pin& p, const PageList::Pin& top, const PageList::Pin& bottom);

// The screen point of a pin: its row counted from the list's first row, and its column;
// (0, 0) when its page is not in the list.
page::Coordinate screenCoordinate(const PageList& pages, const PageList::Pin& p);

// Cell-by-cell and row-by-row steps through the whole list, shared by the selection
// geometry and the selection builders.
// The next cell in reading order (right, then down onto the next row), if any.
std::optional<PageList::Pin> cellAfter(const PageList::Pin& p);
// The previous cell in reading order (left, then up onto the previous row), if any.
std::optional<PageList::Pin> cellBefore(const PageList::Pin& p);
// Whether any cell of the pin's row has text.
bool rowHasText(const PageList::Pin& row);

// Text owned through an allocator, NUL-terminated; `len` does not count the NUL.
struct OwnedText {
  char* ptr = nullptr;
  size_t len = 0;
  std::string_view view() const { return {ptr, len}; }
  void deinit(Allocator alloc);
};

// The text of a selection and, for every byte of it, the cell the byte came from.
struct SelectionStringMap {
  OwnedText string;
  PageList::Pin* map = nullptr;  // string.len entries
  void deinit(Allocator alloc);
};

enum class SelectionStringError : uint8_t { WriteFailed, OutOfMemory };
std::string_view errorName(SelectionStringError e);

}  // namespace nuvix::terminal::page
