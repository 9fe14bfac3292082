/*
 * Drives display links from a one-shot timer on the queue. add() arms it; tick() stamps and calls
 * the valid links, then re-arms it while some remain, so ticking stops once none do. The clock
 * holds only weak references: the caller of make() keeps the link alive.
 */
#include "platform/ui/display_link.h"

namespace platform::ui {

FrameClock::~FrameClock() {
  if (timer_) queue_.cancel(*timer_);
  for (const auto& weak : links_)
    if (auto link = weak.lock()) link->invalidate();
}

double FrameClock::now() const {
  return std::chrono::duration<double>(queue_.clock().now()).count();
}

void FrameClock::add(const std::shared_ptr<DisplayLink>& link) {
  links_.push_back(link);
  schedule();
}

void FrameClock::schedule() {
  if (timer_) return;
  timer_ = queue_.after(interval_, [this] {
    // Cleared first, or schedule() inside tick() would see a pending timer and ticking would stop.
    timer_.reset();
    tick();
  });
}

void FrameClock::tick() {
  const double t = now();
  const double d = std::chrono::duration<double>(interval_).count();
  // Links made by a callback wait for the next tick; invalidated ones are skipped.
  const size_t count = links_.size();
  for (size_t i = 0; i < count; ++i) {
    // This strong reference keeps the link alive even if its callback releases the owner's.
    std::shared_ptr<DisplayLink> link = links_[i].lock();
    if (!link || !link->valid()) continue;
    link->timestamp_ = t;
    link->duration_ = d;
    link->callback_(*link);
  }
  std::erase_if(links_, [](const auto& weak) {
    auto link = weak.lock();
    return !link || !link->valid();
  });
  if (!links_.empty()) schedule();
  if (afterFrame_) afterFrame_();
}

std::shared_ptr<DisplayLink> DisplayLink::make(FrameClock& clock, Callback callback) {
  auto link = std::make_shared<DisplayLink>(clock, std::move(callback));
  clock.add(link);
  return link;
}

}  // namespace platform::ui
