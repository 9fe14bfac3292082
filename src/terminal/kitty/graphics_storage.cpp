/*
 * Keeps the images and placements of a terminal screen and decides what to drop when the byte
 * budget shrinks. Adding, replacing or freeing an image adjusts total_bytes in the same step, and
 * placement_counts_ follows the placements map so that shown() needs no scan. Eviction sorts a
 * snapshot of the images and removes an image's placements before its data. The geometry methods
 * turn pixels into cells and clamp the result to the grid. Allocation failures are caught where
 * they arise and returned as OutOfMemory with the bookkeeping still consistent.
 */
#include "terminal/kitty/graphics_storage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "datastruct/wyhash.h"
#include "os/log.h"

namespace nuvix::terminal::kitty {
namespace {

constexpr log::Scoped kLog{"kitty_gfx"};

// Pixels in cells of `cell` pixels, rounded up; 0 for no pixels or no cell size.
uint32_t cellsFor(uint64_t px, uint32_t cell) {
  if (cell == 0 || px == 0) return 0;
  // Dividing first and then adding one for a remainder cannot overflow, as px + cell - 1 could for
  // a px near 2^64. 17 px in cells of 8 give 2 + 1 = 3.
  const uint64_t n = px / cell + (px % cell != 0);
  return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                  : static_cast<uint32_t>(n);
}

// A scaled pixel length, rounded half away from zero and kept within 64 bits.
uint64_t scaled(double ratio, uint64_t px) {
  const double v = std::round(ratio * static_cast<double>(px));
  // Written as a negation so that NaN also ends up as 0.
  if (!(v > 0)) return 0;
  // Converting a double beyond the integer's range is undefined, so large values stop at 2^63
  // before the cast.
  return v >= 0x1p63 ? uint64_t{1} << 63 : static_cast<uint64_t>(v);
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

// A copy of what the order depends on, so sorting and erasing never work on the map being walked.
struct EvictionCandidate {
  Instant transmit_time;
  uint32_t id = 0;
  bool used = false;
};

// Unplaced images first, then the oldest, then the lowest id: a total order.
bool evictsBefore(const EvictionCandidate& a, const EvictionCandidate& b) {
  if (a.used != b.used) return !a.used;
  if (a.transmit_time.sec != b.transmit_time.sec) return a.transmit_time.sec < b.transmit_time.sec;
  if (a.transmit_time.nsec != b.transmit_time.nsec)
    return a.transmit_time.nsec < b.transmit_time.nsec;
  // Ids are keys of the image map, so no two candidates tie and the result does not depend on hash
  // iteration order.
  return a.id < b.id;
}

bool later(const Instant& a, const Instant& b) {
  return a.sec != b.sec ? a.sec > b.sec : a.nsec > b.nsec;
}

}  // namespace

std::string_view errorName(StorageError) {
  return "OutOfMemory";
}

size_t ImageStorage::IdHash::operator()(uint32_t id) const {
  const uint8_t b[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                        static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 24)};
  return datastruct::Wyhash::hash(0, b, sizeof b);
}

size_t ImageStorage::KeyHash::operator()(const PlacementKey& k) const {
  // The fields are packed by hand, low byte first. Hashing the struct itself would take in padding
  // bytes, which may differ between equal keys.
  const uint8_t b[9] = {static_cast<uint8_t>(k.image_id),
                        static_cast<uint8_t>(k.image_id >> 8),
                        static_cast<uint8_t>(k.image_id >> 16),
                        static_cast<uint8_t>(k.image_id >> 24),
                        static_cast<uint8_t>(k.tag),
                        static_cast<uint8_t>(k.id),
                        static_cast<uint8_t>(k.id >> 8),
                        static_cast<uint8_t>(k.id >> 16),
                        static_cast<uint8_t>(k.id >> 24)};
  return datastruct::Wyhash::hash(0, b, sizeof b);
}

ImageStorage::ImageStorage(size_t limit) : total_limit(limit) {
  images.max_load_factor(0.8f);
  placements.max_load_factor(0.8f);
}

// ---- placements' cells ----

ImageStorage::CellSize ImageStorage::Placement::gridSize(const Image& image,
                                                         const GridSize& size) const {
  // With both given, neither the offsets nor the image's size count.
  if (columns != 0 && rows != 0) return {columns, rows};
  const uint32_t cell_w = size.cellWidth();
  const uint32_t cell_h = size.cellHeight();
  const uint64_t w0 = source_width != 0 ? source_width : image.width;
  const uint64_t h0 = source_height != 0 ? source_height : image.height;
  uint64_t w = w0;
  uint64_t h = h0;
  // One given dimension fixes the scale and the other follows the source's aspect ratio. With 4
  // columns, cells of 10x20 and a 100x50 source, w = 40 and h = 0.5 * 40 = 20, so 1 row; an
  // x_offset of 5 makes 45 px and so 5 columns.
  if (columns != 0) {
    w = uint64_t{columns} * cell_w;
    h = w0 == 0 ? 0 : scaled(static_cast<double>(h0) / static_cast<double>(w0), w);
  } else if (rows != 0) {
    h = uint64_t{rows} * cell_h;
    w = h0 == 0 ? 0 : scaled(static_cast<double>(w0) / static_cast<double>(h0), h);
  }
  return {cellsFor(saturatingAdd(w, x_offset), cell_w),
          cellsFor(saturatingAdd(h, y_offset), cell_h)};
}

std::optional<ImageStorage::Rect> ImageStorage::Placement::rect(const Image& image,
                                                                const GridSize& size) const {
  const page::PageList::Pin* top_left = pin();
  if (top_left == nullptr) return std::nullopt;
  // A size of 0 cells (no pixel size yet) covers the pin's own cell.
  const CellSize cells = gridSize(image, size);
  page::PageList::Pin bottom_right =
      top_left->downOverflow(cells.rows == 0 ? 0 : cells.rows - 1).pin;
  // Summed in 64 bits, since a saturated column count would wrap in 32. From x = 78, 5 columns
  // reach 82, which becomes 79 on an 80-column grid.
  const uint64_t right = uint64_t{top_left->x} + (cells.columns == 0 ? 0 : cells.columns - 1);
  const uint16_t last_col = size.cols == 0 ? 0 : static_cast<uint16_t>(size.cols - 1);
  bottom_right.x = right < last_col ? static_cast<uint16_t>(right) : last_col;
  return Rect{*top_left, bottom_right};
}

// ---- the budget ----

Result<void, StorageError> ImageStorage::setLimit(page::PageList& pages, size_t limit) {
  if (limit == 0) {
    // Must come before the assignment: replacing the maps would lose the pins while the page list
    // still tracks them.
    deinit(pages);
    *this = ImageStorage(0);
    return ok();
  }
  if (limit < total_bytes) {
    const size_t evicting = total_bytes - limit;
    kLog.info("evicting images to lower limit, evicting={}", evicting);
    // evictImage can fail only before it removes anything, so returning here leaves the store and
    // total_limit as they were.
    if (auto r = evictImage(pages, evicting); !r) return Err(r.error());
    // Freeing exactly what was asked for reaches the limit too.
    if (total_bytes > limit) kLog.warn("failed to evict enough images for required bytes");
  }
  total_limit = limit;
  return ok();
}

Result<bool, StorageError> ImageStorage::evictImage(page::PageList& pages, size_t required_bytes) {
  std::vector<EvictionCandidate> candidates;
  try {
    // The only allocation of the eviction. The push_backs below stay within this capacity, so
    // nothing can throw once removal has begun.
    candidates.reserve(images.size());
  } catch (const std::bad_alloc&) {
    return Err(StorageError::OutOfMemory);
  }
  for (const auto& [id, image] : images)
    candidates.push_back({image.transmit_time, id, shown(id)});
  std::sort(candidates.begin(), candidates.end(), evictsBefore);

  size_t freed = 0;
  for (const EvictionCandidate& c : candidates) {
    // shown() is asked again at each step, so the scan ends as soon as the image's last placement
    // is gone and is skipped for an unplaced image.
    for (auto it = placements.begin(); shown(c.id) && it != placements.end();)
      it = it->first.image_id == c.id ? removePlacement(pages, it) : std::next(it);
    auto image = images.find(c.id);
    if (image == images.end()) continue;
    const size_t len = image->second.data.size();
    kLog.info("evicting image id={} bytes={}", c.id, len);
    freeImage(image);
    freed += len;
    // Strictly more: with 40 required, freeing exactly 40 goes on to the next candidate, and
    // returns false if there is none.
    if (freed > required_bytes) return true;
  }
  return false;
}

// ---- images and placements ----

Result<Image*, StorageError> ImageStorage::putImage(Image image) {
  const uint32_t id = image.id;
  // Read before the move below, which may leave image.data empty.
  const size_t len = image.data.size();
  auto it = images.find(id);
  if (it != images.end()) {
    total_bytes -= it->second.data.size();
    it->second = std::move(image);
  } else {
    try {
      it = images.emplace(id, std::move(image)).first;
    } catch (const std::bad_alloc&) {
      return Err(StorageError::OutOfMemory);
    }
  }
  total_bytes += len;
  dirty = true;
  // The map keeps its elements in place when it rehashes, so the pointer holds until this image is
  // erased.
  return &it->second;
}

Result<void, StorageError> ImageStorage::putPlacement(page::PageList& pages,
                                                      const PlacementKey& key,
                                                      const Placement& placement) {
  auto it = placements.find(key);
  if (it != placements.end()) {
    // The old pin is reachable only through this entry, so it is untracked before being
    // overwritten. The count stays as it is, because the key and its image id do not change.
    if (page::PageList::Pin* old = it->second.pin()) pages.untrackPin(old);
    it->second = placement;
  } else {
    try {
      // Counted before the insert: if emplace then fails, uncount takes the increment back without
      // allocating.
      ++placement_counts_[key.image_id];
    } catch (const std::bad_alloc&) {
      return Err(StorageError::OutOfMemory);
    }
    try {
      placements.emplace(key, placement);
    } catch (const std::bad_alloc&) {
      uncount(key.image_id);
      return Err(StorageError::OutOfMemory);
    }
  }
  dirty = true;
  return ok();
}

Image* ImageStorage::find(uint32_t image_id) {
  auto it = images.find(image_id);
  return it == images.end() ? nullptr : &it->second;
}

Image* ImageStorage::newest(uint32_t image_number) {
  Image* best = nullptr;
  for (auto& [id, image] : images) {
    if (image.number != image_number) continue;
    if (best == nullptr || later(image.transmit_time, best->transmit_time) ||
        (image.transmit_time == best->transmit_time && id > best->id))
      best = &image;
  }
  return best;
}

// ---- shared removal ----

ImageStorage::PlacementIter ImageStorage::removePlacement(page::PageList& pages, PlacementIter it) {
  if (page::PageList::Pin* pin = it->second.pin()) pages.untrackPin(pin);
  // Reads the key through the iterator, so it has to precede the erase.
  uncount(it->first.image_id);
  return placements.erase(it);
}

void ImageStorage::uncount(uint32_t image_id) {
  auto it = placement_counts_.find(image_id);
  // An entry is dropped at zero because shown() tests whether it exists, not its value.
  if (it != placement_counts_.end() && --it->second == 0) placement_counts_.erase(it);
}

void ImageStorage::freeImage(std::unordered_map<uint32_t, Image, IdHash>::iterator it) {
  total_bytes -= it->second.data.size();
  images.erase(it);
}

void ImageStorage::deleteIfUnused(uint32_t image_id) {
  // An image still shown by a pinned or virtual placement is kept, and an unknown id is ignored.
  if (shown(image_id)) return;
  auto it = images.find(image_id);
  if (it != images.end()) freeImage(it);
}

void ImageStorage::deleteAll(page::PageList& pages, bool delete_data) {
  for (auto it = placements.begin(); it != placements.end();)
    it = it->second.pinned() ? removePlacement(pages, it) : std::next(it);
  // Runs after the placements are gone, so images that just lost their last one are freed too. An
  // image that also has a virtual placement stays.
  if (delete_data) {
    for (auto it = images.begin(); it != images.end();) {
      // Taken before freeImage, which invalidates only the erased iterator.
      auto next = std::next(it);
      if (!shown(it->first)) freeImage(it);
      it = next;
    }
  }
  dirty = true;
}

// Leaves total_limit, the id counters and dirty alone; setLimit resets those by assigning a fresh
// store.
void ImageStorage::deinit(page::PageList& pages) {
  loading.reset();
  images.clear();
  total_bytes = 0;
  // The pins are untracked while the entries still exist, and the counts are cleared in one go
  // instead of through uncount.
  for (auto& entry : placements)
    if (page::PageList::Pin* pin = entry.second.pin()) pages.untrackPin(pin);
  placements.clear();
  placement_counts_.clear();
}

}  // namespace nuvix::terminal::kitty
