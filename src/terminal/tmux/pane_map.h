// The viewer's panes by number: an insertion-ordered map from a tmux pane number to the
// pane's record. The records sit in one list in the order they were added (that order
// fixes the order of the panes' capture commands); an open-addressing index over the
// list finds a number in constant time. Pane numbers come from the remote side, so the
// index hashes them with a seed of the map's own: a remote cannot pick numbers that
// all land on one slot.
//
//   PaneMap<Pane> map;
//   if (!map.add(alloc, pane)) …        // the pane's number must not be in the map yet
//   Pane* p = map.find(3);               // nullptr when pane 3 is not there
//   map.deinit(alloc);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "datastruct/mix.h"
#include "terminal/tmux/memory.h"

namespace nuvix::terminal::tmux {

// `T` is a plain record with a 64-bit `id`. A plain record itself, like List.
template <class T>
struct PaneMap {
  List<T> entries;
  // Slots of the index: 0 is free, otherwise the entry's position plus one. Its size is
  // a power of two at least twice the number of entries.
  uint32_t* slots = nullptr;
  size_t slot_count = 0;
  uint64_t seed = 0;

  std::span<T> span() { return entries.span(); }
  std::span<const T> span() const { return entries.span(); }
  size_t size() const { return entries.len; }
  bool empty() const { return entries.len == 0; }

  T* find(uint64_t id) {
    if (slot_count == 0) return nullptr;
    for (size_t i = home(id);; i = (i + 1) & (slot_count - 1)) {
      const uint32_t s = slots[i];
      if (s == 0) return nullptr;
      if (entries.items[s - 1].id == id) return &entries.items[s - 1];
    }
  }
  const T* find(uint64_t id) const { return const_cast<PaneMap*>(this)->find(id); }

  // Adds a record whose number is not in the map.
  Result<void, AllocError> add(Allocator alloc, const T& value) {
    if (entries.len >= UINT32_MAX - 1) return Err(AllocError::OutOfMemory);
    if ((entries.len + 1) * 2 > slot_count) {
      if (auto r = rehash(alloc, (entries.len + 1) * 2); !r) return r;
    }
    if (auto r = entries.push(alloc, value); !r) return r;
    place(entries.len - 1);
    return ok();
  }

  void deinit(Allocator alloc) {
    entries.deinit(alloc);
    alloc.free(slots, slot_count * sizeof(uint32_t), alignof(uint32_t));
    slots = nullptr;
    slot_count = 0;
  }

 private:
  size_t home(uint64_t id) const {
    return static_cast<size_t>(datastruct::mix64(id ^ seed)) & (slot_count - 1);
  }
  void place(size_t entry) {
    size_t i = home(entries.items[entry].id);
    while (slots[i] != 0)
      i = (i + 1) & (slot_count - 1);
    slots[i] = static_cast<uint32_t>(entry + 1);
  }
  // An index of at least `want` slots over the entries there are.
  Result<void, AllocError> rehash(Allocator alloc, size_t want) {
    size_t count = slot_count == 0 ? 8 : slot_count;
    while (count < want) {
      if (count > SIZE_MAX / 2 / sizeof(uint32_t)) return Err(AllocError::OutOfMemory);
      count *= 2;
    }
    auto* fresh = static_cast<uint32_t*>(alloc.alloc(count * sizeof(uint32_t), alignof(uint32_t)));
    if (fresh == nullptr) return Err(AllocError::OutOfMemory);
    for (size_t i = 0; i < count; ++i)
      fresh[i] = 0;
    alloc.free(slots, slot_count * sizeof(uint32_t), alignof(uint32_t));
    slots = fresh;
    slot_count = count;
    if (seed == 0) seed = datastruct::mix64(reinterpret_cast<uintptr_t>(fresh)) | 1;
    for (size_t e = 0; e < entries.len; ++e)
      place(e);
    return ok();
  }
};

}  // namespace nuvix::terminal::tmux
