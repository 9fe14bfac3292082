/*
 * Hands a posted interruption or route change to the observers registered for that kind, in order
 * of registration, looping over a copy of the list because a registration during the loop could
 * move its storage.
 */
#include "input/dictation_audio_session.h"

namespace velmoterm::input {

void AudioSessionNotifications::observeInterruptions(Observer observer) {
  interruptions_.push_back(std::move(observer));
}

void AudioSessionNotifications::observeRouteChanges(Observer observer) {
  routeChanges_.push_back(std::move(observer));
}

void AudioSessionNotifications::postInterruption(const AudioSessionNotification& n) const {
  const std::vector<Observer> observers = interruptions_;  // an observer may register more
  for (const Observer& o : observers)
    o(n);
}

void AudioSessionNotifications::postRouteChange(const AudioSessionNotification& n) const {
  const std::vector<Observer> observers = routeChanges_;
  for (const Observer& o : observers)
    o(n);
}

}  // namespace velmoterm::input
