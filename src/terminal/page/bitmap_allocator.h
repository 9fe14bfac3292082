// BitmapAllocator: runs of fixed-size chunks inside a page block.
//
// One region of the block holds a bitmap of 64-bit words (1 = free) followed directly by
// the chunks. The allocator itself records only offsets, so it stays valid when the block
// is copied. It never grows: a full allocator is an error for the page to report.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "datastruct/result.h"
#include "terminal/page/size.h"

namespace nuvix::terminal::page {

// Claims n consecutive free chunks, first fit from the lowest address, and returns the
// index of the first; nothing when no run is long enough (the bitmap is unchanged).
inline std::optional<uint64_t> findFreeChunks(uint64_t* words, uint64_t count, uint64_t n) {
  if (n == 0) return std::nullopt;
  if (n <= 64) {
    for (uint64_t w = 0; w < count; ++w) {
      const uint64_t word = words[w];
      if (word == 0) continue;
      // After the loop bit b of m is set when bits b .. b+n-1 of the word are all free.
      uint64_t m = word;
      uint64_t len = 1;
      while (len < n && m != 0) {
        const uint64_t s = len < n - len ? len : n - len;
        m &= m >> s;
        len += s;
      }
      if (m == 0) continue;
      const int b = std::countr_zero(m);
      const uint64_t mask = n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1) << b;
      words[w] &= ~mask;
      return w * 64 + static_cast<uint64_t>(b);
    }
    return std::nullopt;
  }
  uint64_t w = 0;
  while (w < count) {
    const uint64_t h = static_cast<uint64_t>(std::countl_one(words[w]));
    if (h == 0) {
      ++w;
      continue;
    }
    const uint64_t r = n - h;  // > 0 since h <= 64 < n
    const uint64_t full = (r - 1) / 64;
    const uint64_t tail = r - 64 * full;  // 1 .. 64
    const uint64_t tail_mask = tail == 64 ? ~uint64_t{0} : (uint64_t{1} << tail) - 1;
    // The words run out: no later word can start a run either.
    if (w + full + 1 >= count) return std::nullopt;
    uint64_t broken = 0;
    for (uint64_t k = 1; k <= full; ++k) {
      if (words[w + k] != ~uint64_t{0}) {
        broken = w + k;
        break;
      }
    }
    if (broken == 0 && (words[w + full + 1] & tail_mask) != tail_mask) broken = w + full + 1;
    if (broken != 0) {
      w = broken;
      continue;
    }
    words[w] &= ~(~uint64_t{0} << (64 - h));
    for (uint64_t k = 1; k <= full; ++k)
      words[w + k] = 0;
    words[w + full + 1] &= ~tail_mask;
    return w * 64 + (64 - h);
  }
  return std::nullopt;
}

// Sets the bits of chunks [first, first + n).
inline void freeChunks(uint64_t* words, uint64_t first, uint64_t n) {
  while (n > 0) {
    const uint64_t w = first / 64;
    const uint64_t b = first % 64;
    const uint64_t take = n < 64 - b ? n : 64 - b;
    const uint64_t mask = take == 64 ? ~uint64_t{0} : ((uint64_t{1} << take) - 1) << b;
    words[w] |= mask;
    first += take;
    n -= take;
  }
}

template <uint32_t kChunkSize>
class BitmapAllocator {
 public:
  enum class Error : uint8_t { OutOfMemory };
  static constexpr uint32_t chunk_size = kChunkSize;

  struct Layout {
    uint64_t total_size = 0;
    uint64_t chunk_count = 0;
    uint64_t bitmap_count = 0;
    uint64_t chunks_start = 0;  // from the region's start
  };

  // The region for a byte budget: ceil(B / chunk) chunks behind a bitmap of ceil(C / 64)
  // words.
  static constexpr Layout layout(uint64_t bytes) {
    Layout l;
    l.chunk_count = page::ceilDiv(bytes, kChunkSize);
    l.bitmap_count = page::ceilDiv(l.chunk_count, 64);
    l.chunks_start = l.bitmap_count * 8;
    l.total_size = l.chunks_start + l.chunk_count * kChunkSize;
    return l;
  }

