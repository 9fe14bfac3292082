// RefCountedSet: a fixed-capacity set of reference-counted values in a page block.
//
// Values get small dense ids (1 .. cap-1; 0 means "no entry") that index an item array;
// a bucket table of ids gives Robin Hood open addressing over the values' hashes. Beside
// each bucket's id a 16-bit tag holds what a probe asks of its item (occupied, dead, probe
// length, nine bits of the hash), so that a probe reads items only where a value may
// match: a value not in the set costs a walk over a few adjacent tags. Items
// whose count drops to 0 stay in the table, dead, until a later insert meets them, add's
// trim reclaims the highest ids (when fresh ids run out), or addWithId asks for their id. A value
// added again while its dead item is still in the table brings that item back to life, so no two
// items in the table ever hold equal values. The set never grows: the page that holds it is rebuilt
// with a larger budget instead, which is also the rehash.
//
// Traits supplies `Value`, `Context`, `hash(ctx, v)`, `eql(ctx, a, b)` (a: the value
// looked up, b: the stored one), `kHasDeleted` and `deleted(ctx, v)` (frees the value's
// own storage when the set drops a value or declines a duplicate).
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "datastruct/result.h"
#include "terminal/page/size.h"

namespace nuvix::terminal::page {

enum class SetError : uint8_t { OutOfMemory, NeedsRehash };
constexpr std::string_view errorName(SetError e) {
  return e == SetError::OutOfMemory ? "OutOfMemory" : "NeedsRehash";
}

using SetItemId = uint16_t;

// Probe sequence lengths are counted in 32 slots; no item is ever placed further than
// kMaxPsl from its home bucket.
inline constexpr uint16_t kPslStats = 32;
inline constexpr uint16_t kMaxPsl = kPslStats - 1;
// The bucket table holds 16-bit ids, so it has at most 65,536 buckets.
inline constexpr uint64_t kMaxTableCap = 65536;

template <class Traits>
class RefCountedSet {
 public:
  using Value = typename Traits::Value;
  using Context = typename Traits::Context;

  struct Item {
    Value value;
    uint16_t bucket;
    uint16_t psl;
    uint16_t ref;
    uint16_t hash_bits;  // the hash's top bits, as its bucket's tag holds them
  };

  // A bucket's tag: the probe length in the low bits, then whether its item is dead
  // (count 0), whether the bucket holds an item, and the top bits of the item's hash.
  static constexpr uint16_t kTagPslMask = 0x1F;
  static constexpr uint16_t kTagDead = 1 << 5;
  static constexpr uint16_t kTagUsed = 1 << 6;
  static constexpr int kTagHashShift = 7;
  static constexpr uint16_t hashBits(uint64_t hash) {
    return static_cast<uint16_t>(hash >> (64 - (16 - kTagHashShift)));
  }
  static constexpr uint16_t bucketTag(uint16_t hash_bits, uint16_t psl) {
    return static_cast<uint16_t>((hash_bits << kTagHashShift) | kTagUsed | psl);
  }

  struct Layout {
    uint64_t cap = 0;
    uint64_t table_cap = 0;
    uint64_t table_start = 0;  // from the region's start
    uint64_t tags_start = 0;
    uint64_t items_start = 0;
    uint64_t total_size = 0;
    uint16_t table_mask = 0;
    bool valid = true;  // false when the table would need more than 16-bit ids
  };

  // table_cap: the smallest power of two >= n; cap: 13/16 of it. Table first (16-bit ids),
  // then the buckets' tags (rounded up to the items' alignment), then the items.
  static constexpr Layout layout(uint64_t n) {
    Layout l;
    l.table_cap = page::ceilPowerOfTwo(n);
    if (l.table_cap > kMaxTableCap) {
      l.valid = false;
      return l;
    }
    l.cap = l.table_cap * 13 / 16;
    l.table_mask = static_cast<uint16_t>(l.table_cap - 1);
    l.tags_start = l.table_cap * sizeof(SetItemId);
    l.items_start =
        page::alignForward(l.tags_start + l.table_cap * sizeof(uint16_t), alignof(Item));
    l.total_size = l.items_start + l.cap * sizeof(Item);
    return l;
  }

