// A page: a fixed grid of rows and cells in one memory block, with everything the cells
// refer to (styles, grapheme code points, hyperlinks and their strings) in the same block.
//
// Every reference inside the block is a 32-bit offset from its start, so a block can be
// copied, zeroed and recycled as raw bytes, and the Page structure (kept outside the
// block) can be rebuilt from the capacity alone. Row flags `grapheme`, `styled`,
// `hyperlink` and `kitty_virtual_placeholder` mean "may have": set without such a cell is
// allowed, clear with one is not.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "datastruct/result.h"
#include "terminal/page/bitmap_allocator.h"
#include "terminal/page/hyperlink.h"
#include "terminal/page/offset_hash_map.h"
#include "terminal/page/size.h"
#include "terminal/page/style.h"

namespace nuvix::terminal::page {

enum class Error : uint8_t {
  OutOfMemory,
  StyleSetOutOfMemory,
  StyleSetNeedsRehash,
  StringAllocOutOfMemory,
  HyperlinkSetOutOfMemory,
  HyperlinkSetNeedsRehash,
  HyperlinkMapOutOfMemory,
  GraphemeMapOutOfMemory,
  GraphemeAllocOutOfMemory,
  // A cell's cluster already holds kMaxGraphemeCodepoints extra code points.
  GraphemeTooLong,
  // A hyperlink's URI or id is longer than the screen keeps (kMaxHyperlinkBytes).
  HyperlinkTooLong,
  // Text handed to the terminal to print is not valid UTF-8.
  InvalidUtf8,
  // A page held compact does not decode (its bytes were damaged).
  CompactCorrupt,
};
std::string_view errorName(Error e);

// The kitty graphics unicode placement placeholder.
inline constexpr uint32_t kKittyPlaceholder = 0x10EEEE;
// Extra code points one cell's cluster may carry; more are refused so that remote input
// cannot grow a page's grapheme storage without bound.
inline constexpr uint64_t kMaxGraphemeCodepoints = 256;

// One packed 64-bit cell.
struct Cell {
  enum class ContentTag : uint8_t {
    codepoint = 0,
    codepoint_grapheme = 1,
    bg_color_palette = 2,
    bg_color_rgb = 3
  };
  enum class Wide : uint8_t { narrow = 0, wide = 1, spacer_tail = 2, spacer_head = 3 };

  uint64_t bits = 0;

  static constexpr uint64_t kTagMask = 0x3;
  static constexpr int kContentShift = 2;
  static constexpr uint64_t kCodepointMask = 0x1FFFFFull << kContentShift;
  static constexpr uint64_t kContentMask = 0xFFFFFFull << kContentShift;
  static constexpr int kStyleShift = 26;
  static constexpr uint64_t kStyleMask = 0xFFFFull << kStyleShift;
  static constexpr int kWideShift = 42;
  static constexpr uint64_t kWideMask = 0x3ull << kWideShift;
  static constexpr uint64_t kProtectedBit = 1ull << 44;
  static constexpr uint64_t kHyperlinkBit = 1ull << 45;

  static constexpr Cell init(uint32_t cp) {
    Cell c;
    c.setCodepoint(cp);
    return c;
  }
  static constexpr Cell bgPalette(uint8_t index) {
    return {uint64_t{2} | (uint64_t{index} << kContentShift)};
  }
  static constexpr Cell bgRgb(ansi::RGB rgb) {
    return {uint64_t{3} | (uint64_t{rgb.r} << 2) | (uint64_t{rgb.g} << 10) |
            (uint64_t{rgb.b} << 18)};
  }

