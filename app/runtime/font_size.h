// The persisted terminal font size: points in tenths between 4.0 and 24.0, stored in the
// user defaults under "terminalFontSize", 7.0 when nothing is stored.
#pragma once

#include <string>
#include <string_view>

#include "platform/defaults/user_defaults.h"

namespace velmoterm::runtime {

struct TerminalFontSizeSetting {
  static constexpr std::string_view storageKey = "terminalFontSize";
  static constexpr double defaultValue = 7.0;
  static constexpr double minimumValue = 4.0;
  static constexpr double maximumValue = 24.0;
  static constexpr double stepValue = 0.1;

  // Within 4.0 to 24.0; NaN gives 24.0 (the upper bound is taken first).
  static double clamped(double v);
  // Rounded to tenths (halves away from zero), then clamped.
  static double quantized(double v);
  static bool canIncrement(double v) { return quantized(v) < maximumValue; }
  static bool canDecrement(double v) { return quantized(v) > minimumValue; }
  static double increment(double v) { return quantized(v + stepValue); }
  static double decrement(double v) { return quantized(v - stepValue); }
  static bool approximatelyEqual(double a, double b);
  // One decimal and a full stop, whatever the locale: "12.3".
  static std::string formattedValue(double v);
  // The stored size in normal form: 7.0 when nothing is stored; a number (a Boolean
  // counting as 0 or 1) quantised; a text holding a number that number quantised, any
  // other text 0 quantised (4.0).
  static double persistedValue(platform::defaults::UserDefaults& defaults);
};

}  // namespace velmoterm::runtime
