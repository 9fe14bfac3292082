#include "font/atlas.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace nuvix::font {

std::string_view errorName(Atlas::Error e) {
  switch (e) {
    case Atlas::Error::AtlasFull:
      return "AtlasFull";
    case Atlas::Error::OutOfMemory:
      return "OutOfMemory";
  }
  return "Unknown";
}

namespace {
constexpr size_t kInitialNodes = 64;

// Pixels of an atlas on the process heap come from a mapping of their own: its pages are
// zero and take no memory until glyphs are written into them, while most of an atlas
// stays empty for long (the colour atlas often for good). Heap memory would be resident
// at once: a chunk reused from the heap must be zeroed by hand, and the driver's large
// blocks freed earlier make malloc serve even megabytes from its free lists.
bool mapsPixels(const Allocator& allocator) {
  return allocator == Allocator::heap();
}

uint8_t* allocPixels(const Allocator& allocator, size_t bytes) {
  if (mapsPixels(allocator)) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  auto* p = static_cast<uint8_t*>(allocator.alloc(bytes, 1));
  if (p != nullptr) std::memset(p, 0, bytes);
  return p;
}

void freePixels(const Allocator& allocator, uint8_t* pixels, size_t bytes) {
  if (pixels == nullptr) return;
  if (mapsPixels(allocator))
    munmap(pixels, bytes);
  else
    allocator.free(pixels, bytes, 1);
}
}  // namespace

Result<Atlas, Atlas::Error> Atlas::init(Allocator allocator, uint32_t size, Format format) {
  Atlas a;
  a.allocator_ = allocator;
  a.format_ = format;
  const size_t bytes = size_t{size} * size * depth(format);
  if (bytes > 0) {
    a.data_ = allocPixels(allocator, bytes);
    if (a.data_ == nullptr) return Err(Error::OutOfMemory);
  }
  a.size_ = size;
  a.nodes_ = static_cast<Node*>(allocator.alloc(kInitialNodes * sizeof(Node), alignof(Node)));
  if (a.nodes_ == nullptr) return Err(Error::OutOfMemory);  // the destructor frees data_
  a.node_capacity_ = kInitialNodes;
  a.modified_.fetch_add(1, std::memory_order_relaxed);
  a.resetNodes();
  return a;
}

Atlas::Atlas(Atlas&& o) noexcept
    : allocator_(o.allocator_),
      data_(o.data_),
      nodes_(o.nodes_),
      node_count_(o.node_count_),
      node_capacity_(o.node_capacity_),
      modified_(o.modified_.load(std::memory_order_relaxed)),
      resized_(o.resized_.load(std::memory_order_relaxed)),
      size_(o.size_),
      format_(o.format_) {
  o.data_ = nullptr;
  o.nodes_ = nullptr;
  o.node_count_ = o.node_capacity_ = 0;
  o.size_ = 0;
}

