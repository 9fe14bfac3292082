/*
 * Turns how long a key has been held into the wait before its next repeat. For the accelerating
 * kind the hold becomes progress along a ramp, then a rate multiplier, and the inverse of the
 * resulting rate returns as a bounded duration. Nothing is remembered between calls; the two
 * shared presets are constant.
 */
#include "keyboard/repeat_behavior.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velmoterm::keyboard {

namespace {

using namespace std::chrono_literals;

// Progress 0…1 eased along (e^(k·q) − 1) / (e^k − 1); linear when k is 0 or less.
double exponentialProgress(double progress, double curveFactor) {
  const double q = std::clamp(progress, 0.0, 1.0);
  if (curveFactor > 0) {
    const double d = std::exp(curveFactor) - 1;
    // A tiny positive factor can round e^k to 1; this check then avoids 0/0 and falls through to
    // linear.
    if (d > 0) return (std::exp(curveFactor * q) - 1) / d;
  }
  return q;
}

}  // namespace

Duration durationFromSeconds(double seconds) {
  // Clamped so that the conversion cannot overflow: a billion seconds is forever here.
  constexpr double limit = 1e9;
  // NaN would pass through the clamp, and converting it to an integer tick count is undefined.
  if (std::isnan(seconds)) return Duration::zero();
  const double s = std::clamp(seconds, -limit, limit);
  return std::chrono::round<Duration>(std::chrono::duration<double>(s));
}

double secondsOf(Duration d) {
  return std::chrono::duration<double>(d).count();
}

double RepeatAccelerationCurve::multiplier(double holdSeconds) const {
  const double held = std::max(0.0, std::min(holdSeconds, rampDuration));
  const double p = rampDuration > 0 ? held / rampDuration : 1.0;
  return 1 + (maximumMultiplier - 1) * exponentialProgress(p, curveFactor);
}

Duration AcceleratedKeyRepeatBehavior::interval(Duration holdDuration) const {
  // With the backspace preset, a 5 s hold is half the ramp: eased progress is about 0.23, the
  // multiplier 3.08, the rate 43 per second and the interval 23 ms.
  return durationFromSeconds(
      1 / (baseRatePerSecond * accelerationCurve.multiplier(secondsOf(holdDuration))));
}

double DistanceScaledRepeatBaseRate::rate(double distanceFromCenter) const {
  // With a trigger of 10 and a range of 40, distance 30 gives a gain of 0.5, halfway between the
  // two rates.
  const double gain =
      maxDistanceForRateGain > 0
          ? std::min(std::max(distanceFromCenter - triggerDistance, 0.0) / maxDistanceForRateGain,
                     1.0)
          : 1.0;
  return minimumRatePerSecond + (maximumRatePerSecond - minimumRatePerSecond) * gain;
}

const KeyRepeatBehavior& KeyRepeatBehavior::standard() {
  static const KeyRepeatBehavior behavior =
      FixedKeyRepeatBehavior{.initialDelay = 450ms, .interval = 65ms, .hapticMinimumInterval = {}};
  return behavior;
}

const KeyRepeatBehavior& KeyRepeatBehavior::acceleratedBackspace() {
  static const KeyRepeatBehavior behavior = AcceleratedKeyRepeatBehavior{
      .initialDelay = 250ms,
      .baseRatePerSecond = 14,
      .accelerationCurve = {.rampDuration = 10, .curveFactor = 2.4, .maximumMultiplier = 10},
      .hapticMinimumInterval = 45ms};
  return behavior;
}

Duration KeyRepeatBehavior::initialDelay() const {
  return std::visit([](const auto& b) { return b.initialDelay; }, value_);
}

std::optional<Duration> KeyRepeatBehavior::hapticMinimumInterval() const {
  return std::visit([](const auto& b) { return b.hapticMinimumInterval; }, value_);
}

Duration KeyRepeatBehavior::interval(Duration holdDuration) const {
  // With two alternatives, not fixed means accelerated; a third would make the next line
  // dereference null.
  if (const auto* f = fixed()) return f->interval;
  return accelerated()->interval(holdDuration);
}

}  // namespace velmoterm::keyboard
