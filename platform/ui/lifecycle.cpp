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

std::vector<LifecycleEvent> lifecycleEventsFor(const SDL_Event& event) {
  if (event.type != SDL_WINDOWEVENT) return {};
  switch (event.window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
      return {LifecycleEvent::DidBecomeActive};
    case SDL_WINDOWEVENT_FOCUS_LOST:
      return {LifecycleEvent::WillResignActive};
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
      return {LifecycleEvent::WillResignActive, LifecycleEvent::DidEnterBackground};
    default:
      return {};
  }
}

}  // namespace platform::ui
