// Wyhash (final version 4), the 64-bit hash the binding maps key their entries by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace nuvix::input {

namespace wyhash_detail {

inline constexpr uint64_t kSecret[4] = {0x2d358dccaa6c78a5ull, 0x8bb84b93962eacc9ull,
                                        0x4b33a62ed433d4a3ull, 0x4d5a2da51de1aa47ull};

__extension__ typedef unsigned __int128 U128;

inline void mum(uint64_t* a, uint64_t* b) {
  const U128 r = static_cast<U128>(*a) * *b;
  *a = static_cast<uint64_t>(r);
  *b = static_cast<uint64_t>(r >> 64);
}
inline uint64_t mix(uint64_t a, uint64_t b) {
  mum(&a, &b);
  return a ^ b;
}
inline uint64_t r8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint64_t r4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t r3(const uint8_t* p, size_t k) {
  return (uint64_t{p[0]} << 16) | (uint64_t{p[k >> 1]} << 8) | p[k - 1];
}

}  // namespace wyhash_detail

inline uint64_t wyhash(const void* data, size_t len, uint64_t seed = 0) {
  using namespace wyhash_detail;
  const auto* p = static_cast<const uint8_t*>(data);
  seed ^= mix(seed ^ kSecret[0], kSecret[1]);
  uint64_t a = 0, b = 0;
  if (len <= 16) {
    if (len >= 4) {
      a = (r4(p) << 32) | r4(p + ((len >> 3) << 2));
      b = (r4(p + len - 4) << 32) | r4(p + len - 4 - ((len >> 3) << 2));
    } else if (len > 0) {
      a = r3(p, len);
    }
  } else {
    size_t i = len;
    if (i > 48) {
      uint64_t see1 = seed, see2 = seed;
      do {
        seed = mix(r8(p) ^ kSecret[1], r8(p + 8) ^ seed);
        see1 = mix(r8(p + 16) ^ kSecret[2], r8(p + 24) ^ see1);
        see2 = mix(r8(p + 32) ^ kSecret[3], r8(p + 40) ^ see2);
        p += 48;
        i -= 48;
      } while (i > 48);
      seed ^= see1 ^ see2;
    }
    while (i > 16) {
      seed = mix(r8(p) ^ kSecret[1], r8(p + 8) ^ seed);
      i -= 16;
      p += 16;
    }
    a = r8(p + i - 16);
    b = r8(p + i - 8);
  }
  a ^= kSecret[1];
  b ^= seed;
  mum(&a, &b);
  return mix(a ^ kSecret[0] ^ len, b ^ kSecret[1]);
}

inline uint64_t wyhash(std::string_view bytes, uint64_t seed = 0) {
  return wyhash(bytes.data(), bytes.size(), seed);
}

}  // namespace nuvix::input
