/*
 * Decides which recogniser wins a touch sequence. Touch handlers judge by distance and time when
 * to ask for recognition; the arena grants it, refuses it or leaves the recogniser waiting, and a
 * grant fails the rest before the action runs. A failure is reported back to the arena, which
 * retries those waiting on it. Joining a sequence resets the state, so it must come before the
 * touches.
 */
#include "platform/ui/gesture.h"

#include <chrono>

namespace platform::ui {

void GestureRecognizer::joinSequence(GestureArena* arena, dispatch::MainQueue* queue) {
  arena_ = arena;
  queue_ = queue;
  state_ = GestureState::possible;
  waiting_ = false;
}

void GestureRecognizer::leaveSequence() {
  sequenceOver();
  arena_ = nullptr;
  waiting_ = false;
}

bool GestureRecognizer::waitsForFailureOf(const GestureRecognizer& other) const {
  // A requirement that no longer exists locks to null and matches nothing, so it stops blocking.
  for (const auto& weak : requiredToFail_)
    if (auto r = weak.lock(); r.get() == &other) return true;
  return false;
}

void GestureRecognizer::enter(GestureState state) {
  state_ = state;
  if (state == GestureState::failed || state == GestureState::possible || !action_) return;
  const Action action = action_;  // the action may disconnect this recogniser
  action(*this);
}

void GestureRecognizer::requestRecognition(bool discrete) {
  discrete_ = discrete;
  if (arena_ != nullptr) arena_->requestRecognition(*this);
}

void GestureRecognizer::changed() {
  if (isActive()) enter(GestureState::changed);
}

void GestureRecognizer::end() {
  if (isActive()) enter(GestureState::ended);
}

void GestureRecognizer::fail() {
  // Only a possible recogniser can fail, so a recognised tap stays ended when the sequence closes.
  if (state_ != GestureState::possible) return;
  waiting_ = false;
  enter(GestureState::failed);
  if (arena_ != nullptr) arena_->failed(*this);
}

void GestureRecognizer::touchCancelled() {
  if (isActive())
    enter(GestureState::cancelled);
  else
    fail();
}

void GestureRecognizer::sequenceEnded() {
  fail();
}

bool GestureArena::someoneElseRecognized(const GestureRecognizer& r) const {
  // Ended and cancelled count too, so a finished gesture still shuts the others out for the rest
  // of the sequence.
  for (const auto& m : members_)
    if (m.get() != &r && m->state() != GestureState::possible && m->state() != GestureState::failed)
      return true;
  return false;
}

bool GestureArena::blockedByRequirement(const GestureRecognizer& r) const {
  for (const auto& m : members_)
    if (m.get() != &r && m->state() == GestureState::possible && r.waitsForFailureOf(*m))
      return true;
  return false;
}

void GestureArena::requestRecognition(GestureRecognizer& r) {
  if (r.state() != GestureState::possible) return;
  if (someoneElseRecognized(r)) {
    r.fail();
    return;
  }
  if (blockedByRequirement(r)) {
    // shouldBegin is not asked yet; failed() brings the request back. A tap that requires a long
    // press to fail is thus recognised on a short touch's lift, when the long press fails.
    r.waiting_ = true;
    return;
  }
  if (r.shouldBegin && !r.shouldBegin(r)) {
    r.fail();
    return;
  }
  r.waiting_ = false;
  // Claimed first, so that the others' failures below find it recognised.
  r.state_ = r.discrete_ ? GestureState::ended : GestureState::began;
  // Failing a member can re-enter the arena through failed(); a waiting member retried there finds
  // r recognised and fails as well.
  const std::vector<std::shared_ptr<GestureRecognizer>> others = members_;
  for (const auto& m : others)
    if (m.get() != &r) m->fail();
  if (r.action_) {
    const GestureRecognizer::Action action = r.action_;
    action(r);
  }
}

void GestureArena::failed(GestureRecognizer& r) {
  const std::vector<std::shared_ptr<GestureRecognizer>> others = members_;
  for (const auto& m : others)
    if (m->waiting() && m->waitsForFailureOf(r)) requestRecognition(*m);
}

void TapGestureRecognizer::touchDown(Point at, dispatch::Instant) {
  start_ = at;
  setLocation(at);
}

void TapGestureRecognizer::touchMoved(Point at, dispatch::Instant) {
  setLocation(at);
  // At exactly 10 points the tap survives this check, but a pan with the default distance begins
  // and, in the same arena, makes it fail.
  if (distance(at, start_) > kPanStartThreshold) fail();
}

void TapGestureRecognizer::touchUp(Point at, dispatch::Instant) {
  setLocation(at);
  if (distance(at, start_) > kPanStartThreshold) {
    fail();
    return;
  }
  if (state() == GestureState::possible && !waiting()) requestRecognition(/*discrete=*/true);
}

void PanGestureRecognizer::sample(Point at, dispatch::Instant now) {
  current_ = at;
  setLocation(at);
  samples_.emplace_back(now, at);
  // The last two samples are kept whatever their age, so velocity() has a pair to compare after a
  // long rest.
  while (samples_.size() > 2 && now - samples_.front().first > 2 * kVelocityWindow)
    samples_.pop_front();
}

Point PanGestureRecognizer::velocity() const {
  if (samples_.size() < 2) return {};
  const auto& last = samples_.back();
  const std::pair<dispatch::Instant, Point>* first = &last;
  // Goes back to the oldest sample within 100 ms of the newest. With x at 0, 10 and 50 after 0, 60
  // and 140 ms, the first is too old, so the result is 40 points over 0.08 s, or 500 points per
  // second.
  for (auto it = samples_.rbegin(); it != samples_.rend(); ++it) {
    if (last.first - it->first > kVelocityWindow) break;
    first = &*it;
  }
  // The newest sample alone in the window: the finger rested at the one before until this
  // one, so the movement between the two (none after a real rest) is the velocity.
  if (first == &last) first = &samples_[samples_.size() - 2];
  const double dt = std::chrono::duration<double>(last.first - first->first).count();
  if (dt <= 0) return {};
  return {(last.second.x - first->second.x) / dt, (last.second.y - first->second.y) / dt};
}

void PanGestureRecognizer::touchDown(Point at, dispatch::Instant now) {
  samples_.clear();
  start_ = at;
  base_ = at;
  sample(at, now);
}

void PanGestureRecognizer::touchMoved(Point at, dispatch::Instant now) {
  sample(at, now);
  if (state() == GestureState::possible) {
    if (distance(at, start_) >= minimumDistance) requestRecognition(/*discrete=*/false);
  } else {
    changed();
  }
}

void PanGestureRecognizer::touchUp(Point at, dispatch::Instant now) {
  // The lift is sampled before ending, so a rest just before it lowers the velocity that the
  // action reads.
  sample(at, now);
  if (isActive())
    end();
  else
    fail();
}

void PanGestureRecognizer::wheelEnded() {
  if (isActive())
    end();
  else
    fail();
}

void LongPressGestureRecognizer::cancelTimer() {
  if (timer_ && queue() != nullptr) queue()->cancel(*timer_);
  timer_.reset();
}

void LongPressGestureRecognizer::touchDown(Point at, dispatch::Instant) {
  start_ = at;
  setLocation(at);
  cancelTimer();
  if (queue() == nullptr) return;
  timer_ = queue()->after(minimumPressDuration_, [this, alive = std::weak_ptr<bool>(alive_)] {
    // The flag dies with the recogniser, so it is checked before any member is touched.
    if (alive.expired()) return;
    // This timer has fired, so its id is dropped and cancelTimer will not use it.
    timer_.reset();
    if (state() == GestureState::possible) requestRecognition(/*discrete=*/false);
  });
}

void LongPressGestureRecognizer::touchMoved(Point at, dispatch::Instant) {
  setLocation(at);
  // The movement limit holds until recognition, also while waiting; after that, moves are reported
  // however far they go.
  if (state() == GestureState::possible) {
    if (distance(at, start_) > allowableMovement_) {
      cancelTimer();
      fail();
    }
  } else {
    changed();
  }
}

void LongPressGestureRecognizer::touchUp(Point at, dispatch::Instant) {
  setLocation(at);
  cancelTimer();
  if (isActive())
    end();
  else
    fail();
}

void LongPressGestureRecognizer::extraTouch() {
  // Once the press has begun, a second finger changes nothing.
  if (state() != GestureState::possible) return;
  cancelTimer();
  fail();
}

}  // namespace platform::ui
