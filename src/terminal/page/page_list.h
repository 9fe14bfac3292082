// PageList: every row of one screen, scrollback and active area, as a doubly linked list
// of pages under a byte budget.
//
// The active area is the last `rows` rows; everything above is scrollback. Rows are added
// at the bottom; once the budget is used the oldest page is recycled as the new last
// page, so scrollback is trimmed a page at a time. The list owns the viewport, the
// tracked pins that every operation keeps pointing at their content, and the pools that
// pages, nodes and pins come from. Page blocks are whole virtual-memory pages, aligned to
// 16 KiB; in steady state (full scrollback) adding rows allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "terminal/page/page.h"
#include "terminal/page/page_memory.h"
#include "terminal/page/point.h"

namespace nuvix::terminal::page {

class PageList {
 public:
  using Error = page::Error;

  struct Node {
    Node* prev = nullptr;
    Node* next = nullptr;
    // The page. While it is held compact its `memory` is null (size, capacity and the
    // bookkeeping of its sets stay as they were) and `compact` holds its content;
    // readable() gives the block back first.
    page::Page data;
    uint64_t serial = 0;
    std::vector<uint8_t> compact;
    PageList* list = nullptr;

    bool compacted() const { return data.memory == nullptr; }
    // The page with its block, expanded again when it was held compact.
    page::Page& readable() const {
      auto* self = const_cast<Node*>(this);  // expanding changes no content
      if (compacted()) list->expandForRead(self);
      return self->data;
    }
    // Whether the page's last row soft-wraps into the next page, read without expanding
    // a compact page for good.
    bool lastRowWraps() const;
  };

  struct PinMove;

  // A physical position: a page node, a row of its page and a column.
  struct Pin {
    Node* node = nullptr;
    uint16_t y = 0;
    uint16_t x = 0;
    bool garbage = false;

    page::Row* row() const { return node->readable().getRow(y); }
    page::Cell* cell() const { return node->readable().getCell(y, x); }
    // Same node, row and column.
    bool eql(const Pin& o) const { return node == o.node && y == o.y && x == o.x; }

    // Moved rows with this pin's column, or the last (first) row reached and the rows left.
    using Moved = PinMove;
    std::optional<Pin> down(size_t n) const;
    std::optional<Pin> up(size_t n) const;
    Moved downOverflow(size_t n) const;
    Moved upOverflow(size_t n) const;
    Pin left(uint16_t n) const { return {node, y, static_cast<uint16_t>(x - n), false}; }
    Pin right(uint16_t n) const { return {node, y, static_cast<uint16_t>(x + n), false}; }
  };

  struct PinMove {
    Pin pin;
    size_t overflow = 0;  // 0: the move was complete
  };

  enum class Viewport : uint8_t { active = 0, top = 1, pin = 2 };
  friend constexpr std::string_view enumName(Viewport v) {
    return v == Viewport::active ? "active" : v == Viewport::top ? "top" : "pin";
  }

  struct Scroll {
    enum class Tag : uint8_t { active, top, row, delta_row, delta_prompt, pin };
    Tag tag = Tag::active;
    uint64_t row = 0;
    int64_t delta = 0;
    Pin pin;
    static Scroll make(Tag t, uint64_t row, int64_t delta) {
      Scroll s;
      s.tag = t;
      s.row = row;
      s.delta = delta;
      return s;
    }
    static Scroll toActive() { return make(Tag::active, 0, 0); }
    static Scroll toTop() { return make(Tag::top, 0, 0); }
    static Scroll toRow(uint64_t n) { return make(Tag::row, n, 0); }
    static Scroll deltaRow(int64_t d) { return make(Tag::delta_row, 0, d); }
    static Scroll deltaPrompt(int64_t d) { return make(Tag::delta_prompt, 0, d); }
    static Scroll toPin(Pin p) {
      Scroll s = make(Tag::pin, 0, 0);
      s.pin = p;
      return s;
    }
  };

  using AdjustCapacity = page::AdjustCapacity;

