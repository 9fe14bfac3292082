#include "platform/ui/event_loop.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>

namespace platform::ui {

SdlWaker::SdlWaker() {
  const Uint32 t = SDL_RegisterEvents(1);
  type_ = t == static_cast<Uint32>(-1) ? 0 : t;
}

void SdlWaker::wake() {
  if (type_ == 0) return;
  if (pending_.exchange(true, std::memory_order_acq_rel)) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = type_;
  if (SDL_PushEvent(&e) != 1) pending_.store(false, std::memory_order_release);
}

void SdlEventLoop::handle(const SDL_Event& event, const EventHandler& onEvent) {
  if (event.type == SDL_QUIT) {
    running_ = false;
    return;
  }
  if (waker_.eventType() != 0 && event.type == waker_.eventType()) return;  // drained below
  for (LifecycleEvent e : window_.handle(event))
    lifecycle_.publish(e);
  if (onEvent) onEvent(event);
}

void SdlEventLoop::run(const EventHandler& onEvent, const std::function<bool()>& afterTurn) {
  running_ = true;
  bool again = false;
  while (running_) {
    int timeout = -1;
    if (again || queue_.hasPosted()) {
      timeout = 0;
    } else if (auto d = queue_.untilNextTimer()) {
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*d).count();
      timeout = static_cast<int>(std::min<int64_t>(ms, 60'000));
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeout) == 1) {
      handle(event, onEvent);
      while (running_ && SDL_PollEvent(&event) == 1)
        handle(event, onEvent);
    }
    waker_.consumed();
    queue_.drain();
    again = afterTurn && afterTurn();
  }
}

}  // namespace platform::ui
