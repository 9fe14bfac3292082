// A growable array of trivially copyable items whose storage outlives clearing: the
// snapshot's rows, cells, grapheme copies and highlights are emptied and refilled every
// frame without giving their memory back. The owner passes the allocator to every call
// that allocates or frees (always the same one), and growth reports failure as a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>

#include "datastruct/alloc_error.h"
#include "datastruct/allocator.h"
#include "datastruct/result.h"

namespace nuvix::terminal::render {

using datastruct::AllocError;

template <class T>
class Array {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  size_t size() const { return len_; }
  size_t capacity() const { return cap_; }
  bool empty() const { return len_ == 0; }
  T* data() { return items_; }
  const T* data() const { return items_; }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  std::span<T> span() { return {items_, len_}; }
  std::span<const T> span() const { return {items_, len_}; }

  // Grows the storage to at least `n` items, exactly `n` when it must grow from empty and
  // geometrically otherwise.
  Result<void, AllocError> reserve(Allocator alloc, size_t n) {
    if (n <= cap_) return ok();
    size_t cap = cap_ == 0 ? n : cap_ * 2;
    if (cap < n) cap = n;
    if (cap > std::numeric_limits<size_t>::max() / sizeof(T)) return Err(AllocError::OutOfMemory);
    auto* fresh = static_cast<T*>(alloc.alloc(cap * sizeof(T), alignof(T)));
    if (fresh == nullptr) return Err(AllocError::OutOfMemory);
    if (len_ > 0) std::memcpy(static_cast<void*>(fresh), items_, len_ * sizeof(T));
    alloc.free(items_, cap_ * sizeof(T), alignof(T));
    items_ = fresh;
    cap_ = cap;
    return ok();
  }
  // Sets the length within the capacity; new items are left as the storage holds them.
  void setLen(size_t n) { len_ = n; }
  Result<void, AllocError> append(Allocator alloc, const T& v) {
    if (auto r = reserve(alloc, len_ + 1); !r) return r;
    items_[len_++] = v;
    return ok();
  }
  Result<void, AllocError> appendSlice(Allocator alloc, std::span<const T> vs) {
    if (vs.empty()) return ok();
    if (auto r = reserve(alloc, len_ + vs.size()); !r) return r;
    std::memcpy(static_cast<void*>(items_ + len_), vs.data(), vs.size_bytes());
    len_ += vs.size();
    return ok();
  }
  void clear() { len_ = 0; }
  void deinit(Allocator alloc) {
    alloc.free(items_, cap_ * sizeof(T), alignof(T));
    items_ = nullptr;
    len_ = cap_ = 0;
  }

 private:
  T* items_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
};

}  // namespace nuvix::terminal::render
