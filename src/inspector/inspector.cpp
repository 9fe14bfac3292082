/*
 * Keeps the history one surface's inspector shows and owns the memory behind it. Key events go
 * into a ring that grows to a fixed limit and then drops its oldest entry; output bytes go through
 * a separate parser whose handler is built on the VT ring. A picked cell moves from requested to
 * selected, and its code points are owned only while selected. Whatever leaves a ring or the
 * picked cell is freed first with the surface's allocator.
 */
#include "inspector/inspector.h"

#include <cassert>

namespace nuvix::inspector {

Result<std::unique_ptr<Inspector>, AllocError> Inspector::create(surface::Surface& surface) {
  std::unique_ptr<Inspector> made(new (std::nothrow) Inspector(surface));
  if (!made) return Err(AllocError::OutOfMemory);
  if (auto r = made->key_events_.resize(2); !r) return Err(r.error());
  if (auto r = made->vt_events_.resize(2); !r) return Err(r.error());
  return made;
}

// Members are initialised in the order of their declaration, so the allocator, the VT ring and the
// filter must stay declared before recorder_, which is built from them.
Inspector::Inspector(surface::Surface& surface)
    : surface_(surface),
      alloc_(surface.allocator()),
      key_events_(surface.allocator()),
      vt_events_(surface.allocator()),
      filter_(""),
      recorder_(termio::VTHandler(vt_events_, surface.terminalLocked(), filter_, alloc_),
                surface.allocator()) {}

Inspector::~Inspector() {
  if (cell_pick_ == CellPickState::selected && picked_.extra_len > 0)
    alloc_.free(picked_.extra_codepoints, picked_.extra_len * sizeof(uint32_t), alignof(uint32_t));
  auto it = key_events_.iterator(key::Ring::Direction::forward);
  while (key::Event* e = it.next())
    e->deinit(alloc_);
  termio::clearEvents(vt_events_, alloc_);
}

void Inspector::recordOutputByte(uint8_t byte) {
  // Text and controls in the ground state take the stream's direct path, which offers
  // the recorder nothing; bytes inside a sequence go to the parser one by one.
  if (recorder_.parser().state() == terminal::vt::ParserState::ground)
    (void)recorder_.nextSlice(std::span<const uint8_t>(&byte, 1));
  else
    (void)recorder_.nextNonUtf8(byte);
}

void Inspector::assertKeyThread() {
  const std::thread::id self = std::this_thread::get_id();
  // The first use fixes the thread, not the construction. In builds with NDEBUG the comparison
  // below disappears.
  if (!key_thread_) key_thread_ = self;
  assert(*key_thread_ == self && "the key-event ring is the host thread's");
}

Result<void, AllocError> Inspector::recordKeyEvent(const key::Event& event) {
  assertKeyThread();
  if (key_events_.full()) {
    if (key_events_.capacity() >= key::kMaxEvents) {
      auto it = key_events_.iterator(key::Ring::Direction::forward);
      // The entry's own memory is freed while the iterator still points at it; deleteOldest then
      // gives up the slot.
      if (key::Event* oldest = it.next()) oldest->deinit(alloc_);
      key_events_.deleteOldest(1);
    } else {
      // The capacity goes 2, 4, 8, 16, 32 and then 50, as 64 is cut to the limit. If growing
      // fails, the new event is not stored.
      const size_t grown = std::min(key_events_.capacity() * 2, key::kMaxEvents);
      if (auto r = key_events_.resize(grown); !r) return Err(r.error());
    }
  }
  key::Event stored = event;
  stored.expanded = false;
  key_events_.append(stored);
  return ok();
}

void Inspector::setHover(double x, double y, std::optional<terminal::page::PageList::Pin> pin) {
  hover_ = {x, y, pin};
}

// Takes over the cell's extra code points, which must come from the surface's allocator because
// they are freed with it. The previous pick is freed before it is overwritten.
void Inspector::cellPicked(const surface::PickedCell& cell) {
  if (cell_pick_ == CellPickState::selected && picked_.extra_len > 0)
    alloc_.free(picked_.extra_codepoints, picked_.extra_len * sizeof(uint32_t), alignof(uint32_t));
  picked_ = cell;
  cell_pick_ = CellPickState::selected;
}

void Inspector::requestCellPick() {
  if (cell_pick_ == CellPickState::selected && picked_.extra_len > 0)
    alloc_.free(picked_.extra_codepoints, picked_.extra_len * sizeof(uint32_t), alignof(uint32_t));
  // Clears the pointer just freed, so pickedCell does not expose it while the next pick is
  // awaited.
  if (cell_pick_ == CellPickState::selected) picked_ = {};
  cell_pick_ = CellPickState::requested;
}

void Inspector::clearKeyEvents() {
  assertKeyThread();
  auto it = key_events_.iterator(key::Ring::Direction::forward);
  // Each event frees its own memory before the ring drops its entries.
  while (key::Event* e = it.next())
    e->deinit(alloc_);
  key_events_.deleteOldest(key_events_.len());
  recorder().next_seq = 1;
}

void Inspector::clearVTEvents() {
  termio::clearEvents(vt_events_, alloc_);
  recorder().next_seq = 1;
}

}  // namespace nuvix::inspector
