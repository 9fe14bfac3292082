/*
 * Turns pages into searchable text and matches back into page rows and columns. `append` renders a
 * page, from its cells where possible and through the formatter otherwise, and stores the text in
 * the ring `data_` with one `meta_` entry per page that owns the cell map. `next` searches from
 * `data_offset_` on and passes a hit to `highlight`, which looks up its cells, drops the pages
 * before it and moves the offset. Throughout, the `cell_map_len` values of all entries add up to
 * the length of `data_`; dropping text and entries must keep them equal.
 */
#include "terminal/search/sliding_window.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "terminal/format/formatter.h"

namespace nuvix::terminal::search {

bool equalFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (foldAscii(static_cast<uint8_t>(a[i])) != foldAscii(static_cast<uint8_t>(b[i])))
      return false;
  return true;
}

// `needle` must already be folded, since only the bytes of `hay` are folded here. An empty needle
// matches nothing. A null `skip` selects the plain scan whatever the sizes.
std::optional<size_t> findFolded(std::span<const uint8_t> hay, std::span<const uint8_t> needle,
                                 const std::array<uint32_t, 256>* skip) {
  const size_t n = needle.size();
  if (n == 0 || hay.size() < n) return std::nullopt;
  const size_t last = n - 1;
  if (skip != nullptr && hay.size() >= SlidingWindow::kHorspoolMinText &&
      n >= SlidingWindow::kHorspoolMinNeedle) {
    size_t i = 0;
    while (i + n <= hay.size()) {
      size_t j = last;
      while (foldAscii(hay[i + j]) == needle[j]) {
        if (j == 0) return i;
        --j;
      }
      // The shift depends only on the text byte under the needle's last position, whichever byte
      // mismatched. For "error" the table gives e 4, r 2, o 1 and every other byte 5, so an "x"
      // there moves the needle wholly past it.
      i += (*skip)[foldAscii(hay[i + last])];
    }
    return std::nullopt;
  }
  for (size_t i = 0; i + n <= hay.size(); ++i) {
    size_t j = 0;
    while (j < n && foldAscii(hay[i + j]) == needle[j])
      ++j;
    if (j == n) return i;
  }
  return std::nullopt;
}

Result<SlidingWindow, AllocError> SlidingWindow::init(Allocator alloc, Direction direction,
                                                      std::string_view needle) {
  SlidingWindow w(alloc, direction);
  const size_t n = needle.size();
  w.needle_ = static_cast<uint8_t*>(alloc.alloc(n, 1));
  if (w.needle_ == nullptr) return Err(AllocError::OutOfMemory);
  w.needle_len_ = n;
  w.overlap_buf_ = static_cast<uint8_t*>(alloc.alloc(2 * n, 1));
  // `w` already owns the needle copy, and its destructor releases it on this return.
  if (w.overlap_buf_ == nullptr) return Err(AllocError::OutOfMemory);  // the needle is freed
  for (size_t i = 0; i < n; ++i) {
    // A reverse window stores "abc" as "cba", to match page text that is appended backwards.
    const auto b = static_cast<uint8_t>(needle[direction == Direction::reverse ? n - 1 - i : i]);
    w.needle_[i] = foldAscii(b);
  }
  w.skip_.fill(static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX)));
  // The last needle byte is left out on purpose. Its distance would be 0, and `findFolded` would
  // then stay at the same offset forever after a mismatch. Later duplicates overwrite earlier
  // ones, which keeps the smallest shift, so no match is jumped over.
  for (size_t i = 0; i + 1 < n; ++i)
    w.skip_[w.needle_[i]] = static_cast<uint32_t>(n - 1 - i);
  return w;
}

// The raw buffers are taken with exchange, leaving null pointers and zero sizes behind. Otherwise
// the source's destructor would free memory this window now owns.
SlidingWindow::SlidingWindow(SlidingWindow&& o) noexcept
    : alloc_(o.alloc_),
      data_(std::move(o.data_)),
      meta_(std::move(o.meta_)),
      chunk_buf_(std::exchange(o.chunk_buf_, {})),
      data_offset_(std::exchange(o.data_offset_, 0)),
      needle_(std::exchange(o.needle_, nullptr)),
      needle_len_(std::exchange(o.needle_len_, 0)),
      overlap_buf_(std::exchange(o.overlap_buf_, nullptr)),
      scratch_text_(std::exchange(o.scratch_text_, nullptr)),
      scratch_map_(std::exchange(o.scratch_map_, nullptr)),
      scratch_owed_(std::exchange(o.scratch_owed_, nullptr)),
      scratch_cap_(std::exchange(o.scratch_cap_, 0)),
      owed_cap_(std::exchange(o.owed_cap_, 0)),
      skip_(o.skip_),
      direction_(o.direction_) {}

