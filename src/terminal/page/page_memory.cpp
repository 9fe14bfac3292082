#include "terminal/page/page_memory.h"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <mutex>

#include "terminal/page/page.h"

namespace nuvix::terminal::page {

namespace {

std::atomic<size_t> mapped_bytes{0};
std::atomic<size_t> mapped_peak{0};

void countMapped(size_t len) {
  const size_t now = mapped_bytes.fetch_add(len, std::memory_order_relaxed) + len;
  size_t peak = mapped_peak.load(std::memory_order_relaxed);
  while (now > peak && !mapped_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void unmapNow(uint8_t* block, size_t len) {
  munmap(block, len);
  mapped_bytes.fetch_sub(len, std::memory_order_relaxed);
}

// Fresh blocks in huge pages are cut one after the other from regions aligned to
// transparent huge pages and marked for them: a growing scrollback then faults its memory
// in 2 MiB at a time instead of 4 KiB, each fault far dearer than the zeroing it does. The
// blocks a list starts with are mapped alone in small pages instead: a 2 MiB fault there
// would make every small screen (a fresh terminal, each tmux pane) hold whole huge pages
// of which it touches a few KiB. Each block stays
// a mapping of its own, unmapped alone; the part of the region not yet handed out is only
// reserved address space, and a tail too short for the next block is unmapped. A region
// holds 128 standard blocks, which tile its huge pages exactly.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kRegionBytes = 128 * std_page_size;
static_assert(kRegionBytes % kHugePage == 0, "standard blocks tile the region's huge pages");

uint8_t* mapAligned(size_t len, size_t align) {
  void* raw =
      mmap(nullptr, len + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + align - 1) / align * align;
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + len + align;
  if (end > aligned + len) munmap(reinterpret_cast<void*>(aligned + len), end - (aligned + len));
  return reinterpret_cast<uint8_t*>(aligned);
}

uint8_t* mapHuge(size_t len) {
  uint8_t* region = mapAligned(len, kHugePage);
#ifdef MADV_HUGEPAGE
  if (region != nullptr) madvise(region, len, MADV_HUGEPAGE);  // advice: 4 KiB pages otherwise
#endif
  return region;
}

class BlockCarver {
 public:
  uint8_t* take(size_t len) {
    if (len > kRegionBytes / 4) return mapHuge(len);
    std::lock_guard lock(mutex_);
    if (len > left_) {
      if (left_ > 0) munmap(next_, left_);
      next_ = mapHuge(kRegionBytes);
      left_ = next_ != nullptr ? kRegionBytes : 0;
      if (next_ == nullptr) return nullptr;
    }
    uint8_t* block = next_;
    next_ += len;
    left_ -= len;
    return block;
  }

 private:
  std::mutex mutex_;
  uint8_t* next_ = nullptr;
  size_t left_ = 0;
};

// Never destroyed, as the cache below.
BlockCarver& carver() {
  static BlockCarver* c = new BlockCarver();
  return *c;
}

// Whole virtual-memory pages aligned to the block alignment.
uint8_t* mapFresh(size_t len, Paging paging) {
  uint8_t* block = paging == Paging::huge ? carver().take(len) : mapAligned(len, kBlockAlign);
  if (block != nullptr) countMapped(len);
  return block;
}

// The blocks given back lately, oldest first.
class BlockCache {
 public:
  uint8_t* take(size_t len) {
    std::lock_guard lock(mutex_);
    for (size_t i = count_; i-- > 0;) {
      if (entries_[i].len != len) continue;
      uint8_t* block = entries_[i].block;
      removeAt(i);
      return block;
    }
    return nullptr;
  }

  // False when the block is too large to keep; the caller unmaps it. Older blocks make
  // room and are unmapped here.
  bool put(uint8_t* block, size_t len) {
    if (len > kCachedBytes) return false;
    std::lock_guard lock(mutex_);
    while (count_ == kCachedBlocks || bytes_ + len > kCachedBytes) {
      unmapNow(entries_[0].block, entries_[0].len);
      removeAt(0);
    }
    entries_[count_++] = {block, len};
    bytes_ += len;
    return true;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    while (count_ > 0) {
      unmapNow(entries_[0].block, entries_[0].len);
      removeAt(0);
    }
  }

 private:
  struct Entry {
    uint8_t* block = nullptr;
    size_t len = 0;
  };

  void removeAt(size_t i) {
    bytes_ -= entries_[i].len;
    for (size_t j = i + 1; j < count_; ++j)
      entries_[j - 1] = entries_[j];
    --count_;
  }

  std::mutex mutex_;
  std::array<Entry, kCachedBlocks> entries_{};
  size_t count_ = 0;
  size_t bytes_ = 0;
};

// Never destroyed: page lists of static objects may give blocks back during exit.
BlockCache& cache() {
  static BlockCache* c = new BlockCache();
  return *c;
}

}  // namespace

Block mapBlock(size_t len, Paging paging) {
  if (uint8_t* reused = cache().take(len)) return {reused, false};
  return {mapFresh(len, paging), true};
}

void unmapBlock(uint8_t* block, size_t len) {
  if (!cache().put(block, len)) unmapNow(block, len);
}

void dropCachedBlocks() {
  cache().clear();
}

size_t mappedBytes() {
  return mapped_bytes.load(std::memory_order_relaxed);
}

size_t mappedPeak() {
  return mapped_peak.load(std::memory_order_relaxed);
}

void resetMappedPeak() {
  mapped_peak.store(mapped_bytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace nuvix::terminal::page
