// Mixes the bits of a 64-bit key so that every input bit moves every output bit: for
// hash tables keyed by values whose low bits alone would cluster (packed styles, glyph
// keys).
#pragma once

#include <cstdint>

namespace nuvix::datastruct {

constexpr uint64_t mix64(uint64_t x) {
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

}  // namespace nuvix::datastruct
