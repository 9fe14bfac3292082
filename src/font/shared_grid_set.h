// The process-wide cache through which surfaces with the same font configuration and size
// share one font grid.
//
// `ref` returns the grid of a configuration at a size, building it on first use, and a key
// that stands for it; `deref` gives the key back, and the last `deref` of a key frees its
// grid. Keys are compared by value (every configuration value that went into them), never
// by their hash alone. The set's lock is held through the whole creation of a grid, so a
// second `ref` of the same configuration waits for the first and shares its grid.
//
//   SharedGridSet set;
//   auto r = set.ref(FontConfig::fromConfig(cfg), RequestedSize{13, 192, 192});
//   if (!r) ...;                 // CannotLoadPrimaryFont, the collection build's errors
//   draw(*r->grid);
//   set.deref(r->key);
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "datastruct/result.h"
#include "font/discovery.h"
#include "font/grid_key.h"
#include "font/shared_grid.h"

namespace nuvix::font {

class SharedGridSet {
 public:
  struct Ref {
    const GridKey* key = nullptr;  // the set's own key; valid until its last deref
    SharedGrid* grid = nullptr;
  };

  SharedGridSet() = default;
  explicit SharedGridSet(SharedGrid::Options grid_options) : grid_options_(grid_options) {}
  SharedGridSet(const SharedGridSet&) = delete;
  SharedGridSet& operator=(const SharedGridSet&) = delete;
  // Frees every grid still held, whatever its count.
  ~SharedGridSet() = default;

  Result<Ref, Error> ref(const FontConfig& config, RequestedSize size);
  // Drops one reference of a key `ref` returned; a key no longer in the set is ignored.
  void deref(const GridKey* key);

  size_t size() const;
  // The outstanding references of a key; 0 when it is not in the set.
  uint32_t refCount(const GridKey* key) const;

 private:
  struct Entry {
    uint64_t hash = 0;
    std::unique_ptr<GridKey> key;
    std::unique_ptr<SharedGrid> grid;
    uint32_t ref_count = 0;
  };

  Result<std::unique_ptr<SharedGrid>, Error> build(const GridKey& key, const FontConfig& config);

  mutable std::mutex lock_;
  Discovery discovery_;
  SharedGrid::Options grid_options_;
  std::vector<Entry> entries_;  // few: one per distinct configuration and size
};

}  // namespace nuvix::font
