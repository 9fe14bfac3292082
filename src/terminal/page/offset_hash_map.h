// HashMapUnmanaged: a fixed-capacity open-addressing map that lives in a page block.
//
// Keys are 32-bit cell offsets; the map is referred to by the offset of its first
// metadata byte, preceded by a 16-byte header {values, keys, capacity, size} whose array
// offsets are relative to that byte. Metadata: 0 free, 0x80 | fingerprint used. The
// capacity never changes and the map may be filled completely; lookups are bounded by the
// capacity. Linear probing with backward-shift removal: a removed entry's slot is filled
// by the entries after it that may move there, so no tombstones build up and a probe is
// as long as the live entries make it, however many came and went (remote output that
// rewrites linked cells over and over would otherwise leave every insert scanning the
// whole map).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "datastruct/result.h"
#include "datastruct/wyhash.h"
#include "terminal/page/size.h"

namespace nuvix::terminal::page {

struct Header {
  uint32_t values;  // offset of the value array from the first metadata byte
  uint32_t keys;    // offset of the key array from the first metadata byte
  uint32_t capacity;
  uint32_t size;
};
static_assert(sizeof(Header) == 16);

inline constexpr uint8_t kFree = 0;
inline constexpr uint8_t kUsed = 0x80;

inline uint64_t hashKey(uint32_t key) {
  return datastruct::Wyhash::hash4(0, key);
}

template <class V>
class HashMapUnmanaged {
 public:
  enum class Error : uint8_t { OutOfMemory };
  using Key = page::Offset;
  using Value = V;

  struct Layout {
    uint64_t total_size = 0;
    uint32_t capacity = 0;
    uint64_t keys_start = 0;    // from the region's start
    uint64_t values_start = 0;  // from the region's start
  };

  // Header and metadata rounded up to 4, the keys, the values at their own alignment from
  // the region's start (8 for 16-byte values), the whole rounded up to 4.
  static constexpr Layout layout(uint32_t capacity) {
    Layout l;
    l.capacity = capacity;
    l.keys_start = page::alignForward(sizeof(Header) + uint64_t{capacity}, 4);
    const uint64_t keys_end = l.keys_start + uint64_t{capacity} * sizeof(Key);
    l.values_start = page::alignForward(keys_end, alignof(V));
    l.total_size = page::alignForward(l.values_start + uint64_t{capacity} * sizeof(V), 4);
    return l;
  }

  static HashMapUnmanaged init(uint8_t* base, page::Offset region, const Layout& l) {
    HashMapUnmanaged m;
    m.metadata_offset = static_cast<page::Offset>(region + sizeof(Header));
    Header h{static_cast<uint32_t>(l.values_start - sizeof(Header)),
             static_cast<uint32_t>(l.keys_start - sizeof(Header)), l.capacity, 0};
    std::memcpy(base + region, &h, sizeof h);
    std::memset(base + m.metadata_offset, 0, l.capacity);
    return m;
  }

  struct GetOrPutResult {
    V* value;
    bool found_existing;
  };

  uint32_t capacity(const uint8_t* base) const { return header(base).capacity; }
  uint32_t count(const uint8_t* base) const { return header(base).size; }

  V* get(uint8_t* base, Key key) const {
    const int64_t slot = find(base, key);
    return slot < 0 ? nullptr : values(base) + slot;
  }
  const V* get(const uint8_t* base, Key key) const {
    return const_cast<HashMapUnmanaged*>(this)->get(const_cast<uint8_t*>(base), key);
  }
  bool contains(const uint8_t* base, Key key) const { return get(base, key) != nullptr; }

  Result<GetOrPutResult, Error> getOrPut(uint8_t* base, Key key) const {
    const Header& h = header(base);
    if (h.size < h.capacity) return getOrPutAssumeCapacity(base, key);
    if (V* v = get(base, key)) return GetOrPutResult{v, true};
    return Err(Error::OutOfMemory);
  }

  // The caller knows the map has room for one more key.
  GetOrPutResult getOrPutAssumeCapacity(uint8_t* base, Key key) const {
    Header& h = header(base);
    const uint64_t hash = hashKey(key);
    const uint8_t fp = fingerprint(hash);
    uint8_t* meta = metadata(base);
    Key* ks = keys(base);
    uint32_t slot = home(hash, h.capacity);
    for (uint32_t probes = 0; probes < h.capacity; ++probes) {
      const uint8_t m = meta[slot];
      if (m == kFree) break;
      if (m == (kUsed | fp) && ks[slot] == key) return {values(base) + slot, true};
      slot = next(slot, h.capacity);
    }
    meta[slot] = kUsed | fp;
    ks[slot] = key;
    ++h.size;
    return {values(base) + slot, false};
  }