  // Empties an item where it lies. Built in place rather than copied from a temporary:
  // a copy reads back, a whole register at a time, the narrow stores that just made it,
  // which the processor cannot forward and waits for.
  static void clearItem(Item& it) {
    std::memset(static_cast<void*>(&it), 0, sizeof it);
    it.bucket = 0xFFFF;
  }

  static RefCountedSet init(uint8_t* base, page::Offset region, const Layout& l) {
    RefCountedSet s;
    s.layout_ = l;
    s.table_offset = static_cast<page::Offset>(region + l.table_start);
    s.tags_offset = static_cast<page::Offset>(region + l.tags_start);
    s.items_offset = static_cast<page::Offset>(region + l.items_start);
    std::memset(base + s.table_offset, 0, l.table_cap * sizeof(SetItemId));
    std::memset(base + s.tags_offset, 0, l.table_cap * sizeof(uint16_t));
    for (uint64_t i = 0; i < l.cap; ++i)
      clearItem(s.items(base)[i]);
    return s;
  }

  uint64_t capacity() const { return layout_.cap; }
  uint64_t count() const { return living; }

  const Value& get(const uint8_t* base, SetItemId id) const { return items(base)[id].value; }
  Value& get(uint8_t* base, SetItemId id) const { return items(base)[id].value; }
  uint16_t refCount(const uint8_t* base, SetItemId id) const { return items(base)[id].ref; }

  void use(uint8_t* base, SetItemId id) const { ++items(base)[id].ref; }
  // `n` more references at once.
  void use(uint8_t* base, SetItemId id, uint16_t n) const {
    items(base)[id].ref = static_cast<uint16_t>(items(base)[id].ref + n);
  }

  void release(uint8_t* base, SetItemId id) {
    Item& it = items(base)[id];
    if (it.ref == 0) return;  // never underflow a count
    if (--it.ref == 0) die(base, it);
  }
  // `n` references at once, as n calls of release.
  void release(uint8_t* base, SetItemId id, uint16_t n) {
    Item& it = items(base)[id];
    if (it.ref == 0) return;
    it.ref = it.ref > n ? static_cast<uint16_t>(it.ref - n) : 0;
    if (it.ref == 0) die(base, it);
  }

  // Takes one more reference to `id` when its item in the table holds `value`, living or
  // dead, as add would find it there: a caller that remembers where a value went checks
  // its guess here instead of probing the table. False (nothing changed) for any other id.
  bool useIfHolds(uint8_t* base, const Context& ctx, SetItemId id, const Value& value) {
    if (id == 0 || id >= next_id) return false;
    Item& it = items(base)[id];
    if (it.bucket == 0xFFFF || !Traits::eql(ctx, value, it.value)) return false;
    if constexpr (Traits::kHasDeleted) Traits::deleted(ctx, value);
    take(base, it);
    return true;
  }

  // Starts loading what a look-up of `hash` reads first, and the item `id`, so that a
  // caller with other work before the look-up overlaps their cache misses with it.
  void prefetch(const uint8_t* base, uint64_t hash) const {
    if (layout_.table_cap != 0) __builtin_prefetch(tags(base) + (hash & layout_.table_mask));
  }
  void prefetchItem(const uint8_t* base, SetItemId id) const {
    if (id < layout_.cap) __builtin_prefetch(items(base) + id);
  }

  // The id of a living item holding `value`.
  std::optional<SetItemId> lookup(uint8_t* base, const Context& ctx, const Value& value) const {
    auto id = lookupHash(base, ctx, value, Traits::hash(ctx, value));
    if (id && items(base)[*id].ref == 0) return std::nullopt;
    return id;
  }

