/*
 * Turns colour texts into 24-bit colours and measures the contrast between two colours. RGB::parse
 * picks one form by the text's shape: "#" digits go straight to the hex scaler, then the name
 * table is tried, and last the "rgb:" and "rgbi:" forms are split at their slashes and handed
 * channel by channel to fromHex or fromIntensity. Failures come back as InvalidFormat, and no
 * state is kept between calls.
 */
#include "terminal/ansi/color.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace nuvix::terminal::ansi {

std::string_view errorName(ColorError e) {
  switch (e) {
    case ColorError::InvalidFormat:
      return "InvalidFormat";
  }
  return "Unknown";
}

namespace {

// x11Lookup's binary search relies on this order: shorter names first, then by lower-cased bytes.
// An entry out of place can make itself or others impossible to find.
constexpr NamedColor kX11Names[] = {
#include "terminal/ansi/color_x11_table.inc"
};

constexpr char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Compares two texts of equal length by their lower-cased bytes.
int compareFolded(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size(); ++i) {
    const auto ca = static_cast<unsigned char>(lower(a[i]));
    const auto cb = static_cast<unsigned char>(lower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A fixed-width run of hex digits scaled from its width to 8 bits, or -1.
int scaledHex(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return -1;
  uint32_t v = 0;
  for (char c : digits) {
    const int d = hexDigit(c);
    if (d < 0) return -1;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  // The largest value of this width, so full digits give 255 at any width: "f" is 15 * 255 / 15 =
  // 255, and "800" is 2048 * 255 / 4095 = 127 after truncation. Four digits still fit 32 bits in
  // the product.
  const uint32_t max = (1u << (4 * digits.size())) - 1;
  return static_cast<int>(v * 255 / max);
}

}  // namespace

std::span<const NamedColor> x11ColorNames() {
  return kX11Names;
}

std::optional<RGB> x11Lookup(std::string_view name) {
  // The table is ordered by length first: find the run of names of this length, then
  // search it by halves on the folded bytes.
  const NamedColor* lo = std::begin(kX11Names);
  const NamedColor* hi = std::end(kX11Names);
  while (lo < hi) {
    const NamedColor* mid = lo + (hi - lo) / 2;
    int c = 0;
    // Comparing lengths first follows the table's order and also meets compareFolded's need for
    // texts of equal length.
    if (mid->name.size() != name.size())
      c = mid->name.size() < name.size() ? -1 : 1;
    else
      c = compareFolded(mid->name, name);
    if (c == 0) return mid->rgb;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return std::nullopt;
}

Result<uint8_t, ColorError> RGB::fromHex(std::string_view text) {
  const int v = scaledHex(text);
  if (v < 0) return Err(ColorError::InvalidFormat);
  return static_cast<uint8_t>(v);
}

Result<uint8_t, ColorError> RGB::fromIntensity(std::string_view text) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  // Only a whole, finite number in range: NaN and infinities never reach the conversion.
  if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(v) || v < 0.0 || v > 1.0)
    return Err(ColorError::InvalidFormat);
  // Truncates, so 0.5 becomes 127 and only 1.0 reaches 255.
  return static_cast<uint8_t>(v * 255.0);
}

Result<RGB, ColorError> RGB::parse(std::string_view text) {
  if (text.empty()) return Err(ColorError::InvalidFormat);

  if (text[0] == '#') {
    // Digits per channel, from a total length of 1 + 3 * width. "#f80" has width 1 and gives 255,
    // 136, 0.
    size_t width = 0;
    switch (text.size()) {
      case 4:
        width = 1;
        break;
      case 7:
        width = 2;
        break;
      case 10:
        width = 3;
        break;
      case 13:
        width = 4;
        break;
      default:
        return Err(ColorError::InvalidFormat);
    }
    int ch[3];
    for (size_t i = 0; i < 3; ++i) {
      ch[i] = scaledHex(text.substr(1 + i * width, width));
      if (ch[i] < 0) return Err(ColorError::InvalidFormat);
    }
    return RGB{static_cast<uint8_t>(ch[0]), static_cast<uint8_t>(ch[1]),
               static_cast<uint8_t>(ch[2])};
  }

  // Only the name lookup sees the trimmed text. The forms below test the original, so a leading
  // space before "rgb:" fails.
  std::string_view trimmed = text;
  while (!trimmed.empty() && trimmed.front() == ' ')
    trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == ' ')
    trimmed.remove_suffix(1);
  if (auto named = x11Lookup(trimmed)) return *named;

  // Nine characters is the shortest valid form, "rgb:f/f/f".
  if (text.size() < 9) return Err(ColorError::InvalidFormat);
  bool intensity = false;
  std::string_view rest;
  if (text.starts_with("rgb:")) {
    rest = text.substr(4);
  } else if (text.starts_with("rgbi:")) {
    rest = text.substr(5);
    intensity = true;
  } else {
    return Err(ColorError::InvalidFormat);
  }
  const size_t s1 = rest.find('/');
  if (s1 == std::string_view::npos) return Err(ColorError::InvalidFormat);
  const size_t s2 = rest.find('/', s1 + 1);
  if (s2 == std::string_view::npos) return Err(ColorError::InvalidFormat);
  // The third part runs to the end, so an extra slash lands in it and makes the channel parser
  // fail, as an empty part does.
  const std::string_view parts[3] = {rest.substr(0, s1), rest.substr(s1 + 1, s2 - s1 - 1),
                                     rest.substr(s2 + 1)};
  uint8_t ch[3];
  for (size_t i = 0; i < 3; ++i) {
    auto r = intensity ? fromIntensity(parts[i]) : fromHex(parts[i]);
    if (!r) return Err(r.error());
    ch[i] = *r;
  }
  return RGB{ch[0], ch[1], ch[2]};
}

double RGB::contrast(RGB a, RGB b) {
  auto luminance = [](RGB c) {
    auto linear = [](uint8_t v) {
      const double x = v / 255.0;
      return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  // The 0.05 keeps the divisor above zero. White on black gives 1.05 / 0.05 = 21, equal colours
  // give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace nuvix::terminal::ansi
