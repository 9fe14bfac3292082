// A growable ring buffer: a contiguous array used as a ring, with explicit growth,
// removal of the oldest elements and forward or reverse iteration.
//
//   CircBuf<uint8_t, 0> text;              // freed and new slots hold 0
//   CircBuf<Meta> meta(allocator);         // no default: slots are left as they are
//   if (!text.ensureUnusedCapacity(n)) return Err(...);
//   text.appendSlice(bytes);
//   text.deleteOldest(k);
//
// Growth is exact (no geometric growth) and first rotates the elements in place so that
// the oldest stands in slot 0; new space then lands after the newest element. Elements
// are trivially copyable and the buffer does not own what they point to. Single
// threaded: the owner guards it.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include "datastruct/alloc_error.h"
#include "datastruct/allocator.h"
#include "datastruct/result.h"

namespace nuvix::datastruct {

// `Default` is empty or one value: the value freed and new slots are filled with.
template <class T, auto... Default>
class CircBuf {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(sizeof...(Default) <= 1, "at most one default value");

 public:
  static constexpr bool kHasDefault = sizeof...(Default) == 1;

  enum class Direction : uint8_t { forward, reverse };

  // Walks the elements oldest to newest (forward) or newest to oldest (reverse). It must
  // not outlive a change of the buffer.
  class Iterator {
   public:
    T* next() {
      if (position_ >= len_) return nullptr;
      const size_t offset = direction_ == Direction::forward ? position_ : len_ - 1 - position_;
      ++position_;
      return &storage_[(tail_ + offset) % capacity_];
    }

   private:
    friend class CircBuf;
    Iterator(T* storage, size_t capacity, size_t tail, size_t len, Direction direction)
        : storage_(storage), capacity_(capacity), tail_(tail), len_(len), direction_(direction) {}
    T* storage_;
    size_t capacity_;
    size_t tail_;
    size_t len_;
    size_t position_ = 0;
    Direction direction_;
  };

  explicit CircBuf(Allocator allocator = Allocator::heap()) : allocator_(allocator) {}
  CircBuf(const CircBuf&) = delete;
  CircBuf& operator=(const CircBuf&) = delete;
  CircBuf(CircBuf&& other) noexcept
      : allocator_(other.allocator_),
        storage_(std::exchange(other.storage_, nullptr)),
        capacity_(std::exchange(other.capacity_, 0)),
        head_(std::exchange(other.head_, 0)),
        tail_(std::exchange(other.tail_, 0)),
        full_(std::exchange(other.full_, false)) {}
  CircBuf& operator=(CircBuf&& other) noexcept {
    if (this != &other) {
      release();
      allocator_ = other.allocator_;
      storage_ = std::exchange(other.storage_, nullptr);
      capacity_ = std::exchange(other.capacity_, 0);
      head_ = std::exchange(other.head_, 0);
      tail_ = std::exchange(other.tail_, 0);
      full_ = std::exchange(other.full_, false);
    }
    return *this;
  }
  ~CircBuf() { release(); }

  size_t capacity() const { return capacity_; }
  size_t len() const {
    if (full_) return capacity_;
    return head_ >= tail_ ? head_ - tail_ : capacity_ - tail_ + head_;
  }
  bool full() const { return full_; }
  bool empty() const { return !full_ && head_ == tail_; }
  // Where the next element is written, and where the oldest element is.
  size_t head() const { return head_; }
  size_t tail() const { return tail_; }
  // Every slot, in slot order.
  std::span<const T> storage() const { return {storage_, capacity_}; }

  // Appends one element. The buffer must not be full.
  void append(const T& value) {
    assert(!full_ && capacity_ > 0);
    storage_[head_] = value;
    head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
    full_ = head_ == tail_;
  }

  // Appends `values`, which must fit in the unused capacity.
  void appendSlice(std::span<const T> values) {
    assert(values.size() <= capacity_ - len());
    if (values.empty()) return;
    const size_t first = std::min(values.size(), capacity_ - head_);
    copyInto(head_, values.first(first));
    copyInto(0, values.subspan(first));
    head_ = (head_ + values.size()) % capacity_;
    full_ = head_ == tail_;
  }