  Result<SetItemId, SetError> add(uint8_t* base, const Context& ctx, const Value& value) {
    return add(base, ctx, value, Traits::hash(ctx, value));
  }
  // The same, for a caller that has the value's hash already.
  Result<SetItemId, SetError> add(uint8_t* base, const Context& ctx, const Value& value,
                                  uint64_t hash) {
    if (auto id = lookupHash(base, ctx, value, hash)) {
      if constexpr (Traits::kHasDeleted) Traits::deleted(ctx, value);
      take(base, items(base)[*id]);
      return *id;
    }
    // Dead items stay in the table, where a value that comes back finds its item again
    // (a program's SGR sequences pass through the same short-lived styles over and
    // over), until fresh ids run out or a probe is at its longest: then a sweep drops
    // them all and their ids are handed out again. A set two thirds living is full (nine
    // tenths once its table is as large as it gets): the page grows, rather than sweeping
    // for every few values and probing a crowded table.
    if ((next_id >= layout_.cap && free_id == 0) || psl_stats[kMaxPsl] > 0) {
      sweep(base, ctx);
      if (living >= fullAt()) return Err(SetError::OutOfMemory);
    }
    if (psl_stats[kMaxPsl] > 0) return Err(SetError::OutOfMemory);
    const SetItemId fresh_id = free_id != 0 ? free_id : next_id;
    if (fresh_id >= layout_.cap) return Err(SetError::NeedsRehash);
    const SetItemId after_free = free_id != 0 ? items(base)[free_id].psl : 0;
    auto placed = insert(base, ctx, value, hash, fresh_id);
    if (!placed) return Err(placed.error());
    items(base)[*placed].ref = 1;
    ++living;
    if (*placed == fresh_id) {
      if (fresh_id == free_id)
        free_id = after_free;
      else
        ++next_id;
    }
    return *placed;
  }

  // Like add, but keeps `id` for the value where it can. Nothing: the value has `id`;
  // otherwise the id it got.
  Result<std::optional<SetItemId>, SetError> addWithId(uint8_t* base, const Context& ctx,
                                                       const Value& value, SetItemId id) {
    if (id < next_id) {
      Item& it = items(base)[id];
      if (it.ref == 0) {
        if (psl_stats[kMaxPsl] > 0) return Err(SetError::OutOfMemory);
        deleteItem(base, ctx, id);
        unlinkFree(base, id);
        const uint64_t hash = Traits::hash(ctx, value);
        if (auto found = lookupHash(base, ctx, value, hash)) {
          if constexpr (Traits::kHasDeleted) Traits::deleted(ctx, value);
          take(base, items(base)[*found]);
          return std::optional<SetItemId>(*found);
        }
        auto placed = insert(base, ctx, value, hash, id);
        if (!placed) return Err(placed.error());
        items(base)[*placed].ref = 1;
        ++living;
        return *placed == id ? std::optional<SetItemId>() : std::optional<SetItemId>(*placed);
      }
      if (Traits::eql(ctx, value, it.value)) {
        if constexpr (Traits::kHasDeleted) Traits::deleted(ctx, value);
        ++it.ref;
        return std::optional<SetItemId>();
      }
    }
    auto added = add(base, ctx, value);
    if (!added) return Err(added.error());
    return *added == id ? std::optional<SetItemId>() : std::optional<SetItemId>(*added);
  }

  // Calls f(id, item) for every item that sits in the table (invariant checks).
  template <class F>
  void forEachItem(const uint8_t* base, F&& f) const {
    for (uint64_t id = 1; id < layout_.cap; ++id) {
      const Item& it = items(base)[id];
      if (it.bucket != 0xFFFF) f(static_cast<SetItemId>(id), it);
    }
  }

