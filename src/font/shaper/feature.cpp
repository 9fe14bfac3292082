/*
 * Cuts a configuration value at its commas in parseFeatures and hands each piece to parseOne,
 * which reads an optional sign, four tag characters, then an optional word or number. A piece that
 * parseOne refuses costs a warning and the loop goes on with the next. featureList runs this over
 * its values into one vector, so their order is kept.
 */
#include "font/shaper/feature.h"

#include <cstdint>
#include <optional>

#include "os/log.h"

namespace nuvix::font::shaper {
namespace {

constexpr log::Scoped kLog{"font_shaper"};

bool blank(char c) {
  return c == ' ' || c == '\t';
}
bool quote(char c) {
  return c == '"' || c == '\'';
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// One setting, without its comma.
std::optional<Feature> parseOne(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && blank(s[i]))
    ++i;
  std::optional<uint32_t> sign;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '+' ? 1 : 0;

  // The first character lands in the highest byte, so "liga" becomes 0x6C696761. Quotes are passed
  // over without counting, and text that ends before four characters is refused.
  uint32_t tag = 0;
  for (int n = 0; n < 4;) {
    if (i >= s.size()) return std::nullopt;
    const char c = s[i++];
    if (quote(c)) continue;
    tag = (tag << 8) | uint8_t(c);
    ++n;
  }

  while (i < s.size() && (blank(s[i]) || quote(s[i]) || s[i] == '=')) {
    // A sign already settles the value, so "+liga=1" is refused here and "-liga 0" just after the
    // loop.
    if (s[i] == '=' && sign) return std::nullopt;
    ++i;
  }
  if (i == s.size()) return Feature{tag, sign.value_or(1)};
  if (sign) return std::nullopt;

  auto rest = s.substr(i);
  auto word = [&](std::string_view w) {
    if (rest.size() < w.size()) return false;
    for (size_t k = 0; k < w.size(); ++k)
      if (lower(rest[k]) != w[k]) return false;
    for (size_t k = w.size(); k < rest.size(); ++k)
      if (!blank(rest[k])) return false;
    return true;
  };
  if (word("on")) return Feature{tag, 1};
  if (word("off")) return Feature{tag, 0};
  uint64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint64_t(c - '0');
    // Testing after each digit keeps the 64-bit value from wrapping: 4294967295 is accepted,
    // 4294967296 refused.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return Feature{tag, uint32_t(value)};
}

}  // namespace

void parseFeatures(std::string_view value, std::vector<Feature>& out) {
  size_t start = 0;
  while (start <= value.size()) {
    const size_t comma = value.find(',', start);
    const bool last = comma == std::string_view::npos;
    const std::string_view piece =
        value.substr(start, last ? std::string_view::npos : comma - start);
    // For "liga," the second round starts at 5, the size of the value, and ends here without a
    // warning; the empty middle of "liga,,calt" does get one.
    if (last && piece.empty() && start > 0) break;  // nothing after a final comma
    if (auto f = parseOne(piece)) {
      out.push_back(*f);
    } else if (!(last && start == 0 && piece.empty())) {
      kLog.warn("failed to parse font feature setting: \"{}\"", log::Escaped{piece});
    }
    if (last) break;
    start = comma + 1;
  }
}

std::vector<Feature> featureList(std::span<const std::string_view> values) {
  std::vector<Feature> out{{platform::text::tag("liga"), 1}};
  for (std::string_view v : values)
    parseFeatures(v, out);
  return out;
}

}  // namespace nuvix::font::shaper
