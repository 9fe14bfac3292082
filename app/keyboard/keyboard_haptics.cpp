/*
 * Turns keyboard events into pulses on a haptic device and keeps its generators prepared while a
 * session runs. KeyboardHaptics passes events to AppHaptics::play, which takes generator and
 * intensity from feedbackOf and drives the device. During a session a timer re-arms itself from
 * its own callback until the session's end cancels it.
 */
#include "keyboard/keyboard_haptics.h"

namespace velmoterm::keyboard {

using platform::haptics::Generator;

HapticFeedback feedbackOf(KeyboardHapticEvent event) {
  switch (event) {
    case KeyboardHapticEvent::keyCharacter:
      return {Generator::light, 0.7};
    case KeyboardHapticEvent::keyModifier:
      return {Generator::rigid, 0.4};
    case KeyboardHapticEvent::keyAction:
      return {Generator::rigid, 0.52};
    case KeyboardHapticEvent::keyRepeat:
      return {Generator::soft, 0.4};
    case KeyboardHapticEvent::directionSpeedLevelOne:
      return {Generator::medium, 0.82};
    case KeyboardHapticEvent::directionSpeedLevelTwo:
      return {Generator::rigid, 0.92};
    case KeyboardHapticEvent::directionSpeedLevelThree:
      return {Generator::heavy, 1.0};
    case KeyboardHapticEvent::selectionChanged:
      return {Generator::selection, std::nullopt};
    case KeyboardHapticEvent::touchSelectionStart:
      return {Generator::rigid, 0.42};
    case KeyboardHapticEvent::dictationStartTouchDown:
      return {Generator::rigid, 0.32};
    case KeyboardHapticEvent::dictationStopTouchDown:
      return {Generator::medium, 0.26};
  }
  // Reached only by a value outside the enumerators, which then feels like keyCharacter.
  return {Generator::light, 0.7};
}

AppHaptics::~AppHaptics() {
  // The pending timer's callback captures `this`, so it must be cancelled before the members go.
  endInteractiveSession();
}

void AppHaptics::beginInteractiveSession() {
  warmAllGenerators();
  // Arming twice would overwrite the first timer's id, and that timer could no longer be
  // cancelled.
  if (session_) return;
  session_ = true;
  if (device_.preparesAhead()) armKeepWarmTimer();
}

void AppHaptics::armKeepWarmTimer() {
  keepWarmTimer_ = queue_.after(keepWarmInterval, [this] {
    // Cancelled by endInteractiveSession() and by the destructor, so `this` is alive.
    keepWarmTimer_.reset();
    warmAllGenerators();
    // The new id replaces the spent one, so an end between two rounds still finds the pending
    // timer.
    armKeepWarmTimer();
  });
}

void AppHaptics::endInteractiveSession() {
  if (keepWarmTimer_) queue_.cancel(*keepWarmTimer_);
  keepWarmTimer_.reset();
  session_ = false;
}

void AppHaptics::play(KeyboardHapticEvent event) {
  const HapticFeedback f = feedbackOf(event);
  if (f.generator == Generator::selection) {
    device_.selectionChanged();
    device_.prepare(Generator::selection);
    return;
  }
  device_.prepare(f.generator);
  // Intensity is set here: the one event without it has returned above.
  device_.impact(f.generator, f.intensity);
  device_.prepare(f.generator);
}

MainQueue::TimerId AppHaptics::playThenRunAction(KeyboardHapticEvent event, Duration leadTime,
                                                 platform::dispatch::Task action) {
  play(event);
  // The id is not kept here, so ending the session leaves the action pending.
  return queue_.after(leadTime, std::move(action));
}

void AppHaptics::warmAllGenerators() {
  for (Generator g : {Generator::light, Generator::medium, Generator::heavy, Generator::rigid,
                      Generator::soft, Generator::selection})
    device_.prepare(g);
}

// A space key, for example, plays keyCharacter: light at 0.7. A style outside the cases plays
// nothing.
void KeyboardHaptics::keyTap(KeyDefinition::KeyStyle style) {
  switch (style) {
    case KeyDefinition::KeyStyle::modifier:
      fire(KeyboardHapticEvent::keyModifier);
      return;
    case KeyDefinition::KeyStyle::action:
      fire(KeyboardHapticEvent::keyAction);
      return;
    case KeyDefinition::KeyStyle::character:
    case KeyDefinition::KeyStyle::space:
      fire(KeyboardHapticEvent::keyCharacter);
      return;
  }
}

}  // namespace velmoterm::keyboard