  // The key is known to be absent.
  Result<void, Error> putNoClobber(uint8_t* base, Key key, const V& value) const {
    Header& h = header(base);
    if (h.size >= h.capacity) return Err(Error::OutOfMemory);
    const uint64_t hash = hashKey(key);
    uint8_t* meta = metadata(base);
    uint32_t slot = home(hash, h.capacity);
    while (meta[slot] & kUsed)
      slot = next(slot, h.capacity);
    meta[slot] = kUsed | fingerprint(hash);
    keys(base)[slot] = key;
    values(base)[slot] = value;
    ++h.size;
    return ok();
  }

  void putAssumeCapacity(uint8_t* base, Key key, const V& value) const {
    *getOrPutAssumeCapacity(base, key).value = value;
  }

  // Removes the key's entry; false when there was none. Pointers to values of this map
  // do not stay valid across a removal: later entries of the probe run move back.
  bool remove(uint8_t* base, Key key) const {
    const int64_t found = find(base, key);
    if (found < 0) return false;
    Header& h = header(base);
    uint8_t* meta = metadata(base);
    Key* ks = keys(base);
    V* vs = values(base);
    auto hole = static_cast<uint32_t>(found);
    for (uint32_t j = next(hole, h.capacity); j != hole && meta[j] != kFree;
         j = next(j, h.capacity)) {
      // The entry at j stays when its home lies cyclically in (hole, j]: moved to the hole
      // it would sit before its home, where no probe for it starts.
      const uint32_t at = home(hashKey(ks[j]), h.capacity);
      const bool stays = hole < j ? (hole < at && at <= j) : (hole < at || at <= j);
      if (stays) continue;
      meta[hole] = meta[j];
      ks[hole] = ks[j];
      vs[hole] = vs[j];
      hole = j;
    }
    meta[hole] = kFree;
    --h.size;
    return true;
  }

  // Calls f(key, value&) for every entry (inspection and invariant checks).
  template <class F>
  void forEach(uint8_t* base, F&& f) const {
    const uint32_t cap = header(base).capacity;
    const uint8_t* meta = metadata(base);
    for (uint32_t i = 0; i < cap; ++i)
      if (meta[i] & kUsed) f(keys(base)[i], values(base)[i]);
  }

  page::Offset metadata_offset = 0;

 private:
  static uint8_t fingerprint(uint64_t hash) { return static_cast<uint8_t>(hash >> 57); }
  static uint32_t home(uint64_t hash, uint32_t capacity) {
    return static_cast<uint32_t>(hash & (capacity - 1));
  }
  static uint32_t next(uint32_t slot, uint32_t capacity) {
    return slot + 1 == capacity ? 0 : slot + 1;
  }

  int64_t find(const uint8_t* base, Key key) const {
    const Header& h = header(base);
    if (h.size == 0) return -1;
    const uint64_t hash = hashKey(key);
    const uint8_t want = kUsed | fingerprint(hash);
    const uint8_t* meta = metadata(base);
    const Key* ks = keys(base);
    uint32_t slot = home(hash, h.capacity);
    for (uint32_t probes = 0; probes < h.capacity; ++probes) {
      const uint8_t m = meta[slot];
      if (m == kFree) return -1;
      if (m == want && ks[slot] == key) return slot;
      slot = next(slot, h.capacity);
    }
    return -1;
  }

  Header& header(uint8_t* base) const {
    return *page::at<Header>(base, metadata_offset - static_cast<uint32_t>(sizeof(Header)));
  }
  const Header& header(const uint8_t* base) const {
    return *page::at<Header>(base, metadata_offset - static_cast<uint32_t>(sizeof(Header)));
  }
  uint8_t* metadata(uint8_t* base) const { return base + metadata_offset; }
  const uint8_t* metadata(const uint8_t* base) const { return base + metadata_offset; }
  Key* keys(uint8_t* base) const {
    return page::at<Key>(base, metadata_offset + header(base).keys);
  }
  const Key* keys(const uint8_t* base) const {
    return page::at<Key>(base, metadata_offset + header(base).keys);
  }
  V* values(uint8_t* base) const {
    return page::at<V>(base, metadata_offset + header(base).values);
  }
};

}  // namespace nuvix::terminal::page
