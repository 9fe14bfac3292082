/*
 * Grows, copies, reverses and compares the column-wise chunk lists of highlights, and turns a
 * match into plain or tracked pins. The four columns share one block, so layOut alone decides
 * where each begins, while reserve and deinit must agree on its size, kChunkBytes times the
 * capacity. clone gets its block through reserve.
 */
#include "terminal/highlight.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "terminal/screen.h"

namespace nuvix::terminal::highlight {

namespace {

// Bytes of one chunk over the four columns.
constexpr size_t kChunkBytes =
    sizeof(page::PageList::Node*) + sizeof(uint64_t) + sizeof(uint16_t) + sizeof(uint16_t);

// Points the four columns into a block of `cap` chunks.
void layOut(Flattened& f, void* block, size_t cap) {
  // The columns run from the widest type to the narrowest, so each is aligned for any `cap`
  // without padding. With 8-byte pointers and `cap` 3, nodes start at 0, serials at 24, starts at
  // 48 and ends at 54, in 60 bytes.
  auto* bytes = static_cast<uint8_t*>(block);
  f.nodes = reinterpret_cast<page::PageList::Node**>(bytes);
  f.serials = reinterpret_cast<uint64_t*>(bytes + cap * sizeof(page::PageList::Node*));
  f.starts = reinterpret_cast<uint16_t*>(bytes + cap * (sizeof(page::PageList::Node*) + 8));
  f.ends = f.starts + cap;
  f.capacity = cap;
}

void copyColumns(Flattened& to, const Flattened& from, size_t n) {
  if (n == 0) return;
  std::memcpy(to.nodes, from.nodes, n * sizeof(page::PageList::Node*));
  std::memcpy(to.serials, from.serials, n * sizeof(uint64_t));
  std::memcpy(to.starts, from.starts, n * sizeof(uint16_t));
  std::memcpy(to.ends, from.ends, n * sizeof(uint16_t));
}

}  // namespace

void Tracked::untrack(page::PageList& pages) const {
  if (start) pages.untrackPin(start);
  if (end) pages.untrackPin(end);
}

Result<Tracked, AllocError> track(const Untracked& u, Screen& screen) {
  auto start = screen.pages().trackPin(u.start);
  if (!start) return Err(AllocError::OutOfMemory);
  auto end = screen.pages().trackPin(u.end);
  if (!end) {
    // The first pin is already tracked, so it goes back before the error is returned.
    screen.pages().untrackPin(*start);
    return Err(AllocError::OutOfMemory);
  }
  return Tracked{*start, *end};
}

Result<void, AllocError> Flattened::reserve(Allocator alloc, size_t n) {
  if (n <= capacity) return ok();
  // Keeps the size computed below from wrapping round to a small block.
  if (n > std::numeric_limits<size_t>::max() / kChunkBytes) return Err(AllocError::OutOfMemory);
  void* block = alloc.alloc(n * kChunkBytes, alignof(uint64_t));
  if (block == nullptr) return Err(AllocError::OutOfMemory);
  // The copy goes through a second record because `*this` must still point at the old block while
  // it is read; layOut then redirects it and leaves `len` alone.
  Flattened grown;
  layOut(grown, block, n);
  copyColumns(grown, *this, len);
  void* old = nodes;
  const size_t old_cap = capacity;
  layOut(*this, block, n);
  alloc.free(old, old_cap * kChunkBytes, alignof(uint64_t));
  return ok();
}

void Flattened::reverseChunks() {
  std::reverse(nodes, nodes + len);
  std::reverse(serials, serials + len);
  std::reverse(starts, starts + len);
  std::reverse(ends, ends + len);
}

Untracked Flattened::untracked() const {
  const Chunk first = chunk(0);
  const Chunk last = chunk(len - 1);
  // `end` is exclusive: a last chunk of rows [0, 5) puts the end pin on row 4.
  return {page::PageList::Pin{first.node, first.start, top_x, false},
          page::PageList::Pin{last.node, static_cast<uint16_t>(last.end - 1), bot_x, false}};
}

Result<Flattened, AllocError> Flattened::clone(Allocator alloc) const {
  Flattened copy;
  copy.top_x = top_x;
  copy.bot_x = bot_x;
  // With no chunks there is no block to make, and the columns stay null.
  if (len == 0) return copy;
  if (auto r = copy.reserve(alloc, len); !r) return Err(r.error());
  copyColumns(copy, *this, len);
  copy.len = len;
  return copy;
}

void Flattened::deinit(Allocator alloc) {
  if (nodes != nullptr) alloc.free(nodes, capacity * kChunkBytes, alignof(uint64_t));
  *this = Flattened{};
}

bool Flattened::eql(const Flattened& o) const {
  if (len != o.len || top_x != o.top_x || bot_x != o.bot_x) return false;
  // Serials count too: the same rows of a node under another serial are not equal.
  for (size_t i = 0; i < len; ++i)
    if (chunk(i) != o.chunk(i)) return false;
  return true;
}

}  // namespace nuvix::terminal::highlight