  constexpr ContentTag contentTag() const { return static_cast<ContentTag>(bits & kTagMask); }
  constexpr void setContentTag(ContentTag t) {
    bits = (bits & ~kTagMask) | static_cast<uint64_t>(t);
  }
  constexpr uint32_t codepoint() const {
    return static_cast<uint32_t>((bits & kCodepointMask) >> kContentShift);
  }
  // Sets a code point and keeps the tag only if it already holds text.
  constexpr void setCodepoint(uint32_t cp) {
    if (contentTag() != ContentTag::codepoint_grapheme) setContentTag(ContentTag::codepoint);
    bits = (bits & ~kContentMask) | ((uint64_t{cp} << kContentShift) & kCodepointMask);
  }
  constexpr uint8_t colorPalette() const {
    return static_cast<uint8_t>((bits >> kContentShift) & 0xFF);
  }
  constexpr ansi::RGB colorRgb() const {
    return {static_cast<uint8_t>(bits >> 2), static_cast<uint8_t>(bits >> 10),
            static_cast<uint8_t>(bits >> 18)};
  }
  constexpr uint16_t styleId() const {
    return static_cast<uint16_t>((bits & kStyleMask) >> kStyleShift);
  }
  constexpr void setStyleId(uint16_t id) {
    bits = (bits & ~kStyleMask) | (uint64_t{id} << kStyleShift);
  }
  constexpr Wide wide() const { return static_cast<Wide>((bits & kWideMask) >> kWideShift); }
  constexpr void setWide(Wide w) {
    bits = (bits & ~kWideMask) | (static_cast<uint64_t>(w) << kWideShift);
  }
  constexpr bool isProtected() const { return bits & kProtectedBit; }
  constexpr void setProtected(bool v) { bits = v ? bits | kProtectedBit : bits & ~kProtectedBit; }
  constexpr bool hyperlink() const { return bits & kHyperlinkBit; }
  constexpr void setHyperlink(bool v) { bits = v ? bits | kHyperlinkBit : bits & ~kHyperlinkBit; }

  constexpr bool hasGrapheme() const { return contentTag() == ContentTag::codepoint_grapheme; }
  constexpr bool hasText() const {
    return (contentTag() == ContentTag::codepoint || hasGrapheme()) && codepoint() != 0;
  }
  constexpr bool isZero() const { return bits == 0; }
  // Empty for scrolling and trimming: no text, no background-colour content, narrow.
  constexpr bool isEmpty() const {
    const auto t = contentTag();
    return (t == ContentTag::codepoint || t == ContentTag::codepoint_grapheme) &&
           codepoint() == 0 && wide() == Wide::narrow;
  }
  friend constexpr bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 8);

// One packed 64-bit row header.
struct Row {
  enum class SemanticPrompt : uint8_t {
    unmarked = 0,
    prompt = 1,
    prompt_continuation = 2,
    input = 3,
    command = 4
  };

  uint64_t bits = 0;

  static constexpr uint64_t kCellsMask = 0xFFFFFFFFull;
  static constexpr uint64_t kWrap = 1ull << 32;
  static constexpr uint64_t kWrapContinuation = 1ull << 33;
  static constexpr uint64_t kGrapheme = 1ull << 34;
  static constexpr uint64_t kStyled = 1ull << 35;
  static constexpr uint64_t kHyperlink = 1ull << 36;
  static constexpr int kPromptShift = 37;
  static constexpr uint64_t kPromptMask = 0x7ull << kPromptShift;
  static constexpr uint64_t kKittyPlaceholder = 1ull << 40;
  static constexpr uint64_t kDirty = 1ull << 41;
  static constexpr uint64_t kManaged = kGrapheme | kStyled | kHyperlink;

  constexpr page::Offset cells() const { return static_cast<page::Offset>(bits & kCellsMask); }
  constexpr void setCells(page::Offset o) { bits = (bits & ~kCellsMask) | o; }
  constexpr bool get(uint64_t flag) const { return bits & flag; }
  constexpr void set(uint64_t flag, bool v) { bits = v ? bits | flag : bits & ~flag; }
  constexpr bool wrap() const { return get(kWrap); }
  constexpr bool wrapContinuation() const { return get(kWrapContinuation); }
  constexpr bool grapheme() const { return get(kGrapheme); }
  constexpr bool styled() const { return get(kStyled); }
  constexpr bool hyperlink() const { return get(kHyperlink); }
  constexpr bool kittyVirtualPlaceholder() const { return get(kKittyPlaceholder); }
  constexpr bool dirty() const { return get(kDirty); }
  constexpr bool managedMemory() const { return bits & kManaged; }
  constexpr SemanticPrompt semanticPrompt() const {
    return static_cast<SemanticPrompt>((bits & kPromptMask) >> kPromptShift);
  }
  constexpr void setSemanticPrompt(SemanticPrompt p) {
    bits = (bits & ~kPromptMask) | (static_cast<uint64_t>(p) << kPromptShift);
  }
};
static_assert(sizeof(Row) == 8);

// More room for a page: each field that is set is the least new size of its region.
struct AdjustCapacity {
  std::optional<size_t> styles;
  std::optional<size_t> grapheme_bytes;
  std::optional<size_t> hyperlink_bytes;
  std::optional<size_t> string_bytes;
};

struct Capacity {
  uint16_t cols = 0;
  uint16_t rows = 0;
  size_t styles = 16;
  size_t hyperlink_bytes = 0;
  size_t grapheme_bytes = 0;
  size_t string_bytes = 0;

