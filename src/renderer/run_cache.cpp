/*
 * Looks up and stores shaped runs in small buckets that are kept in use order by rotating their
 * entries. `get` moves a hit to the end of the used range, and `put` fills the slot just past it,
 * so the front entry is the one to evict. Slots past `count` may hold old storage but are never
 * searched.
 */
#include "renderer/run_cache.h"

#include <algorithm>
#include <new>

namespace nuvix::renderer {

bool RunCache::Entry::matches(const Key& key) const {
  // The cheap fields go first, and the equal sizes make the indexing below valid for both
  // sequences.
  if (hash != key.hash || font_index != key.font_index || cells != key.cells ||
      codepoints.size() != key.codepoints.size())
    return false;
  for (size_t i = 0; i < codepoints.size(); ++i) {
    if (codepoints[i].codepoint != key.codepoints[i].codepoint ||
        codepoints[i].cluster != key.codepoints[i].cluster)
      return false;
  }
  return true;
}

std::optional<std::span<const font::shaper::Cell>> RunCache::get(const Key& key) {
  // The mask works as a modulo because `kBuckets` is a power of two: hash 0x1234 goes to bucket
  // 0x34, which is 52.
  Bucket& b = buckets_[key.hash & (kBuckets - 1)];
  for (uint8_t i = 0; i < b.count; ++i) {
    if (!b.entries[i].matches(key)) continue;
    // Most recently used goes last.
    std::rotate(b.entries.begin() + i, b.entries.begin() + i + 1, b.entries.begin() + b.count);
    // With entries A B C D and a hit on B, the rotation gives A C D B, so the hit is now at `count
    // - 1`.
    return std::span<const font::shaper::Cell>(b.entries[b.count - 1].shaped);
  }
  return std::nullopt;
}

Result<std::span<const font::shaper::Cell>, RunCache::Error> RunCache::put(
    const Key& key, std::span<const font::shaper::Cell> cells) {
  if (key.codepoints.size() > kMaxCodepoints) return cells;
  Bucket& b = buckets_[key.hash & (kBuckets - 1)];
  // A full bucket reuses its oldest entry's storage for the new run.
  if (b.count == kBucketEntries) {
    // The oldest entry moves from index 0 to 7 and the count drops to 7, which makes that slot the
    // one filled below.
    std::rotate(b.entries.begin(), b.entries.begin() + 1, b.entries.end());
    --b.count;
  }
  Entry& e = b.entries[b.count];
  try {
    e.codepoints.assign(key.codepoints.begin(), key.codepoints.end());
    e.shaped.assign(cells.begin(), cells.end());
  } catch (const std::bad_alloc&) {
    e.codepoints.clear();
    e.shaped.clear();
    return Err(Error::OutOfMemory);
  }
  // The count goes up last, after both copies have succeeded, so `get` cannot meet a half-written
  // entry.
  e.hash = key.hash;
  e.font_index = key.font_index;
  e.cells = key.cells;
  ++b.count;
  return std::span<const font::shaper::Cell>(e.shaped);
}

void RunCache::clear() {
  // The entries keep their storage, so that the runs after a new grid or shaper are
  // cached without allocating.
  for (Bucket& b : buckets_) {
    for (Entry& e : b.entries) {
      e.codepoints.clear();
      e.shaped.clear();
    }
    b.count = 0;
  }
}

size_t RunCache::size() const {
  size_t n = 0;
  for (const Bucket& b : buckets_)
    n += b.count;
  return n;
}

std::string_view errorName(RunCache::Error e) {
  switch (e) {
    case RunCache::Error::OutOfMemory:
      return "OutOfMemory";
  }
  return "unknown";
}

}  // namespace nuvix::renderer