  // Nodes and pins from the general allocator, page blocks from page::mapBlock; each pool
  // keeps a free list of returned items.
  class MemoryPool {
   public:
    Result<void, Error> init(Allocator alloc, size_t preheat);
    void deinit();
    Node* takeNode();
    void putNode(Node* node);
    // A standard block: one given back (its bytes as they were), one preheated at init
    // (in small pages, zeroed) or a fresh one in huge pages.
    page::Block takePage();
    void putPage(uint8_t* block);
    Pin* takePin();
    void putPin(Pin* pin);
    // Where a pin from takePin sits in the list's tracked pins, so that untracking one
    // does not search them (a program can make many: one per image placement).
    static size_t& trackedIndex(Pin* pin);
    // Gives the free blocks past the first `keep` back to page::unmapBlock.
    void trimPages(size_t keep);

   private:
    struct PinSlot {
      Pin pin;
      PinSlot* next_free = nullptr;
      size_t tracked_index = 0;
    };
    Allocator alloc_;
    Node* free_nodes_ = nullptr;
    uint8_t* free_pages_ = nullptr;
    // Blocks fresh from the operating system but for the link in their first bytes.
    uint8_t* zeroed_pages_ = nullptr;
    PinSlot* free_pins_ = nullptr;
  };

  class PageIterator {
   public:
    enum class Direction : uint8_t { right_down, left_up };
    struct Chunk {
      Node* node;
      uint16_t start;
      uint16_t end;  // exclusive
    };
    std::optional<Chunk> next();

    std::optional<Pin> row;
    std::optional<Pin> limit_row;
    std::optional<size_t> limit_count;
    Direction direction = Direction::right_down;
    // Each chunk's page is expanded when it is held compact (off for callers that only
    // count rows or drop whole pages).
    bool expand_pages = true;
  };
  using Direction = PageIterator::Direction;

  class RowIterator {
   public:
    std::optional<Pin> next();
    PageIterator pages;
    std::optional<PageIterator::Chunk> chunk;
    uint16_t offset = 0;
    Direction direction = Direction::right_down;
  };

  class CellIterator {
   public:
    std::optional<Pin> next();
    RowIterator rows;
    std::optional<Pin> cell;
    Direction direction = Direction::right_down;
  };

  PageList() = default;
  ~PageList() { deinit(); }
  PageList(const PageList&) = delete;
  PageList& operator=(const PageList&) = delete;

  // max_size: the scrollback budget in bytes (0 for none beyond what the active area
  // needs).
  Result<void, Error> init(Allocator alloc, uint16_t cols, uint16_t rows, size_t max_size);
  void deinit();

  static Result<size_t, Error> minMaxSize(uint16_t cols, uint16_t rows);
  size_t maxSize() const {
    return explicit_max_size_ > min_max_size_ ? explicit_max_size_ : min_max_size_;
  }

  // Adds one row at the bottom; returns the page it appended (new or recycled), if any.
  // Most rows (a line feed at the bottom of the screen) fit in the last page.
  Result<Node*, Error> grow() {
    if (growInLastPage()) return static_cast<Node*>(nullptr);
    return growWith(nullptr);
  }
  Result<Node*, Error> adjustCapacity(Node* node, const AdjustCapacity& request);
  // Physically removes rows tl .. bl (without bl: to the end of tl's space). An active
  // area erase refills the active area; when that needs memory that cannot be had, the
  // list is left as it was and OutOfMemory returned.
  Result<void, Error> eraseRows(page::Point tl, std::optional<page::Point> bl = std::nullopt);
  // Deletes the row at pt; up to `limit` rows below it move up; a blank row follows them.
  Result<void, Error> eraseRowBounded(page::Point pt, size_t limit);
  Result<void, Error> scrollClear();
  // Copies the rows of `source` (a list of the same width) up to its last row with text in
  // front of this list's first page, as history (page_list_prepend.cpp). Returns the rows
  // added; on failure the list is exactly as it was.
  Result<size_t, Error> prependRowsOf(const PageList& source);
  // Makes this list an independent copy of the rows of `source` from `top`'s row through
  // `bottom`'s row (whole rows; `bottom` not before `top`), page by page with their
  // styles, graphemes and hyperlinks (page_list_clone.cpp). It gets the source's width,
  // row count and budget, a memory pool preheated with a block per page the range spans,
  // and the viewport on the active area; a copy of fewer rows than the row count is made
  // up with blank rows at the bottom. `twins[i]` becomes the copy's position of
  // `pins[i]` when that lies in the range, else nothing (plain pins: the caller tracks
  // those it keeps). Whatever the list held before is released first; on failure it is
  // left empty and the error returned.
  Result<void, Error> initClone(Allocator alloc, const PageList& source, const Pin& top,
                                const Pin& bottom, std::span<const std::optional<Pin>> pins,
                                std::span<std::optional<Pin>> twins);
  // Full reset: fresh pages for the active area, no scrollback, the viewport on the
  // active area, every tracked pin moved to the first cell and marked garbage (the
  // viewport pin excepted). Standard blocks of the old pages are recycled, so this
  // allocates only when the old list held fewer of them than the active area needs; when
  // that fails the list is left as it was and the error returned.
  Result<void, Error> reset();
  void scroll(const Scroll& request);

