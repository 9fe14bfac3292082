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

// Whole virtual-memory pages aligned to the block alignment: map a little more and give
// back what lies outside the aligned range.
uint8_t* mapFresh(size_t len) {
  const size_t extra = kBlockAlign;
  void* raw =
      mmap(nullptr, len + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + extra - 1) / extra * extra;
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + len + extra;
  if (end > aligned + len) munmap(reinterpret_cast<void*>(aligned + len), end - (aligned + len));
  countMapped(len);
  return reinterpret_cast<uint8_t*>(aligned);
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

Block mapBlock(size_t len) {
  if (uint8_t* reused = cache().take(len)) return {reused, false};
  return {mapFresh(len), true};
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
