// Variable-length data carried in a message by value.
//
// Short data (up to N elements) is copied inline, so the common message needs no
// allocation by the producer and no free by the consumer. Longer data is copied into
// memory from the given allocator, which the record keeps so the consumer frees it with
// the same one. Data that outlives the message (static text, bytes owned elsewhere) can
// be carried as a borrowed slice.
//
//   auto md = MessageData<>::init(alloc, bytes);   // small or alloc
//   ... queue it, pop it ...
//   use(md->slice());
//   md->deinit();                                  // by the consumer, once
//
// The record is trivially copyable: copies share what the alloc form owns, and exactly
// one of them must be deinit'ed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

#include "datastruct/alloc_error.h"
#include "datastruct/allocator.h"
#include "datastruct/result.h"

namespace nuvix::datastruct {

template <class T = uint8_t, size_t N = 255>
class MessageData {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(N > 0);

 public:
  enum class Form : uint8_t { small = 0, stable = 1, alloc = 2 };
  // The inline length: one byte for up to 255 elements.
  using SmallLength =
      std::conditional_t<N <= 0xff, uint8_t, std::conditional_t<N <= 0xffff, uint16_t, uint32_t>>;
  static constexpr size_t kSmallCapacity = N;

  // An empty small record (the inline bytes are left as they are).
  MessageData() { ::new (&payload_.small) SmallForm; }

  // Copies `data`: inline when it fits, else into exactly data.size() elements from
  // `allocator`. Fails only with OutOfMemory, having built nothing.
  static Result<MessageData, AllocError> init(Allocator allocator, std::span<const T> data) {
    MessageData md;
    if (data.size() <= N) {
      if (!data.empty()) std::memcpy(md.payload_.small.data, data.data(), data.size_bytes());
      md.payload_.small.len = static_cast<SmallLength>(data.size());
      return md;
    }
    if (data.size() > std::numeric_limits<size_t>::max() / sizeof(T)) {
      return Err(AllocError::OutOfMemory);
    }
    T* copy = static_cast<T*>(allocator.alloc(data.size_bytes(), alignof(T)));
    if (copy == nullptr) return Err(AllocError::OutOfMemory);
    std::memcpy(copy, data.data(), data.size_bytes());
    std::construct_at(&md.payload_.alloc, AllocForm{allocator, copy, data.size()});
    md.form_ = Form::alloc;
    return md;
  }

  // Borrows `data`, which must outlive every use of the message; it is never freed by it.
  static MessageData stable(std::span<const T> data) {
    MessageData md;
    std::construct_at(&md.payload_.stable, StableForm{data.data(), data.size()});
    md.form_ = Form::stable;
    return md;
  }

  Form form() const { return form_; }

  // The data, whatever the form.
  std::span<const T> slice() const {
    switch (form_) {
      case Form::small:
        return {payload_.small.data, payload_.small.len};
      case Form::stable:
        return {payload_.stable.ptr, static_cast<size_t>(payload_.stable.len)};
      case Form::alloc:
        return {payload_.alloc.ptr, static_cast<size_t>(payload_.alloc.len)};
    }
    return {};
  }

  // Frees what the alloc form owns; the other forms own nothing. The record is empty
  // afterwards.
  void deinit() {
    if (form_ == Form::alloc && payload_.alloc.len > 0) {
      payload_.alloc.allocator.free(payload_.alloc.ptr, payload_.alloc.len * sizeof(T), alignof(T));
    }
    ::new (&payload_.small) SmallForm;
    form_ = Form::small;
  }

 private:
  struct SmallForm {
    T data[N];
    SmallLength len = 0;
  };
  struct StableForm {
    const T* ptr;
    uint64_t len;
  };
  struct AllocForm {
    Allocator allocator;
    T* ptr;
    uint64_t len;
  };
  union Payload {
    Payload() {}
    SmallForm small;
    StableForm stable;
    AllocForm alloc;
  };

  Payload payload_;
  Form form_ = Form::small;

  // The byte string of messages: a 256-byte payload, then the form.
  static_assert(!(std::is_same_v<T, uint8_t> && N == 255) || sizeof(Payload) == 256);
};

static_assert(std::is_trivially_copyable_v<MessageData<>>);

}  // namespace nuvix::datastruct
