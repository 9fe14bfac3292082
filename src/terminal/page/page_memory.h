// Page blocks: whole virtual-memory pages aligned to page::kBlockAlign, mapped for the
// page lists of every screen in the process, and counted.
//
// A block given back is kept in a small cache shared by the process (at most
// kCachedBlocks blocks and kCachedBytes bytes, the oldest unmapped first) and handed to the
// next request of the same length, so a screen that is created and dropped, a full reset
// or a page rebuilt for more hyperlink room does not map, fault in and unmap fresh memory
// each time. A reused block still holds its earlier bytes: Page::initReused lays a page
// out over them and zeroes rows only as they come into use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nuvix::terminal::page {

inline constexpr size_t kCachedBlocks = 8;
inline constexpr size_t kCachedBytes = size_t{8} << 20;

struct Block {
  uint8_t* memory = nullptr;  // nullptr when the mapping failed
  bool zeroed = false;        // fresh from the operating system: every byte reads zero
};

// How a fresh block is mapped: in 4 KiB pages, so that only what is touched takes memory
// (the blocks a list starts with: a small screen stays small), or cut from a region in
// transparent huge pages (a growing scrollback: far fewer, dearer faults).
enum class Paging : uint8_t { small, huge };

// A block of `len` bytes (a multiple of kBlockAlign); a cached block whatever its paging.
Block mapBlock(size_t len, Paging paging);
// Gives a block from mapBlock back: kept in the cache, or unmapped.
void unmapBlock(uint8_t* block, size_t len);
// Unmaps every cached block (tests that count mapped bytes start from here).
void dropCachedBlocks();

// Bytes of blocks mapped now (cached ones included) and at most since resetMappedPeak.
size_t mappedBytes();
size_t mappedPeak();
void resetMappedPeak();

}  // namespace nuvix::terminal::page
