// PageList: history pages held compact while nobody shows them, and expanded again for
// whatever reads them.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "os/log.h"
#include "terminal/page/page_compact.h"
#include "terminal/page/page_list.h"
#include "terminal/page/page_memory.h"

namespace nuvix::terminal::page {

namespace {

constexpr log::Scoped kLog{"page_list"};

}  // namespace

bool PageList::Node::lastRowWraps() const {
  if (!compacted()) return data.lastRowWraps();
  const Peek peek(*list, const_cast<Node*>(this));  // reading changes no content
  if (!peek.result()) return readable().lastRowWraps();
  return data.lastRowWraps();
}

// Turning it on compacts nothing here; that waits for the next compactHistory. After a switch off,
// expandAll has left rewalk_ set, so that call looks at the whole history.
void PageList::setCompaction(bool on) {
  compaction_ = on;
  if (on) return;
  if (auto r = expandAll(); !r) kLog.err("failed to expand compact pages err={}", r.error());
}

// With pages A, B, C, D and the active area starting in C, this is B: one page above the active
// area stays expanded too.
PageList::Node* PageList::keepFrom() const {
  Node* n = activeTopLeft().node;
  return n->prev ? n->prev : n;
}

bool PageList::inViewport(const Node* node) const {
  if (viewport_ == Viewport::active) return false;  // the kept pages hold it
  const Pin top = getTopLeft(page::Tag::viewport);
  size_t left = rows_;
  size_t y = top.y;
  // With 24 rows and a top at row 40 of a 50-row page, that page supplies 10 rows and the pages
  // below it the other 14.
  for (const Node* n = top.node; n != nullptr && left > 0; n = n->next) {
    if (n == node) return true;
    const size_t here = n->data.size.rows - y;
    left -= std::min(left, here);
    y = 0;
  }
  return false;
}

bool PageList::compactNode(Node* node) {
  if (node->compacted() || node->data.size.rows == 0) return false;
  if (!encodeCompact(node->data, compact_scratch_)) return false;
  std::vector<uint8_t> form;
  // For a form of 1000 bytes, a spare of up to 6096 is reused and a larger one is freed.
  if (!spare_forms_.empty()) {
    form = std::move(spare_forms_.back());
    spare_forms_.pop_back();
    // A spare far larger than this form would hold memory the page does not use.
    if (form.capacity() > 2 * compact_scratch_.size() + 4096) std::vector<uint8_t>().swap(form);
  }
  try {
    form.assign(compact_scratch_.begin(), compact_scratch_.end());
  } catch (const std::bad_alloc&) {
    return false;
  }
  node->compact = std::move(form);
  uint8_t* block = node->data.memory;
  const size_t len = node->data.memory_len;
  // One standard block is held back from the pool, so that expand has something to fall back on
  // when the pool gives none.
  if (reserve_block_ == nullptr && len == page::std_page_size)
    reserve_block_ = block;
  else if (len == page::std_page_size)
    pool_.putPage(block);
  else
    unmapBlock(block, len);
  node->data.memory = nullptr;
  // Capacity is counted, not size, and expand takes off the same figure, so the form must not be
  // resized while the page is compact.
  compact_bytes_ += node->compact.capacity();
  compact_block_bytes_ += len;
  ++compact_pages_;
  return true;
}

void PageList::releaseForm(Node* node) {
  // The push stays within the capacity already there, so it cannot reallocate or throw.
  if (spare_forms_.size() < spare_forms_.capacity()) {
    node->compact.clear();
    spare_forms_.push_back(std::move(node->compact));
  }
  std::vector<uint8_t>().swap(node->compact);
}

void PageList::countCompactAside(const Node* node, bool aside) {
  if (!node->compacted()) return;
  const size_t bytes = node->compact.capacity();
  const size_t block = node->data.memory_len;
  if (aside) {
    --compact_pages_;
    compact_bytes_ -= bytes;
    compact_block_bytes_ -= block;
    ++aside_compact_.pages;
    aside_compact_.bytes += bytes;
    aside_compact_.block_bytes += block;
  } else {
    ++compact_pages_;
    compact_bytes_ += bytes;
    compact_block_bytes_ += block;
    --aside_compact_.pages;
    aside_compact_.bytes -= bytes;
    aside_compact_.block_bytes -= block;
  }
}

Result<void, PageList::Error> PageList::expand(Node* node) {
  if (!node->compacted()) return ok();
  const size_t len = node->data.memory_len;
  page::Block block =
      len == page::std_page_size ? pool_.takePage() : page::mapBlock(len, page::Paging::huge);
  if (block.memory == nullptr && reserve_block_ != nullptr && len == page::std_page_size) {
    block = {reserve_block_, false};
    reserve_block_ = nullptr;
  }
  if (block.memory == nullptr) return Err(Error::OutOfMemory);
  node->data.memory = block.memory;
  if (auto r = page::decodeCompact(node->compact, node->data, block.zeroed); !r) {
    // The form stays; the page reads as compact again.
    node->data.memory = nullptr;
    if (len == page::std_page_size)
      pool_.putPage(block.memory);
    else
      unmapBlock(block.memory, len);
    kLog.err("failed to expand a compact page err={}", r.error());
    return Err(r.error());
  }
  // Taken off before releaseForm, which empties the form and its capacity with it.
  compact_bytes_ -= node->compact.capacity();
  compact_block_bytes_ -= len;
  --compact_pages_;
  releaseForm(node);
  // A full list is not grown: rewalk_ makes the next compactHistory walk the whole history
  // instead.
  if (reexpanded_.size() < reexpanded_.capacity())
    reexpanded_.push_back(node);
  else
    rewalk_ = true;
  return ok();
}

void PageList::expandForRead(Node* node) {
  if (expand(node)) return;
  // Neither the pool, the operating system nor the reserve had a block, or the form was
  // damaged: the reader cannot be given the page, and carrying on would read through a
  // null block.
  kLog.err("cannot read a compact page: out of memory");
  std::abort();
}

Result<void, PageList::Error> PageList::expandAll() {
  // Every page is looked at again afterwards: nothing needs remembering.
  reexpanded_.clear();
  rewalk_ = true;
  // Pages set aside are not linked from first_, so they stay as they are.
  for (Node* n = first_; n != nullptr; n = n->next)
    if (auto r = expand(n); !r) return r;
  reexpanded_.clear();
  return ok();
}

bool PageList::kept(const Node* node) const {
  for (const Node* n = keepFrom(); n != nullptr; n = n->next)
    if (n == node) return true;
  return false;
}

Result<void, PageList::Error> PageList::expandKept() {
  for (Node* n = keepFrom(); n != nullptr; n = n->next)
    if (auto r = expand(n); !r) return r;
  return ok();
}

PageList::Peek::Peek(PageList& list, Node* node) : result_(nuvix::ok()) {
  if (node == nullptr || !node->compacted()) return;
  // There is one shared block, of standard size. A second peek while it is in use, or a page of
  // another size, expands the page for good, and the destructor then leaves it expanded.
  if (list.peeked_ != nullptr || node->data.memory_len != page::std_page_size) {
    result_ = list.expand(node);
    return;
  }
  if (list.peek_block_ == nullptr) {
    list.peek_block_ = page::mapBlock(page::std_page_size, page::Paging::small).memory;
    if (list.peek_block_ == nullptr) {
      result_ = Err(Error::OutOfMemory);
      return;
    }
  }
  node->data.memory = list.peek_block_;
  if (auto r = page::decodeCompact(node->compact, node->data, false); !r) {
    node->data.memory = nullptr;
    result_ = Err(r.error());
    return;
  }
  list_ = &list;
  node_ = node;
  list.peeked_ = node;
}

// The form was never released, so clearing the pointer makes the page compact again; anything
// written to its cells during the peek is lost.
PageList::Peek::~Peek() {
  if (node_ == nullptr) return;
  node_->data.memory = nullptr;
  list_->peeked_ = nullptr;
}

PageList::Rewriting::Rewriting(PageList& list, bool all) : list_(list), result_(nuvix::ok()) {
  ++list_.rewriting_;
  list_.rewalk_ = true;
  if (all) result_ = list_.expandAll();
}

PageList::Rewriting::~Rewriting() {
  if (--list_.rewriting_ > 0) return;
  // The kept pages come first because the rewrite may have left the active area starting on a
  // compact page.
  if (auto r = list_.expandKept(); !r)
    kLog.err("failed to expand the pages of the active area err={}", r.error());
  list_.compactHistory();
}

void PageList::compactHistory() {
  if (!compaction_ || rewriting_ > 0) return;
  if (rewalk_) {
    rewalk_ = false;
    reexpanded_.clear();
    const Node* keep = keepFrom();
    for (Node* n = first_; n != nullptr && n != keep; n = n->next)
      if (!n->compacted() && !inViewport(n)) compactNode(n);
    // Blocks of pages expanded in bulk go back, but for a few for the next new pages.
    pool_.trimPages(kPoolKeep);
    return;
  }
  for (Node* n : reexpanded_)
    if (!n->compacted() && !kept(n) && !inViewport(n)) compactNode(n);
  reexpanded_.clear();
}

void PageList::compactAfterGrow() {
  if (!compaction_ || rewriting_ > 0) return;
  compactHistory();
  const Node* keep = keepFrom();
  // When the active area's top moves from page 8 to page 9, the kept pages start at 8 instead of
  // 7, and page 7 is the one compacted here.
  Node* n = keep->prev;
  // The pages above were held compact as they left; the one that just left goes now.
  if (n != nullptr && !n->compacted() && !inViewport(n)) compactNode(n);
}

}  // namespace nuvix::terminal::page
