/*
 * Makes a joystick-like key out of drag positions. A position is resolved against the key's centre
 * into a direction and a distance; a new direction sends one arrow at once and starts the repeat
 * timer, while moving further along the same direction only adjusts the speed. The timer's
 * callback reads the current direction and tier on each tick, so drags steer a running repeat
 * without restarting it. Press, direction and timer are cleared together when the press ends.
 */
#include "keyboard/direction_pad.h"

#include <algorithm>
#include <cmath>

namespace velmoterm::keyboard {

KeyAction actionOf(DirectionPadDirection direction) {
  switch (direction) {
    case DirectionPadDirection::up:
      return KeyAction::Kind::arrowUp;
    case DirectionPadDirection::down:
      return KeyAction::Kind::arrowDown;
    case DirectionPadDirection::left:
      return KeyAction::Kind::arrowLeft;
    case DirectionPadDirection::right:
      return KeyAction::Kind::arrowRight;
  }
  // Reached only by a value outside the four enumerators.
  return KeyAction::Kind::arrowUp;
}

double baseRatePerSecond(DirectionPadSpeedTier tier) {
  switch (tier) {
    case DirectionPadSpeedTier::first:
      return 2.5;
    case DirectionPadSpeedTier::second:
      return 6.5;
    case DirectionPadSpeedTier::third:
      return 11.0;
  }
  return 2.5;
}

// The range is checked before the cast, so 0 or 4 gives none and not an enumerator that does not
// exist.
std::optional<DirectionPadSpeedTier> speedTierFromRaw(int raw) {
  if (raw < 1 || raw > 3) return std::nullopt;
  return static_cast<DirectionPadSpeedTier>(raw);
}

DirectionalPadKeyButton::DirectionalPadKeyButton(KeyDefinition definition, KeyServices services)
    : definition_(std::move(definition)),
      services_(services),
      repeatEngine_(services.queue, services.haptics) {
  // A change of the cancellation generation ends the press from outside, without any drag event.
  // The callback captures this, which is why the destructor has to unregister it.
  observer_ = services_.state.observe([this](KeyboardProperty property) {
    if (property == KeyboardProperty::pressCancellationGeneration) endPress();
  });
}

DirectionalPadKeyButton::~DirectionalPadKeyButton() {
  services_.state.unobserve(observer_);
}

double DirectionalPadKeyButton::activeDirectionDistanceProgress() const {
  return activeDirection_ ? distanceProgress(activeDirectionDistanceFromCenter_) : 0;
}

// Measures from the centre of the key's frame, with y growing downwards. A distance equal to the
// dead-zone radius already resolves. Outside the dead zone, an offset of (10, -30) is up, since 30
// exceeds 10, and (30, -30) is right.
std::optional<DirectionPadDirectionResolution> DirectionalPadKeyButton::directionResolution(
    Point p) const {
  const Point c = frame_.center();
  const double dx = p.x - c.x;
  const double dy = p.y - c.y;
  const double distance = std::hypot(dx, dy);
  if (!(distance >= deadZoneRadius)) return std::nullopt;  // NaN resolves nothing either
  DirectionPadDirection direction;
  if (std::abs(dy) > std::abs(dx)) {
    direction = dy < 0 ? DirectionPadDirection::up : DirectionPadDirection::down;
  } else {  // a diagonal counts as horizontal
    direction = dx < 0 ? DirectionPadDirection::left : DirectionPadDirection::right;
  }
  return DirectionPadDirectionResolution{direction, distance};
}

// Zero up to the edge of the dead zone, then linear to 1 at maxDistanceForRateGain beyond it, and
// capped there; half that span past the edge gives 0.5. A span that is not positive counts as full
// progress, which avoids dividing by it.
double DirectionalPadKeyButton::distanceProgress(double distance) {
  if (!(maxDistanceForRateGain > 0)) return 1;
  return std::min(std::max(distance - deadZoneRadius, 0.0) / maxDistanceForRateGain, 1.0);
}

// A threshold belongs to the faster tier: progress exactly at secondChevronThreshold is already
// the second.
DirectionPadSpeedTier DirectionalPadKeyButton::speedTier(double distanceFromCenter) {
  const double p = distanceProgress(distanceFromCenter);
  if (p < secondChevronThreshold) return DirectionPadSpeedTier::first;
  if (p < thirdChevronThreshold) return DirectionPadSpeedTier::second;
  return DirectionPadSpeedTier::third;
}

// Arrows per second: the tier's base rate times the acceleration for the time held. In the second
// tier a multiplier of 2 would give 6.5 * 2 = 13.
double DirectionalPadKeyButton::currentDirectionalRate(Duration held) const {
  const DirectionPadSpeedTier tier =
      activeSpeedTier_.value_or(speedTier(activeDirectionDistanceFromCenter_));
  return baseRatePerSecond(tier) * repeatAccelerationCurve.multiplier(secondsOf(held));
}

void DirectionalPadKeyButton::handleDragChanged(Point p) {
  if (!services_.state.isInputEnabled()) return;
  if (!isPressed_) beginPress();
  updateActiveDirection(p);
}

void DirectionalPadKeyButton::beginPress() {
  if (!services_.state.isInputEnabled()) return;
  isPressed_ = true;
  clearDirection();
  services_.haptics.keyTap(definition_.style);
}

void DirectionalPadKeyButton::clearDirection() {
  activeDirection_.reset();
  activeDirectionDistanceFromCenter_ = 0;
  activeSpeedTier_.reset();
}

void DirectionalPadKeyButton::updateActiveDirection(Point p) {
  if (!services_.state.isInputEnabled()) {
    stopRepeatTimer();
    return;
  }
  const std::optional<DirectionPadDirectionResolution> r = directionResolution(p);
  // Back in the dead zone the press goes on without a direction, so leaving it again, even the
  // same way, counts as a new direction with its own immediate arrow.
  if (!r) {
    clearDirection();
    stopRepeatTimer();
    return;
  }
  const DirectionPadSpeedTier tier = speedTier(r->distanceFromCenter);
  // The running timer is left alone here; restarting it would bring back the initial delay on
  // every small movement of the finger.
  if (activeDirection_ == r->direction) {
    activeDirectionDistanceFromCenter_ = r->distanceFromCenter;
    updateSpeedTier(tier, false);
    return;
  }
  activeDirection_ = r->direction;
  activeDirectionDistanceFromCenter_ = r->distanceFromCenter;
  // Forgetting the old tier makes the update below treat this as a first tier and play its haptic,
  // even when the new direction has the same tier as the old one.
  activeSpeedTier_.reset();
  updateSpeedTier(tier, true);
  emitDirectionPress(r->direction);
  startRepeatTimer(r->direction);
}

// Plays a haptic on the way up only: going from first to third plays level three once, and
// dropping back is silent. Without a previous tier the caller's flag decides.
void DirectionalPadKeyButton::updateSpeedTier(DirectionPadSpeedTier tier, bool emitsInitialHaptic) {
  const std::optional<DirectionPadSpeedTier> previous = activeSpeedTier_;
  activeSpeedTier_ = tier;
  if (previous ? tier > *previous : emitsInitialHaptic) emitSpeedTierHaptic(tier);
}

void DirectionalPadKeyButton::emitSpeedTierHaptic(DirectionPadSpeedTier tier) {
  switch (tier) {
    case DirectionPadSpeedTier::first:
      services_.haptics.directionSpeedLevelOne();
      return;
    case DirectionPadSpeedTier::second:
      services_.haptics.directionSpeedLevelTwo();
      return;
    case DirectionPadSpeedTier::third:
      services_.haptics.directionSpeedLevelThree();
      return;
  }
}

void DirectionalPadKeyButton::emitDirectionPress(DirectionPadDirection direction) {
  // The cursor moved: a character typed before it is no longer the last thing typed, so
  // the life-cycle undo must not take it back.
  services_.state.clearLifecycleUndoCandidate();
  services_.router.handleKeyAction(actionOf(direction), services_.state);
}

void DirectionalPadKeyButton::startRepeatTimer(DirectionPadDirection direction) {
  stopRepeatTimer();
  repeatEngine_.start(
      repeatInitialDelay, std::nullopt,
      [this, direction](Duration held) -> std::optional<RepeatTickStep> {
        // A tick that comes after the direction changed, the press ended or input was disabled
        // sends no arrow and asks for no further tick.
        if (activeDirection_ != direction || !isPressed_ || !services_.state.isInputEnabled())
          return std::nullopt;
        const double rate = currentDirectionalRate(held);
        emitDirectionPress(direction);
        // The delay is worked out afresh on every tick: 2.5 arrows per second gives 1 / 2.5 = 0.4
        // s, and a faster tier shortens the next wait.
        return RepeatTickStep{.nextDelay = durationFromSeconds(1 / rate), .emitsHaptic = false};
      });
}

void DirectionalPadKeyButton::endPress() {
  isPressed_ = false;
  clearDirection();
  stopRepeatTimer();
}

}  // namespace velmoterm::keyboard
