/*
 * Finger, mouse and wheel input becomes calls on gesture recognisers. The first finger down on a
 * view collects recognisers from that view upward into an arena, kept in `sequences_` under the
 * view, while `capturedBy_` maps the finger to the view; moves, lifts and cancels find the arena
 * through both maps. When the last finger leaves, finish() takes the sequence out and releases its
 * recognisers. A wheel burst uses the same sequences with a virtual finger that has no entry in
 * `capturedBy_`, and a timer ends it in place of a lift.
 */
#include "platform/ui/touch_router.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/edit_menu.h"

namespace platform::ui {
namespace {

// Differs from kMouseFinger (-1) and from the touch ids, which handle() keeps at zero or above.
constexpr TouchRouter::FingerId kWheelFinger = -2;

// A recogniser that no longer has a view cannot convert the point, so its own location stands in.
Point inViewOf(const GestureRecognizer& r, Point window) {
  return r.view() != nullptr ? r.view()->convertFromWindow(window) : r.location();
}

}  // namespace

TouchRouter::TouchRouter(std::shared_ptr<View> root, dispatch::MainQueue& queue)
    : root_(std::move(root)), queue_(queue) {}

TouchRouter::~TouchRouter() {
  // The timer's callback holds `this`, so it must not fire once the router is gone.
  if (wheelTimer_) queue_.cancel(*wheelTimer_);
  // Recognisers are shared with their views and may outlive the router, while joinSequence() gave
  // them raw pointers to the arena and the queue.
  for (auto& [view, s] : sequences_)
    for (const auto& r : s.arena->members())
      r->leaveSequence();
}

TouchRouter::Sequence* TouchRouter::sequenceOf(FingerId finger) {
  auto c = capturedBy_.find(finger);
  if (c == capturedBy_.end()) return nullptr;
  auto s = sequences_.find(c->second);
  return s == sequences_.end() ? nullptr : &s->second;
}

void TouchRouter::start(Sequence& s, Point window, dispatch::Duration earlier) {
  // A wheel burst passes 16 ms here: a first step of 40 points then reads as 40 points in 16 ms,
  // where equal times would give no speed at all.
  const dispatch::Instant now = queue_.clock().now() - earlier;
  for (const auto& r : s.arena->members())
    r->joinSequence(s.arena.get(), &queue_);
  // The callbacks may change the arena, so the loop walks a copy whose shared pointers keep each
  // recogniser alive.
  const auto members = s.arena->members();
  for (const auto& r : members)
    r->touchDown(inViewOf(*r, window), now);
}

void TouchRouter::fingerDown(FingerId finger, Point window) {
  // A second down without a lift between is ignored, so a finger belongs to one view at a time.
  if (capturedBy_.count(finger) != 0) return;
  View* hit = root_->hitTest(window);
  if (hit == nullptr) return;
  EditMenuInteraction::touchBegan(hit);
  std::shared_ptr<View> view = hit->weak_from_this().lock();
  if (!view) return;
  // Ending the burst removes its sequence, so this finger starts its own and is tracked instead of
  // queueing behind the virtual finger.
  if (wheelView_ == hit) endWheel();
  capturedBy_[finger] = hit;
  // A further finger on the same view joins the running sequence: the recognisers learn that it
  // came, not where it is.
  if (auto existing = sequences_.find(hit); existing != sequences_.end()) {
    existing->second.fingers.push_back(finger);
    const auto members = existing->second.arena->members();
    for (const auto& r : members)
      r->extraTouch();
    return;
  }
  std::vector<std::shared_ptr<GestureRecognizer>> members;
  for (View* v = hit; v != nullptr; v = v->superview()) {
    for (const auto& r : v->gestureRecognizers())
      if (!r->shouldReceiveTouch || r->shouldReceiveTouch(*r)) members.push_back(r);
    // Tested after the view's own recognisers are taken, so a capturing view keeps those and shuts
    // out only its ancestors'.
    if (v->capturesTouches) break;
  }
  Sequence& s = sequences_[hit];
  s.view = std::move(view);
  s.arena = std::make_unique<GestureArena>(std::move(members));
  s.fingers = {finger};
  start(s, window);
}

void TouchRouter::fingerMoved(FingerId finger, Point window) {
  Sequence* s = sequenceOf(finger);
  if (s == nullptr || s->fingers.front() != finger) return;
  const dispatch::Instant now = queue_.clock().now();
  const auto members = s->arena->members();
  for (const auto& r : members)
    r->touchMoved(inViewOf(*r, window), now);
}

void TouchRouter::fingerUp(FingerId finger, Point window) {
  Sequence* s = sequenceOf(finger);
  if (s == nullptr) return;
  // Read before the erase, which changes the front: with fingers 5 and 7, lifting 5 leaves 7 in
  // front and the test would fail.
  const bool tracked = s->fingers.front() == finger;
  std::erase(s->fingers, finger);
  capturedBy_.erase(finger);
  if (tracked) {
    const dispatch::Instant now = queue_.clock().now();
    const auto members = s->arena->members();
    for (const auto& r : members)
      r->touchUp(inViewOf(*r, window), now);
  }
  if (s->fingers.empty()) finish(s->view.get());
}

// Unlike a lift, losing any finger of the sequence, tracked or not, cancels all its recognisers.
void TouchRouter::fingerCancelled(FingerId finger) {
  Sequence* s = sequenceOf(finger);
  if (s == nullptr) return;
  const auto members = s->arena->members();
  for (const auto& r : members)
    r->touchCancelled();
  std::erase(s->fingers, finger);
  capturedBy_.erase(finger);
  if (s->fingers.empty()) finish(s->view.get());
}

void TouchRouter::finish(View* view) {
  auto it = sequences_.find(view);
  if (it == sequences_.end()) return;
  // Out of the map before the callbacks run, so they find no sequence for this view; the local
  // keeps the view and the arena alive until the loop is done.
  Sequence s = std::move(it->second);
  sequences_.erase(it);
  std::erase_if(capturedBy_, [view](const auto& entry) { return entry.second == view; });
  for (const auto& r : s.arena->members()) {
    r->sequenceEnded();
    r->leaveSequence();
  }
}

void TouchRouter::wheel(Point window, Point delta) {
  if (wheelView_ == nullptr) {
    View* hit = root_->hitTest(window);
    // A view already under a finger ignores the wheel, since it can hold only one sequence.
    if (hit == nullptr || sequences_.count(hit) != 0) return;
    std::shared_ptr<View> view = hit->weak_from_this().lock();
    if (!view) return;
    std::vector<std::shared_ptr<GestureRecognizer>> members;
    for (View* v = hit; v != nullptr; v = v->superview()) {
      // Only pans join, so a wheel step cannot set off a tap or a long press.
      for (const auto& r : v->gestureRecognizers())
        if (dynamic_cast<PanGestureRecognizer*>(r.get()) != nullptr &&
            (!r->shouldReceiveTouch || r->shouldReceiveTouch(*r)))
          members.push_back(r);
      if (v->capturesTouches) break;
    }
    Sequence& s = sequences_[hit];
    s.view = std::move(view);
    s.arena = std::make_unique<GestureArena>(std::move(members));
    s.fingers = {kWheelFinger};
    wheelView_ = hit;
    wheelPoint_ = window;
    start(s, window, kWheelStepInterval);
  }
  // The virtual finger adds up the deltas from where the burst began, whatever `window` says
  // later: from (100, 100), two steps of 40 down reach (100, 180).
  wheelPoint_.x += delta.x;
  wheelPoint_.y += delta.y;
  auto it = sequences_.find(wheelView_);
  if (it == sequences_.end()) return;
  const dispatch::Instant now = queue_.clock().now();
  const auto members = it->second.arena->members();
  for (const auto& r : members)
    r->touchMoved(inViewOf(*r, wheelPoint_), now);
  // Each step puts the end off again: steps at 0, 100 and 200 ms end the burst at 350 ms.
  if (wheelTimer_) queue_.cancel(*wheelTimer_);
  wheelTimer_ = queue_.after(kWheelEndDelay, [this] {
    // Forgotten first, so that endWheel() does not cancel the timer that is firing.
    wheelTimer_.reset();
    endWheel();
  });
}

void TouchRouter::scrollWheel(Point window, Point notches, bool precise) {
  if (wheelView_ == nullptr) {  // not in the middle of a finger-like burst
    for (View* v = root_->hitTest(window); v != nullptr; v = v->superview()) {
      if (v->wheelHandler) {
        // Only the nearest handler is asked; if it declines, the step goes to the pans and not to
        // handlers further up.
        if (v->wheelHandler({v->convertFromWindow(window), notches, precise})) return;
        break;
      }
      if (v->capturesTouches) break;
    }
  }
  // Wheel up shows older lines, as a finger moving down does; wheel right, a finger moving
  // left.
  wheel(window, {-notches.x * kWheelStepPoints, notches.y * kWheelStepPoints});
}

// Runs from the timer or from a finger landing on the burst's view. Pans get wheelEnded() in place
// of touchUp().
void TouchRouter::endWheel() {
  if (wheelTimer_) queue_.cancel(*wheelTimer_);
  wheelTimer_.reset();
  View* view = wheelView_;
  wheelView_ = nullptr;
  auto it = sequences_.find(view);
  if (it == sequences_.end()) return;
  const auto members = it->second.arena->members();
  for (const auto& r : members)
    if (auto* pan = dynamic_cast<PanGestureRecognizer*>(r.get())) pan->wheelEnded();
  finish(view);
}

bool TouchRouter::handle(const SDL_Event& e, Size window) {
  switch (e.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // SDL gives finger positions as fractions of the window: 0.5 in a window 800 points wide is
      // 400. Mouse positions need no such scaling.
      const Point p{e.tfinger.x * window.width, e.tfinger.y * window.height};
      // Clearing the sign bit keeps touch ids off the negative ids of the mouse and the wheel.
      const FingerId id = static_cast<FingerId>(e.tfinger.fingerId) & INT64_MAX;
      if (e.type == SDL_FINGERDOWN) fingerDown(id, p);
      if (e.type == SDL_FINGERMOTION) fingerMoved(id, p);
      if (e.type == SDL_FINGERUP) fingerUp(id, p);
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // Mouse events SDL makes from touches are already here as fingers.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return true;
      const Point p{static_cast<double>(e.button.x), static_cast<double>(e.button.y)};
      mouseDown_ = e.type == SDL_MOUSEBUTTONDOWN;
      if (mouseDown_)
        fingerDown(kMouseFinger, p);
      else
        fingerUp(kMouseFinger, p);
      return true;
    }
    case SDL_MOUSEMOTION:
      // Motion counts only while the left button is held; hovering is consumed without effect.
      if (e.motion.which != SDL_TOUCH_MOUSEID && mouseDown_)
        fingerMoved(kMouseFinger,
                    {static_cast<double>(e.motion.x), static_cast<double>(e.motion.y)});
      return true;
    case SDL_MOUSEWHEEL: {
      if (e.wheel.which == SDL_TOUCH_MOUSEID) return true;
      // SDL negates the values when the direction is flipped, so this restores the usual signs.
      const double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
      const Point notches{e.wheel.preciseX * flip, e.wheel.preciseY * flip};
      // A wheel turns whole notches; a touchpad scrolls by fractions of one.
      const bool precise = notches.x != std::trunc(notches.x) || notches.y != std::trunc(notches.y);
      scrollWheel({static_cast<double>(e.wheel.mouseX), static_cast<double>(e.wheel.mouseY)},
                  notches, precise);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace platform::ui
