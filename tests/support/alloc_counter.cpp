/*
 * Replaces the global operator new and delete with malloc and free, counting requests per thread
 * while a counter is alive there. The running total is never reset; each counter subtracts its
 * starting value, so counters can nest.
 */
#include "support/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local size_t t_allocations = 0;
thread_local int t_active = 0;

void* allocate(size_t size) {
  if (t_active > 0) ++t_allocations;
  // malloc(0) may return null, which would look like exhaustion here.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
// Does not go through `allocate`, whose bad_alloc would terminate the program on leaving a
// noexcept function.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  if (t_active > 0) ++t_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  if (t_active > 0) ++t_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace nuvix::testing {

AllocationCounter::AllocationCounter() : start_(t_allocations) { ++t_active; }
AllocationCounter::~AllocationCounter() { --t_active; }
size_t AllocationCounter::allocations() const { return t_allocations - start_; }

}  // namespace nuvix::testing
