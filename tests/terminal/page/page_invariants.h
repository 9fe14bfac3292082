// Test helpers for the screen model: pages on the heap and a checker of every invariant
// a page keeps between operations.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "terminal/page/page.h"
#include "terminal/page/page_compact.h"
#include "terminal/page/page_list.h"

namespace nuvix::terminal::testing {

// A page in its own zeroed, 16 KiB aligned heap block.
class OwnedPage {
 public:
  explicit OwnedPage(const page::Capacity& cap) {
    const page::Layout layout = page::Layout::init(cap);
    len_ = layout.total_size;
    block_ = static_cast<uint8_t*>(std::aligned_alloc(page::kBlockAlign, len_));
    std::memset(block_, 0, len_);
    page_ = page::Page::init(block_, len_, layout);
  }
  ~OwnedPage() { std::free(block_); }
  OwnedPage(const OwnedPage&) = delete;
  OwnedPage& operator=(const OwnedPage&) = delete;
  page::Page& operator*() { return page_; }
  page::Page* operator->() { return &page_; }

 private:
  uint8_t* block_ = nullptr;
  size_t len_ = 0;
  page::Page page_;
};

// References held from outside the page's cells (a cursor's style and hyperlink).
struct ExternalRefs {
  std::map<uint16_t, uint32_t> styles;
  std::map<uint16_t, uint32_t> hyperlinks;
};

// The checker walks every cell of a page; under a fuzzer, coverage of the checker's own
// branches only slows each input down and guides nothing.
#if defined(__clang__)
#define NUVIX_CHECKER_NO_COVERAGE __attribute__((no_sanitize("coverage"), flatten))
#else
#define NUVIX_CHECKER_NO_COVERAGE
#endif

// How much of a page a check reads.
// - `full`: also proves every unused row blank and the row headers a permutation of the
//   cell rows, reading the whole block whatever the content.
// - `near`: the permutation, and blank unused rows where content can have been left: the
//   64 rows after the last used one and every row whose header moved from its place.
//   Rows that were never written are not read (in a fresh block every read of an
//   untouched memory page costs a fault).
// - `used_rows`: the rows in use only, at a cost in proportion to the content.
// Fuzz targets check `used_rows` every few steps and `near` at the end of each input.
enum class Depth : uint8_t { full, near, used_rows };

// True when `n` bytes from `b` are all zero (libc's compare: the checker's own loops
// are instrumented under a fuzzer and would cost a traced comparison per cell).
inline bool allZero(const uint8_t* b, size_t n) {
  static constexpr uint8_t kZero[4096] = {};
  for (size_t at = 0; at < n; at += sizeof kZero) {
    const size_t len = std::min(sizeof kZero, n - at);
    if (std::memcmp(b + at, kZero, len) != 0) return false;
  }
  return true;
}

// `n` zeroed bytes of scratch memory, reused from call to call (`slot` tells two apart
// that are in use at once): fuzz targets check after every few steps, and an allocation
// per check would cost more than the check of a small page.
NUVIX_CHECKER_NO_COVERAGE inline uint8_t* zeroedScratch(size_t n, int slot) {
  thread_local std::vector<uint8_t> buffers[2];
  std::vector<uint8_t>& b = buffers[slot];
  if (b.size() < n) b.resize(n);
  if (n != 0) std::memset(b.data(), 0, n);
  return b.data();
}

// What one walk of a page's grapheme and hyperlink maps gathers.
struct CellMapTotals {
  uint64_t grapheme_chunks = 0;            // chunks the map's code point runs hold
  std::map<uint16_t, uint32_t> link_refs;  // hyperlink id: cells naming it
};

// The grapheme and hyperlink maps against the cells in use, given how many of those
// cells carry each flag: every entry naming a cell in use must name a flagged one, and
// there must be as many such entries as flagged cells, so each flagged cell has its entry.
// (Looking every cell up instead costs two hashed lookups per cell, which dominated the
// check of wide pages.) A disagreement is then located cell by cell. Each map is walked
// once, and not at all for the rows in use alone when it is empty.
NUVIX_CHECKER_NO_COVERAGE inline std::string checkCellMaps(const page::Page& p, Depth depth,
                                                           size_t grapheme_cells, size_t link_cells,
                                                           CellMapTotals& totals) {
  using page::Cell;
  uint8_t* mem = p.memory;
  const uint64_t row_stride = uint64_t{p.capacity.cols} * sizeof(Cell);
  uint8_t* in_use = nullptr;  // per cell row: 1 when a row in use points at it
  // The cell at `off` when it belongs to a row in use, else nullptr.
  auto cellInUse = [&](uint32_t off) -> const Cell* {
    if (in_use == nullptr) {
      in_use = zeroedScratch(p.capacity.rows, 0);
      for (uint16_t y = 0; y < p.size.rows; ++y) {
        const uint64_t index = (uint64_t{p.getRow(y)->cells()} - p.cells) / row_stride;
        if (index < p.capacity.rows) in_use[index] = 1;
      }
    }
    if (off < p.cells) return nullptr;
    const uint64_t rel = uint64_t{off} - p.cells;
    const uint64_t index = rel / row_stride;
    if (rel % sizeof(Cell) != 0 || index >= p.capacity.rows || !in_use[index] ||
        rel % row_stride / sizeof(Cell) >= p.size.cols)
      return nullptr;
    return reinterpret_cast<const Cell*>(mem + off);
  };
  const bool walk_all = depth != Depth::used_rows;
  bool graphemes_agree = true;
  if (walk_all || p.grapheme_map.count(mem) != 0 || grapheme_cells != 0) {
    size_t entries = 0;
    size_t in_cells = 0;
    p.grapheme_map.forEach(mem, [&](uint32_t off, const page::OffsetSlice& run) {
      ++entries;
      totals.grapheme_chunks += page::ceilDiv(run.len * 4, 16);
      if (const Cell* c = cellInUse(off)) {
        ++in_cells;
        graphemes_agree = graphemes_agree && c->hasGrapheme();
      }
    });
    if (entries != p.grapheme_map.count(mem)) return "grapheme map size disagrees with its entries";
    graphemes_agree = graphemes_agree && in_cells == grapheme_cells;
  }
  bool links_agree = true;
  if (walk_all || p.hyperlink_map.count(mem) != 0 || link_cells != 0) {
    size_t entries = 0;
    size_t in_cells = 0;
    p.hyperlink_map.forEach(mem, [&](uint32_t off, uint16_t id) {
      ++entries;
      ++totals.link_refs[id];
      if (const Cell* c = cellInUse(off)) {
        ++in_cells;
        links_agree = links_agree && c->hyperlink();
      }
    });
    if (entries != p.hyperlink_map.count(mem))
      return "hyperlink map size disagrees with its entries";
    links_agree = links_agree && in_cells == link_cells;
  }
  if (graphemes_agree && links_agree) return "";
  for (uint16_t y = 0; y < p.size.rows; ++y) {
    const Cell* cs = p.getCells(p.getRow(y));
    for (uint16_t x = 0; x < p.size.cols; ++x) {
      const char* err = nullptr;
      if (cs[x].hasGrapheme() != p.grapheme_map.contains(mem, p.offsetOf(&cs[x])))
        err = "grapheme tag and map disagree";
      else if (cs[x].hyperlink() != p.hyperlink_map.contains(mem, p.offsetOf(&cs[x])))
        err = "hyperlink bit and map disagree";
      if (err) return err + (" at row " + std::to_string(y) + " col " + std::to_string(x));
    }
  }
  return graphemes_agree ? "hyperlink bit and map disagree" : "grapheme tag and map disagree";
}

// Returns a description of the first broken invariant, or an empty string.
NUVIX_CHECKER_NO_COVERAGE inline std::string checkPage(const page::Page& p,
                                                       const ExternalRefs& ext = {},
                                                       Depth depth = Depth::full) {
  using page::Cell;
  using page::Row;
  uint8_t* mem = p.memory;
  std::map<uint16_t, uint32_t> style_refs = ext.styles;
  std::map<uint16_t, uint32_t> link_refs = ext.hyperlinks;
  auto where = [](uint16_t y, uint16_t x) {
    return " at row " + std::to_string(y) + " col " + std::to_string(x);
  };
  const Row* const rows = p.getRow(0);
  const uint64_t row_stride = uint64_t{p.capacity.cols} * sizeof(Cell);
  // Rows from stale_from on have no header yet and may hold a reused block's earlier
  // bytes; setRows sets them up before they come into use, so rows in use never reach
  // past it.
  if (p.size.rows > p.stale_from) return "rows in use past the stale rows' start";
  if (depth != Depth::used_rows) {
    constexpr uint16_t kNear = 64;
    for (uint16_t y = p.size.rows; y < p.stale_from; ++y) {
      const uint32_t off = rows[y].cells();
      if (depth == Depth::near && y - p.size.rows >= kNear && off == p.cells + y * row_stride)
        continue;
      const Cell* cs = p.getCells(rows + y);
      if (allZero(reinterpret_cast<const uint8_t*>(cs), size_t{p.size.cols} * sizeof(Cell)))
        continue;
      uint16_t x = 0;
      while (cs[x].isZero())
        ++x;
      return "unused row not blank" + where(y, x);
    }
  }
  size_t grapheme_cells = 0;
  size_t link_cells = 0;
  for (uint16_t y = 0; y < p.size.rows; ++y) {
    const Row* row = rows + y;
    const Cell* cs = p.getCells(row);
    for (uint16_t x = 0; x < p.size.cols; ++x) {
      const Cell c = cs[x];
      grapheme_cells += c.hasGrapheme();
      link_cells += c.hyperlink();
      if (c.hasGrapheme() && !row->grapheme())
        return "grapheme cell in unflagged row" + where(y, x);
      if (c.hyperlink() && !row->hyperlink())
        return "hyperlink cell in unflagged row" + where(y, x);
      if (c.styleId() != 0) {
        if (!row->styled()) return "styled cell in unflagged row" + where(y, x);
        ++style_refs[c.styleId()];
      }
      if (c.hasText() && c.codepoint() == page::kKittyPlaceholder &&
          !row->kittyVirtualPlaceholder())
        return "placeholder in unflagged row" + where(y, x);
      if (c.wide() == Cell::Wide::wide &&
          (x + 1 >= p.size.cols || cs[x + 1].wide() != Cell::Wide::spacer_tail))
        return "wide cell without spacer tail" + where(y, x);
      if (c.wide() == Cell::Wide::spacer_tail && (x == 0 || cs[x - 1].wide() != Cell::Wide::wide))
        return "spacer tail without wide cell" + where(y, x);
      if (c.wide() == Cell::Wide::spacer_head && (x + 1 != p.size.cols || !row->wrap()))
        return "spacer head not at the end of a wrapped row" + where(y, x);
    }
  }
  CellMapTotals maps;
  if (auto e = checkCellMaps(p, depth, grapheme_cells, link_cells, maps); !e.empty()) return e;
  // The headers of the rows set up so far (below stale_from) must be a permutation of
  // the same number of cell rows from the first. One flag per cell row (a map would
  // allocate a node per row, and pages of narrow screens hold thousands of rows).
  if (depth != Depth::used_rows) {
    uint8_t* seen = zeroedScratch(p.stale_from, 1);
    for (uint16_t y = 0; y < p.stale_from; ++y) {
      const uint32_t off = rows[y].cells();
      const uint64_t rel = uint64_t{off} - p.cells;
      const uint64_t index = rel / row_stride;
      if (off < p.cells || rel % row_stride != 0 || index >= p.stale_from || seen[index])
        return "row headers are not a permutation of the cell rows at row " + std::to_string(y);
      seen[index] = 1;
    }
  }
  for (const auto& [id, n] : maps.link_refs)
    link_refs[id] += n;

  const uint64_t grapheme_total = page::Layout::init(p.capacity).grapheme_alloc_layout.chunk_count;
  if (p.grapheme_alloc.freeChunkCount(mem) + maps.grapheme_chunks != grapheme_total)
    return "grapheme chunks leaked or double-claimed";

  // Style set: counts, living, probe statistics.
  auto checkSet = [&](const auto& set, const std::map<uint16_t, uint32_t>& refs,
                      const char* name) -> std::string {
    uint64_t living = 0;
    uint16_t stats[page::kPslStats] = {};
    uint16_t max_psl = 0;
    std::string err;
    set.forEachItem(mem, [&](uint16_t id, const auto& item) {
      if (item.ref > 0) ++living;
      if (item.psl >= page::kPslStats)
        err = "probe length past the statistics";
      else
        ++stats[item.psl];
      if (item.psl > max_psl) max_psl = item.psl;
      if (set.table(mem)[item.bucket] != id) err = "item bucket does not hold its id";
      // The bucket's tag says what a probe would read from the item.
      using Set = std::decay_t<decltype(set)>;
      const uint16_t tag = set.tags(mem)[item.bucket];
      if (tag != (Set::bucketTag(item.hash_bits, item.psl) | (item.ref == 0 ? Set::kTagDead : 0)))
        err = "bucket tag does not match its item";
      auto it = refs.find(id);
      const uint32_t want = it == refs.end() ? 0 : it->second;
      if (item.ref != want)
        err = std::string("reference count of id ") + std::to_string(id) + " is " +
              std::to_string(item.ref) + ", holders " + std::to_string(want);
    });
    for (uint64_t b = 0; b < set.layout_.table_cap; ++b)
      if ((set.table(mem)[b] == 0) != (set.tags(mem)[b] == 0))
        err = "bucket " + std::to_string(b) + ": its id and its tag disagree on being empty";
    for (const auto& [id, n] : refs) {
      if (id >= set.capacity() || set.items(mem)[id].bucket == 0xFFFF)
        return std::string(name) + ": id " + std::to_string(id) + " referenced but not stored";
    }
    if (!err.empty()) return std::string(name) + ": " + err;
    if (living != set.living) return std::string(name) + ": living count wrong";
    if (max_psl > set.max_psl) return std::string(name) + ": max_psl too small";
    for (int i = 0; i < page::kPslStats; ++i)
      if (stats[i] != set.psl_stats[i]) return std::string(name) + ": psl_stats wrong";
    return "";
  };
  if (auto e = checkSet(p.styles, style_refs, "styles"); !e.empty()) return e;
  // No two items in the table hold one style, living or dead: a style added again takes
  // its dead item back, so a guessed id that holds the style is the only one.
  std::multimap<uint64_t, uint16_t> by_hash;
  std::string dup;
  p.styles.forEachItem(mem, [&](uint16_t id, const auto& item) {
    const uint64_t h = item.value.hash();
    for (auto [it, end] = by_hash.equal_range(h); it != end; ++it)
      if (p.styles.get(mem, it->second) == item.value)
        dup = "styles: ids " + std::to_string(it->second) + " and " + std::to_string(id) +
              " hold one style";
    by_hash.emplace(h, id);
  });
  if (!dup.empty()) return dup;
  if (auto e = checkSet(p.hyperlink_set, link_refs, "hyperlinks"); !e.empty()) return e;

  uint64_t string_chunks = 0;
  p.hyperlink_set.forEachItem(mem, [&](uint16_t, const auto& item) {
    string_chunks += page::ceilDiv(item.value.uri.len, 32);
    if (item.value.kind == page::HyperlinkIdKind::explicit_id)
      string_chunks += page::ceilDiv(item.value.explicit_id.len, 32);
  });
  const uint64_t string_total = page::Layout::init(p.capacity).string_alloc_layout.chunk_count;
  if (p.string_alloc.freeChunkCount(mem) + string_chunks != string_total)
    return "string chunks leaked or double-claimed";
  return "";
}

// Checks a whole list: links, counters, pins, and every page. `ext` gives references held
// from outside the cells, per page node.
inline std::string checkList(const page::PageList& list,
                             const std::map<const page::PageList::Node*, ExternalRefs>& ext = {},
                             Depth depth = Depth::full) {
  size_t rows = 0;
  size_t bytes = 0;
  size_t compact_pages = 0;
  size_t compact_bytes = 0;
  std::map<const page::PageList::Node*, int> nodes;
  const page::PageList::Node* prev = nullptr;
  for (const page::PageList::Node* n = list.first(); n; n = n->next) {
    if (n->prev != prev) return "broken prev link";
    if (n->data.size.cols != list.cols()) return "page with the wrong column count";
    if (n->data.size.rows > n->data.capacity.rows) return "page rows above capacity";
    if (n->serial < list.pageSerialMin()) return "page serial below the minimum";
    rows += n->data.size.rows;
    nodes[n] = 1;
    auto it = ext.find(n);
    // A page held compact is checked as it reads back, decoded into a block of its own
    // (the list is left as it is).
    page::Page read = n->data;
    std::vector<uint8_t> block;
    bytes += n->data.memory_len;
    if (n->compacted()) {
      compact_bytes += n->compact.capacity();
      ++compact_pages;
      block.resize(n->data.memory_len + page::kBlockAlign);
      read.memory = block.data() + (page::kBlockAlign -
                                    reinterpret_cast<uintptr_t>(block.data()) % page::kBlockAlign);
      if (!page::decodeCompact(n->compact, read, false))
        return "page " + std::to_string(n->serial) + ": compact form does not decode";
    }
    if (auto e = checkPage(read, it == ext.end() ? ExternalRefs{} : it->second, depth); !e.empty())
      return "page " + std::to_string(n->serial) + ": " + e;
    prev = n;
  }
  if (prev != list.last()) return "last does not end the list";
  if (rows != list.totalRows())
    return "total_rows is " + std::to_string(list.totalRows()) + ", pages hold " +
           std::to_string(rows);
  if (rows < list.rows()) return "fewer rows than the active area";
  if (bytes != list.pageSize()) return "page_size does not match the blocks";
  if (compact_pages != list.compactPages() || compact_bytes != list.compactBytes())
    return "compact page counters do not match the pages";
  // The active area's pages and the one above it are never held compact.
  {
    const page::PageList::Node* n = list.getTopLeft(page::Tag::active).node;
    if (n->prev != nullptr) n = n->prev;
    for (; n != nullptr; n = n->next)
      if (n->compacted()) return "a page of the active area (or the one above) is compact";
  }
  bool viewport_tracked = false;
  for (const page::PageList::Pin* p : list.trackedPins()) {
    if (!nodes.count(p->node)) return "tracked pin on a node outside the list";
    if (p->node->data.size.rows == 0 ? p->y != 0 : p->y >= p->node->data.size.rows)
      return "tracked pin below its page's rows";
    if (p->x >= list.cols()) return "tracked pin past the last column";
    if (p == list.viewportPin()) viewport_tracked = true;
  }
  if (!viewport_tracked) return "viewport pin not tracked";
  if (list.viewportPin()->garbage) return "viewport pin marked garbage";
  return "";
}

}  // namespace nuvix::terminal::testing
