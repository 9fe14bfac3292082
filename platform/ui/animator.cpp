/*
 * Runs timed animations from one display link. animate() stores an entry and makes the link if
 * there is no valid one; each link callback enters frame(), which turns elapsed time into eased
 * progress, calls the steps and retires finished entries. The first frame that leaves the map
 * empty drops the link. Entries are erased before their completion runs, so a completion can start
 * another animation.
 */
#include "platform/ui/animator.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::ui {

double Timing::progress(double fraction, double duration) const {
  const double f = std::clamp(fraction, 0.0, 1.0);
  if (f >= 1) return 1;
  if (kind == Kind::easeInOut) return f < 0.5 ? 2 * f * f : 1 - 2 * (1 - f) * (1 - f);
  if (kind == Kind::easeOut || duration <= 0) return 1 - (1 - f) * (1 - f);
  // Kept below 1, or damped would be zero and b would divide by it.
  const double zeta = std::clamp(dampingRatio, 0.05, 0.999);
  // Makes decay ln(1000) / duration: for 0.5 s it is about 13.8, and exp(-13.8 * 0.5) leaves
  // 0.001. The early return of 1 drops that remainder.
  const double omega = std::log(1000.0) / (zeta * duration);
  const double decay = zeta * omega;
  const double damped = omega * std::sqrt(1 - zeta * zeta);
  const double t = f * duration;
  const double b = (decay - initialVelocity) / damped;
  return 1 - std::exp(-decay * t) * (std::cos(damped * t) + b * std::sin(damped * t));
}

Animator::~Animator() {
  if (link_) link_->invalidate();
}

Animator::Id Animator::animate(double duration, double delay, Timing timing, Step step,
                               Completion completion) {
  const Id id = next_++;
  animations_[id] = {clock_.now() + std::max(delay, 0.0), std::max(duration, 0.0), timing,
                     std::move(step), std::move(completion)};
  if (!link_ || !link_->valid())
    link_ = DisplayLink::make(clock_, [this](DisplayLink& l) { frame(l.timestamp()); });
  return id;
}

bool Animator::cancel(Id id) {
  auto it = animations_.find(id);
  if (it == animations_.end()) return false;
  Completion done = std::move(it->second.completion);
  animations_.erase(it);
  if (done) done(false);
  return true;
}

void Animator::frame(double timestamp) {
  // Callbacks may add or erase entries, so the walk uses copied ids; animations added meanwhile
  // wait for the next frame.
  std::vector<Id> ids;
  for (const auto& [id, a] : animations_)
    ids.push_back(id);
  for (Id id : ids) {
    auto it = animations_.find(id);
    if (it == animations_.end()) continue;  // cancelled by an earlier step
    Animation& a = it->second;
    const double elapsed = timestamp - a.start;
    if (elapsed < 0) continue;
    const double fraction = a.duration > 0 ? elapsed / a.duration : 1;
    if (a.step) a.step(a.timing.progress(fraction, a.duration));
    if (fraction < 1) continue;
    it = animations_.find(id);
    if (it == animations_.end()) continue;
    Completion done = std::move(it->second.completion);
    animations_.erase(it);
    if (done) done(true);
  }
  if (animations_.empty() && link_) {
    link_->invalidate();
    link_.reset();
  }
}

}  // namespace platform::ui