Atlas& Atlas::operator=(Atlas&& o) noexcept {
  if (this != &o) {
    release();
    allocator_ = o.allocator_;
    data_ = o.data_;
    nodes_ = o.nodes_;
    node_count_ = o.node_count_;
    node_capacity_ = o.node_capacity_;
    modified_.store(o.modified_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    resized_.store(o.resized_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    size_ = o.size_;
    format_ = o.format_;
    o.data_ = nullptr;
    o.nodes_ = nullptr;
    o.node_count_ = o.node_capacity_ = 0;
    o.size_ = 0;
  }
  return *this;
}

Atlas::~Atlas() {
  release();
}

void Atlas::release() {
  allocator_.free(nodes_, node_capacity_ * sizeof(Node), alignof(Node));
  freePixels(allocator_, data_, dataBytes(size_));
  nodes_ = nullptr;
  data_ = nullptr;
  node_count_ = node_capacity_ = 0;
}

void Atlas::clear() {
  modified_.fetch_add(1, std::memory_order_relaxed);
  if (data_ != nullptr) {
    // A mapping given back to the system reads as zeros again, and takes no memory.
    if (!mapsPixels(allocator_) || madvise(data_, dataBytes(size_), MADV_DONTNEED) != 0)
      std::memset(data_, 0, dataBytes(size_));
  }
  resetNodes();
}

void Atlas::resetNodes() {
  node_count_ = 0;
  if (size_ >= 2 && node_capacity_ > 0) nodes_[node_count_++] = Node{1, 1, size_ - 2};
}

bool Atlas::ensureNodeRoom() {
  if (node_count_ < node_capacity_) return true;
  const size_t capacity = node_capacity_ + node_capacity_ / 2 + 10;
  auto* grown = static_cast<Node*>(allocator_.alloc(capacity * sizeof(Node), alignof(Node)));
  if (grown == nullptr) return false;
  if (node_count_ > 0) std::memcpy(grown, nodes_, node_count_ * sizeof(Node));
  allocator_.free(nodes_, node_capacity_ * sizeof(Node), alignof(Node));
  nodes_ = grown;
  node_capacity_ = capacity;
  return true;
}

void Atlas::insertNode(size_t at, Node n) {
  std::memmove(nodes_ + at + 1, nodes_ + at, (node_count_ - at) * sizeof(Node));
  nodes_[at] = n;
  ++node_count_;
}

void Atlas::removeNode(size_t at) {
  std::memmove(nodes_ + at, nodes_ + at + 1, (node_count_ - at - 1) * sizeof(Node));
  --node_count_;
}

Result<Atlas::Region, Atlas::Error> Atlas::reserve(uint32_t width, uint32_t height) {
  if (width == 0 && height == 0) return Region{};
  if (node_count_ == 0) return Err(Error::AtlasFull);

  // The lowest bottom edge wins; on a tie the narrower non-empty starting node.
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  uint32_t best_bottom = kNone, best_width = kNone;
  size_t best_index = 0;
  Region best{};
  bool found = false;
  const uint64_t limit = uint64_t{size_} - 1;
  for (size_t i = 0; i < node_count_; ++i) {
    if (uint64_t{nodes_[i].x} + width > limit) continue;
    uint64_t y = nodes_[i].y;
    uint64_t remaining = width;
    bool fits = true;
    for (size_t j = i; remaining > 0; ++j) {
      if (j >= node_count_) {  // cannot happen while the nodes tile the columns
        fits = false;
        break;
      }
      y = std::max<uint64_t>(y, nodes_[j].y);
      if (y + height > limit) {
        fits = false;
        break;
      }
      remaining -= std::min<uint64_t>(remaining, nodes_[j].width);
    }
    if (!fits) continue;
    const uint64_t bottom = y + height;
    const bool lower = bottom < best_bottom;
    const bool narrower =
        bottom == best_bottom && nodes_[i].width > 0 && nodes_[i].width < best_width;
    if (lower || narrower) {
      best_bottom = uint32_t(bottom);
      best_width = nodes_[i].width;
      best_index = i;
      best = Region{nodes_[i].x, uint32_t(y), width, height};
      found = true;
    }
  }
  if (!found) return Err(Error::AtlasFull);
  if (!ensureNodeRoom()) return Err(Error::OutOfMemory);

  insertNode(best_index, Node{best.x, best.y + height, width});
  // Cut the nodes the new one overlaps.
  for (size_t i = best_index + 1; i < node_count_;) {
    const uint32_t end = nodes_[i - 1].x + nodes_[i - 1].width;
    if (nodes_[i].x >= end) break;
    const uint32_t shrink = end - nodes_[i].x;
    nodes_[i].x += shrink;
    nodes_[i].width -= std::min(shrink, nodes_[i].width);
    if (nodes_[i].width != 0) break;
    removeNode(i);
  }
  // Merge neighbours of equal height.
  for (size_t i = 0; i + 1 < node_count_;) {
    if (nodes_[i].y == nodes_[i + 1].y) {
      nodes_[i].width += nodes_[i + 1].width;
      removeNode(i + 1);
    } else {
      ++i;
    }
  }
  return best;
}

void Atlas::setRows(const Region& region, const uint8_t* source, size_t stride) {
  const size_t d = depth(format_);
  const size_t row_bytes = size_t{region.width} * d;
  if (row_bytes > 0) {
    for (uint32_t r = 0; r < region.height; ++r)
      std::memcpy(data_ + ((size_t{region.y} + r) * size_ + region.x) * d, source + r * stride,
                  row_bytes);
  }
  modified_.fetch_add(1, std::memory_order_relaxed);
}

void Atlas::set(const Region& region, const uint8_t* source) {
  setRows(region, source, size_t{region.width} * depth(format_));
}

Result<void, Atlas::Error> Atlas::grow(uint32_t new_size) {
  const uint32_t old = size_;
  if (new_size == old) return ok();
  if (new_size < old || old < 2) return ok();  // only ever enlarges a real atlas
  if (!ensureNodeRoom()) return Err(Error::OutOfMemory);
  auto* grown = allocPixels(allocator_, dataBytes(new_size));
  if (grown == nullptr) return Err(Error::OutOfMemory);

  uint8_t* previous = data_;
  const size_t previous_bytes = dataBytes(old);
  data_ = grown;
  size_ = new_size;
  // Rows 1 to old − 2 keep their place; the old border rows stay behind.
  const size_t d = depth(format_);
  setRows(Region{0, 1, old, old - 2}, previous + size_t{old} * d, size_t{old} * d);
  nodes_[node_count_++] = Node{old - 1, 1, new_size - old};
  freePixels(allocator_, previous, previous_bytes);
  modified_.fetch_add(1, std::memory_order_relaxed);
  resized_.fetch_add(1, std::memory_order_relaxed);
  return ok();
}

}  // namespace nuvix::font