  // Pins and points.
  std::optional<Pin> pin(page::Point pt) const;
  Pin getTopLeft(page::Tag tag) const;
  std::optional<Pin> getBottomRight(page::Tag tag) const;
  std::optional<page::Point> pointFromPin(page::Tag tag, const Pin& p) const;
  Result<Pin*, Error> trackPin(const Pin& p);
  // `p` is a pin trackPin returned; one already untracked (or the viewport pin) is left
  // alone. Constant time.
  void untrackPin(Pin* p);
  size_t countTrackedPins() const { return tracked_pins_.size(); }
  bool pinIsActive(const Pin& p) const;

  PageIterator pageIterator(Direction dir, page::Point tl,
                            std::optional<page::Point> bl = std::nullopt) const;
  RowIterator rowIterator(Direction dir, page::Point tl,
                          std::optional<page::Point> bl = std::nullopt) const;
  CellIterator cellIterator(Direction dir, page::Point tl,
                            std::optional<page::Point> bl = std::nullopt) const;

  // Rows [y, end] of a page move up by one; row y's header ends at `end`.
  static void rotateRowsUp(page::Page& p, uint16_t y, uint16_t end);
  // Rows [y, end] of a page move down by one; row end's header ends at `y`.
  static void rotateRowsDown(page::Page& p, uint16_t y, uint16_t end);
  // Bytes of page blocks mapped by all page lists of the process (pools included), and
  // the most mapped at once since resetMappedPeak: what memory bounds are measured by.
  static size_t mappedBytes();
  static size_t mappedPeak();
  static void resetMappedPeak();

  // ---- History held compact (page_list_compact.cpp) ----

  // Pages of history that nobody shows are held compact: their content encoded in a byte
  // string that follows what the rows hold, their block back in the pool for new rows.
  // The pages of the active area, the one above it and those the viewport shows stay
  // expanded. A node keeps its row count, so pins into it stay valid; whatever reads its
  // page gets it back as it was (Pin::row and cell, the iterators and Node::readable
  // expand it). Held compact, a page still counts against the budget as the block it
  // takes when expanded: the scrollback keeps the rows it would keep anyway, and whatever
  // must expand every page (a column resize) needs no more memory than the budget allows.
  // memoryBytes says what the pages really take.

  // Reads a page for a while without expanding it for good: a compact page of the
  // standard block length is decoded into the list's one peek block, which the node names
  // until the Peek ends (nothing else changes: accounting, the form). While the block is
  // busy, or for another length, the page is expanded instead. Only for readers that let
  // go of the page before anything else reads or changes the list.
  class Peek {
   public:
    Peek(PageList& list, Node* node);  // nullptr or a page with a block: nothing to do
    ~Peek();
    Peek(const Peek&) = delete;
    Peek& operator=(const Peek&) = delete;
    Result<void, Error> result() const { return result_; }
    bool active() const { return node_ != nullptr; }

   private:
    PageList* list_ = nullptr;
    Node* node_ = nullptr;
    Result<void, Error> result_;
  };