  Item* items(uint8_t* base) const { return page::at<Item>(base, items_offset); }
  const Item* items(const uint8_t* base) const { return page::at<Item>(base, items_offset); }
  SetItemId* table(uint8_t* base) const { return page::at<SetItemId>(base, table_offset); }
  const SetItemId* table(const uint8_t* base) const {
    return page::at<SetItemId>(base, table_offset);
  }
  uint16_t* tags(uint8_t* base) const { return page::at<uint16_t>(base, tags_offset); }
  const uint16_t* tags(const uint8_t* base) const { return page::at<uint16_t>(base, tags_offset); }

  uint64_t living = 0;
  Layout layout_;
  page::Offset table_offset = 0;
  page::Offset tags_offset = 0;
  page::Offset items_offset = 0;
  uint16_t max_psl = 0;
  uint16_t psl_stats[kPslStats] = {};
  uint16_t next_id = 1;
  // The first of the ids below next_id that a sweep found unused, each linked to the next
  // through its item's psl (0 ends the list).
  SetItemId free_id = 0;

 private:
  uint64_t fullAt() const {
    return layout_.table_cap < kMaxTableCap ? layout_.cap * 2 / 3 : layout_.cap * 9 / 10;
  }

  // Drops every dead item, gives the unused ids at the top back to next_id and links the
  // others into the free list, lowest first. The items left out of the table are marked
  // so here, in one walk over the items in order, rather than each where the walk over
  // the buckets meets it, at random.
  void sweep(uint8_t* base, const Context& ctx) {
    Item* its = items(base);
    dropDead(base, ctx);
    while (next_id > 1 && its[next_id - 1].ref == 0)
      its[--next_id].bucket = 0xFFFF;
    free_id = 0;
    for (SetItemId id = next_id; id-- > 1;) {
      if (its[id].ref != 0) continue;
      its[id].bucket = 0xFFFF;
      its[id].psl = free_id;
      free_id = id;
    }
  }

  // Drops every dead item from the table in one pass over its buckets, leaving the living
  // ones where deleting the dead ones one at a time would: each moves back to the first
  // bucket at or after its home that the items before it leave free. The walk reads the
  // buckets' tags in order, where a delete per dead item reads that item and shifts the
  // items behind it, each read at random. The dropped items themselves are left as they
  // are: sweep marks them out of the table.
  void dropDead(uint8_t* base, const Context& ctx) {
    if (layout_.table_cap == 0) return;
    SetItemId* tab = table(base);
    uint16_t* tg = tags(base);
    Item* its = items(base);
    // The walk starts after an empty bucket (a table is at most 13/16 full): no probe
    // runs across it. Positions count on from it without wrapping.
    uint64_t start = 0;
    while ((tg[start] & kTagUsed) != 0)
      ++start;
    std::memset(psl_stats, 0, sizeof psl_stats);
    max_psl = 0;
    uint64_t free_at = start + 1;  // where the next living item may move back to
    for (uint64_t k = start + 1; k <= start + layout_.table_cap; ++k) {
      const uint64_t b = k & layout_.table_mask;
      const uint16_t tag = tg[b];
      if ((tag & kTagUsed) == 0) {
        free_at = k + 1;
        continue;
      }
      const SetItemId id = tab[b];
      if ((tag & kTagDead) != 0) {
        if constexpr (Traits::kHasDeleted) Traits::deleted(ctx, its[id].value);
        tab[b] = 0;
        tg[b] = 0;
        continue;
      }
      const uint64_t home = k - (tag & kTagPslMask);
      const uint64_t to = home > free_at ? home : free_at;
      const uint16_t psl = static_cast<uint16_t>(to - home);
      if (to != k) {
        const uint64_t nb = to & layout_.table_mask;
        tab[nb] = id;
        tg[nb] = bucketTag(static_cast<uint16_t>(tag >> kTagHashShift), psl);
        tab[b] = 0;
        tg[b] = 0;
        its[id].bucket = static_cast<uint16_t>(nb);
        its[id].psl = psl;
      }
      countPsl(psl);
      free_at = to + 1;
    }
  }

