// The one number rule of tmux's texts (layouts, window and pane listings): an unsigned
// 64-bit decimal integer, optionally after "+", with "_" allowed between two digits; "-"
// is accepted only before a value of zero. An empty text, any other character, or a
// value past 64 bits is not a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace nuvix::terminal::tmux {

constexpr std::optional<uint64_t> parseNumber(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '_' || s.back() == '_') return std::nullopt;
  uint64_t v = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '_') {
      if (s[i - 1] == '_') return std::nullopt;  // only between two digits
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  if (negative && v != 0) return std::nullopt;
  return v;
}

}  // namespace nuvix::terminal::tmux
