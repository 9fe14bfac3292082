// The app's life-cycle notifications: did-become-active, will-resign-active and
// did-enter-background, fed by the window's SDL events (focus gained or lost, minimised
// or restored, hidden or shown) and delivered on the main thread to every subscriber.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

union SDL_Event;

namespace platform::ui {

enum class LifecycleEvent : uint8_t { DidBecomeActive, WillResignActive, DidEnterBackground };

class LifecycleBus {
 public:
  using Token = uint64_t;
  using Handler = std::function<void()>;

  // Main thread only, like every call here.
  Token subscribe(LifecycleEvent event, Handler handler);
  void unsubscribe(Token token);
  // Delivers `event` to its subscribers, in the order they subscribed. A subscriber may
  // unsubscribe (itself or others) while it runs.
  void publish(LifecycleEvent event);

 private:
  struct Entry {
    LifecycleEvent event;
    Handler handler;
  };
  std::map<Token, Entry> entries_;
  Token next_ = 1;
};

// The life-cycle events an SDL event stands for, in the order to publish them: focus
// gained, restored or shown is did-become-active; focus lost is will-resign-active;
// minimised or hidden is will-resign-active then did-enter-background. Every other event
// stands for none.
std::vector<LifecycleEvent> lifecycleEventsFor(const SDL_Event& event);

}  // namespace platform::ui
