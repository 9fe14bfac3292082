/*
 * Brings font sizes into one normal form, for arithmetic, display and reading from the user
 * defaults. Whatever type was stored, persistedValue passes it through quantized and so through
 * clamped.
 */
#include "runtime/font_size.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "runtime/text.h"

namespace velmoterm::runtime {

double TerminalFontSizeSetting::clamped(double v) {
  const double upper = v < maximumValue ? v : maximumValue;  // NaN is not below: 24.0
  return upper >= minimumValue ? upper : minimumValue;
}

double TerminalFontSizeSetting::quantized(double v) {
  // 12.34 becomes 123.4, then 123, then 12.3.
  return clamped(std::round(v * 10.0) / 10.0);
}

bool TerminalFontSizeSetting::approximatelyEqual(double a, double b) {
  return std::fabs(a - b) < 0.0001;
}

std::string TerminalFontSizeSetting::formattedValue(double v) {
  // Rounds again to a whole number of tenths because 12.3 has no exact binary form; 123 then
  // splits into 12 and 3.
  const auto n = static_cast<long long>(std::llround(quantized(v) * 10.0));
  return std::to_string(n / 10) + "." + std::to_string(std::llabs(n % 10));
}

namespace {

// A text's number as the user defaults read one: the leading number of the text after
// white space, else 0.
double numberInText(const std::string& text) {
  const std::string_view t = trimUnicodeSpace(text);
  double v = 0.0;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  // from_chars does not accept a leading plus sign.
  if (first != last && *first == '+') ++first;
  const auto r = std::from_chars(first, last, v);
  // Covers empty, non-numeric and out-of-range text; trailing text is no error, so "12.5pt" gives
  // 12.5.
  if (r.ec != std::errc()) return 0.0;
  return v;
}

}  // namespace

double TerminalFontSizeSetting::persistedValue(platform::defaults::UserDefaults& defaults) {
  const auto value = defaults.object(storageKey);
  if (!value) return defaultValue;
  if (const double* d = std::get_if<double>(&*value)) return quantized(*d);
  if (const bool* b = std::get_if<bool>(&*value)) return quantized(*b ? 1.0 : 0.0);
  return quantized(numberInText(std::get<std::string>(*value)));
}

}  // namespace velmoterm::runtime
