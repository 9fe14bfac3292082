// Pointer motion, scrolling and pressure: drag selection with scrolling at the edges,
// link hover, motion and wheel reports, alternate scroll as arrow keys, and the report
// bytes the program asked for.
#include <cmath>

#include "os/log.h"
#include "surface/surface.h"

namespace nuvix::surface {

namespace {

// Turns pointer positions, wheel deltas and pressure stages into mouse reports, arrow keys,
// viewport scrolling, selection changes or link hovers. A position is scaled and stored in mouse_,
// where later scrolls, selection scroll ticks and link refreshes read it. Terminal modes decide
// between reporting to the program and acting locally, so that choice and its effect share one
// hold of renderer_state_lock_. Link hovers are worked out under the lock but announced to the
// host after its release.
constexpr log::Scoped kLog{"surface"};

using input::MouseAction;
using input::MouseButton;
using input::mouse_encode::EventMode;

// Scroll counts beyond this are cut to it: far more than any screen, and small enough
// that every conversion stays defined.
constexpr double kMaxScrollSteps = 65536;

// Whole units of `total`, truncated toward zero; what is left over stays in
// `remainder` for the next scroll.
int64_t wholeUnits(double total, double unit, double& remainder) {
  // A non-finite total or a unit of zero or less yields no usable count, and dropping the
  // remainder keeps a bad value out of later sums.
  if (!std::isfinite(total) || unit <= 0) {
    remainder = 0;
    return 0;
  }
  // With a unit of 20, three scrolls of 7 give totals of 7, 14 and 21: the first two return 0, the
  // third returns 1 and leaves 1.
  if (std::fabs(total) < unit) {
    remainder = total;
    return 0;
  }
  // The cut comes before the cast because converting a double outside the range of int64_t is
  // undefined. A total of -50 with a unit of 20 gives -2 and leaves -10.
  const double whole = std::clamp(std::trunc(total / unit), -kMaxScrollSteps, kMaxScrollSteps);
  remainder = total - whole * unit;
  if (std::fabs(remainder) >= unit) remainder = 0;  // only when the count was cut
  return static_cast<int64_t>(whole);
}

}  // namespace

// ---- queries ----

bool Surface::mouseCaptured() {
  std::lock_guard lock(renderer_state_lock_);
  return mouseEventLocked() != EventMode::none;
}

bool Surface::isAlternateScreen() {
  std::lock_guard lock(renderer_state_lock_);
  return terminal_.isAlternateActive();
}

// ---- reports ----

Result<void, Error> Surface::mouseReport(std::optional<MouseButton> button, MouseAction action,
                                         input::Mods mods, double x, double y) {
  namespace enc = input::mouse_encode;
  // The caller holds renderer_state_lock_, since the modes are read from the terminal here and the
  // bytes are queued under it.
  enc::Options o;
  o.event_mode = mouseEventLocked();
  o.format = static_cast<enc::Format>(terminal_.flags().mouseFormat());
  o.screen_width = size_.screen_width;
  o.screen_height = size_.screen_height;
  o.padding_left = size_.padding.left;
  o.padding_top = size_.padding.top;
  o.any_button_pressed = anyButtonPressed();
  enc::Event e;
  e.button = button;
  e.action = action;
  e.mods = mods;
  e.x = x;
  e.y = y;
  e.cell = pointerCell(x, y);
  auto bytes = enc::report(e, o, mouse_.report_cell);
  if (!bytes) return Err(Error::Unexpected);
  // No bytes means that this event calls for no report, which counts as success.
  if (bytes->empty()) return ok();
  auto message = termio::Message::writeReq(&alloc_, bytes->view());
  if (!message) return Err(Error::OutOfMemory);
  queueIoLocked(*message);
  return ok();
}

// ---- motion ----

Result<void, Error> Surface::mousePos(double x, double y, input::Mods mods) {
  // A position that is not a number lies nowhere: outside the surface.
  mouse_.x = std::isnan(x) ? -1.0f : static_cast<float>(x) * content_scale_x_;
  // Multiplying by the content scale gives surface pixels: 100.5 at scale 2 is 201. A NaN kept as
  // it is would fail the "less than 0" test in cursorPosCallback and pass for an inside position.
  mouse_.y = std::isnan(y) ? -1.0f : static_cast<float>(y) * content_scale_y_;
  return cursorPosCallback(mouse_.x, mouse_.y, mods);
}

Result<void, Error> Surface::cursorPosCallback(float x, float y, std::optional<input::Mods> mods) {
  ClipboardDeferral deferral(*this);
  // pointerLeft takes renderer_state_lock_ itself, so it runs before the block below. A position
  // outside does not end the call, as a drag may go on beyond the edge.
  if (x < 0 || y < 0) pointerLeft();
  showPointer();
  if (mods) modsChanged(*mods);
  const MouseState::Cell cell = pointerCell(x, y);
  // Cleared up front; the old value goes to mouseRefreshLinks and also forces a new lookup in the
  // same cell.
  const bool was_hovering = std::exchange(hovering_link_, false);

  LinkHover hover;
  {
    std::lock_guard lock(renderer_state_lock_);
    if (y >= 1 && selection_scroll_active_ && io_) {
      io_->mailbox().send(termio::Message::selectionScroll(false), &renderer_state_lock_);
      io_->mailbox().notify();
    }
    renderer_state_.mouse.point.reset();
    if (inspector_) inspector_->setHover(x, y, viewportPinLocked(cell));

    const EventMode mode = mouseEventLocked();
    const bool shift = mouse_.modifiers & input::mods::shift;
    const bool capturable = shiftCapturableLocked();
    const bool moved = was_hovering || !mouse_.link_cell || *mouse_.link_cell != cell;
    // Links are looked up when the program takes no mouse events, or when shift is held and the
    // program may not capture it.
    if (moved && (mode == EventMode::none || (shift && !capturable))) {
      auto refreshed = mouseRefreshLinks(x, y, cell, was_hovering);
      if (!refreshed) return Err(refreshed.error());
      hover = std::move(*refreshed);
    }

    // Shift that the program may not capture withholds the motion from it only while a button is
    // down, so that the drag can select text. With no button down the motion is still reported.
    if (config_.mouse_reporting && mode != EventMode::none &&
        !(shift && !capturable && anyButtonPressed())) {
      // The pressed button with the lowest index is reported; with none held the report carries no
      // button.
      std::optional<MouseButton> pressed;
      for (size_t i = 0; i < mouse_.button_states.size() && !pressed; ++i)
        if (mouse_.button_states[i] != 0) pressed = static_cast<MouseButton>(i);
      if (auto r = mouseReport(pressed, MouseAction::motion, mouse_.modifiers, x, y); !r)
        return Err(r.error());
    } else if (auto r = dragLocked(cell, x, y); !r) {
      return r;
    }
  }
  announceLinkHover(hover);
  return ok();
}

// The pointer left the surface: a link hover ends.
void Surface::pointerLeft() {
  // Without a stored cell the next motion counts as moved, even when it returns to the same cell.
  mouse_.link_cell.reset();
  if (hovering_link_) {
    hovering_link_ = false;
    int64_t shape;
    {
      std::lock_guard lock(renderer_state_lock_);
      shape = static_cast<int64_t>(terminal_.mouseShape());
    }
    announceLinkHover({shape, std::string(), true});
  }
  std::lock_guard lock(renderer_state_lock_);
  renderer_state_.mouse.point.reset();
  terminal_.screen().dirty |= terminal::Screen::kDirtyHyperlinkHover;
}

// A motion with the left button held extends the selection of the press as its click
// count says, and starts selection scrolling in the top and bottom edge bands.
Result<void, Error> Surface::dragLocked(MouseState::Cell cell, float x, float y) {
  const bool left = mouse_.button_states[static_cast<size_t>(MouseButton::left)] != 0;
  // The selection belongs to the screen that was pressed on, so nothing is extended while the
  // other screen is active.
  if (!left || mouse_.click_count == 0 || mouse_.click_screen != terminal_.screens().activeKey())
    return ok();
  wakeRenderer();
  // With a height of 600, a y of 1 or less, or above 599, is in a band; positions beyond the
  // surface count too.
  const bool edge = y <= 1 || y > static_cast<float>(size_.screen_height) - 1;
  if (edge && !selection_scroll_active_ && io_) {
    io_->mailbox().send(termio::Message::selectionScroll(true), &renderer_state_lock_);
    io_->mailbox().notify();
  }
  const auto pin = viewportPinLocked(cell);
  if (!pin) return ok();
  if (mouse_.click_count == 3) return dragLeftClickTriple(*pin);
  if (mouse_.click_count == 2) return dragLeftClickDouble(*pin);
  return dragLeftClickSingle(*pin, x);
}

// ---- scrolling ----

Result<void, Error> Surface::mouseScroll(double xoff, double yoff, bool precision) {
  showPointer();
  const double ch = size_.cell_height;
  const double cw = size_.cell_width;
  const config::MouseScrollMultiplier& mult = config_.mouse_scroll_multiplier;
  if (!std::isfinite(xoff)) xoff = 0;
  if (!std::isfinite(yoff)) yoff = 0;

  // Fractions of a row or column are kept for the next scroll, so slow trackpad
  // motion adds up instead of being lost.
  int64_t rows = 0;
  if (yoff != 0) {
    // A wheel step counts as at least one: a yoff of 0.3 with a cell height of 20 and a multiplier
    // of 3 becomes 1 * 20 * 3 = 60, which is 3 rows. Precise deltas are in pixels already, so the
    // cell height is left out.
    const double amount =
        precision ? yoff * mult.precision
                  : (yoff > 0 ? std::max(yoff, 1.0) : std::min(yoff, -1.0)) * ch * mult.discrete;
    rows = wholeUnits(amount + mouse_.scroll_remainder_y, ch, mouse_.scroll_remainder_y);
  }
  int64_t cols = 0;
  if (xoff != 0) {
    // Sideways wheel steps are rounded with no remainder kept, so 0.4 gives 0 and 0.5 gives 1. The
    // clamp keeps the cast in range.
    if (precision)
      cols = wholeUnits(xoff + mouse_.scroll_remainder_x, cw, mouse_.scroll_remainder_x);
    else
      cols = static_cast<int64_t>(std::round(std::clamp(xoff, -kMaxScrollSteps, kMaxScrollSteps)));
  }

  // A unique_lock, so that the viewport path can release it before waking the renderer.
  std::unique_lock lock(renderer_state_lock_);
  const EventMode mode = mouseEventLocked();
  const bool reporting = config_.mouse_reporting && mode != EventMode::none;
  if (reporting) {
    if (auto r = setSelection(std::nullopt); !r) return r;
  }

  // Alternate scroll: a full-screen program without mouse reports gets arrow keys.
  if (terminal_.isAlternateActive() && mode == EventMode::none &&
      terminal_.modes().get(terminal::ansi::Mode::mouse_alternate_scroll)) {
    // Less than a whole row sends nothing and leaves the selection alone; the fraction is already
    // saved.
    if (rows == 0) return ok();
    if (auto r = setSelection(std::nullopt); !r) return r;
    const bool app = terminal_.modes().get(terminal::ansi::Mode::cursor_keys);
    // Application cursor mode expects ESC O before the letter, normal mode ESC [. A count of -3
    // queues the down key three times.
    const std::string_view key =
        rows > 0 ? (app ? "\x1bOA" : "\x1b[A") : (app ? "\x1bOB" : "\x1b[B");
    for (int64_t i = 0; i < std::abs(rows); ++i)
      queueIoLocked(termio::Message::writeStable(key));
    return ok();
  }

  if (reporting) {
    // Wheel motion is reported as presses without releases, one for each row. With a count of 0
    // the loop does not run, so the button picked then has no effect.
    const MouseButton vertical = rows > 0 ? MouseButton::four : MouseButton::five;
    for (int64_t i = 0; i < std::abs(rows); ++i)
      if (auto r = mouseReport(vertical, MouseAction::press, mouse_.modifiers, mouse_.x, mouse_.y);
          !r)
        return r;
    const MouseButton horizontal = cols > 0 ? MouseButton::six : MouseButton::seven;
    for (int64_t i = 0; i < std::abs(cols); ++i)
      if (auto r =
              mouseReport(horizontal, MouseAction::press, mouse_.modifiers, mouse_.x, mouse_.y);
          !r)
        return r;
    return ok();
  }

  // Positive rows move up into the history, while a positive viewport delta moves down, hence the
  // sign change. Columns have no effect here.
  if (rows != 0) terminal_.scrollViewport(terminal::Terminal::ScrollViewport::byDelta(-rows));
  lock.unlock();
  wakeRenderer();
  return ok();
}

// ---- pressure ----

Result<void, Error> Surface::mousePressure(uint32_t stage) {
  if (stage > 2) {
    kLog.warn("invalid mouse pressure stage value={}", stage);
    return ok();
  }
  // Acting on a change alone makes a held stage 2 select the word once.
  if (stage == mouse_.pressure) return ok();
  mouse_.pressure = static_cast<uint8_t>(stage);
  if (stage != 2 || mouse_.button_states[static_cast<size_t>(MouseButton::left)] == 0) return ok();
  std::lock_guard lock(renderer_state_lock_);
  // The word is taken at the place of the press, not where the pointer is now.
  const terminal::page::PageList::Pin* click = clickPinLocked();
  if (click == nullptr) return ok();
  terminal::Screen& screen = terminal_.screen();
  const std::optional<terminal::page::Selection> word = screen.selectWord(*click);
  if (!word) return ok();
  // This goes past setSelection, so copy on select does not run here.
  if (auto r = screen.select(*word); !r) return Err(Error::OutOfMemory);
  wakeRenderer();
  return ok();
}

// ---- selection scrolling ----

Result<void, Error> Surface::selectionScrollTick(bool active) {
  ClipboardDeferral deferral(*this);
  selection_scroll_active_ = active;
  if (!active || mouse_.click_count == 0) return ok();
  const MouseState::Cell cell = pointerCell(mouse_.x, mouse_.y);
  std::lock_guard lock(renderer_state_lock_);
  // The press was made on the other screen, so the scrolling is asked to stop and this viewport
  // stays put.
  if (terminal_.screens().activeKey() != mouse_.click_screen) {
    if (io_) {
      io_->mailbox().send(termio::Message::selectionScroll(false), &renderer_state_lock_);
      io_->mailbox().notify();
    }
    return ok();
  }
  // The viewport moves before the pin is taken, so the pin falls on the row that has just come
  // under the pointer and the selection grows by it.
  terminal_.scrollViewport(terminal::Terminal::ScrollViewport::byDelta(mouse_.y < 0 ? -1 : 1));
  if (const auto pin = viewportPinLocked(cell)) {
    if (auto r = dragLeftClickSingle(*pin, mouse_.x); !r) return r;
    wakeRenderer();
  }
  return ok();
}

// ---- link hover ----

Result<void, Error> Surface::refreshLinksAtPointer() {
  LinkHover hover;
  {
    std::lock_guard lock(renderer_state_lock_);
    // Unlike cursorPosCallback, this looks again even when the pointer is still in the same cell.
    auto r = mouseRefreshLinks(mouse_.x, mouse_.y, pointerCell(mouse_.x, mouse_.y), hovering_link_);
    if (!r) return Err(r.error());
    hover = std::move(*r);
  }
  announceLinkHover(hover);
  return ok();
}

void Surface::announceLinkHover(const LinkHover& hover) {
  // An unset shape or url sends no action, so the host keeps what it has.
  if (hover.shape) performAction(HostAction::withValue(HostAction::Tag::mouse_shape, *hover.shape));
  if (hover.url) performAction(HostAction::withText(HostAction::Tag::mouse_over_link, *hover.url));
  if (hover.render) wakeRenderer();
}

}  // namespace nuvix::surface
