// SlidingWindow: the buffer every text search runs in.
//
// It holds the plain text of a run of consecutive pages of one page list and, for every
// byte, the cell the byte came from; it finds the next occurrence of the needle (also
// across pages) and turns an occurrence back into page chunks. It keeps only what a later
// match can still need: after a match, the pages wholly before it go; after a miss,
// everything but the last needle length - 1 bytes (and the pages holding them) goes.
// Callers feed it one page at a time and alternate between appending and draining, so a
// search over a long scrollback holds only a few pages of text.
//
// A `forward` window takes pages in list order (oldest first). A `reverse` window takes
// them newest first: each page's text and cell map are reversed, and so is the needle,
// so it reads the screen backwards and still finds the same matches.
//
// Letters A-Z match a-z; no other byte is folded. Only `append` reads page memory (under
// the terminal lock); `next` and `highlight` work on the window's own copies, including
// the row count of every page, recorded when the page was appended.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "datastruct/alloc_error.h"
#include "datastruct/allocator.h"
#include "datastruct/circ_buf.h"
#include "datastruct/result.h"
#include "terminal/highlight.h"
#include "terminal/page/page_list.h"
#include "terminal/page/point.h"

namespace nuvix::terminal::search {

using datastruct::AllocError;

// Case-folds ASCII capitals, the only folding the search does.
constexpr uint8_t foldAscii(uint8_t b) {
  return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + ('a' - 'A')) : b;
}

// Whether two texts are equal with A-Z folded to a-z.
bool equalFolded(std::string_view a, std::string_view b);

// The lowest offset in `hay` where `needle` (already folded) occurs with the folding
// above; Horspool's skip table is used for longer texts and needles, a plain scan
// otherwise (both give the same answer).
std::optional<size_t> findFolded(std::span<const uint8_t> hay, std::span<const uint8_t> needle,
                                 const std::array<uint32_t, 256>* skip);

class SlidingWindow {
 public:
  enum class Direction : uint8_t { forward = 0, reverse = 1 };

  // One page held in the window.
  struct Meta {
    page::PageList::Node* node = nullptr;
    uint64_t serial = 0;                   // the node's serial when the page was added
    uint16_t rows = 0;                     // the page's row count when it was added
    page::Coordinate* cell_map = nullptr;  // one per text byte, owned
    size_t cell_map_len = 0;
  };

  // Blanks owed on one row while its text is read: columns [x0, x1), no spacer among them.
  struct OwedRun {
    uint32_t y;
    uint16_t x0;
    uint16_t x1;
  };

  // Horspool is used from these sizes on.
  static constexpr size_t kHorspoolMinText = 52;
  static constexpr size_t kHorspoolMinNeedle = 5;

  static Result<SlidingWindow, AllocError> init(Allocator alloc, Direction direction,
                                                std::string_view needle);
  SlidingWindow(SlidingWindow&& o) noexcept;
  SlidingWindow& operator=(SlidingWindow&& o) noexcept;
  SlidingWindow(const SlidingWindow&) = delete;
  SlidingWindow& operator=(const SlidingWindow&) = delete;
  ~SlidingWindow() { deinit(); }

  // Adds the text of one page at the newest end; returns the bytes added (a closing
  // newline included). The caller holds the terminal lock. On OutOfMemory the window
  // keeps its contents.
  Result<size_t, AllocError> append(page::PageList::Node* node);
  // The next match, or none. Its chunk list is the window's own scratch list, valid
  // until the next append, next or clear: callers copy what they keep.
  std::optional<highlight::Flattened> next();
  // The match of `len` bytes at `start` from the first unsearched byte.
  highlight::Flattened highlight(size_t start, size_t len);
  // The bytes `append` would add for a page, measured without keeping them. The caller
  // holds the terminal lock.
  static size_t textLength(const page::PageList::Node* node);
  // Empties the window, keeping the capacity of its buffers.
  void clearAndRetainCapacity();
  void deinit();

  Direction direction() const { return direction_; }
  // The needle as searched: folded, and reversed in a reverse window.
  std::span<const uint8_t> needle() const { return {needle_, needle_len_}; }
  size_t dataLen() const { return data_.len(); }
  size_t dataOffset() const { return data_offset_; }
  size_t pageCount() const { return meta_.len(); }
  // The entries oldest first.
  const Meta& meta(size_t i) const;
  // The bytes held, oldest first (for tests and diagnostics).
  std::string text() const;

 private:
  SlidingWindow(Allocator alloc, Direction direction)
      : alloc_(alloc), data_(alloc), meta_(alloc), direction_(direction) {}
  uint8_t byteAt(size_t logical) const;
  static void turnAround(highlight::Flattened& f, uint16_t top_rows);
  void dropOldest(size_t entries, size_t bytes);
  void freeMeta(Meta& m);
  // Room for the text, cell map and owed blanks of a page read from its cells.
  bool reserveScratch(size_t bytes, size_t cols);
  void freeScratch();

  Allocator alloc_;
  datastruct::CircBuf<uint8_t, uint8_t{0}> data_;
  datastruct::CircBuf<Meta> meta_;
  highlight::Flattened chunk_buf_;
  size_t data_offset_ = 0;
  uint8_t* needle_ = nullptr;
  size_t needle_len_ = 0;
  uint8_t* overlap_buf_ = nullptr;  // 2 x needle length
  // Scratch of `append`, kept from page to page.
  uint8_t* scratch_text_ = nullptr;
  page::Coordinate* scratch_map_ = nullptr;
  OwedRun* scratch_owed_ = nullptr;
  size_t scratch_cap_ = 0;
  size_t owed_cap_ = 0;
  std::array<uint32_t, 256> skip_{};
  Direction direction_ = Direction::forward;
};

}  // namespace nuvix::terminal::search
