// Counts heap allocations made through operator new on the calling thread, for tests
// that check a path allocates nothing:
//
//   AllocationCounter count;
//   queue.push(m, Timeout::instant());
//   EXPECT_EQ(count.allocations(), 0u);
#pragma once

#include <cstddef>

namespace nuvix::testing {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;
  size_t allocations() const;

 private:
  size_t start_;
};

}  // namespace nuvix::testing
