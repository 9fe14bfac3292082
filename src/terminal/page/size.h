// Sizes and offsets inside a page's memory block.
//
// Nothing inside a page holds an address: every reference is a 32-bit byte offset from
// the start of the block, so a block can be copied, zeroed and recycled as raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nuvix::terminal::page {

// Byte offset of an item from the start of its page's block.
using Offset = uint32_t;

// A run of items in a page block: the offset of the first and the number of items.
struct OffsetSlice {
  Offset offset = 0;
  uint64_t len = 0;
  friend constexpr bool operator==(const OffsetSlice&, const OffsetSlice&) = default;
};
static_assert(sizeof(OffsetSlice) == 16);

constexpr uint64_t alignForward(uint64_t v, uint64_t align) {
  return (v + align - 1) / align * align;
}
constexpr uint64_t alignBackward(uint64_t v, uint64_t align) {
  return v / align * align;
}
constexpr uint64_t ceilDiv(uint64_t a, uint64_t b) {
  return (a + b - 1) / b;
}

// Smallest power of two >= v (0 for 0).
constexpr uint64_t ceilPowerOfTwo(uint64_t v) {
  if (v == 0) return 0;
  uint64_t p = 1;
  while (p < v)
    p <<= 1;
  return p;
}

template <class T>
inline T* at(uint8_t* base, Offset offset) {
  return reinterpret_cast<T*>(base + offset);
}
template <class T>
inline const T* at(const uint8_t* base, Offset offset) {
  return reinterpret_cast<const T*>(base + offset);
}

}  // namespace nuvix::terminal::page
