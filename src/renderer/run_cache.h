// The renderer's cache of shaped runs: a run seen recently is not shaped again.
//
// 256 buckets chosen by the low byte of the run's hash, each holding at most 8 entries in
// use order (least recently used first); a ninth run in a bucket evicts the oldest. An
// entry keeps a copy of what identifies its run (face, cell count and the codepoints with
// their clusters) and a hit needs all of it equal: two runs with the same hash are two
// entries, never one run drawn with the other's glyphs.
//
//   RunCache::Key key{run.hash, run.font_index, run.cells, shaper.run_state.codepoints};
//   if (auto cells = cache.get(key)) draw(*cells);
//   else draw(cache.put(key, shaped));
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "datastruct/result.h"
#include "font/collection.h"
#include "font/shaper/shaper.h"

namespace nuvix::renderer {

class RunCache {
 public:
  static constexpr size_t kBuckets = 256;
  static constexpr size_t kBucketEntries = 8;
  // A run of more codepoints is shaped each time it is drawn, never kept: rows of
  // stacked combining marks would otherwise leave entries of hundreds of kilobytes each,
  // and the cache's memory would follow what the remote sends rather than its size.
  static constexpr size_t kMaxCodepoints = 1024;

  enum class Error : uint8_t { OutOfMemory };

  struct Key {
    uint64_t hash = 0;
    font::Collection::Index font_index;
    uint16_t cells = 0;
    std::span<const font::shaper::Shaper::Codepoint> codepoints;
  };

  // The shaped cells of an equal run, made the most recently used of its bucket. Valid
  // until the next put or clear.
  std::optional<std::span<const font::shaper::Cell>> get(const Key& key);
  // Keeps a copy of `cells` for the run, evicting the least recently used entry of a full
  // bucket. Returns the copy, or `cells` itself for a run past kMaxCodepoints (the cache
  // is as it was). Error: OutOfMemory (the cache is as it was).
  Result<std::span<const font::shaper::Cell>, Error> put(const Key& key,
                                                         std::span<const font::shaper::Cell> cells);
  // Drops every entry (a new font grid or shaper); their storage is kept for the next.
  void clear();

  size_t size() const;

 private:
  struct Entry {
    uint64_t hash = 0;
    font::Collection::Index font_index;
    uint16_t cells = 0;
    std::vector<font::shaper::Shaper::Codepoint> codepoints;
    std::vector<font::shaper::Cell> shaped;
    bool matches(const Key& key) const;
  };
  struct Bucket {
    std::array<Entry, kBucketEntries> entries;  // [0, count) in use order
    uint8_t count = 0;
  };

  std::array<Bucket, kBuckets> buckets_;
};

std::string_view errorName(RunCache::Error e);

}  // namespace nuvix::renderer