// `deinit` releases what this window holds before `construct_at` builds the new value over it, as
// no destructor runs in between. Without the self test, the window would free its own contents and
// then move from them.
SlidingWindow& SlidingWindow::operator=(SlidingWindow&& o) noexcept {
  if (this != &o) {
    deinit();
    std::construct_at(this, std::move(o));
  }
  return *this;
}

// Walks from the oldest entry, so the cost grows with `i`. `i` must be below `pageCount()`, as the
// iterator's null at the end is not checked.
const SlidingWindow::Meta& SlidingWindow::meta(size_t i) const {
  auto it = meta_.iterator(decltype(meta_)::Direction::forward);
  const Meta* m = it.next();
  while (i-- > 0)
    m = it.next();
  return *m;
}

uint8_t SlidingWindow::byteAt(size_t logical) const {
  const auto storage = data_.storage();
  // Logical 0 is the oldest byte. With a capacity of 16 and the tail at 14, logical byte 3 is at
  // (14 + 3) % 16 = 1.
  return storage[(data_.tail() + logical) % storage.size()];
}

std::string SlidingWindow::text() const {
  std::string s;
  for (size_t i = 0; i < data_.len(); ++i)
    s += static_cast<char>(byteAt(i));
  return s;
}

void SlidingWindow::freeMeta(Meta& m) {
  alloc_.free(m.cell_map, m.cell_map_len * sizeof(page::Coordinate), alignof(page::Coordinate));
  m.cell_map = nullptr;
  m.cell_map_len = 0;
}

// `bytes` must be the summed `cell_map_len` of the dropped entries, or text and cell maps no
// longer line up. The maps are freed first, while the entries can still be reached.
void SlidingWindow::dropOldest(size_t entries, size_t bytes) {
  auto it = meta_.iterator(decltype(meta_)::Direction::forward);
  for (size_t k = 0; k < entries; ++k)
    freeMeta(*it.next());
  meta_.deleteOldest(entries);
  data_.deleteOldest(bytes);
}

namespace {

// The page formatter as the search renders page text: plain, soft wraps joined, blanks
// at row ends left out.
format::PageFormatter textFormatter(const page::Page& p) {
  format::PageFormatter f;
  f.page = &p;
  f.opts.emit = format::Format::plain;
  f.opts.unwrap = true;
  f.opts.trim = true;
  return f;
}

}  // namespace

