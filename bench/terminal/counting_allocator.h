// An allocator that counts the allocations made through it, for benchmarks that check
// nothing is allocated after the warm-up.
#pragma once

#include <cstddef>

#include "datastruct/allocator.h"

namespace nuvix::bench {

struct CountingAllocator {
  size_t count = 0;
  Allocator allocator() {
    return {this,
            [](void* ctx, size_t size, size_t align) -> void* {
              ++static_cast<CountingAllocator*>(ctx)->count;
              return Allocator::heap().alloc(size, align);
            },
            [](void*, void* ptr, size_t size, size_t align) {
              Allocator::heap().free(ptr, size, align);
            }};
  }
};

}  // namespace nuvix::bench