  // Expands a page held compact (nothing for one that is not).
  Result<void, Error> expand(Node* node);
  // Expands every page (for the operations that rewrite pages wholesale); on failure the
  // pages already expanded stay so and nothing else changes.
  Result<void, Error> expandAll();
  // Holds compact every page of history that may be (those expanded to be read since, and
  // any that left the active area); a page that cannot be encoded stays expanded. Cheap
  // when nothing was expanded: readers call it once they let go of their pages.
  void compactHistory();
  // Whether pages are held compact at all (on by default; tests of the page layout turn
  // it off).
  void setCompaction(bool on);
  bool compaction() const { return compaction_; }
  // Pages of the list held compact and the bytes their forms take.
  size_t compactPages() const { return compact_pages_; }
  size_t compactBytes() const { return compact_bytes_; }
  // What the pages of the list and the history set aside really take: the blocks of
  // those expanded and the forms of those held compact (pageSize counts every page of the
  // list as its block).
  size_t memoryBytes() const {
    return page_size_ - compact_block_bytes_ + compact_bytes_ + aside_bytes_ -
           aside_compact_.block_bytes + aside_compact_.bytes;
  }
  // Lazy expansion behind Node::readable: the block comes from the pool, or the reserve.
  void expandForRead(Node* node);

  // The tracked pins (for the screen's row moves). Untracking one moves the last into its
  // place, so the order is stable only while no pin is untracked.
  const std::vector<Pin*>& trackedPins() const { return tracked_pins_; }

  // The pages, oldest first. The list is linked and sized by its own operations only.
  Node* first() const { return first_; }
  Node* last() const { return last_; }
  // The serial the next page gets, and the lowest serial of a page still in the list: a
  // remembered serial below it belongs to a page that went.
  uint64_t pageSerial() const { return page_serial_; }
  uint64_t pageSerialMin() const { return page_serial_min_; }
  // Bytes of the page blocks in the list.
  size_t pageSize() const { return page_size_; }
  // The least budget the active area needs (the budget is the larger of it and the one
  // asked for at init).
  size_t minMaxSize() const { return min_max_size_; }
  size_t totalRows() const { return total_rows_; }
  // The first row shown while the viewport is on a pin (tracked, never garbage).
  const Pin* viewportPin() const { return viewport_pin_; }
  // The viewport pin's row below the top of the list, while the list knows it.
  std::optional<size_t> viewportPinRowOffset() const { return viewport_pin_row_offset_; }
  uint16_t cols() const { return cols_; }
  uint16_t rows() const { return rows_; }
  Viewport viewport() const { return viewport_; }

  // ---- Resize and column reflow (page_list_reflow*.cpp, page_list_resize.cpp) ----

  // A cursor position in active coordinates.
  struct CursorPos {
    uint16_t x = 0;
    uint16_t y = 0;
  };

  struct ResizeOptions {
    std::optional<uint16_t> cols;  // absent: unchanged
    std::optional<uint16_t> rows;  // absent: unchanged
    bool reflow = false;           // rewrap soft-wrapped rows when the column count changes
    std::optional<CursorPos> cursor;
  };

  // Rewraps every row, scrollback included, to `cols` columns. Tracked pins travel with
  // their cells; `cursor` keeps the rows below it. Each source page is released once its
  // last row is written, and while the rewrapped rows grow past the budget their oldest
  // pages are dropped as grow would recycle them. Failure-atomic: on an error the list is
  // exactly as it was (every page, row and pin).
  Result<void, Error> resizeCols(uint16_t cols, std::optional<CursorPos> cursor);
  // Cuts or extends columns and rows in place, without rewrapping.
  Result<void, Error> resizeWithoutReflow(const ResizeOptions& options);
  // Columns and rows, with or without reflow, in the order that keeps content in view.
  Result<void, Error> resize(const ResizeOptions& options);

  // ---- History kept aside over a column switch (page_list_aside.cpp) ----

  // Unlinks the history rows, as they are, so that resizes leave them alone; false when
  // nothing was set aside: no history, history already aside, the viewport off the
  // active area, a tracked pin on a history row, or a single line making up the whole
  // history. The rows of a line that wraps from the history into the active area stay
  // linked, to be rewrapped with it. Touches only the rows that share a page with those.
  Result<bool, Error> setHistoryAside();
  // Links the rows set aside back above the history, once the list has their width
  // again; false (nothing changed) while it has another width or nothing is aside.
  bool restoreHistoryAside();
  // Frees the rows set aside (the scrollback is erased, or the list reset).
  void dropHistoryAside();
  bool historyAside() const { return aside_first_ != nullptr; }
  // The width of the rows set aside, their number and their page bytes.
  uint16_t historyAsideCols() const { return aside_cols_; }
  size_t historyAsideRows() const { return aside_rows_; }
  size_t historyAsideBytes() const { return aside_bytes_; }