namespace {

// The bytes of one code point as the formatter writes it (at most four).
class SearchCodepointBytes final : public format::Writer {
 public:
  Result<void, format::Error> write(std::string_view b) override {
    const size_t n = std::min(b.size(), sizeof(bytes) - len);
    std::memcpy(bytes + len, b.data(), n);
    len += n;
    return ok();
  }
  uint8_t bytes[8] = {};
  size_t len = 0;
};

// The same text for a page without graphemes, read from its cells directly: what the
// formatter writes for every other cell content (spacers left out, a blank or a space
// owed until text follows it on the line, blank rows as owed line breaks), each byte
// with the cell the formatter maps it to. `text` and `map` have room for four bytes per
// cell and one per row, `owed` for a run per cell. Returns the bytes written, or nothing
// for a page with graphemes.
std::optional<size_t> plainSearchText(const page::Page& p, uint8_t* text, page::Coordinate* map,
                                      SlidingWindow::OwedRun* owed) {
  using page::Cell;
  using page::Coordinate;
  // Checked for the whole page before anything is written, so the caller can fall back on the
  // formatter without undoing partial output.
  for (uint16_t y = 0; y < p.size.rows; ++y)
    if (p.getRow(y)->grapheme()) return std::nullopt;
  auto spacer = [](const Cell& c) {
    return c.wide() == Cell::Wide::spacer_tail || c.wide() == Cell::Wide::spacer_head;
  };
  auto written = [](const Cell& c) { return c.hasText() && c.codepoint() != 0x20; };
  size_t len = 0;
  size_t runs = 0;
  size_t pending_newlines = 0;
  // A blank owed at (x, y): it joins the run that ends there.
  auto owe = [&](uint16_t x0, uint16_t x1, uint32_t y) {
    // Joining needs touching columns. Blanks at columns 3 and 5 with a spacer at 4 stay two runs,
    // so the spacer is not written as a space later.
    if (runs > 0 && owed[runs - 1].y == y && owed[runs - 1].x1 == x0)
      owed[runs - 1].x1 = x1;
    else
      owed[runs++] = {y, x0, x1};
  };
  const uint16_t cols = p.size.cols;
  for (uint16_t y = 0; y < p.size.rows; ++y) {
    const page::Row* row = p.getRow(y);
    const Cell* cs = p.getCells(row);
    if (cols == 0 || cs[0].wide() == Cell::Wide::spacer_head) continue;
    // Past `end` every cell is zero: a blank.
    uint16_t end = cols;
    while (end >= 4 &&
           (cs[end - 1].bits | cs[end - 2].bits | cs[end - 3].bits | cs[end - 4].bits) == 0)
      end = static_cast<uint16_t>(end - 4);
    while (end > 0 && cs[end - 1].isZero())
      --end;
    uint16_t first = 0;
    while (first < end && (spacer(cs[first]) || !written(cs[first])))
      ++first;
    // A blank row only adds an owed line break, which is written once a later row has text. Blank
    // rows at the end of the page therefore leave nothing in the text.
    if (first == end) {
      ++pending_newlines;
      continue;
    }
    if (pending_newlines > 0) {
      const Coordinate at = len > 0 ? map[len - 1] : Coordinate{};
      for (size_t k = 0; k < pending_newlines; ++k) {
        // The first break maps to the cell of the last byte written, the following ones to column
        // 0 of the rows after it. For rows "ab", blank, "c" the text is "ab\n\nc", with the breaks
        // at (1, 0) and (0, 1), given as column and row.
        map[len] = k == 0 ? at : Coordinate{0, static_cast<uint32_t>(at.y + k)};
        text[len++] = '\n';
      }
    }
    pending_newlines = row->wrap() ? 0 : 1;
    // Blanks at the end of a row count only if the line goes on in the next one. After a hard line
    // end the owed runs are dropped, which trims the row.
    if (!row->wrapContinuation()) runs = 0;
    for (uint16_t x = 0; x < end; ++x) {
      const Cell& c = cs[x];
      // Most cells hold printable ASCII: no tag, no width class, one byte out.
      constexpr uint64_t kPlain = Cell::kTagMask | Cell::kWideMask;
      const uint32_t cp = c.codepoint();
      if ((c.bits & kPlain) == 0 && cp > 0x20 && cp < 0x80) {
        if (runs > 0) {
          // Text has arrived, so the blanks before it are now written, each mapped to its own
          // cell. On a wrapped line they can lie on earlier rows, which is why every run carries
          // its `y`.
          for (size_t r = 0; r < runs; ++r) {
            for (uint16_t bx = owed[r].x0; bx < owed[r].x1; ++bx) {
              map[len] = Coordinate{bx, owed[r].y};
              text[len++] = ' ';
            }
          }
          runs = 0;
        }
        map[len] = Coordinate{x, y};
        text[len++] = static_cast<uint8_t>(cp);
        continue;
      }
      if (spacer(c)) continue;
      if (!written(c)) {
        owe(x, static_cast<uint16_t>(x + 1), y);
        continue;
      }
      for (size_t r = 0; r < runs; ++r) {
        for (uint16_t bx = owed[r].x0; bx < owed[r].x1; ++bx) {
          map[len] = Coordinate{bx, owed[r].y};
          text[len++] = ' ';
        }
      }
      runs = 0;
      // Any other code point in the formatter's own encoding.
      SearchCodepointBytes encoded;
      format::StickyWriter w(encoded);
      format::PageFormatter::writeCodepoint(format::Format::plain, w, cp);
      // Every byte of a code point maps to the same cell, so a three-byte character adds three map
      // entries and a match resolves to one column.
      for (size_t k = 0; k < encoded.len; ++k) {
        map[len] = Coordinate{x, y};
        text[len++] = encoded.bytes[k];
      }
    }
    // The zero cells cut off above become one run: with 80 columns and text ending at column 5,
    // [5, 80) is owed to a line that wraps on.
    if (end < cols) owe(end, cols, y);
  }
  return len;
}

}  // namespace