  // Writes a fresh bitmap into the region at `offset`: every chunk free. Bits that stand
  // for no chunk (a budget that is not a multiple of 64 chunks) are marked used.
  static BitmapAllocator init(uint8_t* base, page::Offset offset, const Layout& l) {
    BitmapAllocator a;
    a.bitmap_offset = offset;
    a.chunks_offset = static_cast<page::Offset>(offset + l.chunks_start);
    a.bitmap_count = static_cast<uint32_t>(l.bitmap_count);
    uint64_t* words = a.bitmap(base);
    for (uint64_t w = 0; w < l.bitmap_count; ++w)
      words[w] = ~uint64_t{0};
    if (const uint64_t extra = l.chunk_count % 64; extra != 0)
      words[l.bitmap_count - 1] = (uint64_t{1} << extra) - 1;
    return a;
  }

  // Claims room for `bytes` bytes and returns the offset of the first chunk. A request of
  // 0 bytes claims nothing. The search starts at the first word with a free chunk: a
  // page filled from the front (graphemes of scrolling text) would otherwise scan all
  // of its full words at every claim.
  Result<page::Offset, Error> alloc(uint8_t* base, uint64_t bytes) const {
    if (bytes == 0) return chunks_offset;
    uint64_t* words = bitmap(base);
    while (full_words < bitmap_count && words[full_words] == 0)
      ++full_words;
    const uint64_t n = page::ceilDiv(bytes, kChunkSize);
    if (n == 1) {
      // The first free chunk: the lowest bit of the first word that has one.
      if (full_words == bitmap_count) return Err(Error::OutOfMemory);
      uint64_t& word = words[full_words];
      const auto b = static_cast<uint64_t>(std::countr_zero(word));
      word &= word - 1;
      return static_cast<page::Offset>(chunks_offset + (full_words * 64 + b) * kChunkSize);
    }
    const auto index = findFreeChunks(words + full_words, bitmap_count - full_words, n);
    if (!index) return Err(Error::OutOfMemory);
    return static_cast<page::Offset>(chunks_offset + (full_words * 64 + *index) * kChunkSize);
  }

  // Releases the chunks of a run of `bytes` bytes claimed by alloc.
  void free(uint8_t* base, page::Offset offset, uint64_t bytes) const {
    if (bytes == 0) return;
    const uint64_t first = (offset - chunks_offset) / kChunkSize;
    freeChunks(bitmap(base), first, page::ceilDiv(bytes, kChunkSize));
    if (first / 64 < full_words) full_words = static_cast<uint32_t>(first / 64);
  }

  uint64_t* bitmap(uint8_t* base) const { return page::at<uint64_t>(base, bitmap_offset); }
  const uint64_t* bitmap(const uint8_t* base) const {
    return page::at<uint64_t>(base, bitmap_offset);
  }
  uint8_t* chunk(uint8_t* base, page::Offset offset) const { return base + offset; }

  // Number of free chunks (for inspection and tests).
  uint64_t freeChunkCount(const uint8_t* base) const {
    uint64_t free_bits = 0;
    for (uint32_t w = 0; w < bitmap_count; ++w)
      free_bits += std::popcount(bitmap(base)[w]);
    return free_bits;
  }

  // Bytes claimed in a region laid out for `bytes` bytes.
  uint64_t usedBytes(const uint8_t* base, uint64_t bytes) const {
    return (page::ceilDiv(bytes, kChunkSize) - freeChunkCount(base)) * kChunkSize;
  }

  page::Offset bitmap_offset = 0;
  page::Offset chunks_offset = 0;
  uint32_t bitmap_count = 0;
  // Every bitmap word below this one is 0 (all its chunks claimed); 0 is always true. A
  // search hint only, kept up by alloc and free, which write the bitmap in the block.
  mutable uint32_t full_words = 0;
};

}  // namespace nuvix::terminal::page