  // Takes `id` off the free list when it is there.
  void unlinkFree(uint8_t* base, SetItemId id) {
    Item* its = items(base);
    for (SetItemId* link = &free_id; *link != 0; link = &its[*link].psl) {
      if (*link != id) continue;
      *link = its[id].psl;
      its[id].psl = 0;
      return;
    }
  }

  // One more reference to an item found in the table, which comes back to life at 0.
  void take(uint8_t* base, Item& it) {
    if (it.ref++ != 0) return;
    ++living;
    tags(base)[it.bucket] = static_cast<uint16_t>(tags(base)[it.bucket] & ~kTagDead);
  }
  // A living item's last reference went: it stays in the table, dead.
  void die(uint8_t* base, const Item& it) {
    --living;
    tags(base)[it.bucket] = static_cast<uint16_t>(tags(base)[it.bucket] | kTagDead);
  }

  // The item in the table, living or dead, that holds `value`.
  std::optional<SetItemId> lookupHash(const uint8_t* base, const Context& ctx, const Value& value,
                                      uint64_t hash) const {
    if (layout_.table_cap == 0) return std::nullopt;
    const uint16_t* tg = tags(base);
    const uint16_t want = bucketTag(hashBits(hash), 0);
    for (uint64_t i = 0; i <= max_psl; ++i) {
      const uint64_t b = (hash + i) & layout_.table_mask;
      const uint16_t tag = tg[b];
      if ((tag & kTagUsed) == 0 || (tag & kTagPslMask) < i) return std::nullopt;
      if ((tag & ~kTagDead) != want + i) continue;
      const SetItemId id = table(base)[b];
      if (Traits::eql(ctx, value, items(base)[id].value)) return id;
    }
    return std::nullopt;
  }

  void countPsl(uint16_t psl) {
    ++psl_stats[psl];
    if (psl > max_psl) max_psl = psl;
  }

  // Whether the bucket `b` with tag `tag` holds a dead item that may give the bucket up to
  // an item placed there `held_psl` from its home. A dead item further from its home
  // keeps it while an item behind is found through its probe length, which a nearer item
  // would cut: unless the next bucket is empty or holds an item at most one further than
  // the placed one (items keep their order of homes along a cluster, so none after it is
  // found through this bucket with a longer probe either).
  bool deadGivesUp(const uint16_t* tg, uint64_t b, uint16_t tag, uint64_t held_psl) const {
    if ((tag & kTagDead) == 0) return false;
    if ((tag & kTagPslMask) <= held_psl) return true;
    const uint16_t next = tg[(b + 1) & layout_.table_mask];
    return (next & kTagUsed) == 0 || (next & kTagPslMask) <= held_psl + 1;
  }

  // Walks the probe that insert would make without writing anything, and tells whether
  // every item would end within kMaxPsl of its home and an empty bucket, or one a dead item
  // gives up, is met.
  bool insertFits(const uint8_t* base, uint64_t hash) const {
    const uint16_t* tg = tags(base);
    uint64_t held_psl = 0;
    for (uint64_t i = 0; i + 1 < layout_.table_cap; ++i) {
      const uint16_t tag = tg[(hash + i) & layout_.table_mask];
      if ((tag & kTagUsed) == 0) return true;
      if (deadGivesUp(tg, hash + i, tag, held_psl)) return true;
      if ((tag & kTagPslMask) < held_psl) held_psl = tag & kTagPslMask;
      if (++held_psl > kMaxPsl) return false;
    }
    return false;
  }