// Must count the same bytes `append` adds, including the closing newline of a page that does not
// wrap, because `refillViewport` uses the sum to decide how many pages it needs. A failed peek
// falls back on `readable()`, since this method has no way to report an error.
size_t SlidingWindow::textLength(const page::PageList::Node* node) {
  format::CountingWriter count;
  // A compact page is read through a peek: the text is counted, the page let go.
  auto* n = const_cast<page::PageList::Node*>(node);  // reading changes no content
  const page::PageList::Peek peek(*n->list, n);
  const page::Page& p = peek.result() ? n->data : n->readable();
  (void)textFormatter(p).formatWithState(count);  // counting never fails
  return count.count + (p.lastRowWraps() ? 0 : 1);
}

// `cols` is a number of owed runs; `append` passes the cell count of the whole page. Old contents
// are not carried over when the buffers grow, as each append writes them from the start.
bool SlidingWindow::reserveScratch(size_t bytes, size_t cols) {
  if (bytes <= scratch_cap_ && cols <= owed_cap_) return true;
  freeScratch();
  const size_t cap = std::max(bytes, scratch_cap_);
  const size_t owed = std::max(cols, owed_cap_);
  scratch_text_ = static_cast<uint8_t*>(alloc_.alloc(cap, 1));
  scratch_map_ = static_cast<page::Coordinate*>(
      alloc_.alloc(cap * sizeof(page::Coordinate), alignof(page::Coordinate)));
  scratch_owed_ = static_cast<OwedRun*>(alloc_.alloc(owed * sizeof(OwedRun), alignof(OwedRun)));
  if (!scratch_text_ || !scratch_map_ || !scratch_owed_) {
    freeScratch();
    return false;
  }
  scratch_cap_ = cap;
  owed_cap_ = owed;
  return true;
}

void SlidingWindow::freeScratch() {
  if (scratch_text_) alloc_.free(scratch_text_, scratch_cap_, 1);
  if (scratch_map_)
    alloc_.free(scratch_map_, scratch_cap_ * sizeof(page::Coordinate), alignof(page::Coordinate));
  if (scratch_owed_) alloc_.free(scratch_owed_, owed_cap_ * sizeof(OwedRun), alignof(OwedRun));
  scratch_text_ = nullptr;
  scratch_map_ = nullptr;
  scratch_owed_ = nullptr;
  scratch_cap_ = owed_cap_ = 0;
}

Result<size_t, AllocError> SlidingWindow::append(page::PageList::Node* node) {
  // A compact page is read through a peek: its text is copied out, the page let go.
  const page::PageList::Peek peek(*node->list, node);
  if (!peek.result()) return Err(AllocError::OutOfMemory);
  const page::Page& p = node->data;
  // Every cell can take four bytes, and the cells of all rows can be owed blanks.
  const size_t cells = size_t{p.size.rows} * p.size.cols;
  // For a page of 24 rows and 80 columns this asks for 4 * 1920 + 24 = 7704 bytes and 1920 runs.
  if (!reserveScratch(4 * cells + p.size.rows, cells)) return Err(AllocError::OutOfMemory);
  std::optional<size_t> plain = plainSearchText(p, scratch_text_, scratch_map_, scratch_owed_);
  format::AllocatingWriter text(alloc_);
  format::List<page::Coordinate> points(alloc_);
  if (!plain) {
    format::PageFormatter f = textFormatter(p);
    f.point_map = &points;
    if (auto r = f.formatWithState(text); !r) return Err(AllocError::OutOfMemory);
  }
  const uint8_t* bytes =
      plain ? scratch_text_ : reinterpret_cast<const uint8_t*>(text.view().data());
  const page::Coordinate* body_map = plain ? scratch_map_ : points.data();

  const bool wraps = p.lastRowWraps();
  const size_t body = plain ? *plain : text.view().size();
  const size_t len = body + (wraps ? 0 : 1);
  auto* map = static_cast<page::Coordinate*>(
      alloc_.alloc(std::max<size_t>(len, 1) * sizeof(page::Coordinate), alignof(page::Coordinate)));
  if (map == nullptr) return Err(AllocError::OutOfMemory);
  if (body > 0) std::memcpy(map, body_map, body * sizeof(page::Coordinate));
  // The closing newline has no cell of its own and takes that of the last text byte, or (0, 0) on
  // a blank page.
  if (!wraps) map[body] = body > 0 ? map[body - 1] : page::Coordinate{};

  auto fail = [&]() -> Result<size_t, AllocError> {
    alloc_.free(map, std::max<size_t>(len, 1) * sizeof(page::Coordinate),
                alignof(page::Coordinate));
    return Err(AllocError::OutOfMemory);
  };
  // Everything that can fail is reserved before the first byte is stored, which is how the window
  // keeps its contents on OutOfMemory. A match has at most one chunk per page held, so the chunk
  // list gets as much room as `meta_`, and `highlight` can append without an error path.
  if (!data_.ensureUnusedCapacity(len)) return fail();
  if (!meta_.ensureUnusedCapacity(1)) return fail();
  if (!chunk_buf_.reserve(alloc_, meta_.capacity())) return fail();

  if (direction_ == Direction::reverse) {
    std::reverse(map, map + len);
    // Read backwards, the newline comes first: "ab\n" is stored as "\nba". The map was reversed
    // over its full length, newline included, so each byte still has its cell.
    if (!wraps) data_.append('\n');
    if (plain) {
      std::reverse(scratch_text_, scratch_text_ + body);
      data_.appendSlice({scratch_text_, body});
    } else {
      for (size_t i = body; i-- > 0;)
        data_.append(bytes[i]);
    }
  } else {
    data_.appendSlice({bytes, body});
    if (!wraps) data_.append('\n');
  }
  // From here on the entry owns `map`, and `freeMeta` releases it.
  meta_.append(Meta{node, node->serial, p.size.rows, map, len});
  return len;
}

