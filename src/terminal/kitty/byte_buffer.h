// A growable byte buffer whose memory comes from an Allocator: kitty graphics payloads
// and image data. Growth reports OutOfMemory as a value instead of throwing, and a caller
// can bound how far geometric growth may reach (the image byte caps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "datastruct/alloc_error.h"
#include "datastruct/allocator.h"
#include "datastruct/result.h"

namespace nuvix::terminal::kitty {

class ByteBuffer {
 public:
  using AllocError = datastruct::AllocError;

  ByteBuffer() = default;
  explicit ByteBuffer(Allocator allocator) : allocator_(allocator) {}
  ByteBuffer(ByteBuffer&& o) noexcept
      : allocator_(o.allocator_),
        data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        capacity_(std::exchange(o.capacity_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& o) noexcept {
    if (this != &o) {
      clear();
      allocator_ = o.allocator_;
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      capacity_ = std::exchange(o.capacity_, 0);
    }
    return *this;
  }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { clear(); }

  // Makes room for at least `capacity` bytes in total.
  Result<void, AllocError> reserve(size_t capacity) {
    if (capacity <= capacity_) return ok();
    return reallocate(capacity);
  }

  // Appends `bytes`, doubling the capacity when it runs out but never past `growth_limit`
  // (unless the bytes themselves need more).
  Result<void, AllocError> append(std::span<const uint8_t> bytes,
                                  size_t growth_limit = std::numeric_limits<size_t>::max()) {
    if (bytes.empty()) return ok();
    if (bytes.size() > std::numeric_limits<size_t>::max() - size_)
      return Err(AllocError::OutOfMemory);
    if (auto r = growFor(size_ + bytes.size(), growth_limit); !r) return r;
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return ok();
  }
  Result<void, AllocError> push(uint8_t byte,
                                size_t growth_limit = std::numeric_limits<size_t>::max()) {
    if (size_ == capacity_) {
      if (auto r = growFor(size_ + 1, growth_limit); !r) return r;
    }
    data_[size_++] = byte;
    return ok();
  }

  // Room for `min` more bytes past the end (growing as append does); fill it through
  // spare() and commit what was written.
  Result<void, AllocError> ensureSpare(size_t min,
                                       size_t growth_limit = std::numeric_limits<size_t>::max()) {
    if (min > std::numeric_limits<size_t>::max() - size_) return Err(AllocError::OutOfMemory);
    return growFor(size_ + min, growth_limit);
  }
  std::span<uint8_t> spare() { return {data_ + size_, capacity_ - size_}; }
  void commit(size_t n) { size_ += n < capacity_ - size_ ? n : capacity_ - size_; }

  void truncate(size_t n) {
    if (n < size_) size_ = n;
  }
  // Gives back the capacity past the end, so the buffer holds exactly size() bytes.
  Result<void, AllocError> shrinkToFit() {
    if (capacity_ == size_) return ok();
    if (size_ == 0) {
      clear();
      return ok();
    }
    return reallocate(size_);
  }
  // Frees the memory.
  void clear() {
    allocator_.free(data_, capacity_, 1);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

  const uint8_t* data() const { return data_; }
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  std::span<const uint8_t> span() const { return {data_, size_}; }
  Allocator allocator() const { return allocator_; }

 private:
  Result<void, AllocError> growFor(size_t needed, size_t growth_limit) {
    if (needed <= capacity_) return ok();
    size_t cap = capacity_ > std::numeric_limits<size_t>::max() / 2 ? needed : capacity_ * 2;
    if (cap < 64) cap = 64;
    if (cap > growth_limit) cap = growth_limit;
    if (cap < needed) cap = needed;
    return reallocate(cap);
  }
  Result<void, AllocError> reallocate(size_t capacity) {
    if (allocator_.alloc_fn == nullptr) allocator_ = Allocator::heap();
    auto* p = static_cast<uint8_t*>(allocator_.alloc(capacity, 1));
    if (p == nullptr) return Err(AllocError::OutOfMemory);
    if (size_ > 0) std::memcpy(p, data_, size_);
    allocator_.free(data_, capacity_, 1);
    data_ = p;
    capacity_ = capacity;
    return ok();
  }

  Allocator allocator_{};
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace nuvix::terminal::kitty
