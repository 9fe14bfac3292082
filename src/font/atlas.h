// A square texture atlas of glyph rasters, packed by a skyline.
//
// The grid rasterises glyphs into two atlases (greyscale coverage and premultiplied BGRA
// colour) and the renderer uploads them as textures. The atlas deals only in pixel
// rectangles: `reserve` hands out a region, `set` copies a raster into it, and `grow`
// doubles the side when nothing fits, keeping every region already handed out where it
// was. A one-pixel border around the edge is never handed out and stays zero.
//
// Two atomic counters tell the renderer what to do without taking the grid's lock:
// `modified` rises with every change of the pixels (it must re-upload), `resized` with
// every growth (it must re-create its texture).
//
//   auto atlas = Atlas::init(Allocator::heap(), 512, Atlas::Format::greyscale);
//   auto region = atlas->reserve(w, h);          // AtlasFull: grow, then try again
//   if (region) atlas->set(*region, pixels);
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "datastruct/allocator.h"
#include "datastruct/result.h"

namespace nuvix::font {

class Atlas {
 public:
  enum class Format : uint8_t { greyscale = 0, rgb = 1, bgra = 2 };
  enum class Error : uint8_t { AtlasFull, OutOfMemory };

  // The columns x to x + width − 1 are used from row 0 down to row y − 1.
  struct Node {
    uint32_t x = 0, y = 0, width = 0;
    friend bool operator==(const Node&, const Node&) = default;
  };
  struct Region {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Region&, const Region&) = default;
  };

  static constexpr uint32_t depth(Format f) {
    return f == Format::greyscale ? 1 : f == Format::rgb ? 3 : 4;
  }

  // A zeroed atlas of size × size pixels with one free node. Error: OutOfMemory.
  static Result<Atlas, Error> init(Allocator allocator, uint32_t size, Format format);

  Atlas() = default;
  Atlas(Atlas&& o) noexcept;
  Atlas& operator=(Atlas&& o) noexcept;
  Atlas(const Atlas&) = delete;
  Atlas& operator=(const Atlas&) = delete;
  ~Atlas();

  // Zeroes the pixels and frees every region.
  void clear();
  // A free region of width × height. Writes no pixels. Errors: AtlasFull (nothing
  // changed), OutOfMemory.
  Result<Region, Error> reserve(uint32_t width, uint32_t height);
  // Copies a raster of region.width × region.height pixels, rows top first, into a region
  // `reserve` handed out.
  void set(const Region& region, const uint8_t* source);
  // Copies `height` rows of `width` pixels, each `stride` bytes apart in the source.
  void setRows(const Region& region, const uint8_t* source, size_t stride);
  // Doubles (or otherwise enlarges) the atlas; regions keep their coordinates. Error:
  // OutOfMemory, nothing changed.
  Result<void, Error> grow(uint32_t new_size);

  uint32_t size() const { return size_; }
  Format format() const { return format_; }
  uint32_t bytesPerPixel() const { return depth(format_); }
  std::span<const uint8_t> data() const { return {data_, dataBytes(size_)}; }
  std::span<const Node> nodes() const { return {nodes_, node_count_}; }
  uint64_t modified() const { return modified_.load(std::memory_order_relaxed); }
  uint64_t resized() const { return resized_.load(std::memory_order_relaxed); }

 private:
  size_t dataBytes(uint32_t size) const { return size_t{size} * size * depth(format_); }
  // Makes room for one more node; the list grows by half its capacity plus 10.
  bool ensureNodeRoom();
  void insertNode(size_t at, Node n);
  void removeNode(size_t at);
  void release();
  // One free span across the atlas inside its border, the pixels as they are.
  void resetNodes();

  Allocator allocator_{};
  uint8_t* data_ = nullptr;
  Node* nodes_ = nullptr;
  size_t node_count_ = 0;
  size_t node_capacity_ = 0;
  std::atomic<uint64_t> modified_{0};
  std::atomic<uint64_t> resized_{0};
  uint32_t size_ = 0;
  Format format_ = Format::greyscale;
};

std::string_view errorName(Atlas::Error e);

}  // namespace nuvix::font
