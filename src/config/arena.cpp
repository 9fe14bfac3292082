/*
 * Hands out memory by moving a pointer through large buffers, which are chained from newest to
 * oldest. Single blocks are not given back: destroy walks the chain and returns every buffer to
 * the backing allocator. The same path serves pmr containers, which see a failure as an exception
 * instead of nullptr.
 */
#include "config/arena.h"

#include <algorithm>
#include <new>

namespace nuvix::config {

Arena* Arena::create(Allocator backing) {
  void* mem = backing.alloc(sizeof(Arena), alignof(Arena));
  if (mem == nullptr) return nullptr;
  return new (mem) Arena(backing);
}

void Arena::destroy(Arena* arena) {
  if (arena == nullptr) return;
  // Copied out because the arena itself lives in memory that this allocator frees last.
  const Allocator backing = arena->backing_;
  for (Buffer* b = arena->head_; b != nullptr;) {
    Buffer* prev = b->prev;
    backing.free(b, b->size, alignof(std::max_align_t));
    b = prev;
  }
  arena->~Arena();
  backing.free(arena, sizeof(Arena), alignof(Arena));
}

void* Arena::alloc(size_t size, size_t align) {
  if (align == 0) align = 1;
  auto aligned = [align](char* p) {
    const auto v = reinterpret_cast<uintptr_t>(p);
    // Rounds up to a multiple of align: address 13 with align 8 gives (13 + 7) / 8 * 8 = 16.
    return reinterpret_cast<char*>((v + align - 1) / align * align);
  };
  if (cur_ != nullptr) {
    char* p = aligned(cur_);
    if (p <= end_ && static_cast<size_t>(end_ - p) >= size) {
      cur_ = p + size;
      return p;
    }
  }
  constexpr size_t kMin = 4096;
  const size_t last = head_ != nullptr ? head_->size : 0;
  // Adding align leaves room for the worst padding, so the request fits after the header.
  const size_t need = sizeof(Buffer) + size + align;
  if (need < size) return nullptr;  // overflow
  // Grows by at least half of the last buffer: 4096 is followed by 6144 or more.
  const size_t total = std::max({kMin, need, last + last / 2});
  void* mem = backing_.alloc(total, alignof(std::max_align_t));
  if (mem == nullptr) return nullptr;
  auto* b = static_cast<Buffer*>(mem);
  b->prev = head_;
  b->size = total;
  head_ = b;
  ++buffers_;
  cur_ = static_cast<char*>(mem) + sizeof(Buffer);
  end_ = static_cast<char*>(mem) + total;
  char* p = aligned(cur_);
  cur_ = p + size;
  return p;
}

std::optional<std::string_view> Arena::dupeZ(std::string_view s) {
  char* p = static_cast<char*>(alloc(s.size() + 1, 1));
  if (p == nullptr) return std::nullopt;
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return std::string_view{p, s.size()};
}

void* Arena::do_allocate(size_t bytes, size_t alignment) {
  void* p = alloc(bytes, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace nuvix::config
