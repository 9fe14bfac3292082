// PageList: the viewport (what part of the list is shown, and scrolling it).
#include <algorithm>

#include "terminal/page/page_list.h"

namespace nuvix::terminal::page {

// ---- viewport ----

void PageList::scroll(const Scroll& req) {
  // The pages the viewport leaves may go compact at the next chance.
  rewalk_ = true;
  // A throwaway pin on the first row, the starting point for the moves that count rows from the
  // top.
  const Pin top{first_, 0, 0, false};
  // Keeps only the node and row of `p`: the column goes to 0 and the garbage flag is cleared. The
  // cached row offset belonged to the former row, so it is dropped; a caller that knows the new
  // one stores it afterwards.
  auto setPin = [&](const Pin& p) {
    *viewport_pin_ = Pin{p.node, p.y, 0, false};
    viewport_ = Viewport::pin;
    viewport_pin_row_offset_.reset();
  };
  // The viewport at `reached`: the active area or the top when it lies there.
  auto settleAt = [&](const Pin& reached) {
    // Active is tested first: when the list holds no more than the active area, its first row is
    // also the top, and active wins.
    if (pinIsActive(reached))
      viewport_ = Viewport::active;
    else if (reached.node == first_ && reached.y == 0)
      viewport_ = Viewport::top;
    else
      setPin(reached);
  };
  switch (req.tag) {
    case Scroll::Tag::active:
      viewport_ = Viewport::active;
      return;
    case Scroll::Tag::top:
      viewport_ = Viewport::top;
      return;
    case Scroll::Tag::row: {
      const uint64_t n = req.row;
      if (n == 0) {
        viewport_ = Viewport::top;
        return;
      }
      // With 100 rows in total and 24 active, the active area starts at row 76, so row 76 and
      // beyond means active.
      if (n >= total_rows_ - rows_) {
        viewport_ = Viewport::active;
        return;
      }
      // With the pin's row known, the move is relative: from offset 500 to row 480 is a delta of
      // -20, and the delta case updates the offset.
      if (viewport_ == Viewport::pin && viewport_pin_row_offset_) {
        scroll(Scroll::deltaRow(static_cast<int64_t>(n) -
                                static_cast<int64_t>(*viewport_pin_row_offset_)));
        return;
      }
      std::optional<Pin> target;
      if (n < total_rows_ / 2) {
        if (n >= 65536) {
          viewport_ = Viewport::active;
          return;
        }
        target = top.down(n);
      } else {
        // Rows to climb from the last one: with 100 rows and n = 70, that is 29 up from row 99.
        const uint64_t back = total_rows_ - 1 - n;
        if (back >= 65536) {
          viewport_ = Viewport::active;
          return;
        }
        target = Pin{last_, static_cast<uint16_t>(last_->data.size.rows - 1), 0, false}.up(back);
      }
      if (!target) {
        viewport_ = Viewport::active;
        return;
      }
      setPin(*target);
      // Must follow setPin, which resets the offset.
      viewport_pin_row_offset_ = n;
      return;
    }
    case Scroll::Tag::delta_row: {
      const int64_t d = req.delta;
      switch (viewport_) {
        case Viewport::active: {
          if (d >= 0) return;
          settleAt(activeTopLeft().upOverflow(static_cast<size_t>(-d)).pin);
          return;
        }
        case Viewport::top: {
          if (d <= 0) return;
          settleAt(top.downOverflow(static_cast<size_t>(d)).pin);
          return;
        }
        case Viewport::pin: {
          if (d == 0) return;
          if (d < 0) {
            const auto moved = viewport_pin_->upOverflow(static_cast<size_t>(-d));
            if (moved.overflow > 0) {
              viewport_ = Viewport::top;
              return;
            }
            *viewport_pin_ = moved.pin;
          } else {
            const auto moved = viewport_pin_->downOverflow(static_cast<size_t>(d));
            if (moved.overflow > 0 || pinIsActive(moved.pin)) {
              viewport_ = Viewport::active;
              return;
            }
            *viewport_pin_ = moved.pin;
          }
          // An unknown offset stays unknown; a known one moves by the signed delta, so 480 with
          // -20 gives 460.
          if (viewport_pin_row_offset_)
            *viewport_pin_row_offset_ =
                static_cast<size_t>(static_cast<int64_t>(*viewport_pin_row_offset_) + d);
          return;
        }
      }
      return;
    }
    case Scroll::Tag::delta_prompt: {
      const int64_t d = req.delta;
      if (d == 0) return;
      const Pin start = getTopLeft(page::Tag::viewport);
      const size_t want = static_cast<size_t>(d < 0 ? -d : d);
      std::optional<Pin> found;
      size_t seen = 0;
      std::optional<Pin> cur = start;
      // The step comes before the test, so the starting row never counts. If the rows run out
      // early, the last match is used: asking for 3 with 2 ahead lands on the second.
      while (seen < want) {
        cur = d < 0 ? cur->up(1) : cur->down(1);
        if (!cur) break;
        const auto kind = cur->row()->semanticPrompt();
        if (kind == Row::SemanticPrompt::prompt ||
            kind == Row::SemanticPrompt::prompt_continuation ||
            kind == Row::SemanticPrompt::input) {
          found = cur;
          ++seen;
        }
      }
      if (!found) return;
      if (pinIsActive(*found))
        viewport_ = Viewport::active;
      else
        setPin(*found);
      return;
    }
    case Scroll::Tag::pin: {
      // Unlike setPin, this stores the pin whole, with its column and garbage flag.
      const Pin& p = req.pin;
      if (pinIsActive(p)) {
        viewport_ = Viewport::active;
      } else if (p.node == first_ && p.y == 0) {
        viewport_ = Viewport::top;
      } else {
        *viewport_pin_ = p;
        viewport_ = Viewport::pin;
        viewport_pin_row_offset_.reset();
      }
      return;
    }
  }
}

}  // namespace nuvix::terminal::page