  // The viewport after `removed` rows went from the top of the list (erased, or scrolled
  // off a screen without scrollback), for every caller that removes rows: at the top or
  // on a pin that is now active it follows the active area; one kept by its row offset
  // moves up with the rows (to the top when its own row went).
  void fixViewportAfterErase(size_t removed);

 private:
  struct Reflow;  // the state of one resizeCols call

  // The write position of a reflow in its destination pages. While the reflow measures
  // (before it writes) it has no node and writes into a scratch row.
  struct ReflowCursor {
    Node* node = nullptr;
    page::Page* page = nullptr;
    page::Row* page_row = nullptr;
    page::Cell* page_cell = nullptr;
    size_t pending_breaks = 0;  // row breaks owed before the next written cell
    size_t total_rows = 0;      // rows written into destination pages
    uint16_t x = 0;
    uint16_t y = 0;
    bool pending_wrap = false;  // the last column was written; the next cell starts a row
    uint16_t row_capacity = 0;  // rows the destination page can hold

    // Moves to the start of the next destination row, taking a page of capacity `cap`
    // from the reflow when the current one is full.
    Result<void, Error> cursorScrollOrNewPage(Reflow& reflow, const page::Capacity& cap);
    void reload(Reflow& reflow);  // page, row and cell from node, x and y
  };

  // Drops the oldest pages while the list is over its budget and the pages after the
  // first still hold the active area (the rule by which grow recycles the first page):
  // a resize that made rows longer or more numerous ends within the budget again.
  // Tracked pins on a dropped page go to the first cell of the new first page, marked
  // garbage (the viewport pin excepted).
  void pruneToBudget();
  // Gives a block back (page::unmapBlock: the shared cache, or the operating system).
  static void unmapBlock(uint8_t* block, size_t len);
  // `keep_rows`: the rows the list must still hold when the copy drops the oldest pages
  // to stay within the budget.
  Result<void, Error> widenWithoutReflow(uint16_t cols, size_t keep_rows);
  // Whether the oldest of pages holding `bytes` and `total` rows, `first_rows` of them on
  // the first of several, goes to keep the budget (grow's rule for recycling it).
  bool overBudget(size_t bytes, size_t total, size_t first_rows, size_t keep_rows) const {
    return bytes > maxSize() && total - first_rows >= keep_rows;
  }
  // After pages were dropped or recycled: `page_serial_min_` rises to the oldest serial left,
  // so that a remembered serial of a page that went reads as gone.
  void raiseSerialFloor();
  // Gives a node's block back through unmapBlock rather than to the page pool (for pages
  // dropped in bulk, which the pool would only keep resident) and the node to its pool;
  // `page_size_` goes down by the block.
  void releaseNode(Node* node);
  // For a node held compact: frees its form and gives the node back (true); a node with
  // a block is left alone (false).
  bool dropCompactForm(Node* node);

 private:
  Result<Node*, Error> createPage(const page::Capacity& cap);
  void destroyNode(Node* node);
  void erasePage(Node* node);
  // A page added with more than the standard capacity can take the list past its budget:
  // the oldest pages go, as recycling takes them, while it is over and the active area
  // stays whole.
  void dropOldestOverBudget();
  void insertAfter(Node* at, Node* node);
  void unlink(Node* node);
  Result<Node*, Error> growWith(Node** reserve);
  // grow's row when the last page has room for it; false when it has none.
  bool growInLastPage() {
    page::Page& lp = last_->data;
    if (lp.size.rows >= lp.capacity.rows) return false;
    lp.setRows(static_cast<uint16_t>(lp.size.rows + 1));
    ++total_rows_;
    // The active area just left the page above: the one above that goes compact while
    // its rows are still near in the cache.
    if (lp.size.rows == rows_) compactAfterGrow();
    return true;
  }
  // Frees the oldest page set aside; it is counted in the budget until then.
  void dropOldestAside();
  Pin activeTopLeft() const;