  // The capacity with the same block size and `cols` columns: as many rows as fit in the
  // room the other regions leave. OutOfMemory when not one row fits.
  Result<Capacity, Error> adjust(uint16_t new_cols) const;
  // The room a page of this capacity asks for after a write into it failed with `e`:
  // the short region doubles, to at least a floor that gives a small page room to work,
  // and on until `need` more bytes fit. A set that needs a rehash asks for nothing more
  // (a page made anew of the same capacity rebuilds it); nullopt for an error that more
  // room does not mend.
  std::optional<AdjustCapacity> grownFor(Error e, size_t need = 0) const;

  friend constexpr bool operator==(const Capacity&, const Capacity&) = default;
};

struct Size {
  uint16_t cols = 0;
  uint16_t rows = 0;
};

using GraphemeAlloc = page::BitmapAllocator<16>;
using GraphemeMap = page::HashMapUnmanaged<page::OffsetSlice>;
using HyperlinkMap = page::HashMapUnmanaged<uint16_t>;

inline constexpr uint64_t kBlockAlign = 16384;
inline constexpr size_t kHyperlinkItemBytes = sizeof(page::HyperlinkSet::Item);

// Where each region of a block starts, for a capacity.
struct Layout {
  uint64_t total_size = 0;
  uint64_t rows_start = 0;
  uint64_t rows_size = 0;
  uint64_t cells_start = 0;
  uint64_t cells_size = 0;
  uint64_t styles_start = 0;
  page::StyleSet::Layout styles_layout;
  uint64_t grapheme_alloc_start = 0;
  GraphemeAlloc::Layout grapheme_alloc_layout;
  uint64_t grapheme_map_start = 0;
  GraphemeMap::Layout grapheme_map_layout;
  uint64_t string_alloc_start = 0;
  StringAlloc::Layout string_alloc_layout;
  uint64_t hyperlink_set_start = 0;
  page::HyperlinkSet::Layout hyperlink_set_layout;
  uint64_t hyperlink_map_start = 0;
  HyperlinkMap::Layout hyperlink_map_layout;
  Capacity capacity;
  // False when the layout cannot be built: an offset past 32 bits or ids past 16 bits.
  bool valid = true;

