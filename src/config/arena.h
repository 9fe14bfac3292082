// The configuration's arena: every value, diagnostic and recorded step of a record is
// allocated here and released all at once with the record.
//
// The arena object lives at a stable address (allocated from the backing allocator), so
// containers that keep a pointer to it as their memory resource survive moves of the
// record that holds it.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "datastruct/allocator.h"

namespace nuvix::config {

class Arena final : public std::pmr::memory_resource {
 public:
  // A new, empty arena over `backing`, or nullptr when that allocation fails.
  static Arena* create(Allocator backing);
  // Frees every buffer and the arena itself.
  static void destroy(Arena* arena);

  // nullptr when memory runs out.
  void* alloc(size_t size, size_t align);
  template <class T>
  T* allocArray(size_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    return static_cast<T*>(alloc(sizeof(T) * (n == 0 ? 1 : n), alignof(T)));
  }
  // A copy of `s` followed by a zero byte (not counted in the result's length).
  std::optional<std::string_view> dupeZ(std::string_view s);

  Allocator backing() const { return backing_; }
  size_t bufferCount() const { return buffers_; }

 private:
  explicit Arena(Allocator backing) : backing_(backing) {}

  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void*, size_t, size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  struct Buffer {
    Buffer* prev;
    size_t size;
  };
  Allocator backing_;
  Buffer* head_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t buffers_ = 0;
};

// A growable list whose buffer lives in an arena. Elements are trivially copyable; an
// empty list has length and capacity 0 and owns no memory. Growing never frees: the old
// buffer stays in the arena.
template <class T>
struct ArenaList {
  static_assert(std::is_trivially_copyable_v<T>);
  T* items = nullptr;
  size_t len = 0;
  size_t cap = 0;

  // False when memory runs out; the list is unchanged then.
  bool append(Arena& arena, const T& value) {
    if (len == cap) {
      const size_t next = cap == 0 ? 4 : cap * 2;
      T* grown = arena.allocArray<T>(next);
      if (grown == nullptr) return false;
      if (len != 0) std::memcpy(static_cast<void*>(grown), items, sizeof(T) * len);
      items = grown;
      cap = next;
    }
    items[len++] = value;
    return true;
  }
  void erase(size_t index) {
    for (size_t i = index + 1; i < len; ++i)
      items[i - 1] = items[i];
    --len;
  }
  void clear() { *this = ArenaList{}; }

  size_t size() const { return len; }
  bool empty() const { return len == 0; }
  T& operator[](size_t i) { return items[i]; }
  const T& operator[](size_t i) const { return items[i]; }
  T* begin() { return items; }
  T* end() { return items + len; }
  const T* begin() const { return items; }
  const T* end() const { return items + len; }
  std::span<const T> span() const { return {items, len}; }
};

}  // namespace nuvix::config
