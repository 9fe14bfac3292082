/*
 * Keeps a counted list of font grids and hands out raw pointers into it. A request becomes a key
 * before the lock is taken and is then matched against the list; a miss builds the grid from the
 * key's own values and appends an entry, while a failed build appends nothing, so the next request
 * tries again. Release goes by the key's address, and the entry goes with its last reference.
 */
#include "font/shared_grid_set.h"

#include <algorithm>

#include "os/log.h"

namespace nuvix::font {
namespace {

constexpr log::Scoped kLog{"font_shared_grid_set"};

}  // namespace

Result<SharedGridSet::Ref, Error> SharedGridSet::ref(const FontConfig& config, RequestedSize size) {
  std::unique_ptr<GridKey> key = GridKey::make(config, size);
  const uint64_t hash = key->hash();

  std::lock_guard guard(lock_);
  for (Entry& e : entries_) {
    // The hash is a cheap filter and the comparison of values decides, so configurations whose
    // hashes collide still get separate grids.
    if (e.hash == hash && e.key->same(*key)) {
      ++e.ref_count;
      return Ref{e.key.get(), e.grid.get()};
    }
  }
  auto grid = build(*key, key->values);
  if (!grid) return Err(grid.error());
  Entry e;
  e.hash = hash;
  e.key = std::move(key);
  e.grid = std::move(*grid);
  e.ref_count = 1;
  entries_.push_back(std::move(e));
  // Entries own the key and the grid through unique_ptr, so pointers handed out earlier stay valid
  // when the vector grows or an erase shifts it.
  return Ref{entries_.back().key.get(), entries_.back().grid.get()};
}

void SharedGridSet::deref(const GridKey* key) {
  std::lock_guard guard(lock_);
  // Found by identity: a key already released is never read.
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.key.get() == key; });
  if (it == entries_.end()) return;
  if (--it->ref_count == 0) entries_.erase(it);
}

size_t SharedGridSet::size() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

uint32_t SharedGridSet::refCount(const GridKey* key) const {
  std::lock_guard guard(lock_);
  for (const Entry& e : entries_)
    if (e.key.get() == key) return e.ref_count;
  return 0;
}

Result<std::unique_ptr<SharedGrid>, Error> SharedGridSet::build(const GridKey& key,
                                                                const FontConfig& config) {
  auto collection = gridCollection(discovery_, key, config);
  if (!collection) return Err(collection.error());

  CodepointResolver resolver(std::move(*collection));
  resolver.discovery = &discovery_;
  resolver.codepoint_map = key.codepoint_map;
  // Starts at 1: the configuration does not switch off style 0 here.
  for (size_t s = 1; s < kStyleCount; ++s)
    resolver.style_enabled[s] = config.styles[s].tag != FontConfig::StyleValue::Tag::false_;

  if (resolver.collection.count(Style::regular) == 0) return Err(Error::CannotLoadPrimaryFont);
  auto primary = resolver.collection.getFace(Collection::Index(Style::regular, 0));
  if (!primary) {
    kLog.warn("error loading primary font err={}", primary.error());
    return Err(Error::CannotLoadPrimaryFont);
  }
  // Measured once and kept by the collection: fallback faces are scaled against it.
  const std::optional<FaceMetrics>& measured = resolver.collection.primaryMetrics();
  if (!measured) return Err(Error::CannotLoadPrimaryFont);
  Metrics metrics = Metrics::calc(*measured);
  // The modifiers go in before the sprite face is made, so sprites are drawn to the adjusted cell.
  metrics.apply(key.metric_modifiers);
  resolver.sprite = sprite::Face{spriteMetrics(metrics)};
  return SharedGrid::init(std::move(resolver), metrics, grid_options_);
}

}  // namespace nuvix::font