  Node* first_ = nullptr;
  Node* last_ = nullptr;
  uint64_t page_serial_ = 0;
  uint64_t page_serial_min_ = 0;
  size_t page_size_ = 0;
  size_t explicit_max_size_ = 0;
  size_t min_max_size_ = 0;
  size_t total_rows_ = 0;
  Pin* viewport_pin_ = nullptr;
  // The viewport pin's row below the top of the list while known; any operation that
  // moves rows under the pin either keeps it right or drops it.
  std::optional<size_t> viewport_pin_row_offset_;
  uint16_t cols_ = 0;
  uint16_t rows_ = 0;
  Viewport viewport_ = Viewport::active;

  // History set aside (oldest first), not linked to the list; its bytes are not in
  // page_size_ but count against the budget.
  Node* aside_first_ = nullptr;
  Node* aside_last_ = nullptr;
  size_t aside_rows_ = 0;
  size_t aside_bytes_ = 0;
  uint16_t aside_cols_ = 0;

  // Holding history compact.
  bool compactNode(Node* node);
  // For an operation that rewrites pages wholesale (a column resize): every page is
  // expanded when it starts (ok() false when that failed: nothing was changed), and
  // history goes compact again when the outermost such operation ends.
  class Rewriting {
   public:
    Rewriting(PageList& list, bool all);
    ~Rewriting();
    Rewriting(const Rewriting&) = delete;
    Rewriting& operator=(const Rewriting&) = delete;
    Result<void, Error> result() const { return result_; }

   private:
    PageList& list_;
    Result<void, Error> result_;
  };
  int rewriting_ = 0;
  uint8_t* peek_block_ = nullptr;
  Node* peeked_ = nullptr;  // the node reading through the peek block
  // Expands the pages kept expanded (after the active area grew upwards into history).
  Result<void, Error> expandKept();
  // After a page was added at the bottom: the page that left the rows kept expanded goes
  // compact.
  void compactAfterGrow();
  // The first node past the pages of history that may be held compact (the one above the
  // active area's first page).
  Node* keepFrom() const;
  bool inViewport(const Node* node) const;
  bool compaction_ = true;
  // Pages of history expanded to be read since compactHistory last ran (up to its
  // reserved room; past it, or after the viewport moved, `rewalk_` has compactHistory look
  // at every page).
  std::vector<Node*> reexpanded_;
  bool rewalk_ = false;
  static constexpr size_t kReexpandedRoom = 64;
  // Whether `node` is one of the pages kept expanded from keepFrom down.
  bool kept(const Node* node) const;
  size_t compact_pages_ = 0;
  size_t compact_bytes_ = 0;
  size_t compact_block_bytes_ = 0;  // the blocks the compact pages take when expanded
  // The same for the compact pages among the history set aside, which the counters above
  // leave out while it is.
  struct CompactTally {
    size_t pages = 0;
    size_t bytes = 0;
    size_t block_bytes = 0;
  };
  CompactTally aside_compact_;
  // Moves a compact page's share between the list's counters and those of the history
  // set aside (nothing for a page with its block).
  void countCompactAside(const Node* node, bool aside);
  // Free blocks the pool keeps after pages expanded in bulk went compact again.
  static constexpr size_t kPoolKeep = 4;
  // Where pages are encoded before the form is copied to its node at its own size.
  std::vector<uint8_t> compact_scratch_;
  // The storage of forms given up (a page expanded or dropped), for the next page that
  // goes compact: in steady state a new page's form takes the recycled page's, and
  // printing allocates nothing.
  std::vector<std::vector<uint8_t>> spare_forms_;
  static constexpr size_t kSpareForms = 4;
  // Gives up `node`'s form, keeping its storage as a spare while there is room.
  void releaseForm(Node* node);
  // A block kept back while pages are compact, so that expanding one for a reader does
  // not depend on the operating system's memory.
  uint8_t* reserve_block_ = nullptr;

  MemoryPool pool_;
  Allocator alloc_;
  std::vector<Pin*> tracked_pins_;
  bool initialised_ = false;
};

}  // namespace nuvix::terminal::page
