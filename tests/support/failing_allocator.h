// An Allocator for tests of out-of-memory paths: it serves `budget` allocations from the
// heap and fails every later one, and counts what is outstanding so a test can check
// that nothing leaked.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "datastruct/allocator.h"

namespace nuvix::testing {

class FailingAllocator {
 public:
  explicit FailingAllocator(size_t budget = ~size_t{0}) : budget_(budget) {}

  Allocator allocator() {
    return {this,
            [](void* ctx, size_t size, size_t align) -> void* {
              auto* self = static_cast<FailingAllocator*>(ctx);
              if (self->budget_ == 0) return nullptr;
              --self->budget_;
              void* p = Allocator::heap().alloc(size, align);
              if (p) {
                ++self->live_;
                ++self->total_;
                self->last_size_ = size;
              }
              return p;
            },
            [](void* ctx, void* ptr, size_t size, size_t align) {
              auto* self = static_cast<FailingAllocator*>(ctx);
              --self->live_;
              Allocator::heap().free(ptr, size, align);
            }};
  }

  void setBudget(size_t budget) { budget_ = budget; }
  size_t live() const { return live_; }    // allocations not yet freed
  size_t total() const { return total_; }  // successful allocations
  size_t lastSize() const { return last_size_; }

 private:
  size_t budget_;
  size_t live_ = 0;
  size_t total_ = 0;
  size_t last_size_ = 0;
};

}  // namespace nuvix::testing
