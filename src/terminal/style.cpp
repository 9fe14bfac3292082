#include "terminal/style.h"

namespace nuvix::terminal::style {

// Packs the style into 128 bits (tags, 24-bit payloads, flags), folds the halves and
// mixes them.
uint64_t Style::hash() const {
  const uint64_t fg = fg_color.payload();
  const uint64_t bg = bg_color.payload();
  const uint64_t ul = underline_color.payload();
  // Low half: bits 0-63 of the packed value; high half: bits 64-127.
  const uint64_t lo = uint64_t{static_cast<uint8_t>(fg_color.tag)} |
                      (uint64_t{static_cast<uint8_t>(bg_color.tag)} << 8) |
                      (uint64_t{static_cast<uint8_t>(underline_color.tag)} << 16) | (fg << 24) |
                      (bg << 48);
  const uint64_t hi = (bg >> 16) | (ul << 8) | (uint64_t{flags} << 32);
  uint64_t x = lo ^ hi;
  constexpr uint64_t k = 0xbea225f9eb34556dull;
  x ^= x >> 32;
  x *= k;
  x ^= x >> 29;
  x *= k;
  x ^= x >> 32;
  x *= k;
  x ^= x >> 29;
  return x;
}

}  // namespace nuvix::terminal::style
