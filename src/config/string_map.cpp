/*
 * Looks up and stores key-value entries kept in a list, scanning it while no current hash index
 * covers it. Slots hold list positions, and collisions step on to the next slot. A put rebuilds
 * the index when it is stale or would become more than half full.
 */
#include <cstring>

#include "config/types.h"
#include "datastruct/wyhash.h"

namespace nuvix::config {

namespace {
size_t hashOf(std::string_view key) {
  return static_cast<size_t>(datastruct::Wyhash::hash(0, key));
}
}  // namespace

std::optional<size_t> RepeatableStringMap::find(std::string_view key) const {
  if (!indexed()) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].key == key) return i;
    return std::nullopt;
  }
  const size_t mask = slot_count_ - 1;
  // At most half the slots are taken, so the probe reaches an empty one even for an absent key.
  for (size_t s = hashOf(key) & mask;; s = (s + 1) & mask) {
    if (slots_[s] == 0) return std::nullopt;
    const size_t i = slots_[s] - 1;
    if (list[i].key == key) return i;
  }
}

const std::string_view* RepeatableStringMap::get(std::string_view key) const {
  auto i = find(key);
  return i ? &list[*i].value : nullptr;
}

void RepeatableStringMap::enter(size_t position) {
  const size_t mask = slot_count_ - 1;
  size_t s = hashOf(list[position].key) & mask;
  while (slots_[s] != 0)
    s = (s + 1) & mask;
  // One is added because zero marks an empty slot.
  slots_[s] = static_cast<uint32_t>(position + 1);
}

// Builds the index for the list's entries with room for `want` entries.
bool RepeatableStringMap::reindex(Arena& arena, size_t want) {
  size_t count = slot_count_ == 0 ? 16 : slot_count_;
  // Doubling from 16 keeps the count a power of two, which the masks need: 9 entries give 32
  // slots.
  while (count < 2 * want)
    count *= 2;
  if (slots_ == nullptr || count != slot_count_) {
    uint32_t* fresh = arena.allocArray<uint32_t>(count);
    if (fresh == nullptr) return false;
    slots_ = fresh;
    slot_count_ = count;
  }
  std::memset(slots_, 0, sizeof(uint32_t) * slot_count_);
  // Entering in list order lets the earliest of duplicate keys be found first, as in the scan.
  for (size_t i = 0; i < list.size(); ++i)
    enter(i);
  indexed_items_ = list.items;
  indexed_len_ = list.len;
  return true;
}

bool RepeatableStringMap::put(Arena& arena, std::string_view key, std::string_view value) {
  if (list.size() >= UINT32_MAX - 1) return false;
  if (!indexed() && !reindex(arena, list.size() + 1)) return false;
  if (auto i = find(key)) {
    list[*i].value = value;
    return true;
  }
  if (2 * (list.size() + 1) > slot_count_ && !reindex(arena, list.size() + 1)) return false;
  if (!list.append(arena, {key, value})) return false;
  enter(list.size() - 1);
  indexed_items_ = list.items;
  indexed_len_ = list.len;
  return true;
}

void RepeatableStringMap::erase(size_t index) {
  list.erase(index);
  // Positions after the entry moved down: the index is rebuilt on the next put.
  indexed_items_ = nullptr;
}

}  // namespace nuvix::config
