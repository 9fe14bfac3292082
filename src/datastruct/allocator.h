// Allocator: a handle to whoever owns a piece of memory.
//
// Most of the core allocates from the process heap. Where a record keeps the allocator
// that owns its bytes (message data, payload copies) or where a caller must be able to
// make allocation fail on purpose (tests of out-of-memory paths), it holds an Allocator:
// a context pointer and two functions. Allocation returns nullptr on failure; nothing
// throws.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace nuvix {

struct Allocator {
  void* ctx = nullptr;
  void* (*alloc_fn)(void* ctx, size_t size, size_t align) = nullptr;
  void (*free_fn)(void* ctx, void* ptr, size_t size, size_t align) = nullptr;

  void* alloc(size_t size, size_t align = alignof(std::max_align_t)) const {
    return alloc_fn(ctx, size, align);
  }
  void free(void* ptr, size_t size, size_t align = alignof(std::max_align_t)) const {
    if (ptr != nullptr) free_fn(ctx, ptr, size, align);
  }

  // The process heap (malloc and free).
  static Allocator heap() {
    return {nullptr,
            [](void*, size_t size, size_t align) -> void* {
              if (align <= alignof(std::max_align_t)) return std::malloc(size == 0 ? 1 : size);
              return std::aligned_alloc(align, (size + align - 1) / align * align);
            },
            [](void*, void* ptr, size_t, size_t) { std::free(ptr); }};
  }

  friend bool operator==(const Allocator& a, const Allocator& b) {
    return a.ctx == b.ctx && a.alloc_fn == b.alloc_fn && a.free_fn == b.free_fn;
  }
};

}  // namespace nuvix