// Searches the unsearched text in up to three steps, because the ring may split it in two: the
// first stretch, the seam, then the second stretch. Going in that order returns the earliest match
// first.
std::optional<highlight::Flattened> SlidingWindow::next() {
  const size_t total = data_.len();
  const size_t n = needle_len_;
  // Also protects the modulo below: with at least one byte held, the storage size cannot be 0.
  if (n == 0 || total < n) return std::nullopt;
  const auto storage = data_.storage();
  const size_t cap = storage.size();
  const size_t remaining = total - data_offset_;
  const size_t start = (data_.tail() + data_offset_) % cap;
  const size_t first_len = std::min(remaining, cap - start);
  const size_t second_len = remaining - first_len;
  const std::span<const uint8_t> first = storage.subspan(start, first_len);
  const std::span<const uint8_t> second = storage.subspan(0, second_len);
  const auto needle = this->needle();

  if (auto i = findFolded(first, needle, &skip_)) return highlight(*i, n);
  if (second_len > 0 && first_len > 0) {
    // Each side gives at most n - 1 bytes, too few for a match alone, so a hit here must cross the
    // seam. With n = 5 and a first stretch of 10 bytes, `a` is 4, and a hit at 2 in the buffer is
    // offset 2 + 10 - 4 = 8.
    const size_t a = std::min(first_len, n - 1);
    const size_t b = std::min(second_len, n - 1);
    std::memcpy(overlap_buf_, first.data() + first_len - a, a);
    std::memcpy(overlap_buf_ + a, second.data(), b);
    if (auto j = findFolded({overlap_buf_, a + b}, needle, &skip_))
      return highlight(*j + first_len - a, n);
  }
  if (auto k = findFolded(second, needle, &skip_)) return highlight(first_len + *k, n);

  // A miss: keep what a match starting in the last n - 1 bytes would need.
  if (n == 1) {
    clearAndRetainCapacity();
    return std::nullopt;
  }
  const size_t keep = n - 1;
  size_t newer = 0;  // bytes of the entries newer than the one looked at
  size_t kept_entries = 0;
  auto it = meta_.iterator(decltype(meta_)::Direction::reverse);
  // Whole entries are kept, newest first, until they cover n - 1 bytes. With n = 5 and pages of
  // 100, 3 and 2 bytes, the last two stay: 100 bytes go, 5 remain, and the offset becomes 1,
  // leaving 4 bytes for the next search.
  for (const Meta* m = it.next(); m != nullptr; m = it.next()) {
    ++kept_entries;
    newer += m->cell_map_len;
    if (newer >= keep) break;
  }
  const size_t drop_entries = meta_.len() - kept_entries;
  dropOldest(drop_entries, total - newer);
  data_offset_ = data_.len() - n + 1;
  return std::nullopt;
}

