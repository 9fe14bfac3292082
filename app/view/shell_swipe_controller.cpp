/*
 * Passes a pan gesture's progress to a weakly held host. `shouldBegin` admits only mainly
 * horizontal movement that the host accepts, and `handlePan` turns the gesture's states into
 * begin, update and end calls. `isPanning_` is set from the began state to the end, so stray
 * updates and ends are dropped.
 */
#include "view/shell_swipe_controller.h"

#include <cmath>

namespace velmoterm::view {

using platform::ui::GestureRecognizer;
using platform::ui::GestureState;
using platform::ui::PanGestureRecognizer;
using ssh::TerminalShellSwipeDirection;

void TerminalShellSwipeController::installGestures(platform::ui::View& view) {
  // The callbacks hold a raw `this`; the weak `panGesture_` lets the destructor disconnect them if
  // the recogniser is still alive.
  auto pan = std::make_shared<PanGestureRecognizer>(
      [this](GestureRecognizer& r) { handlePan(static_cast<PanGestureRecognizer&>(r)); });
  pan->shouldBegin = [this](GestureRecognizer& r) { return shouldBegin(r); };
  view.addGestureRecognizer(pan);
  panGesture_ = pan;
}

bool TerminalShellSwipeController::shouldBegin(GestureRecognizer& r) const {
  auto* pan = dynamic_cast<PanGestureRecognizer*>(&r);
  if (pan == nullptr || pan->view() == nullptr) return false;
  const platform::ui::Point v = pan->velocity();
  // Vertical and diagonal movement belongs to scrolling.
  if (!(std::abs(v.x) > std::abs(v.y))) return false;
  // v.x cannot be 0 here: a velocity of (-300, 40) gives forward, while (50, -50) was already
  // turned away.
  const auto direction =
      v.x < 0 ? TerminalShellSwipeDirection::forward : TerminalShellSwipeDirection::backward;
  auto host = host_.lock();
  return host && host->canSwipeShell(direction);
}

void TerminalShellSwipeController::handlePan(PanGestureRecognizer& pan) {
  if (pan.view() == nullptr) return;
  const platform::ui::Point t = pan.translation();
  const platform::ui::Point v = pan.velocity();
  auto host = host_.lock();
  switch (pan.state()) {
    case GestureState::began:
      isPanning_ = true;
      if (host) {
        host->setSurfaceFocus(true, "shellSwipe");
        host->beginShellSwipePan();
      }
      break;
    case GestureState::changed:
      if (isPanning_ && host) host->updateShellSwipePan(t.x);
      break;
    // Cancelled and failed pans also report their last translation and velocity, so a host that
    // saw the begin gets an end too.
    case GestureState::ended:
    case GestureState::cancelled:
    case GestureState::failed:
      if (!isPanning_) break;
      isPanning_ = false;
      if (host) host->endShellSwipePan(t.x, v.x);
      break;
    case GestureState::possible:
      break;
  }
}

}  // namespace velmoterm::view
