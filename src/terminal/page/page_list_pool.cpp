// The page list's memory pool (blocks for pages, nodes and pins) and its count of the
// blocks mapped.
#include "terminal/page/page_list.h"

#include <cstring>
#include <new>

#include "terminal/page/page_memory.h"

namespace nuvix::terminal::page {

namespace {

// The pool's free blocks are linked through their first bytes.
void pushBlock(uint8_t*& head, uint8_t* block) {
  std::memcpy(block, &head, sizeof head);
  head = block;
}

uint8_t* popBlock(uint8_t*& head) {
  uint8_t* b = head;
  std::memcpy(&head, b, sizeof head);
  return b;
}

// Unmaps the blocks of a free list past its first `keep`; returns how many of `keep` it
// did not use.
size_t trimBlocks(uint8_t*& head, size_t keep) {
  uint8_t** link = &head;
  for (; keep > 0 && *link != nullptr; --keep)
    link = reinterpret_cast<uint8_t**>(*link);
  uint8_t* rest = *link;
  *link = nullptr;
  while (rest != nullptr)
    page::unmapBlock(popBlock(rest), page::std_page_size);
  return keep;
}

}  // namespace

// ---- block accounting ----

void PageList::unmapBlock(uint8_t* block, size_t len) {
  page::unmapBlock(block, len);
}

size_t PageList::mappedBytes() {
  return page::mappedBytes();
}

size_t PageList::mappedPeak() {
  return page::mappedPeak();
}

void PageList::resetMappedPeak() {
  page::resetMappedPeak();
}

// ---- memory pool ----

Result<void, PageList::Error> PageList::MemoryPool::init(Allocator alloc, size_t preheat) {
  alloc_ = alloc;
  for (size_t i = 0; i < preheat; ++i) {
    void* n = alloc_.alloc(sizeof(Node), alignof(Node));
    // In small pages: a screen that never grows (a fresh terminal, each tmux pane) holds
    // only what it touches of them.
    const page::Block b = page::mapBlock(page::std_page_size, page::Paging::small);
    if (n == nullptr || b.memory == nullptr) {
      alloc_.free(n, sizeof(Node), alignof(Node));
      if (b.memory) unmapBlock(b.memory, page::std_page_size);
      deinit();
      return Err(Error::OutOfMemory);
    }
    putNode(new (n) Node());
    pushBlock(b.zeroed ? zeroed_pages_ : free_pages_, b.memory);
  }
  for (size_t i = 0; i < 8; ++i) {
    void* p = alloc_.alloc(sizeof(PinSlot), alignof(PinSlot));
    if (p == nullptr) {
      deinit();
      return Err(Error::OutOfMemory);
    }
    putPin(&(new (p) PinSlot())->pin);
  }
  return ok();
}

void PageList::MemoryPool::deinit() {
  while (free_nodes_) {
    Node* n = free_nodes_;
    free_nodes_ = n->next;
    n->~Node();
    alloc_.free(n, sizeof(Node), alignof(Node));
  }
  trimPages(0);
  while (free_pins_) {
    PinSlot* s = free_pins_;
    free_pins_ = s->next_free;
    s->~PinSlot();
    alloc_.free(s, sizeof(PinSlot), alignof(PinSlot));
  }
}

PageList::Node* PageList::MemoryPool::takeNode() {
  if (free_nodes_) {
    Node* n = free_nodes_;
    free_nodes_ = n->next;
    *n = Node();
    return n;
  }
  void* mem = alloc_.alloc(sizeof(Node), alignof(Node));
  return mem ? new (mem) Node() : nullptr;
}

void PageList::MemoryPool::putNode(Node* node) {
  node->next = free_nodes_;
  free_nodes_ = node;
}

page::Block PageList::MemoryPool::takePage() {
  // A block given back is still warm in the cache; a zeroed one spares its page the
  // zeroing of each row it takes into use, and a small screen the memory of rows it
  // never writes.
  if (free_pages_) return {popBlock(free_pages_), false};
  if (zeroed_pages_) {
    uint8_t* b = popBlock(zeroed_pages_);
    constexpr uint8_t* kNoLink = nullptr;  // the link was all that was written to it
    std::memcpy(b, &kNoLink, sizeof kNoLink);
    return {b, true};
  }
  return page::mapBlock(page::std_page_size, page::Paging::huge);
}

void PageList::MemoryPool::putPage(uint8_t* block) {
  pushBlock(free_pages_, block);
}

PageList::Pin* PageList::MemoryPool::takePin() {
  if (free_pins_) {
    PinSlot* s = free_pins_;
    free_pins_ = s->next_free;
    s->pin = Pin();
    return &s->pin;
  }
  void* mem = alloc_.alloc(sizeof(PinSlot), alignof(PinSlot));
  return mem ? &(new (mem) PinSlot())->pin : nullptr;
}

size_t& PageList::MemoryPool::trackedIndex(Pin* pin) {
  return reinterpret_cast<PinSlot*>(pin)->tracked_index;  // the pin is the slot's first member
}

void PageList::MemoryPool::putPin(Pin* pin) {
  auto* s = reinterpret_cast<PinSlot*>(pin);  // the pin is the slot's first member
  s->next_free = free_pins_;
  free_pins_ = s;
}

void PageList::MemoryPool::trimPages(size_t keep) {
  trimBlocks(zeroed_pages_, trimBlocks(free_pages_, keep));
}

}  // namespace nuvix::terminal::page
