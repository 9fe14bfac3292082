/*
 * Turns SDL window events into life-cycle notifications, and delivers notifications to
 * subscribers. WindowLifecycle keeps the window's state and returns what an event changed, calling
 * nobody itself; LifecycleBus knows nothing of windows and runs the handlers of each notification
 * published to it.
 */
#include "platform/ui/lifecycle.h"

#include <SDL2/SDL.h>

namespace platform::ui {

LifecycleBus::Token LifecycleBus::subscribe(LifecycleEvent event, Handler handler) {
  const Token t = next_++;
  entries_.emplace(t, Entry{event, std::move(handler)});
  return t;
}

void LifecycleBus::unsubscribe(Token token) {
  entries_.erase(token);
}

void LifecycleBus::publish(LifecycleEvent event) {
  // The tokens are collected first because handlers may change the map; one subscribed during
  // delivery waits for the next publish.
  std::vector<Token> tokens;
  for (const auto& [token, entry] : entries_)
    if (entry.event == event) tokens.push_back(token);
  for (Token t : tokens) {
    auto it = entries_.find(t);
    if (it == entries_.end()) continue;  // unsubscribed by an earlier handler
    Handler h = it->second.handler;      // the handler may unsubscribe itself
    h();
  }
}

std::vector<LifecycleEvent> WindowLifecycle::handle(const SDL_Event& event) {
  if (event.type != SDL_WINDOWEVENT) return {};
  // Compared after the switch: minimised and then hidden, the window reports at the first event
  // and stays silent at the second.
  const bool wasActive = active();
  switch (event.window.event) {
    case SDL_WINDOWEVENT_SHOWN:  // an iconic window is unmapped: mapped again, it is restored
      mapped_ = true;
      minimised_ = false;
      break;
    case SDL_WINDOWEVENT_HIDDEN:
      mapped_ = false;
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      minimised_ = true;
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
      minimised_ = false;
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      const bool focused = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
      // An unknown focus equals neither value, so the first focus event is reported.
      if (focused_ == focused) return {};
      focused_ = focused;
      return {focused ? LifecycleEvent::WindowDidGainFocus : LifecycleEvent::WindowDidLoseFocus};
    }
    default:
      return {};
  }
  if (active() == wasActive) return {};
  if (active()) return {LifecycleEvent::DidBecomeActive};
  return {LifecycleEvent::WillResignActive, LifecycleEvent::DidEnterBackground};
}

}  // namespace platform::ui