  static constexpr Layout init(const Capacity& cap);
};

constexpr Layout Layout::init(const Capacity& cap) {
  using page::alignForward;
  Layout l;
  l.capacity = cap;
  l.rows_start = 0;
  l.rows_size = uint64_t{cap.rows} * sizeof(Row);
  l.cells_start = alignForward(l.rows_start + l.rows_size, alignof(Cell));
  l.cells_size = uint64_t{cap.rows} * cap.cols * sizeof(Cell);
  l.styles_layout = page::StyleSet::layout(cap.styles);
  l.styles_start = alignForward(l.cells_start + l.cells_size, 4);
  l.grapheme_alloc_layout = GraphemeAlloc::layout(cap.grapheme_bytes);
  l.grapheme_alloc_start = alignForward(l.styles_start + l.styles_layout.total_size, 8);
  const uint64_t grapheme_slots = cap.grapheme_bytes / 16;
  l.grapheme_map_layout = GraphemeMap::layout(static_cast<uint32_t>(grapheme_slots));
  l.grapheme_map_start =
      alignForward(l.grapheme_alloc_start + l.grapheme_alloc_layout.total_size, 8);
  l.string_alloc_layout = StringAlloc::layout(cap.string_bytes);
  l.string_alloc_start = alignForward(l.grapheme_map_start + l.grapheme_map_layout.total_size, 8);
  const uint64_t h = cap.hyperlink_bytes / kHyperlinkItemBytes;
  l.hyperlink_set_layout = page::HyperlinkSet::layout(h);
  l.hyperlink_set_start = alignForward(l.string_alloc_start + l.string_alloc_layout.total_size, 8);
  const uint64_t map_slots = h == 0 ? 0 : page::ceilPowerOfTwo(h * 16);
  l.hyperlink_map_layout = HyperlinkMap::layout(static_cast<uint32_t>(map_slots));
  l.hyperlink_map_start =
      alignForward(l.hyperlink_set_start + l.hyperlink_set_layout.total_size, 4);
  const uint64_t end = l.hyperlink_map_start + l.hyperlink_map_layout.total_size;
  l.total_size = alignForward(end, kBlockAlign);
  l.valid = l.styles_layout.valid && l.hyperlink_set_layout.valid &&
            grapheme_slots <= 0xFFFFFFFFull && map_slots <= 0xFFFFFFFFull &&
            cap.grapheme_bytes <= 0xFFFFFFFFull && cap.string_bytes <= 0xFFFFFFFFull &&
            cap.hyperlink_bytes <= 0xFFFFFFFFull && l.total_size <= 0xFFFFFFFFull;
  return l;
}

inline constexpr Capacity std_capacity{215, 215, 128, 192, 8192, 2048};
inline constexpr Layout std_layout = Layout::init(std_capacity);
inline constexpr size_t std_page_size = std_layout.total_size;

// The standard layout, region by region.
static_assert(std_layout.rows_start == 0);
static_assert(std_layout.cells_start == 1720);
static_assert(std_layout.styles_start == 371520);
static_assert(std_layout.grapheme_alloc_start == 375776);
static_assert(std_layout.grapheme_map_start == 384032);
static_assert(std_layout.string_alloc_start == 394800);
static_assert(std_layout.hyperlink_set_start == 396856);
static_assert(std_layout.hyperlink_map_start == 397016);
static_assert(std_layout.hyperlink_map_start + std_layout.hyperlink_map_layout.total_size ==
              397480);
static_assert(std_page_size == 409600 && std_page_size == 25 * kBlockAlign);
static_assert(std_layout.styles_layout.cap == 104 && std_layout.styles_layout.table_cap == 128);
static_assert(std_layout.hyperlink_set_layout.cap == 3 &&
              std_layout.hyperlink_set_layout.table_cap == 4);
static_assert(std_layout.hyperlink_map_layout.capacity == 64);
static_assert(std_layout.grapheme_map_layout.capacity == 512);
static_assert(std_layout.grapheme_alloc_layout.chunk_count == 512);
static_assert(std_layout.string_alloc_layout.chunk_count == 64);

class Page {
 public:
  uint8_t* memory = nullptr;
  size_t memory_len = 0;
  page::Offset rows = 0;
  page::Offset cells = 0;
  bool dirty = false;
  page::StyleSet styles;
  GraphemeAlloc grapheme_alloc;
  GraphemeMap grapheme_map;
  StringAlloc string_alloc;
  page::HyperlinkSet hyperlink_set;
  HyperlinkMap hyperlink_map;
  Size size;
  Capacity capacity;
  // Rows from here to the capacity have no row header yet and may still hold bytes of
  // the block's earlier use (see initEmpty); rows below it that are not in use are
  // blank.
  uint16_t stale_from = 0;

  // Lays a page out in a block of at least layout.total_size bytes, with no rows in use.
  // Only the regions' bookkeeping is written now. Each row gets its header, and its cells
  // are zeroed unless `zeroed` says the block is zero already, when the row first comes
  // into use (setRows). So a page costs the rows it gets, while they are about to be
  // written anyway, instead of a pass over its whole capacity: thousands of rows on a
  // narrow screen.
  static Page initEmpty(uint8_t* block, size_t len, const Layout& layout, bool zeroed);
  // A zeroed block with every row in use.
  static Page init(uint8_t* block, size_t len, const Layout& layout);
  // A block that still holds an earlier page's bytes, with no rows in use.
  static Page initReused(uint8_t* block, size_t len, const Layout& layout);
  // Sets the number of rows in use. Rows past stale_from coming into use are set up
  // first; rows given back must be left blank by the caller, as they are today.
  void setRows(uint16_t n);
  // `memory` now names another block of the same length that holds this page's rows (a
  // compact page expanded again); `zeroed`: the rows not yet in use read zero there.
  void blockReplaced(bool zeroed) { stale_cells_zeroed_ = zeroed; }

