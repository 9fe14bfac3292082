// PageList: the viewport (what part of the list is shown, and scrolling it).
#include <algorithm>

#include "terminal/page/page_list.h"

namespace nuvix::terminal::page {

// ---- viewport ----

void PageList::scroll(const Scroll& req) {
  const Pin top{first, 0, 0, false};
  auto setPin = [&](const Pin& p) {
    *viewport_pin = Pin{p.node, p.y, 0, false};
    viewport = Viewport::pin;
    viewport_pin_row_offset.reset();
  };
  // The viewport at `reached`: the active area or the top when it lies there.
  auto settleAt = [&](const Pin& reached) {
    if (pinIsActive(reached))
      viewport = Viewport::active;
    else if (reached.node == first && reached.y == 0)
      viewport = Viewport::top;
    else
      setPin(reached);
  };
  switch (req.tag) {
    case Scroll::Tag::active:
      viewport = Viewport::active;
      return;
    case Scroll::Tag::top:
      viewport = Viewport::top;
      return;
    case Scroll::Tag::row: {
      const uint64_t n = req.row;
      if (n == 0) {
        viewport = Viewport::top;
        return;
      }
      if (n >= total_rows - rows) {
        viewport = Viewport::active;
        return;
      }
      if (viewport == Viewport::pin && viewport_pin_row_offset) {
        scroll(Scroll::deltaRow(static_cast<int64_t>(n) -
                                static_cast<int64_t>(*viewport_pin_row_offset)));
        return;
      }
      std::optional<Pin> target;
      if (n < total_rows / 2) {
        if (n >= 65536) {
          viewport = Viewport::active;
          return;
        }
        target = top.down(n);
      } else {
        const uint64_t back = total_rows - 1 - n;
        if (back >= 65536) {
          viewport = Viewport::active;
          return;
        }
        target = Pin{last, static_cast<uint16_t>(last->data.size.rows - 1), 0, false}.up(back);
      }
      if (!target) {
        viewport = Viewport::active;
        return;
      }
      setPin(*target);
      viewport_pin_row_offset = n;
      return;
    }
    case Scroll::Tag::delta_row: {
      const int64_t d = req.delta;
      switch (viewport) {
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
            const auto moved = viewport_pin->upOverflow(static_cast<size_t>(-d));
            if (moved.overflow > 0) {
              viewport = Viewport::top;
              return;
            }
            *viewport_pin = moved.pin;
          } else {
            const auto moved = viewport_pin->downOverflow(static_cast<size_t>(d));
            if (moved.overflow > 0 || pinIsActive(moved.pin)) {
              viewport = Viewport::active;
              return;
            }
            *viewport_pin = moved.pin;
          }
          if (viewport_pin_row_offset)
            *viewport_pin_row_offset =
                static_cast<size_t>(static_cast<int64_t>(*viewport_pin_row_offset) + d);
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
        viewport = Viewport::active;
      else
        setPin(*found);
      return;
    }
    case Scroll::Tag::pin: {
      const Pin& p = req.pin;
      if (pinIsActive(p)) {
        viewport = Viewport::active;
      } else if (p.node == first && p.y == 0) {
        viewport = Viewport::top;
      } else {
        *viewport_pin = p;
        viewport = Viewport::pin;
        viewport_pin_row_offset.reset();
      }
      return;
    }
  }
}

}  // namespace nuvix::terminal::page
