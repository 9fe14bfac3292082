#include "platform/ui/event_loop.h"

#include "platform/ui/window_put.h"

#include <SDL2/SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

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

SdlEventLoop::~SdlEventLoop() {
  if (wakeFd_ < 0) return;
  SDL_DelEventWatch(&SdlEventLoop::onPushed, this);
  ::close(wakeFd_);
}

bool SdlEventLoop::waitOnDisplayOf(SDL_Window* window) {
  if (wakeFd_ >= 0) return true;
  const int display = x11ConnectionOf(window);
  if (display < 0) return false;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return false;
  displayFd_ = display;
  mainThread_ = SDL_ThreadID();
  SDL_AddEventWatch(&SdlEventLoop::onPushed, this);
  return true;
}

int SdlEventLoop::onPushed(void* loop, SDL_Event*) {
  auto* self = static_cast<SdlEventLoop*>(loop);
  if (SDL_ThreadID() == self->mainThread_) return 0;
  const uint64_t one = 1;
  // A full counter already wakes the loop.
  [[maybe_unused]] const ssize_t n = ::write(self->wakeFd_, &one, sizeof one);
  return 0;
}

namespace {

// The next event of SDL's queue. SDL_PollEvent answers none at the marker it leaves in the
// queue when it pumps, even with events queued behind it; this takes those.
bool next(SDL_Event* event) {
  return SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
}

}  // namespace

bool SdlEventLoop::wait(SDL_Event* event, int timeout) {
  if (wakeFd_ < 0) return SDL_WaitEventTimeout(event, timeout) == 1;
  // What came in meanwhile, from the connection or read along with a reply, is pumped
  // into SDL's queue before the wait, which then sees only what is new.
  SDL_PumpEvents();
  if (next(event)) return true;
  if (timeout == 0) return false;
  if (std::exchange(recheck_, false))
    timeout = timeout < 0 ? kRecheckMs : std::min(timeout, kRecheckMs);
  pollfd fds[2] = {{displayFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  while (::poll(fds, 2, timeout) < 0 && errno == EINTR) {
  }
  bool pushed = false;
  if ((fds[1].revents & POLLIN) != 0) {
    uint64_t count = 0;
    pushed = ::read(wakeFd_, &count, sizeof count) == sizeof count;
  }
  SDL_PumpEvents();
  if (next(event)) return true;
  // The watch runs just before a pushed event is queued, so it may land just after this
  // look (or it was taken already with an earlier one): the next wait looks again soon.
  recheck_ = pushed;
  return false;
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
    if (wait(&event, timeout)) {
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
