// The surface's side of an attached inspector: attaching and detaching it, the key
// events it records, and the cell picker's click.
#include <cstring>

#include "os/log.h"
#include "surface/surface.h"

namespace nuvix::surface {

namespace {

// Feeds an attached inspector with key events and picked cells. A key is recorded in three steps:
// beginInspectorKey opens the record, recordInspectorPty adds the encoded bytes, and
// finishInspectorKey hands it over or frees it. The open record lives in inspector_key_, and its
// buffers come from the surface's allocator. Attaching and detaching change the I/O side's
// recorder pointer under the renderer lock, then tell the renderer and I/O threads by message.
constexpr log::Scoped kLog{"surface"};

// An owned copy of `bytes` made with `alloc`; none (and no allocation) when empty.
Result<uint8_t*, Error> copyBytes(Allocator alloc, std::string_view bytes) {
  if (bytes.empty()) return static_cast<uint8_t*>(nullptr);
  auto* out = static_cast<uint8_t*>(alloc.alloc(bytes.size(), 1));
  if (out == nullptr) return Err(Error::OutOfMemory);
  std::memcpy(out, bytes.data(), bytes.size());
  return out;
}

}  // namespace

// Does nothing if an inspector is already attached; the one passed in is then destroyed on return.
void Surface::attachInspector(std::unique_ptr<InspectorLink> inspector) {
  if (inspector_ || !inspector) return;
  inspector_ = std::move(inspector);
  {
    std::lock_guard lock(renderer_state_lock_);
    if (io_) io_->setRecorderLocked(inspector_.get());
  }
  // The renderer thread takes the flag at its next wake-up.
  pushRenderer(renderer::Message::inspector(true), true);
  if (io_) {
    io_->mailbox().send(termio::Message::inspector(true), nullptr);
    io_->mailbox().notify();
  }
}

// The order matters: the I/O side's raw pointer is cleared under the lock before the inspector is
// destroyed at the end, so it is never left pointing at a freed object.
void Surface::detachInspector() {
  if (!inspector_) return;
  {
    std::lock_guard lock(renderer_state_lock_);
    if (io_) io_->setRecorderLocked(nullptr);
  }
  pushRenderer(renderer::Message::inspector(false), true);
  if (io_) {
    io_->mailbox().send(termio::Message::inspector(false), nullptr);
    io_->mailbox().notify();
  }
  inspector_.reset();
}

// Copies the text because the event only borrows it, while the record outlives this call. A failed
// copy leaves inspector_key_ as it was.
Result<void, Error> Surface::beginInspectorKey(const input::KeyEvent& event) {
  auto text = copyBytes(alloc_, event.text);
  if (!text) return Err(text.error());
  InspectorKeyEvent e;
  e.utf8 = *text;
  e.utf8_len = *text != nullptr ? event.text.size() : 0;
  e.action = event.action;
  e.key = event.key;
  e.mods = event.mods;
  e.composing = event.composing;
  inspector_key_ = e;
  return ok();
}

// Keeps the first non-empty bytes of a key and ignores later ones. Running out of memory costs
// only the record's bytes: the caller gets no error and goes on to send the key.
void Surface::recordInspectorPty(std::string_view bytes) {
  if (!inspector_key_ || inspector_key_->pty_len > 0) return;
  auto copy = copyBytes(alloc_, bytes);
  if (!copy) {
    kLog.warn("error allocating pty data for inspector err={}", copy.error());
    return;
  }
  inspector_key_->pty = *copy;
  inspector_key_->pty_len = *copy != nullptr ? bytes.size() : 0;
}

void Surface::finishInspectorKey() {
  if (!inspector_key_) return;
  InspectorKeyEvent e = *inspector_key_;
  // Cleared before the hand-over, so no path below leaves the surface holding buffers that were
  // freed or given away.
  inspector_key_.reset();
  // A binding may have closed the inspector meanwhile.
  if (!inspector_) {
    e.deinit(alloc_);
    return;
  }
  // On success the record's buffers stay with the inspector; only a refusal frees them here.
  if (auto r = inspector_->recordKeyEvent(e); !r) {
    kLog.warn("error adding key event to inspector err={}", r.error());
    e.deinit(alloc_);
    return;
  }
  wakeRenderer();
}

void Surface::pickCellForInspector() {
  // Held to the end, because the pin, the page and the cell all point into terminal memory.
  std::lock_guard lock(renderer_state_lock_);
  const MouseState::Cell cell = pointerCell(mouse_.x, mouse_.y);
  const std::optional<terminal::page::PageList::Pin> pin = viewportPinLocked(cell);
  if (!pin) {
    kLog.warn("failed to get pin for clicked point");
    return;
  }
  const terminal::page::Page& page = pin->node->data;
  const terminal::page::Cell* c = pin->cell();
  PickedCell picked;
  picked.row = cell.row;
  picked.col = cell.col;
  picked.codepoint = c->hasText() ? c->codepoint() : 0;
  picked.wide = c->wide();
  if (c->styleId() != 0) picked.style = page.styles.get(page.memory, c->styleId());
  if (c->hasGrapheme()) {
    const std::span<const uint32_t> extra = page.lookupGrapheme(c);
    if (!extra.empty()) {
      // The extra code points lie in the page, so the inspector gets its own copy. For an "e" with
      // one combining accent, codepoint is 0x65, extra_len is 1 and 4 bytes are allocated. If that
      // fails, no cell is reported at all.
      auto* cps = static_cast<uint32_t*>(alloc_.alloc(extra.size_bytes(), alignof(uint32_t)));
      if (cps == nullptr) {
        kLog.warn("error selecting cell for inspector err={}", Error::OutOfMemory);
        return;
      }
      std::memcpy(cps, extra.data(), extra.size_bytes());
      picked.extra_codepoints = cps;
      picked.extra_len = extra.size();
    }
  }
  inspector_->cellPicked(picked);
}

}  // namespace nuvix::surface
