// The kitty graphics image store of a screen: stored images, their placements on the
// grid, a chunked transmission in progress, a byte budget kept by eviction, the delete
// selectors of the protocol, and the dirty flag by which the renderer knows to lay
// images out again.
//
// A pinned placement owns a tracked pin of the page list, so it follows its cell through
// scrolling, reflow and scrollback pruning (a pruned pin is marked garbage by the page
// list). Whoever removes a placement untracks its pin first; every operation here that
// removes placements does so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "datastruct/result.h"
#include "terminal/kitty/graphics_command.h"
#include "terminal/kitty/graphics_image.h"
#include "terminal/page/page_list.h"
#include "terminal/page/point.h"

namespace nuvix::terminal::kitty {

enum class StorageError : uint8_t { OutOfMemory };
std::string_view errorName(StorageError e);

// The terminal's size as placements measure themselves against it.
struct GridSize {
  uint16_t cols = 0;
  uint16_t rows = 0;
  uint32_t width_px = 0;
  uint32_t height_px = 0;

  // One cell in pixels; 0 while the pixel size is smaller than the cell count.
  uint32_t cellWidth() const { return cols == 0 ? 0 : width_px / cols; }
  uint32_t cellHeight() const { return rows == 0 ? 0 : height_px / rows; }
};

// What the position-based delete selectors read of the terminal: the active screen's
// rows and cursor (active-area coordinates) and the terminal's size.
struct ScreenView {
  page::PageList& pages;
  page::Coordinate cursor;
  GridSize size;
};

class ImageStorage {
 public:
  struct PlacementKey {
    enum class Tag : uint8_t { internal = 0, external = 1 };
    uint32_t image_id = 0;
    Tag tag = Tag::internal;
    uint32_t id = 0;
    friend constexpr bool operator==(const PlacementKey&, const PlacementKey&) = default;
  };

  // The cells a placement covers; the pins are untracked and valid until the next page
  // operation.
  struct Rect {
    page::PageList::Pin top_left;
    page::PageList::Pin bottom_right;
  };

  // A size in cells.
  struct CellSize {
    uint32_t columns = 0;
    uint32_t rows = 0;
  };

  struct Virtual {};
  struct Placement {
    // A tracked pin of the top-left cell, owned by the placement, or no position.
    std::variant<page::PageList::Pin*, Virtual> location = Virtual{};
    uint32_t x_offset = 0;
    uint32_t y_offset = 0;
    uint32_t source_x = 0;
    uint32_t source_y = 0;
    uint32_t source_width = 0;  // 0: the image's width
    uint32_t source_height = 0;
    uint32_t columns = 0;  // 0: derived from the pixel size
    uint32_t rows = 0;
    int32_t z = 0;

    page::PageList::Pin* pin() const {
      auto* p = std::get_if<page::PageList::Pin*>(&location);
      return p ? *p : nullptr;
    }
    bool pinned() const { return pin() != nullptr; }

    // The size in cells: the requested columns and rows, or what the source rectangle
    // (scaled to a requested column or row count) and the offsets need in cells of the
    // terminal's size. Saturates instead of overflowing.
    CellSize gridSize(const Image& image, const GridSize& size) const;
    // The cells covered, from the pin down (clamped to the last row of the list) and
    // right (clamped to the last column); none for a virtual placement.
    std::optional<Rect> rect(const Image& image, const GridSize& size) const;
  };

  struct IdHash {
    size_t operator()(uint32_t id) const;
  };
  struct KeyHash {
    size_t operator()(const PlacementKey& k) const;
  };

  static constexpr uint32_t kFirstImplicitId = 2147483647;

  explicit ImageStorage(size_t limit = 0);
  ImageStorage(ImageStorage&&) noexcept = default;
  ImageStorage& operator=(ImageStorage&&) noexcept = default;

  // ---- the budget ----

  // Sets the byte budget. 0 frees everything and leaves a fresh store with limit 0 (kitty
  // graphics off); a limit below what is stored evicts down to it (set even when that
  // falls short, after a warning). OutOfMemory leaves store and limit unchanged.
  Result<void, StorageError> setLimit(page::PageList& pages, size_t limit);
  // Frees images in eviction order (unplaced before placed, older before newer, lower id
  // first) together with their placements until more than `required_bytes` are freed;
  // false when all were freed without getting there. Does not touch `loading` or `dirty`.
  Result<bool, StorageError> evictImage(page::PageList& pages, size_t required_bytes);

  // ---- images and placements ----

  // Stores a completed image under its id, replacing (and freeing) one stored before
  // under that id, whose placements then show the new image. The caller has made room.
  Result<Image*, StorageError> putImage(Image image);
  // Stores a placement under `key`; one stored before under it is removed (its pin
  // untracked). On OutOfMemory nothing changed and the caller still owns the new pin.
  Result<void, StorageError> putPlacement(page::PageList& pages, const PlacementKey& key,
                                          const Placement& placement);
  Image* find(uint32_t image_id);
  // The image with this number transmitted last (of equal times, the higher id).
  Image* newest(uint32_t image_number);

  // ---- deletion ----

  // Runs one selector of the protocol's delete command (its delete flag frees the image
  // data too). Bad values are logged and change nothing.
  void delete_(const ScreenView& screen, const Delete& selector);
  // The `all` selector: every pinned placement goes; with delete_data also every image
  // no remaining placement (pinned or virtual) shows.
  void deleteAll(page::PageList& pages, bool delete_data);
  // Placement (image_id, external placement_id), or every placement of the image when
  // placement_id is 0.
  void deleteById(page::PageList& pages, uint32_t image_id, uint32_t placement_id,
                  bool delete_data);
  // Every pinned placement covering the cell at `point` (active area), and with `z` only
  // those of that z.
  void deleteIntersecting(const ScreenView& screen, page::Point point, bool delete_data,
                          std::optional<int32_t> z = std::nullopt);
  // Frees the image when no placement shows it.
  void deleteIfUnused(uint32_t image_id);

  // Frees the loading image, every image, and untracks the pin of every pinned placement.
  void deinit(page::PageList& pages);

  std::unordered_map<uint32_t, Image, IdHash> images;
  std::unordered_map<PlacementKey, Placement, KeyHash> placements;
  std::optional<LoadingImage> loading;  // a chunked transmission in progress
  size_t total_bytes = 0;
  size_t total_limit = 0;  // 0: kitty graphics are off for this screen
  uint32_t next_image_id = kFirstImplicitId;
  uint32_t next_internal_placement_id = 0;
  bool dirty = false;

 private:
  using PlacementIter = std::unordered_map<PlacementKey, Placement, KeyHash>::iterator;

  // Untracks the placement's pin and removes it; returns the next entry.
  PlacementIter removePlacement(page::PageList& pages, PlacementIter it);
  // One placement of the image fewer in placement_counts_.
  void uncount(uint32_t image_id);
  // Removes every placement for which `match(key, placement)` holds, freeing the images
  // left unshown when `delete_data`, and raises dirty.
  template <class Match>
  void removePlacementsIf(page::PageList& pages, bool delete_data, Match match);
  // Whether any placement (pinned or virtual) shows the image: constant time, as deletes
  // and evictions ask it once per placement or image.
  bool shown(uint32_t image_id) const { return placement_counts_.count(image_id) != 0; }
  void freeImage(std::unordered_map<uint32_t, Image, IdHash>::iterator it);

  // The number of placements of each image id that has any, kept with `placements` by
  // putPlacement, removePlacement and deinit.
  std::unordered_map<uint32_t, uint32_t, IdHash> placement_counts_;
};

}  // namespace nuvix::terminal::kitty
