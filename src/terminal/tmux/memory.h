// The small memory tools of the tmux client: an arena that hands out memory until it is
// reset or freed whole (layout trees, the viewer's answers), and a growable list of
// plain values (windows, panes, actions). Both take their memory from an Allocator and
// report a failed allocation as a value; neither throws.
//
//   Arena arena{alloc};
//   void* p = arena.alloc(64, 8);    // nullptr when memory runs out
//   arena.reset();                   // everything given back, the blocks kept
//   arena.deinit();                  // the blocks freed
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "datastruct/alloc_error.h"
#include "datastruct/allocator.h"
#include "datastruct/result.h"

namespace nuvix::terminal::tmux {

using datastruct::AllocError;

// A plain record: copying it copies the handle, and exactly one copy is deinit'ed.
struct Arena {
  struct Block {
    Block* next;
    size_t size;  // bytes after the header
    size_t used;
  };
  static constexpr size_t kMinBlock = 4096 - sizeof(Block);

  Allocator backing;
  Block* first = nullptr;
  Block* current = nullptr;

  void* alloc(size_t size, size_t align) {
    for (Block* b = current; b != nullptr; b = b->next) {
      const uintptr_t base = reinterpret_cast<uintptr_t>(b + 1);
      const size_t start = ((base + b->used + align - 1) & ~uintptr_t{align - 1}) - base;
      if (start <= b->size && size <= b->size - start) {
        b->used = start + size;
        current = b;
        return reinterpret_cast<uint8_t*>(b + 1) + start;
      }
    }
    if (size > SIZE_MAX / 2) return nullptr;
    const size_t payload = size + align > kMinBlock ? size + align : kMinBlock;
    auto* b = static_cast<Block*>(backing.alloc(sizeof(Block) + payload, alignof(Block)));
    if (b == nullptr) return nullptr;
    *b = {nullptr, payload, 0};
    if (current == nullptr) {
      first = b;
    } else {
      // Behind the current block, ahead of the blocks a reset left unused.
      b->next = current->next;
      current->next = b;
    }
    current = b;
    return alloc(size, align);
  }
  template <class T>
  T* allocArray(size_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (n > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T*>(alloc(sizeof(T) * (n == 0 ? 1 : n), alignof(T)));
  }
  // Gives every byte back and keeps the blocks for the next use.
  void reset() {
    for (Block* b = first; b != nullptr; b = b->next)
      b->used = 0;
    current = first;
  }
  void deinit() {
    for (Block* b = first; b != nullptr;) {
      Block* next = b->next;
      backing.free(b, sizeof(Block) + b->size, alignof(Block));
      b = next;
    }
    first = current = nullptr;
  }
};

// A growable array of trivially copyable values. A plain record like Arena.
template <class T>
struct List {
  static_assert(std::is_trivially_copyable_v<T>);

  T* items = nullptr;
  size_t len = 0;
  size_t capacity = 0;

  std::span<T> span() { return {items, len}; }
  std::span<const T> span() const { return {items, len}; }

  Result<void, AllocError> ensureCapacity(Allocator alloc, size_t n) {
    if (n <= capacity) return ok();
    size_t cap = capacity < 4 ? 4 : capacity;
    while (cap < n)
      cap = cap > SIZE_MAX / 2 / sizeof(T) ? n : cap * 2;
    if (cap > SIZE_MAX / sizeof(T)) return Err(AllocError::OutOfMemory);
    auto* p = static_cast<T*>(alloc.alloc(cap * sizeof(T), alignof(T)));
    if (p == nullptr) return Err(AllocError::OutOfMemory);
    if (len > 0) std::memcpy(static_cast<void*>(p), items, len * sizeof(T));
    alloc.free(items, capacity * sizeof(T), alignof(T));
    items = p;
    capacity = cap;
    return ok();
  }
  Result<void, AllocError> push(Allocator alloc, const T& value) {
    if (len == capacity) {
      if (auto r = ensureCapacity(alloc, len + 1); !r) return r;
    }
    items[len++] = value;
    return ok();
  }
  void removeAt(size_t i) {
    std::memmove(static_cast<void*>(items + i), items + i + 1, (len - i - 1) * sizeof(T));
    --len;
  }
  void deinit(Allocator alloc) {
    alloc.free(items, capacity * sizeof(T), alignof(T));
    items = nullptr;
    len = capacity = 0;
  }
};

}  // namespace nuvix::terminal::tmux
