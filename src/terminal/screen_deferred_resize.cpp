// Resizes of a screen that is not shown (the primary screen behind the alternate one).
//
// A program on the alternate screen that switches columns (mode 40, DECCOLM, mode 40
// again) resizes the primary screen at each step, and each rewraps its active area and
// any line wrapping into it, although nothing reads the primary screen before it is shown
// again. Those resizes are kept instead and applied at once when it is next shown or read.
// Rewrapping resizes compose, a rewrap to one width then another gives the rows a single
// rewrap to the last gives, so only the last surface resize and the last column switch
// after it need applying: a switch that comes back to the width the screen already has
// costs nothing. A resize that does not rewrap cuts rows, so it keeps its place in order.
#include "terminal/screen.h"

namespace nuvix::terminal {

Result<void, Screen::Error> Screen::resizeDeferred(uint16_t cols, uint16_t rows, bool reflow,
                                                   bool column_switch) {
  const bool kept_cut = (deferred_resize_ && !deferred_resize_->reflow) ||
                        (deferred_switch_ && !deferred_switch_->reflow);
  if (kept_cut || (!reflow && resizeDeferredPending())) {
    if (auto r = applyDeferredResize(); !r) return r;
  }
  const DeferredSize size{cols, rows, reflow};
  if (column_switch) {
    // A switch to the size the screen has, with no resize before it, changes nothing.
    if (!deferred_resize_ && cols == pages_.cols() && rows == pages_.rows())
      deferred_switch_.reset();
    else
      deferred_switch_ = size;
    return ok();
  }
  deferred_switch_.reset();
  // Back to the screen's own size with no history set aside: nothing is left to do.
  if (cols == pages_.cols() && rows == pages_.rows() && !pages_.historyAside())
    deferred_resize_.reset();
  else
    deferred_resize_ = size;
  return ok();
}

Result<void, Screen::Error> Screen::applyDeferredResize() {
  if (deferred_resize_) {
    const DeferredSize s = *deferred_resize_;
    if (auto r = resizeScreen(s.cols, s.rows, s.reflow, false); !r) return r;
    deferred_resize_.reset();
  }
  if (deferred_switch_) {
    const DeferredSize s = *deferred_switch_;
    if (auto r = resizeScreen(s.cols, s.rows, s.reflow, true); !r) return r;
    deferred_switch_.reset();
  }
  return ok();
}

}  // namespace nuvix::terminal
