// The main thread's loop on SDL: it waits for SDL events, runs the main queue whenever it
// was woken (an event pushed by SdlWaker, from any thread) or a timer is due, and turns
// window events into life-cycle notifications (WindowLifecycle). SDL's event subsystem must be
// initialised before either is made.
#pragma once

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_stdinc.h>
#include <SDL2/SDL_thread.h>
#include <SDL2/SDL_video.h>

#include <atomic>
#include <functional>

#include "platform/dispatch/main_queue.h"
#include "platform/ui/lifecycle.h"

namespace platform::ui {

// Pushes one SDL event per burst of wake-ups: while a wake-up waits in SDL's queue,
// further ones add nothing, so a flood cannot fill SDL's queue and lose one.
class SdlWaker final : public dispatch::Waker {
 public:
  SdlWaker();
  void wake() override;
  // The event type it pushes (0 when SDL had no user event left to register).
  Uint32 eventType() const { return type_; }
  // Called by the loop before it runs the queue.
  void consumed() { pending_.store(false, std::memory_order_release); }

 private:
  Uint32 type_;
  std::atomic<bool> pending_{false};
};

class SdlEventLoop {
 public:
  using EventHandler = std::function<void(const SDL_Event&)>;
  SdlEventLoop(dispatch::MainQueue& queue, SdlWaker& waker, LifecycleBus& lifecycle)
      : queue_(queue), waker_(waker), lifecycle_(lifecycle) {}
  ~SdlEventLoop();
  SdlEventLoop(const SdlEventLoop&) = delete;
  SdlEventLoop& operator=(const SdlEventLoop&) = delete;

  // Waits on the X connection of `window` and a descriptor of its own instead of in SDL,
  // which wakes its wait for an event pushed from another thread by a message through
  // the X server. False (SDL keeps waiting) when the window is not on X11. Main thread,
  // before run().
  bool waitOnDisplayOf(SDL_Window* window);

  // Runs until quit() or SDL_QUIT; every other event is also handed to `onEvent`. After
  // each turn (the events that were waiting, then the main queue) `afterTurn` runs; when
  // it answers true (it left work for the next turn) that turn starts without waiting.
  void run(const EventHandler& onEvent = {}, const std::function<bool()>& afterTurn = {});
  // Ends run() after the current event (main thread).
  void quit() { running_ = false; }

 private:
  void handle(const SDL_Event& event, const EventHandler& onEvent);
  // The next event within `timeout` ms (-1: no limit); false when none came.
  bool wait(SDL_Event* event, int timeout);
  static int onPushed(void* loop, SDL_Event* event);

  dispatch::MainQueue& queue_;
  SdlWaker& waker_;
  LifecycleBus& lifecycle_;
  WindowLifecycle window_;
  bool running_ = false;
  int displayFd_ = -1;
  int wakeFd_ = -1;  // an eventfd written for each event pushed from another thread
  SDL_threadID mainThread_ = 0;
  // A push was told but no event found: the next wait ends after kRecheckMs at most.
  static constexpr int kRecheckMs = 2;
  bool recheck_ = false;
};

}  // namespace platform::ui