  // Places the value (count 0) and returns the id it got: new_id, or the lower id of a
  // dead item the probe reclaimed. OutOfMemory when some item would have to move past
  // the longest counted probe length; the table is then unchanged.
  Result<SetItemId, SetError> insert(uint8_t* base, const Context& ctx, const Value& value,
                                     uint64_t hash, SetItemId new_id) {
    // Items keep their order of homes along a cluster, so an insert leaves no item more
    // than one bucket further from its home than the furthest one was: while that is
    // short of the longest counted probe length, the insert fits.
    if (max_psl + 1 > kMaxPsl && !insertFits(base, hash)) return Err(SetError::OutOfMemory);
    SetItemId* tab = table(base);
    uint16_t* tg = tags(base);
    Item* its = items(base);
    // The item being carried (the new one, then each one it displaces) travels in
    // registers: its id, probe length and hash bits, a displaced item's read from its
    // bucket's tag rather than from the item. An item is written where it lands; the new
    // one once at the end.
    const uint16_t fresh_bits = hashBits(hash);
    uint16_t fresh_psl = 0;
    uint64_t fresh_bucket = 0;
    SetItemId chosen = new_id;
    bool holding_fresh = true;
    SetItemId held_id = new_id;
    uint16_t held_psl = 0;
    uint16_t held_bits = fresh_bits;
    auto place = [&](uint64_t b) __attribute__((always_inline)) {
      tab[b] = held_id;
      tg[b] = bucketTag(held_bits, held_psl);
      if (holding_fresh) {
        fresh_bucket = b;
        fresh_psl = held_psl;
      } else {
        its[held_id].bucket = static_cast<uint16_t>(b);
        its[held_id].psl = held_psl;
      }
      countPsl(held_psl);
    };
    for (uint64_t i = 0; i + 1 < layout_.table_cap; ++i) {
      const uint64_t b = (hash + i) & layout_.table_mask;
      const uint16_t tag = tg[b];
      if ((tag & kTagUsed) == 0) {
        place(b);
        break;
      }
      const SetItemId rid = tab[b];
      const uint16_t r_psl = tag & kTagPslMask;
      if (deadGivesUp(tg, b, tag, held_psl)) {
        // The dead item gives up its bucket, and its id when that is lower; an id it
        // keeps is left out of the table (the next sweep hands it out again).
        if constexpr (Traits::kHasDeleted) Traits::deleted(ctx, its[rid].value);
        --psl_stats[r_psl];
        if (rid < chosen)
          chosen = rid;  // the fresh item is written over it below
        else
          clearItem(its[rid]);
        place(b);
        break;
      }
      if (r_psl < held_psl) {
        place(b);
        --psl_stats[r_psl];
        holding_fresh = false;
        held_id = rid;
        held_psl = r_psl;
        held_bits = static_cast<uint16_t>(tag >> kTagHashShift);
      }
      ++held_psl;
    }
    tab[fresh_bucket] = chosen;
    Item& it = its[chosen];
    it.value = value;
    it.bucket = static_cast<uint16_t>(fresh_bucket);
    it.psl = fresh_psl;
    it.ref = 0;
    it.hash_bits = fresh_bits;
    return chosen;
  }

  void deleteItem(uint8_t* base, const Context& ctx, SetItemId id) {
    SetItemId* tab = table(base);
    uint16_t* tg = tags(base);
    Item* its = items(base);
    Item& it = its[id];
    if (it.bucket == 0xFFFF) return;
    if constexpr (Traits::kHasDeleted) Traits::deleted(ctx, it.value);
    --psl_stats[it.psl];
    uint64_t prev = it.bucket;
    tab[prev] = 0;
    tg[prev] = 0;
    clearItem(it);
    uint64_t cur = (prev + 1) & layout_.table_mask;
    while ((tg[cur] & kTagUsed) != 0 && (tg[cur] & kTagPslMask) > 0) {
      Item& m = its[tab[cur]];
      tab[prev] = tab[cur];
      tg[prev] = static_cast<uint16_t>(tg[cur] - 1);  // one step nearer home
      m.bucket = static_cast<uint16_t>(prev);
      --psl_stats[m.psl];
      --m.psl;
      ++psl_stats[m.psl];
      prev = cur;
      cur = (cur + 1) & layout_.table_mask;
    }
    tab[prev] = 0;
    tg[prev] = 0;
    while (max_psl > 0 && psl_stats[max_psl] == 0)
      --max_psl;
  }
};

}  // namespace nuvix::terminal::page