  Row* getRow(uint16_t y) const { return page::at<Row>(memory, rows) + y; }
  Cell* getCells(const Row* row) const { return page::at<Cell>(memory, row->cells()); }
  Cell* getCell(uint16_t y, uint16_t x) const { return getCells(getRow(y)) + x; }
  page::Offset offsetOf(const void* p) const {
    return static_cast<page::Offset>(static_cast<const uint8_t*>(p) - memory);
  }
  uint16_t rowIndex(const Row* row) const { return static_cast<uint16_t>(row - getRow(0)); }
  // Whether the page's last row soft-wraps into the next page's first.
  bool lastRowWraps() const {
    return size.rows > 0 && getRow(static_cast<uint16_t>(size.rows - 1))->wrap();
  }
  page::HyperlinkSetTraits::Context hyperlinkContext(const uint8_t* other = nullptr) const {
    return {memory, &string_alloc, other};
  }

  // Graphemes: the code points after a cell's own.
  std::span<const uint32_t> lookupGrapheme(const Cell* cell) const;
  Result<void, Error> appendGrapheme(Row* row, Cell* cell, uint32_t cp);
  Result<void, Error> setGraphemes(Row* row, Cell* cell, std::span<const uint32_t> cps);
  void clearGrapheme(Cell* cell);
  void updateRowGraphemeFlag(Row* row) const;

  // Hyperlinks: a cell's id in the hyperlink set.
  std::optional<uint16_t> lookupHyperlink(const Cell* cell) const;
  Result<void, Error> setHyperlink(Row* row, Cell* cell, uint16_t id);
  void clearHyperlink(Cell* cell);
  void updateRowHyperlinkFlag(Row* row) const;
  void updateRowStyledFlag(Row* row) const;

  // Blanks cells [left, end) of a row, releasing what they hold.
  void clearCells(Row* row, uint16_t left, uint16_t end) { clearCells(row, left, end, Cell{}); }
  // The same, leaving `blank` (empty or a background colour: no style, link or cluster)
  // in the cells.
  void clearCells(Row* row, uint16_t left, uint16_t end, Cell blank);
  // Copies the cell `s` of `src` (maybe this page) into `dst` of `dst_row` here, with
  // its grapheme, hyperlink and style, and sets the row's flags for them. On failure
  // `dst` holds the cell without the data that found no room; `need`, when given, gets
  // the bytes of the grapheme or link strings that were asked for last, to grow by.
  Result<void, Error> copyCell(const Page& src, const Cell* s, Row* dst_row, Cell* dst,
                               size_t* need = nullptr);
  // Moves the cell `from` of this page to the blank cell `to` of `dst_row`: its grapheme
  // and hyperlink entries follow it, the row's flags are set for what it holds, and
  // `from` is left blank.
  void moveCell(Cell* from, Row* dst_row, Cell* to);
  // Moves len cells from one row of this page to another (two different rows: the
  // destination is blanked first); references move with them.
  void moveCells(Row* src_row, uint16_t src_left, Row* dst_row, uint16_t dst_left, uint16_t len);
  // Copies columns [x_start, x_end) of a row of `other` (maybe this page) into a row here.
  // A failure leaves the destination row consistent, the failing cell without its
  // managed data.
  Result<void, Error> clonePartialRowFrom(const Page& other, Row* dst_row, const Row* src_row,
                                          uint16_t x_start, uint16_t x_end);
  // Clones rows [y_start, y_end) of `other` into the same rows of this page.
  Result<void, Error> cloneFrom(const Page& other, uint16_t y_start, uint16_t y_end);

 private:
  bool rowHas(const Row* row, bool (*pred)(Cell)) const;

  // Whether the rows from stale_from on are known to be zero (a fresh block).
  bool stale_cells_zeroed_ = false;
};

}  // namespace nuvix::terminal::page
