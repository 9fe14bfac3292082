// The repeat schedules of held keys: a fixed one (a first delay, then a steady interval)
// and an accelerating one whose rate grows with the time the key has been held, along an
// exponential ramp that the direction pad uses for its own speed too. Pure values.
#pragma once

#include <optional>
#include <variant>

#include "platform/dispatch/main_queue.h"

namespace velmoterm::keyboard {

using platform::dispatch::Duration;
using platform::dispatch::Instant;

// Seconds as a clock duration, rounded to the nearest nanosecond; NaN is 0 and an
// infinite or huge value is a billion seconds.
Duration durationFromSeconds(double seconds);
double secondsOf(Duration d);

struct RepeatAccelerationCurve {
  double rampDuration;       // seconds of holding until the multiplier reaches its maximum
  double curveFactor;        // steepness of the exponential ramp; 0 or less is linear
  double maximumMultiplier;  // the multiplier at the end of the ramp

  // 1 at the start of a hold, `maximumMultiplier` from `rampDuration` on.
  double multiplier(double holdSeconds) const;
  bool operator==(const RepeatAccelerationCurve&) const = default;
};

struct FixedKeyRepeatBehavior {
  Duration initialDelay;
  Duration interval;
  std::optional<Duration> hapticMinimumInterval;  // none: every tick may play a haptic
  bool operator==(const FixedKeyRepeatBehavior&) const = default;
};

struct AcceleratedKeyRepeatBehavior {
  Duration initialDelay;
  double baseRatePerSecond;
  RepeatAccelerationCurve accelerationCurve;
  std::optional<Duration> hapticMinimumInterval;

  double maximumRatePerSecond() const {
    return baseRatePerSecond * accelerationCurve.maximumMultiplier;
  }
  // 1 / (base rate × the curve's multiplier at the hold duration).
  Duration interval(Duration holdDuration) const;
  bool operator==(const AcceleratedKeyRepeatBehavior&) const = default;
};

// A base rate that grows with the distance of a touch from a centre: the minimum up to
// `triggerDistance`, rising linearly to the maximum over `maxDistanceForRateGain` points.
struct DistanceScaledRepeatBaseRate {
  double triggerDistance;
  double maxDistanceForRateGain;  // 0 or less: the maximum at once
  double minimumRatePerSecond;
  double maximumRatePerSecond;

  double rate(double distanceFromCenter) const;
};

class KeyRepeatBehavior {
 public:
  // Character, space and arrow keys: 0.45 s, then every 0.065 s, a haptic on every tick.
  static const KeyRepeatBehavior& standard();
  // Backspace: 0.25 s, then 14 per second rising to 140 per second over 10 s of holding,
  // repeat haptics at least 0.045 s apart.
  static const KeyRepeatBehavior& acceleratedBackspace();

  KeyRepeatBehavior(FixedKeyRepeatBehavior fixed) : value_(fixed) {}  // NOLINT: implicit
  KeyRepeatBehavior(AcceleratedKeyRepeatBehavior a) : value_(a) {}    // NOLINT: implicit

  Duration initialDelay() const;
  std::optional<Duration> hapticMinimumInterval() const;
  // The fixed interval whatever the hold, or the accelerating one at this hold.
  Duration interval(Duration holdDuration) const;

  const FixedKeyRepeatBehavior* fixed() const { return std::get_if<0>(&value_); }
  const AcceleratedKeyRepeatBehavior* accelerated() const { return std::get_if<1>(&value_); }
  bool operator==(const KeyRepeatBehavior&) const = default;

 private:
  std::variant<FixedKeyRepeatBehavior, AcceleratedKeyRepeatBehavior> value_;
};

}  // namespace velmoterm::keyboard