  // Makes room for `n` more elements, growing to exactly len() + n when there is less.
  // On OutOfMemory the buffer keeps its capacity and elements (possibly rotated).
  Result<void, AllocError> ensureUnusedCapacity(size_t n) {
    const size_t length = len();
    if (capacity_ - length >= n) return ok();
    if (n > std::numeric_limits<size_t>::max() / sizeof(T) - length) {
      return Err(AllocError::OutOfMemory);
    }
    return reallocate(length + n);
  }

  // Sets the capacity to exactly `new_capacity`, which must be at least len(). 0 frees
  // the storage. On OutOfMemory the buffer keeps its capacity and elements.
  Result<void, AllocError> resize(size_t new_capacity) {
    assert(new_capacity >= len());
    if (new_capacity > std::numeric_limits<size_t>::max() / sizeof(T)) {
      return Err(AllocError::OutOfMemory);
    }
    return reallocate(new_capacity);
  }

  // Removes the `n` oldest elements (all of them when n exceeds the length); `n` must be
  // at most the capacity. With a default value the freed slots are reset to it.
  void deleteOldest(size_t n) {
    assert(n <= capacity_);
    if (n == 0) return;
    const size_t length = len();
    if (n > length) {
      // Take the run of n slots from the tail into the buffer so the call empties it.
      head_ = (tail_ + n) % capacity_;
      full_ = head_ == tail_;
    }
    if constexpr (kHasDefault) {
      const size_t first = std::min(n, capacity_ - tail_);
      std::fill_n(storage_ + tail_, first, defaultValue());
      std::fill_n(storage_, n - first, defaultValue());
    }
    tail_ = (tail_ + n) % capacity_;
    full_ = false;
  }

  Iterator iterator(Direction direction) const {
    return Iterator(storage_, capacity_, tail_, len(), direction);
  }

 private:
  static constexpr T defaultValue() { return T(Default...); }

  void copyInto(size_t slot, std::span<const T> values) {
    if (!values.empty()) std::memcpy(storage_ + slot, values.data(), values.size_bytes());
  }

  // Brings the oldest element to slot 0 in place by three reversals, and normalises the
  // indices to match.
  void rotate() {
    const size_t length = len();
    if (tail_ != 0) {
      std::reverse(storage_, storage_ + tail_);
      std::reverse(storage_ + tail_, storage_ + capacity_);
      std::reverse(storage_, storage_ + capacity_);
    }
    tail_ = 0;
    head_ = capacity_ == 0 ? 0 : length % capacity_;
  }

  Result<void, AllocError> reallocate(size_t new_capacity) {
    rotate();
    const size_t length = len();
    const size_t old_capacity = capacity_;
    if (new_capacity == old_capacity) return ok();
    T* grown = nullptr;
    if (new_capacity > 0) {
      grown = static_cast<T*>(allocator_.alloc(new_capacity * sizeof(T), alignof(T)));
      if (grown == nullptr) return Err(AllocError::OutOfMemory);
      const size_t kept = std::min(old_capacity, new_capacity);
      if (kept > 0) std::memcpy(grown, storage_, kept * sizeof(T));
      if constexpr (kHasDefault) {
        if (new_capacity > old_capacity) {
          std::fill(grown + old_capacity, grown + new_capacity, defaultValue());
        }
      }
    }
    release();
    storage_ = grown;
    capacity_ = new_capacity;
    // The elements stand oldest first from slot 0.
    full_ = length == new_capacity && length > 0;
    head_ = full_ ? 0 : length;
    return ok();
  }

  void release() {
    if (storage_ != nullptr) allocator_.free(storage_, capacity_ * sizeof(T), alignof(T));
    storage_ = nullptr;
  }

  Allocator allocator_;
  T* storage_ = nullptr;
  size_t capacity_ = 0;
  size_t head_ = 0;
  size_t tail_ = 0;
  bool full_ = false;
};

}  // namespace nuvix::datastruct
