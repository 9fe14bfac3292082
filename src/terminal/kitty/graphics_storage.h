// The kitty graphics image store of a screen: stored images, their placements on the
// grid, a byte budget and the dirty flag by which the renderer knows to lay images out
// again. Loading, eviction and the other delete selectors come with the graphics
// commands; this is the store's records and the life cycle the screen needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <variant>
#include <vector>

#include "terminal/page/page_list.h"

namespace nuvix::terminal::kitty {

struct Transmission {
  enum class Format : uint8_t { rgb = 0, rgba = 1, png = 2, gray_alpha = 3, gray = 4 };
  enum class Compression : uint8_t { none = 0, zlib_deflate = 1 };
  // Bytes per pixel; 0 for png, whose size comes from decoding.
  static constexpr uint32_t bpp(Format f) {
    switch (f) {
      case Format::gray:
        return 1;
      case Format::gray_alpha:
        return 2;
      case Format::rgb:
        return 3;
      case Format::rgba:
        return 4;
      case Format::png:
        return 0;
    }
    return 0;
  }
};

// An instant of the monotonic uptime clock.
struct Instant {
  int64_t sec = 0;
  int64_t nsec = 0;
  friend constexpr bool operator==(const Instant&, const Instant&) = default;
};

struct Image {
  std::vector<uint8_t> data;
  Instant transmit_time;
  uint32_t id = 0;
  uint32_t number = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  Transmission::Format format = Transmission::Format::rgb;
  Transmission::Compression compression = Transmission::Compression::none;
  bool implicit_id = false;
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

  struct Virtual {};
  struct Placement {
    // A tracked pin of the top-left cell, owned by the placement, or no position.
    std::variant<PageList::Pin*, Virtual> location = Virtual{};
    uint32_t x_offset = 0;
    uint32_t y_offset = 0;
    uint32_t source_x = 0;
    uint32_t source_y = 0;
    uint32_t source_width = 0;
    uint32_t source_height = 0;
    uint32_t columns = 0;
    uint32_t rows = 0;
    int32_t z = 0;
    bool pinned() const { return std::holds_alternative<PageList::Pin*>(location); }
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

  // The `all` delete selector: every pinned placement goes (its pin untracked first);
  // with delete_data also every image no remaining placement shows.
  void deleteAll(PageList& pages, bool delete_data);
  // Frees every image and untracks the pin of every pinned placement.
  void deinit(PageList& pages);

  std::unordered_map<uint32_t, Image, IdHash> images;
  std::unordered_map<PlacementKey, Placement, KeyHash> placements;
  size_t total_bytes = 0;
  size_t total_limit = 0;
  uint32_t next_image_id = kFirstImplicitId;
  uint32_t next_internal_placement_id = 0;
  bool dirty = false;
};

}  // namespace nuvix::terminal::kitty
