/*
 * Builds a page inside one memory block and keeps its cells in step with the tables beside them.
 * Grapheme runs and hyperlink ids are found through maps keyed by a cell's offset in the block,
 * while a style id sits in the cell itself; styles and hyperlinks are reference counted. Row flags
 * tell which tables a row may use, so a flag may stay set too long but must not be missing.
 * Clearing gives references back, moving carries them along, and copying takes new ones. When a
 * copy runs out of room, its error can be turned into a larger capacity by grownFor.
 */
#include "terminal/page/page.h"

#include <algorithm>
#include <cstring>

namespace nuvix::terminal::page {

std::string_view errorName(Error e) {
  switch (e) {
    case Error::OutOfMemory:
      return "OutOfMemory";
    case Error::StyleSetOutOfMemory:
      return "StyleSetOutOfMemory";
    case Error::StyleSetNeedsRehash:
      return "StyleSetNeedsRehash";
    case Error::StringAllocOutOfMemory:
      return "StringAllocOutOfMemory";
    case Error::HyperlinkSetOutOfMemory:
      return "HyperlinkSetOutOfMemory";
    case Error::HyperlinkSetNeedsRehash:
      return "HyperlinkSetNeedsRehash";
    case Error::HyperlinkMapOutOfMemory:
      return "HyperlinkMapOutOfMemory";
    case Error::GraphemeMapOutOfMemory:
      return "GraphemeMapOutOfMemory";
    case Error::GraphemeAllocOutOfMemory:
      return "GraphemeAllocOutOfMemory";
    case Error::GraphemeTooLong:
      return "GraphemeTooLong";
    case Error::HyperlinkTooLong:
      return "HyperlinkTooLong";
    case Error::InvalidUtf8:
      return "InvalidUtf8";
    case Error::CompactCorrupt:
      return "CompactCorrupt";
  }
  // Reached only by a value that matches none of the cases above.
  return "Unknown";
}

// Trades rows for columns: the other capacities stay as they are, and the row count becomes
// whatever fits in front of their regions. For a block with room for 10000 bytes of rows and a new
// row size of 900 bytes, 11 rows result. Fails when not even one row fits.
Result<Capacity, Error> Capacity::adjust(uint16_t new_cols) const {
  const Layout layout = Layout::init(*this);
  if (!layout.valid) return Err(Error::OutOfMemory);
  // Lay the regions after the cells out backwards from the end of the block; what is
  // left in front of them is the room for row headers and cells.
  using page::alignBackward;
  const uint64_t total = layout.total_size;
  // Stops at 0 instead of wrapping around when a region does not fit. below(1000, 100, 8) gives
  // 896, which is 900 rounded down to a multiple of 8.
  auto below = [](uint64_t end, uint64_t region, uint64_t align) -> uint64_t {
    return end < region ? 0 : alignBackward(end - region, align);
  };
  uint64_t start = below(total, layout.hyperlink_map_layout.total_size, 4);
  start = below(start, layout.hyperlink_set_layout.total_size, 8);
  start = below(start, layout.string_alloc_layout.total_size, 8);
  start = below(start, layout.grapheme_map_layout.total_size, 8);
  start = below(start, layout.grapheme_alloc_layout.total_size, 8);
  start = below(start, layout.styles_layout.total_size, 4);
  const uint64_t per_row = sizeof(Row) + uint64_t{new_cols} * sizeof(Cell);
  // The row count is stored in 16 bits, so larger results are cut to 65535.
  const uint64_t new_rows = std::min<uint64_t>(start / per_row, 0xFFFF);
  if (new_rows == 0) return Err(Error::OutOfMemory);
  Capacity c = *this;
  c.cols = new_cols;
  c.rows = static_cast<uint16_t>(new_rows);
  return c;
}

// Picks the one capacity to raise for an error, leaving the other fields of the result unset.
// Errors without a case here, plain OutOfMemory among them, give nullopt.
std::optional<AdjustCapacity> Capacity::grownFor(Error e, size_t need) const {
  // At least doubles, then keeps doubling until the added room alone covers `need`: base 64 with
  // need 100 tries 128 (64 more), then settles on 256 (192 more). The floor must not be zero,
  // since a base of 0 would then never grow and the loop would not end.
  auto grown = [need](size_t base, size_t floor) {
    size_t v = std::max(base * 2, floor);
    while (v - base < need)
      v *= 2;
    return v;
  };
  AdjustCapacity adj;
  switch (e) {
    case Error::StyleSetOutOfMemory:
      adj.styles = grown(styles, 16);
      break;
    case Error::GraphemeMapOutOfMemory:
    case Error::GraphemeAllocOutOfMemory:
      adj.grapheme_bytes = grown(grapheme_bytes, 64);
      break;
    case Error::HyperlinkSetOutOfMemory:
    case Error::HyperlinkMapOutOfMemory:
      adj.hyperlink_bytes = grown(hyperlink_bytes, kHyperlinkItemBytes * 4);
      break;
    case Error::StringAllocOutOfMemory:
      adj.string_bytes = grown(string_bytes, 32);
      break;
    case Error::StyleSetNeedsRehash:
    case Error::HyperlinkSetNeedsRehash:
      // Nothing is raised: the empty adjustment is still a value, which sets this case apart from
      // nullopt.
      break;
    default:
      return std::nullopt;
  }
  return adj;
}

// Sets up the tables but no rows: the page has its full column count and a row count of 0 until
// setRows runs. `zeroed` is the caller's word that the cell memory already holds zeros, and
// setRows relies on it.
Page Page::initEmpty(uint8_t* block, size_t len, const Layout& l, bool zeroed) {
  Page p;
  p.memory = block;
  p.memory_len = len;
  p.rows = static_cast<page::Offset>(l.rows_start);
  p.cells = static_cast<page::Offset>(l.cells_start);
  p.capacity = l.capacity;
  p.size = {l.capacity.cols, 0};
  p.styles =
      page::StyleSet::init(block, static_cast<page::Offset>(l.styles_start), l.styles_layout);
  p.grapheme_alloc = GraphemeAlloc::init(block, static_cast<page::Offset>(l.grapheme_alloc_start),
                                         l.grapheme_alloc_layout);
  p.grapheme_map = GraphemeMap::init(block, static_cast<page::Offset>(l.grapheme_map_start),
                                     l.grapheme_map_layout);
  p.string_alloc = StringAlloc::init(block, static_cast<page::Offset>(l.string_alloc_start),
                                     l.string_alloc_layout);
  p.hyperlink_set = page::HyperlinkSet::init(
      block, static_cast<page::Offset>(l.hyperlink_set_start), l.hyperlink_set_layout);
  p.hyperlink_map = HyperlinkMap::init(block, static_cast<page::Offset>(l.hyperlink_map_start),
                                       l.hyperlink_map_layout);
  p.stale_from = 0;
  p.stale_cells_zeroed_ = zeroed;
  return p;
}

// The block's cell area must already be zero, because setRows skips clearing it here.
Page Page::init(uint8_t* block, size_t len, const Layout& l) {
  Page p = initEmpty(block, len, l, true);
  p.setRows(l.capacity.rows);
  return p;
}

// For a block with old contents. Rows are cleared one at a time as setRows first reaches them, so
// the cost is paid only for rows that come into use.
Page Page::initReused(uint8_t* block, size_t len, const Layout& l) {
  return initEmpty(block, len, l, false);
}

// `stale_from` is the first row not yet prepared, and it only moves up here. Going from 10 rows to
// 5 and back to 10 prepares nothing again, so rows 5 to 9 return with whatever they held. `n` must
// not exceed the capacity's rows.
void Page::setRows(uint16_t n) {
  for (; stale_from < n; ++stale_from) {
    Row* row = getRow(stale_from);
    row->bits = 0;
    // Rows are spaced by the capacity's columns, not the current size: with a capacity of 80, row
    // 2 starts 160 cells in.
    row->setCells(
        static_cast<page::Offset>(cells + size_t{stale_from} * capacity.cols * sizeof(Cell)));
    if (!stale_cells_zeroed_)
      std::memset(static_cast<void*>(getCells(row)), 0, sizeof(Cell) * capacity.cols);
  }
  size.rows = n;
}

bool Page::rowHas(const Row* row, bool (*pred)(Cell)) const {
  const Cell* cs = getCells(row);
  for (uint16_t x = 0; x < size.cols; ++x)
    if (pred(cs[x])) return true;
  return false;
}

// ---- graphemes ----

std::span<const uint32_t> Page::lookupGrapheme(const Cell* cell) const {
  const page::OffsetSlice* run = grapheme_map.get(memory, offsetOf(cell));
  if (run == nullptr) return {};
  return {page::at<uint32_t>(memory, run->offset), run->len};
}

// Adds one codepoint to the cell's run, creating the run on first use. A failure leaves the cell
// and its existing run as they were.
Result<void, Error> Page::appendGrapheme(Row* row, Cell* cell, uint32_t cp) {
  const page::Offset key = offsetOf(cell);
  if (!cell->hasGrapheme()) {
    auto chunk = grapheme_alloc.alloc(memory, sizeof(uint32_t));
    if (!chunk) return Err(Error::OutOfMemory);
    *page::at<uint32_t>(memory, *chunk) = cp;
    if (!grapheme_map.putNoClobber(memory, key, {*chunk, 1})) {
      // Without a map entry nothing would refer to the chunk, so it must go back before returning.
      grapheme_alloc.free(memory, *chunk, sizeof(uint32_t));
      return Err(Error::OutOfMemory);
    }
    cell->setContentTag(Cell::ContentTag::codepoint_grapheme);
    row->set(Row::kGrapheme, true);
    return ok();
  }
  page::OffsetSlice* run = grapheme_map.get(memory, key);
  if (run == nullptr) return Err(Error::OutOfMemory);  // broken tag; refuse rather than guess
  const uint64_t len = run->len;
  if (len >= kMaxGraphemeCodepoints) return Err(Error::GraphemeTooLong);
  // Runs have room in steps of four codepoints, so a length that is not a multiple of four has a
  // free place at its end. A third codepoint is written in place; a fifth finds the run full and
  // moves it to a new one.
  if (len % 4 != 0) {
    page::at<uint32_t>(memory, run->offset)[len] = cp;
    run->len = len + 1;
    return ok();
  }
  // The new run is claimed before the old one is freed, so running out of memory here loses
  // nothing. It also means both must fit at once.
  auto fresh = grapheme_alloc.alloc(memory, (len + 1) * sizeof(uint32_t));
  if (!fresh) return Err(Error::OutOfMemory);
  uint32_t* dst = page::at<uint32_t>(memory, *fresh);
  std::memcpy(dst, page::at<uint32_t>(memory, run->offset), len * sizeof(uint32_t));
  dst[len] = cp;
  const page::OffsetSlice old = *run;
  *run = {*fresh, len + 1};
  grapheme_alloc.free(memory, old.offset, old.len * sizeof(uint32_t));
  return ok();
}

// Stores a whole run at once. The cell must have no map entry yet, since putNoClobber does not
// look for one.
Result<void, Error> Page::setGraphemes(Row* row, Cell* cell, std::span<const uint32_t> cps) {
  auto run = grapheme_alloc.alloc(memory, cps.size() * sizeof(uint32_t));
  if (!run) return Err(Error::GraphemeAllocOutOfMemory);
  if (!cps.empty())
    std::memcpy(page::at<uint32_t>(memory, *run), cps.data(), cps.size() * sizeof(uint32_t));
  if (!grapheme_map.putNoClobber(memory, offsetOf(cell), {*run, cps.size()})) {
    grapheme_alloc.free(memory, *run, cps.size() * sizeof(uint32_t));
    return Err(Error::GraphemeMapOutOfMemory);
  }
  cell->setContentTag(Cell::ContentTag::codepoint_grapheme);
  row->set(Row::kGrapheme, true);
  return ok();
}

// Leaves the row's flag alone, because other cells may still need it; callers finish with
// updateRowGraphemeFlag or clear the flag themselves.
void Page::clearGrapheme(Cell* cell) {
  const page::Offset key = offsetOf(cell);
  if (const page::OffsetSlice* run = grapheme_map.get(memory, key)) {
    // The run must be freed before the map entry is removed, as removal can overwrite the slot
    // `run` points to.
    grapheme_alloc.free(memory, run->offset, run->len * sizeof(uint32_t));
    grapheme_map.remove(memory, key);
  }
  cell->setContentTag(Cell::ContentTag::codepoint);
}

// Can only clear the flag, never set it. The scan covers the whole row, so call it once after a
// batch of cells rather than per cell.
void Page::updateRowGraphemeFlag(Row* row) const {
  if (!rowHas(row, [](Cell c) { return c.hasGrapheme(); })) row->set(Row::kGrapheme, false);
}

// ---- hyperlinks ----

std::optional<uint16_t> Page::lookupHyperlink(const Cell* cell) const {
  const uint16_t* id = hyperlink_map.get(memory, offsetOf(cell));
  if (id == nullptr) return std::nullopt;
  return *id;
}

// Takes over one reference to `id` that the caller already holds. On failure that reference is
// still the caller's to release.
Result<void, Error> Page::setHyperlink(Row* row, Cell* cell, uint16_t id) {
  auto slot = hyperlink_map.getOrPut(memory, offsetOf(cell));
  if (!slot) return Err(Error::HyperlinkMapOutOfMemory);
  if (slot->found_existing) {
    const uint16_t old = *slot->value;
    // The map held one reference for the old id. If the ids are equal, the count drops from 2 to
    // 1, and the remaining reference is the one for this cell.
    hyperlink_set.release(memory, old);
    if (old == id) {
      cell->setHyperlink(true);
      return ok();
    }
  }
  *slot->value = id;
  cell->setHyperlink(true);
  row->set(Row::kHyperlink, true);
  return ok();
}

void Page::clearHyperlink(Cell* cell) {
  if (hyperlink_map.count(memory) != 0) {
    const page::Offset key = offsetOf(cell);
    if (const uint16_t* id = hyperlink_map.get(memory, key)) {
      // The id is read through the map's slot, so this has to come before the removal.
      hyperlink_set.release(memory, *id);
      hyperlink_map.remove(memory, key);
    }
  }
  cell->setHyperlink(false);
}

void Page::updateRowHyperlinkFlag(Row* row) const {
  if (!rowHas(row, [](Cell c) { return c.hyperlink(); })) row->set(Row::kHyperlink, false);
}

void Page::updateRowStyledFlag(Row* row) const {
  if (!rowHas(row, [](Cell c) { return c.styleId() != 0; })) row->set(Row::kStyled, false);
}

// ---- cells ----

namespace {

// The end of the run of cells from `x` on that share the style of cell `x`, at most `end`.
// Four cells a step while the run lasts: erased rows are mostly long runs of one style.
uint16_t styleRunEnd(const Cell* cs, uint16_t x, uint16_t end) {
  // Comparison is by XOR: bits that match become 0, and the mask then drops everything but the
  // style. With one style throughout, x = 0 and end = 10, `i` goes 1, 5, 9, and the single-step
  // loop takes the last cell.
  const uint64_t style = cs[x].bits & Cell::kStyleMask;
  auto other = [&](uint16_t i) { return cs[i].bits ^ style; };
  uint16_t i = static_cast<uint16_t>(x + 1);
  while (i + 4 <= end &&
         ((other(i) | other(i + 1) | other(i + 2) | other(i + 3)) & Cell::kStyleMask) == 0)
    i = static_cast<uint16_t>(i + 4);
  while (i < end && (cs[i].bits & Cell::kStyleMask) == style)
    ++i;
  return i;
}

}  // namespace

// Gives back what the cells in [left, end) refer to, then overwrites them with `blank`. The tables
// must be handled first, because the cells hold the tags and style ids that lead to them.
void Page::clearCells(Row* row, uint16_t left, uint16_t end, Cell blank) {
  Cell* cs = getCells(row);
  // When the range is the full row, no other cell can need the flags, so they are cleared without
  // a scan.
  const bool whole = end - left == size.cols;
  if (row->grapheme()) {
    for (uint16_t x = left; x < end; ++x)
      if (cs[x].hasGrapheme()) clearGrapheme(&cs[x]);
    if (whole)
      row->set(Row::kGrapheme, false);
    else
      updateRowGraphemeFlag(row);
  }
  if (row->hyperlink()) {
    for (uint16_t x = left; x < end; ++x)
      if (cs[x].hyperlink()) clearHyperlink(&cs[x]);
    if (whole)
      row->set(Row::kHyperlink, false);
    else
      updateRowHyperlinkFlag(row);
  }
  if (row->styled()) {
    // Neighbouring cells mostly share a style: each run of one style gives its
    // references back at once.
    bool styled_in_range = false;
    for (uint16_t x = left; x < end;) {
      const uint16_t id = cs[x].styleId();
      const uint16_t run_end = styleRunEnd(cs, x, end);
      if (id != 0) {
        // A run of 30 cells with one style makes a single release of 30 references.
        styles.release(memory, id, static_cast<uint16_t>(run_end - x));
        styled_in_range = true;
      }
      x = run_end;
    }
    // A styled cell of the range keeps the row styled: it is still there to be found.
    if (whole)
      row->set(Row::kStyled, false);
    else if (!styled_in_range)
      updateRowStyledFlag(row);
  }
  if (row->kittyVirtualPlaceholder() && whole) {
    bool placeholder = false;
    for (uint16_t x = left; x < end && !placeholder; ++x)
      placeholder = cs[x].codepoint() == kKittyPlaceholder && cs[x].hasText();
    if (!placeholder) row->set(Row::kKittyPlaceholder, false);
  }
  // A style in `blank` is neither counted nor flagged on the row here; that is left to the caller.
  if (blank.isZero()) {
    std::memset(static_cast<void*>(cs + left), 0, sizeof(Cell) * (end - left));
  } else {
    // Written as plain words, which the compiler stores several at a time (it does not
    // for a fill of Cell values).
    uint64_t* out = &cs[left].bits;
    for (size_t i = 0, n = size_t{end} - left; i < n; ++i)
      out[i] = blank.bits;
  }
}

// Moves the cell's table entries to the new offset. Style and hyperlink reference counts stay the
// same, since the number of users does not change. `to` must already be cleared, or what it
// referred to would be lost.
void Page::moveCell(Cell* from, Row* dst_row, Cell* to) {
  Cell c = *from;
  if (c.hasGrapheme()) {
    const page::Offset key = offsetOf(from);
    if (const page::OffsetSlice* run = grapheme_map.get(memory, key)) {
      // Copied out because removal shifts later entries back and can change what `run` points to.
      // Removing first also frees a slot, so the insert has room even in a full map.
      const page::OffsetSlice moved = *run;
      grapheme_map.remove(memory, key);
      grapheme_map.putAssumeCapacity(memory, offsetOf(to), moved);
      dst_row->set(Row::kGrapheme, true);
    } else {
      // A tag without a map entry is dropped, so the destination does not claim a run that is not
      // there.
      c.setContentTag(Cell::ContentTag::codepoint);
    }
  }
  if (c.hyperlink()) {
    const page::Offset key = offsetOf(from);
    if (const uint16_t* id = hyperlink_map.get(memory, key)) {
      const uint16_t moved = *id;
      hyperlink_map.remove(memory, key);
      *hyperlink_map.getOrPutAssumeCapacity(memory, offsetOf(to)).value = moved;
      dst_row->set(Row::kHyperlink, true);
    } else {
      c.setHyperlink(false);
    }
  }
  if (c.styleId() != 0) dst_row->set(Row::kStyled, true);
  if (c.codepoint() == kKittyPlaceholder) dst_row->set(Row::kKittyPlaceholder, true);
  *from = Cell{};
  *to = c;
}

void Page::moveCells(Row* src_row, uint16_t src_left, Row* dst_row, uint16_t dst_left,
                     uint16_t len) {
  clearCells(dst_row, dst_left, static_cast<uint16_t>(dst_left + len));
  Cell* src = getCells(src_row) + src_left;
  Cell* dst = getCells(dst_row) + dst_left;
  // Without managed memory no map is keyed by these cells' offsets, so their bits can be moved as
  // a block.
  if (!src_row->managedMemory()) {
    std::memmove(static_cast<void*>(dst), src, sizeof(Cell) * len);
    // Only a flagged row holds placeholders: the others skip the scan.
    if (src_row->kittyVirtualPlaceholder())
      for (uint16_t i = 0; i < len; ++i)
        if (dst[i].codepoint() == kKittyPlaceholder) dst_row->set(Row::kKittyPlaceholder, true);
    // The source row's flag speaks for the whole row, so the moved cells are searched for a style
    // before the destination is flagged.
    if (!dst_row->styled() && src_row->styled()) {
      for (uint16_t i = 0; i < len; ++i) {
        if (dst[i].styleId() != 0) {
          dst_row->set(Row::kStyled, true);
          break;
        }
      }
    }
    std::fill(src, src + len, Cell{});
  } else {
    for (uint16_t i = 0; i < len; ++i)
      moveCell(&src[i], dst_row, &dst[i]);
  }
  // Only a move of the full width proves the source row empty. After a partial move its flags stay
  // set, which costs a scan later but hides nothing.
  if (len == size.cols) {
    src_row->set(Row::kGrapheme | Row::kStyled | Row::kHyperlink | Row::kKittyPlaceholder, false);
  }
}

// Copies one cell, taking its own references in this page. `dst` must hold none beforehand, as it
// is overwritten without a release. `need`, which may be null, receives the bytes wanted by a
// grapheme run or by link strings before they are claimed, so it is known if the claim fails.
Result<void, Error> Page::copyCell(const Page& src, const Cell* s, Row* dst_row, Cell* dst,
                                   size_t* need) {
  // The cell is first written without grapheme tag, link or style, and each is put back only once
  // its table entry exists. An error on the way therefore leaves a cell that refers to nothing it
  // does not own.
  Cell c = *s;
  c.setHyperlink(false);
  c.setStyleId(0);
  if (c.hasGrapheme()) c.setContentTag(Cell::ContentTag::codepoint);
  *dst = c;
  const bool same = &src == this;
  if (s->hasGrapheme()) {
    const std::span<const uint32_t> cps = src.lookupGrapheme(s);
    if (!cps.empty()) {
      if (need) *need = cps.size() * sizeof(uint32_t);
      // setGraphemes claims its run before it reads `cps`, which in the same page may
      // come from the allocator it claims from: the run does not move.
      if (auto r = setGraphemes(dst_row, dst, cps); !r) return r;
    }
  }
  if (s->hyperlink()) {
    if (const auto src_id = src.lookupHyperlink(s)) {
      uint16_t id = *src_id;
      if (same) {
        // Ids mean the same within one page, so one more reference is enough.
        hyperlink_set.use(memory, id);
      } else {
        // Checked before any strings are copied or a set entry is added, so a full map leaves
        // nothing to undo.
        if (hyperlink_map.count(memory) >= hyperlink_map.capacity(memory))
          return Err(Error::HyperlinkMapOutOfMemory);
        const page::HyperlinkEntry& entry = src.hyperlink_set.get(src.memory, id);
        // The context names the source block, so the entry's offsets are read there while the
        // set's own are read here. A link already present is reused without copying its strings,
        // so a link spanning 40 cells is stored once.
        if (auto found = hyperlink_set.lookup(memory, hyperlinkContext(src.memory), entry)) {
          id = *found;
          hyperlink_set.use(memory, id);
        } else {
          if (need)
            *need = entry.uri.len +
                    (entry.kind == page::HyperlinkIdKind::explicit_id ? entry.explicit_id.len : 0);
          auto copy = page::HyperlinkEntry::dupe(entry, src.memory, memory, string_alloc);
          if (!copy) return Err(Error::StringAllocOutOfMemory);
          auto added = hyperlink_set.addWithId(memory, hyperlinkContext(), *copy, id);
          if (!added) {
            // The set did not take the entry, so the copied strings still belong to this function.
            copy->freeStrings(memory, string_alloc);
            return Err(added.error() == page::SetError::OutOfMemory
                           ? Error::HyperlinkSetOutOfMemory
                           : Error::HyperlinkSetNeedsRehash);
          }
          // An empty result means the source's id was free to use here; otherwise the set chose
          // another, and the cell must store that one.
          if (*added) id = **added;
        }
      }
      if (auto r = setHyperlink(dst_row, dst, id); !r) {
        // setHyperlink takes the reference only on success, so it is given back here.
        hyperlink_set.release(memory, id);
        return r;
      }
    }
  }
  if (const uint16_t sid = s->styleId(); sid != 0) {
    uint16_t id = sid;
    if (same) {
      styles.use(memory, id);
    } else {
      // Asks for the same id as in the source page, but the set may return a different one, which
      // then replaces it.
      auto added = styles.addWithId(memory, {}, src.styles.get(src.memory, sid), sid);
      if (!added) {
        return Err(added.error() == page::SetError::OutOfMemory ? Error::StyleSetOutOfMemory
                                                                : Error::StyleSetNeedsRehash);
      }
      if (*added) id = **added;
    }
    dst->setStyleId(id);
    dst_row->set(Row::kStyled, true);
  }
  if (c.hasText() && c.codepoint() == kKittyPlaceholder) dst_row->set(Row::kKittyPlaceholder, true);
  return ok();
}

// Copies columns [x_start, x_end), cut to the narrower of the two pages; an empty range succeeds
// without touching the row. On failure the cells copied so far remain, with their references and
// flags in order.
Result<void, Error> Page::clonePartialRowFrom(const Page& other, Row* dst_row, const Row* src_row,
                                              uint16_t x_start, uint16_t x_end_req) {
  const uint16_t x_end = std::min({x_end_req, size.cols, other.size.cols});
  if (x_start >= x_end) return ok();
  const uint16_t len = static_cast<uint16_t>(x_end - x_start);
  if (dst_row->managedMemory()) clearCells(dst_row, x_start, x_end);

  const Row src_header = *src_row;
  Row header = src_header;
  // The header is copied from the source, but the cell offset must remain this row's own, as the
  // source's offset belongs to another row's cells.
  header.setCells(dst_row->cells());
  // Cells outside the range stay, so wrap state and table flags remain those of the destination.
  // Copying an 80-column row into a 100-column page counts as partial too.
  if (len < size.cols) {
    constexpr uint64_t kept =
        Row::kWrap | Row::kWrapContinuation | Row::kGrapheme | Row::kStyled | Row::kHyperlink;
    header.bits = (header.bits & ~kept) | (dst_row->bits & kept);
    header.set(Row::kDirty, src_header.dirty() || dst_row->dirty());
  }
  // The flags come back cell by cell below; a clone that fails halfway stays consistent.
  const bool managed = src_header.managedMemory();
  if (managed) {
    // Flags survive only for cells outside the range; after a full-width copy they start out
    // cleared, and copyCell sets those it needs.
    header.set(Row::kGrapheme, dst_row->grapheme() && len < size.cols);
    header.set(Row::kHyperlink, dst_row->hyperlink() && len < size.cols);
    header.set(Row::kStyled, dst_row->styled() && len < size.cols);
  }
  *dst_row = header;

  const Cell* src = other.getCells(src_row) + x_start;
  Cell* dst = getCells(dst_row) + x_start;
  if (!managed) {
    std::memmove(static_cast<void*>(dst), src, sizeof(Cell) * len);
  } else {
    for (uint16_t i = 0; i < len; ++i)
      if (auto r = copyCell(other, &src[i], dst_row, &dst[i]); !r) return r;
  }
  // In a wider page the source's last column is no longer the row's end: from 80 to 100 columns, a
  // spacer head in column 79 would stand in mid-row, so it becomes a narrow cell.
  if (size.cols > other.size.cols && x_end == other.size.cols) {
    Cell* last = getCells(dst_row) + (other.size.cols - 1);
    if (last->wide() == Cell::Wide::spacer_head) last->setWide(Cell::Wide::narrow);
  }
  return ok();
}

// Row y goes to row y, so both pages need at least `y_end` rows. The first error ends the loop,
// and rows already copied stay.
Result<void, Error> Page::cloneFrom(const Page& other, uint16_t y_start, uint16_t y_end) {
  for (uint16_t y = y_start; y < y_end; ++y) {
    auto r = clonePartialRowFrom(other, getRow(y), other.getRow(y), 0, size.cols);
    if (!r) return r;
  }
  return ok();
}

}  // namespace nuvix::terminal::page
