// The app's life-cycle notifications (did-become-active, will-resign-active,
// did-enter-background) and the window's keyboard focus, fed by the window's SDL events
// and delivered on the main thread to every subscriber.
//
// On a desktop the app is active while its window is mapped and not minimised: a window
// that is minimised, hidden or unmapped has resigned active and gone to the background.
// Keyboard focus is not activity (a window without focus is still on screen, and what
// it shows goes on being drawn): it only changes the focus of what the window shows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

union SDL_Event;

namespace platform::ui {

enum class LifecycleEvent : uint8_t {
  DidBecomeActive,
  WillResignActive,
  DidEnterBackground,
  // The window gained or lost the keyboard focus.
  WindowDidGainFocus,
  WindowDidLoseFocus,
};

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

// The window's state as the life cycle sees it, from its SDL events: each change gives
// its notifications once, however many events the window system sends for it (an unmap
// comes as hidden, focus lost and sometimes minimised). The window starts mapped, not
// minimised (active, as the app starts) and with its focus unknown.
class WindowLifecycle {
 public:
  // The notifications `event` stands for, in the order to publish them: becoming active
  // is did-become-active; ceasing to be is will-resign-active then did-enter-background;
  // a change of focus is its focus event. Other events, and events that change nothing,
  // stand for none.
  std::vector<LifecycleEvent> handle(const SDL_Event& event);
  bool active() const { return mapped_ && !minimised_; }
  std::optional<bool> focused() const { return focused_; }

 private:
  bool mapped_ = true;
  bool minimised_ = false;
  std::optional<bool> focused_;
};

}  // namespace platform::ui
