#include "shell/tmux_window_id.h"

#include <cmath>
#include <limits>
#include <string>

#include "runtime/velmo_log.h"

namespace velmoterm::shell {

namespace {

using platform::log::pub;
using runtime::VelmoLog;

// The byte length of a white-space or newline character at the start of `s` (ASCII
// controls and spaces, NEL, no-break and the other Unicode spaces, the line and
// paragraph separators), 0 for any other.
size_t spaceAt(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  const auto at = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; };
  if (c == 0xc2 && (at(1) == 0x85 || at(1) == 0xa0)) return 2;
  if (c == 0xe1 && at(1) == 0x9a && at(2) == 0x80) return 3;  // U+1680
  if (c == 0xe2 && at(1) == 0x80) {
    const unsigned char d = at(2);
    if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;
  }
  if (c == 0xe2 && at(1) == 0x81 && at(2) == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The length of a white-space character ending `s`, 0 for none.
size_t spaceBefore(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n)
    if (spaceAt(s.substr(s.size() - n)) == n) return n;
  return 0;
}

std::string_view trimmed(std::string_view s) {
  while (size_t n = spaceAt(s))
    s.remove_prefix(n);
  while (size_t n = spaceBefore(s))
    s.remove_suffix(n);
  return s;
}

// An optional sign and one or more decimal digits, nothing else, within range.
std::optional<int64_t> wholeNumber(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulated as a negative number, which has room for the minimum.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == kMin) return std::nullopt;
    return -value;
  }
  return value;
}

std::optional<int64_t> fromNumber(const nlohmann::json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  // A float: range-checked before the conversion (NaN fails both comparisons).
  const double d = value.get<double>();
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!(d >= -kLimit && d < kLimit)) return std::nullopt;
  return static_cast<int64_t>(std::trunc(d));
}

}  // namespace

std::optional<int64_t> parseTmuxWindowId(const nlohmann::json& userInfo) {
  if (!userInfo.is_object()) return std::nullopt;
  const auto it = userInfo.find(kTmuxWindowIdUserInfoKey);
  if (it == userInfo.end()) return std::nullopt;
  const nlohmann::json& value = *it;
  std::optional<int64_t> id;
  if (value.is_number()) {
    id = fromNumber(value);
  } else if (value.is_string()) {
    std::string_view text = trimmed(value.get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    if (text[0] == '@') text.remove_prefix(1);
    id = wholeNumber(text);
  }
  if (!id) {
    VelmoLog::app.error("failed to parse tmux_window_id from push payload type={}",
                        pub(value.type_name()));
  }
  return id;
}

}  // namespace velmoterm::shell