// `start` counts from `data_offset_`, and the whole match must lie inside the text held. Both end
// cells and the chunks are copied out before older entries are dropped, because the drop frees
// their cell maps.
highlight::Flattened SlidingWindow::highlight(size_t start, size_t len) {
  const size_t a = data_offset_ + start;
  const size_t z = a + len - 1;
  chunk_buf_.clear();

  auto it = meta_.iterator(decltype(meta_)::Direction::forward);
  size_t before = 0;  // bytes of the entries before E
  size_t skipped = 0;
  const Meta* e = it.next();
  while (a >= before + e->cell_map_len) {
    before += e->cell_map_len;
    ++skipped;
    e = it.next();
  }
  const page::Coordinate s = e->cell_map[a - before];
  page::Coordinate end;
  uint16_t end_rows = e->rows;  // row count of the page holding the last byte
  if (z < before + e->cell_map_len) {
    end = e->cell_map[z - before];
    chunk_buf_.append(
        {e->node, e->serial, static_cast<uint16_t>(s.y), static_cast<uint16_t>(end.y + 1)});
  } else {
    // A match across pages takes the first page from its start row to the end, pages between in
    // full, and the last page down to the end row. Row ranges exclude their end, hence `end.y +
    // 1`.
    chunk_buf_.append({e->node, e->serial, static_cast<uint16_t>(s.y), e->rows});
    size_t offset = before + e->cell_map_len;
    for (const Meta* m = it.next(); m != nullptr; m = it.next()) {
      if (z >= offset + m->cell_map_len) {
        chunk_buf_.append({m->node, m->serial, 0, m->rows});
        offset += m->cell_map_len;
        continue;
      }
      end = m->cell_map[z - offset];
      end_rows = m->rows;
      chunk_buf_.append({m->node, m->serial, 0, static_cast<uint16_t>(end.y + 1)});
      break;
    }
  }

  highlight::Flattened result = chunk_buf_;
  result.top_x = s.x;
  result.bot_x = end.x;
  if (skipped > 0) dropOldest(skipped, before);
  // The offset is rebased to the dropped text and set one byte past the match start, not past its
  // end. Overlapping matches are thus found too: "aa" occurs in "aaa" at 0 and at 1.
  data_offset_ = a - before + 1;

  if (direction_ == Direction::reverse) turnAround(result, end_rows);
  chunk_buf_.len = result.len;
  return result;
}

// A reverse window built the chunks bottom page first over backwards text: put them in
// screen order, with each end's rows and the two columns swapped back.
void SlidingWindow::turnAround(highlight::Flattened& f, uint16_t top_rows) {
  f.reverseChunks();
  if (f.len == 1) {
    auto c = f.chunk(0);
    const uint16_t old_start = c.start;
    c.start = static_cast<uint16_t>(c.end - 1);
    c.end = static_cast<uint16_t>(old_start + 1);
    f.setChunk(0, c);
  } else {
    auto top = f.chunk(0);
    top.start = static_cast<uint16_t>(top.end - 1);
    top.end = top_rows;
    f.setChunk(0, top);
    auto bottom = f.chunk(f.len - 1);
    // Set before `start` is cleared, as the new end is derived from the old start.
    bottom.end = static_cast<uint16_t>(bottom.start + 1);
    bottom.start = 0;
    f.setChunk(f.len - 1, bottom);
  }
  std::swap(f.top_x, f.bot_x);
}

void SlidingWindow::clearAndRetainCapacity() {
  dropOldest(meta_.len(), data_.len());
  data_offset_ = 0;
}

// Leaves null pointers and empty buffers behind, so the destructor can run after an explicit call
// without freeing anything twice. The needle length is cleared only after both frees that use it
// as their size.
void SlidingWindow::deinit() {
  dropOldest(meta_.len(), data_.len());
  alloc_.free(needle_, needle_len_, 1);
  alloc_.free(overlap_buf_, 2 * needle_len_, 1);
  needle_ = overlap_buf_ = nullptr;
  needle_len_ = 0;
  chunk_buf_.deinit(alloc_);
  freeScratch();
  data_ = decltype(data_)(alloc_);
  meta_ = decltype(meta_)(alloc_);
}

}  // namespace nuvix::terminal::search
