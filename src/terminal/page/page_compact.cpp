#include "terminal/page/page_compact.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace nuvix::terminal::page {

namespace {

// The region after the cells that the page's sets use.
struct MetaRegion {
  uint64_t start = 0;
  uint64_t len = 0;
};

MetaRegion metaRegion(const Page& p) {
  const Layout l = Layout::init(p.capacity);
  const uint64_t end = l.hyperlink_map_start + l.hyperlink_map_layout.total_size;
  return {l.styles_start, end - l.styles_start};
}

// Appends to a byte string whose room was reserved ahead (at most kMaxItem bytes a step),
// so that each write is a store and a bump.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out), data_(out.data()) {}
  // Room for `n` more bytes.
  void reserve(size_t n) {
    if (out_.size() - used_ >= n) return;
    size_t want = out_.size() * 2;
    if (want < used_ + n) want = used_ + n;
    out_.resize(want);
    data_ = out_.data();
  }
  void byte(uint8_t b) { data_[used_++] = b; }
  void varint(uint64_t v) {
    // Kept in a local: the stores through it cannot change it.
    uint8_t* at = data_ + used_;
    while (v >= 0x80) {
      *at++ = static_cast<uint8_t>(v | 0x80);
      v >>= 7;
    }
    *at++ = static_cast<uint8_t>(v);
    used_ = static_cast<size_t>(at - data_);
  }
  uint8_t* raw(size_t n) {
    uint8_t* at = data_ + used_;
    used_ += n;
    return at;
  }
  size_t used() const { return used_; }
  // Back to `at` bytes (at most those written).
  void rewind(size_t at) { used_ = at; }
  void finish() { out_.resize(used_); }

 private:
  std::vector<uint8_t>& out_;
  uint8_t* data_;
  size_t used_ = 0;
};

constexpr size_t kMaxVarint = 10;

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}
  bool byte(uint8_t& b) {
    if (at_ >= in_.size()) return false;
    b = in_[at_++];
    return true;
  }
  bool varint(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ >= in_.size()) return false;
      const uint8_t b = in_[at_++];
      v |= uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  const uint8_t* raw(size_t n) {
    if (in_.size() - at_ < n) return nullptr;
    const uint8_t* p = in_.data() + at_;
    at_ += n;
    return p;
  }
  bool done() const { return at_ == in_.size(); }

 private:
  std::span<const uint8_t> in_;
  size_t at_ = 0;
};

uint64_t zigzag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}
int64_t unzigzag(uint64_t v) {
  return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

uint64_t wordAt(const uint8_t* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The long steps of the region's scan, 64 bytes at a time: past the zero blocks from `z`,
// and past the blocks of `lit`'s own word steps that hold no zero word.
struct MetaSteps {
  size_t (*skip_zeros)(const uint8_t* base, size_t z, size_t len);
  size_t (*skip_literal)(const uint8_t* base, size_t lit, size_t len);
};

size_t skipZerosPortable(const uint8_t* base, size_t z, size_t len) {
  for (; z + 64 <= len; z += 64) {
    uint64_t any = 0;
    for (size_t k = 0; k < 64; k += 8)
      any |= wordAt(base + z + k);
    if (any != 0) break;
  }
  return z;
}

size_t skipLiteralPortable(const uint8_t* base, size_t lit, size_t len) {
  for (; lit + 32 <= len; lit += 32) {
    const uint64_t a = wordAt(base + lit), b = wordAt(base + lit + 8);
    const uint64_t c = wordAt(base + lit + 16), d = wordAt(base + lit + 24);
    if ((a == 0) | (b == 0) | (c == 0) | (d == 0)) break;
  }
  return lit;
}

#if defined(__x86_64__)
[[gnu::target("avx512f")]] size_t skipZerosAvx512(const uint8_t* base, size_t z, size_t len) {
  for (; z + 64 <= len; z += 64) {
    const __m512i v = _mm512_loadu_si512(base + z);
    if (_mm512_test_epi64_mask(v, v) != 0) break;
  }
  return z;
}

[[gnu::target("avx512f")]] size_t skipLiteralAvx512(const uint8_t* base, size_t lit, size_t len) {
  for (; lit + 64 <= len; lit += 64) {
    const __m512i v = _mm512_loadu_si512(base + lit);
    const unsigned zero = _mm512_testn_epi64_mask(v, v);
    if (zero != 0) return lit + 8 * static_cast<size_t>(__builtin_ctz(zero));
  }
  return lit;
}
#endif

// Encodes the region as zero runs and literals, in order. Zero runs are found a word at a
// time; literal runs end at the next word of zero bytes (at the literal's own word steps).
// Bytes that mean nothing (free chunks, the slots of an empty map) are not read: they
// join the zero run they fall in, and decode as zero.
class MetaWriter {
 public:
  MetaWriter(Writer& w, const uint8_t* base, MetaSteps steps) : w_(w), base_(base), steps_(steps) {}

  // Encodes the bytes from where the last call stopped up to `end`.
  void readTo(size_t end) {
    size_t i = at_;
    while (i < end) {
      // Most of the region is zero: 64 bytes a step, then a word, then a byte.
      size_t z = steps_.skip_zeros(base_, i, end);
      while (z + 8 <= end && wordAt(base_ + z) == 0)
        z += 8;
      while (z < end && base_[z] == 0)
        ++z;
      zeros_ += z - i;
      if (z == end) break;
      size_t lit = steps_.skip_literal(base_, z, end);
      for (;;) {
        if (lit + 8 > end) {
          lit = end;
          break;
        }
        if (wordAt(base_ + lit) == 0) break;
        lit += 8;
      }
      w_.reserve(2 * kMaxVarint + (lit - z));
      w_.varint(zeros_);
      w_.varint(lit - z);
      std::memcpy(w_.raw(lit - z), base_ + z, lit - z);
      zeros_ = 0;
      i = lit;
    }
    at_ = end;
  }
  // The bytes from where the last call stopped up to `end` mean nothing.
  void skipTo(size_t end) {
    zeros_ += end - at_;
    at_ = end;
  }
  void finish() {
    if (zeros_ == 0) return;
    w_.reserve(2 * kMaxVarint);
    w_.varint(zeros_);
    w_.varint(0);
    zeros_ = 0;
  }
  size_t at() const { return at_; }

 private:
  Writer& w_;
  const uint8_t* base_;
  MetaSteps steps_;
  size_t at_ = 0;
  size_t zeros_ = 0;
};

// A bitmap allocator's region at `start`: its bitmap, and only its claimed chunks.
template <class Alloc>
void writeAlloc(MetaWriter& m, const uint8_t* region, size_t start,
                const typename Alloc::Layout& l) {
  m.readTo(start + l.chunks_start);
  const size_t chunk = Alloc::chunk_size;
  uint64_t c = 0;
  while (c < l.chunk_count) {
    const uint64_t word = wordAt(region + start + (c / 64) * 8) >> (c % 64);
    const uint64_t left = std::min<uint64_t>(64 - c % 64, l.chunk_count - c);
    // A run of claimed chunks (bits 0), then one of free ones (bits 1), in this word.
    const uint64_t used = std::min<uint64_t>(static_cast<uint64_t>(std::countr_zero(word)), left);
    c += used;
    m.readTo(start + l.chunks_start + c * chunk);
    if (used == left) continue;
    const uint64_t free =
        std::min<uint64_t>(static_cast<uint64_t>(std::countr_one(word >> used)), left - used);
    c += free;
    m.skipTo(start + l.chunks_start + c * chunk);
  }
}

// A map's region at `start`: header and metadata; its keys and values only when it holds
// any.
template <class Map>
void writeMap(MetaWriter& m, const Map& map, const uint8_t* memory, size_t start,
              const typename Map::Layout& l) {
  if (map.count(memory) != 0) return;
  m.readTo(start + l.keys_start);
  m.skipTo(start + l.total_size);
}

void encodeMeta(Writer& w, const Page& p, MetaSteps steps) {
  const Layout l = Layout::init(p.capacity);
  const uint8_t* base = p.memory + l.styles_start;
  MetaWriter m(w, base, steps);
  const auto rel = [&](uint64_t at) { return static_cast<size_t>(at - l.styles_start); };
  writeAlloc<GraphemeAlloc>(m, base, rel(l.grapheme_alloc_start), l.grapheme_alloc_layout);
  writeMap(m, p.grapheme_map, p.memory, rel(l.grapheme_map_start), l.grapheme_map_layout);
  writeAlloc<StringAlloc>(m, base, rel(l.string_alloc_start), l.string_alloc_layout);
  writeMap(m, p.hyperlink_map, p.memory, rel(l.hyperlink_map_start), l.hyperlink_map_layout);
  m.readTo(rel(l.hyperlink_map_start + l.hyperlink_map_layout.total_size));
  m.finish();
}

bool decodeMeta(Reader& r, uint8_t* base, size_t len) {
  size_t i = 0;
  while (i < len) {
    uint64_t zeros = 0;
    uint64_t lit = 0;
    if (!r.varint(zeros) || !r.varint(lit)) return false;
    if (zeros > len - i || lit > len - i - zeros) return false;
    if (zeros == 0 && lit == 0) return false;
    std::memset(base + i, 0, zeros);
    i += zeros;
    const uint8_t* src = r.raw(lit);
    if (src == nullptr) return false;
    std::memcpy(base + i, src, lit);
    i += lit;
  }
  return true;
}

// The bits of a cell but its content, in the order that keeps the common ones short as a
// varint: the content tag, width, protection and link first, then the style, then the
// bits no field uses.
uint64_t packOthers(uint64_t bits) {
  return (bits & Cell::kTagMask) | (((bits >> Cell::kWideShift) & 0xF) << 2) |
         (((bits & Cell::kStyleMask) >> Cell::kStyleShift) << 6) | ((bits >> 46) << 22);
}
// Nothing when `v` is not a packed form.
std::optional<uint64_t> unpackOthers(uint64_t v) {
  if ((v >> 40) != 0) return std::nullopt;
  return (v & Cell::kTagMask) | (((v >> 2) & 0xF) << Cell::kWideShift) |
         (((v >> 6) & 0xFFFF) << Cell::kStyleShift) | ((v >> 22) << 46);
}
static_assert(Cell::kWideShift + 4 == 46 && Cell::kStyleShift + 16 == Cell::kWideShift);

// A cell that is a blank or one character of U+0001-U+007F, with nothing else set.
constexpr uint64_t kAsciiBits = uint64_t{0x7F} << Cell::kContentShift;

// What one pass over a row finds: the cells up to its last non-zero one, and whether all
// of those are plain text; the pass also wrote each cell's byte of text to `out`.
struct RowScan {
  uint16_t used = 0;
  bool ascii = false;
};

RowScan scanRowPortable(const Cell* cells, uint16_t cols, uint8_t* out) {
  // One forward pass takes every cell as a byte and notes whether any is more than that;
  // the trailing blanks are then found in what that pass brought into the cache.
  uint64_t more = 0;
  for (uint16_t x = 0; x < cols; ++x) {
    more |= cells[x].bits & ~kAsciiBits;
    out[x] = static_cast<uint8_t>(cells[x].bits >> Cell::kContentShift);
  }
  uint16_t n = cols;
  while (n >= 4 &&
         (cells[n - 1].bits | cells[n - 2].bits | cells[n - 3].bits | cells[n - 4].bits) == 0)
    n = static_cast<uint16_t>(n - 4);
  while (n > 0 && cells[n - 1].bits == 0)
    --n;
  return {n, more == 0};
}

#if defined(__x86_64__)
// The text byte of each of eight cells.
[[gnu::target("avx512f"), gnu::always_inline]] inline __m128i textBytes(__m512i v) {
  // The masked forms: the plain ones start from an undefined register.
  constexpr __mmask8 kAll = 0xFF;
  return _mm512_maskz_cvtepi64_epi8(kAll, _mm512_maskz_srli_epi64(kAll, v, Cell::kContentShift));
}

// Sixteen cells a step in two registers: the text bytes by narrowing each cell, the last
// group of eight that holds a non-zero cell remembered with its mask of them as the pass
// goes (the last cell is read from that mask at the end, not found again by a step of its
// own), and whether any cell holds more than text by one test at the end.
[[gnu::target("avx512f")]] RowScan scanRowAvx512(const Cell* cells, uint16_t cols, uint8_t* out) {
  constexpr __mmask8 kAll = 0xFF;
  __m512i any = _mm512_setzero_si512();
  // The last group with a non-zero cell: where it starts and which of its cells are.
  unsigned last_at = 0;
  unsigned last_mask = 0;
  const auto note = [&](unsigned at, unsigned mask) {
    last_at = mask != 0 ? at : last_at;
    last_mask = mask != 0 ? mask : last_mask;
  };
  unsigned x = 0;
  for (; x + 16 <= cols; x += 16) {
    const __m512i a = _mm512_loadu_si512(cells + x);
    const __m512i b = _mm512_loadu_si512(cells + x + 8);
    any = _mm512_or_si512(any, _mm512_or_si512(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_unpacklo_epi64(textBytes(a), textBytes(b)));
    note(x, _mm512_test_epi64_mask(a, a));
    note(x + 8, _mm512_test_epi64_mask(b, b));
  }
  for (; x < cols; x += 8) {
    const auto lanes = static_cast<__mmask8>(cols - x >= 8 ? 0xFF : (1u << (cols - x)) - 1);
    const __m512i v = _mm512_maskz_loadu_epi64(lanes, cells + x);
    any = _mm512_or_si512(any, v);
    _mm512_mask_cvtepi64_storeu_epi8(out + x, lanes,
                                     _mm512_maskz_srli_epi64(kAll, v, Cell::kContentShift));
    note(x, _mm512_test_epi64_mask(v, v));
  }
  const unsigned used =
      last_mask == 0 ? 0 : last_at + 32 - static_cast<unsigned>(__builtin_clz(last_mask));
  const bool ascii =
      _mm512_test_epi64_mask(any, _mm512_set1_epi64(static_cast<int64_t>(~kAsciiBits))) == 0;
  return {static_cast<uint16_t>(used), ascii};
}
#endif

constexpr uint64_t kWideBits = uint64_t{static_cast<uint8_t>(Cell::Wide::wide)} << Cell::kWideShift;
constexpr uint64_t kTailBits = uint64_t{static_cast<uint8_t>(Cell::Wide::spacer_tail)}
                               << Cell::kWideShift;

// The spacer tail a wide head implies: the head's style, protection, link and unnamed bits,
// no content.
constexpr uint64_t impliedTail(uint64_t head) {
  return (head & ~(Cell::kTagMask | Cell::kContentMask | Cell::kWideMask)) | kTailBits;
}

// Whether cell `x` of the `n` is a wide head followed by the tail it implies.
bool pairAt(const Cell* cells, unsigned x, unsigned n) {
  return x + 1 < n && (cells[x].bits & Cell::kWideMask) == kWideBits &&
         cells[x + 1].bits == impliedTail(cells[x].bits);
}

// The pairs in [x, end) (heads sharing `shared`, each with its implied tail): a zero, the
// number of pairs, the heads' bits and each head's content.
void writePairs(Writer& w, const Cell* cells, unsigned x, unsigned end, uint64_t shared) {
  const unsigned pairs = (end - x) / 2;
  w.reserve(3 * kMaxVarint + size_t{pairs} * 4);
  w.byte(0);
  w.varint(pairs);
  w.varint(packOthers(shared));
  for (; x < end; x += 2)
    w.varint((cells[x].bits & Cell::kContentMask) >> Cell::kContentShift);
}

// The cells [0, n) of a row as runs of cells that share every bit but their content, and
// runs of wide heads that share every bit but their content, each with the tail it implies.
void writeRunsPortable(Writer& w, const Cell* cells, uint16_t n) {
  uint16_t x = 0;
  while (x < n) {
    const uint64_t shared = cells[x].bits & ~Cell::kContentMask;
    if (pairAt(cells, x, n)) {
      const uint64_t tail = impliedTail(shared);
      uint16_t end = static_cast<uint16_t>(x + 2);
      while (end + 1 < n && (cells[end].bits & ~Cell::kContentMask) == shared &&
             cells[end + 1].bits == tail)
        end = static_cast<uint16_t>(end + 2);
      writePairs(w, cells, x, end, shared);
      x = end;
      continue;
    }
    uint16_t end = x + 1;
    while (end < n && (cells[end].bits & ~Cell::kContentMask) == shared)
      ++end;
    w.reserve(2 * kMaxVarint + static_cast<size_t>(end - x) * 4);
    w.varint(end - x);
    w.varint(packOthers(shared));
    for (; x < end; ++x)
      w.varint((cells[x].bits & Cell::kContentMask) >> Cell::kContentShift);
  }
}

#if defined(__x86_64__)
// The same, eight cells a step: a run ends at the first cell whose other bits differ, and
// eight contents that are all text are written as their bytes by narrowing.
[[gnu::target("avx512f")]] void writeRunsAvx512(Writer& w, const Cell* cells, uint16_t n) {
  constexpr __mmask8 kAll = 0xFF;
  const __m512i content = _mm512_set1_epi64(static_cast<int64_t>(Cell::kContentMask));
  const __m512i beyond_text =
      _mm512_set1_epi64(static_cast<int64_t>(Cell::kContentMask & ~kAsciiBits));
  const auto lanesFrom = [n](unsigned at) {
    return static_cast<__mmask8>(n - at >= 8 ? 0xFF : (1u << (n - at)) - 1);
  };
  unsigned x = 0;
  while (x < n) {
    const uint64_t shared = cells[x].bits & ~Cell::kContentMask;
    if (pairAt(cells, x, n)) {
      // Four pairs a register: heads compared but their content, tails whole.
      const auto tail = static_cast<int64_t>(impliedTail(shared));
      const auto head = static_cast<int64_t>(shared);
      const __m512i want = _mm512_set_epi64(tail, head, tail, head, tail, head, tail, head);
      const auto keep = static_cast<int64_t>(~Cell::kContentMask);
      const __m512i mask = _mm512_set_epi64(-1, keep, -1, keep, -1, keep, -1, keep);
      unsigned end = x + 2;
      while (end < n) {
        const __mmask8 lanes = lanesFrom(end);
        const __m512i v = _mm512_maskz_loadu_epi64(lanes, cells + end);
        const unsigned differ =
            _mm512_mask_cmpneq_epi64_mask(lanes, _mm512_and_si512(v, mask), want);
        // A lane past the row ends the run like a cell that differs; only whole pairs count.
        const unsigned stop = (differ | ~unsigned{lanes}) & 0xFF;
        if (stop == 0) {
          end += 8;
          continue;
        }
        end += static_cast<unsigned>(__builtin_ctz(stop)) & ~1u;
        break;
      }
      writePairs(w, cells, x, end, shared);
      x = end;
      continue;
    }
    const __m512i others = _mm512_set1_epi64(static_cast<int64_t>(shared));
    unsigned end = x + 1;
    // Runs of one cell (a narrow cell between wide ones, a spacer of its own) are found
    // without the registers.
    const bool single = end < n && (cells[end].bits & ~Cell::kContentMask) != shared;
    while (!single && end < n) {
      const __mmask8 lanes = lanesFrom(end);
      const __m512i v = _mm512_maskz_loadu_epi64(lanes, cells + end);
      const unsigned differ = _mm512_mask_cmpneq_epi64_mask(
          lanes, _mm512_maskz_andnot_epi64(lanes, content, v), others);
      if (differ != 0) {
        end += static_cast<unsigned>(__builtin_ctz(differ));
        break;
      }
      end += static_cast<unsigned>(__builtin_popcount(lanes));
    }
    w.reserve(2 * kMaxVarint + static_cast<size_t>(end - x) * 4);
    w.varint(end - x);
    w.varint(packOthers(shared));
    while (x + 4 <= end) {
      const unsigned k = end - x < 8 ? end - x : 8;
      const auto lanes = static_cast<__mmask8>(k == 8 ? 0xFF : (1u << k) - 1);
      const __m512i v = _mm512_maskz_loadu_epi64(lanes, cells + x);
      if (_mm512_test_epi64_mask(v, beyond_text) == 0) {
        _mm512_mask_cvtepi64_storeu_epi8(w.raw(k), lanes,
                                         _mm512_maskz_srli_epi64(kAll, v, Cell::kContentShift));
        x += k;
        continue;
      }
      for (const unsigned stop = x + k; x < stop; ++x)
        w.varint((cells[x].bits & Cell::kContentMask) >> Cell::kContentShift);
    }
    for (; x < end; ++x)
      w.varint((cells[x].bits & Cell::kContentMask) >> Cell::kContentShift);
  }
}
#endif

using ScanRow = RowScan (*)(const Cell*, uint16_t, uint8_t*);
using WriteRuns = void (*)(Writer&, const Cell*, uint16_t);

template <ScanRow scan, WriteRuns runs>
void encodeCells(Writer& w, const Cell* cells, uint16_t cols) {
  w.reserve(size_t{cols} + 3);
  const size_t at = w.used();
  uint8_t* out = w.raw(size_t{cols} + 3) + 3;
  const RowScan row = scan(cells, cols, out);
  const uint16_t n = row.used;
  uint8_t* head = out - 3;
  head[0] = static_cast<uint8_t>(n);
  head[1] = static_cast<uint8_t>(n >> 8);
  if (n == 0) {
    w.rewind(at + 2);
    return;
  }
  if (row.ascii) {
    head[2] = 0;
    w.rewind(at + 3 + n);
    return;
  }
  head[2] = 1;
  w.rewind(at + 3);
  runs(w, cells, n);
}

// A run of pairs after its zero, into the cells from `x` (moved past them) of the `n`.
bool readPairs(Reader& r, Cell* cells, uint64_t& x, uint64_t n) {
  uint64_t pairs = 0;
  uint64_t packed = 0;
  if (!r.varint(pairs) || !r.varint(packed)) return false;
  const std::optional<uint64_t> others = unpackOthers(packed);
  if (pairs == 0 || pairs > (n - x) / 2 || !others) return false;
  const uint64_t head = *others;
  if ((head & Cell::kWideMask) != kWideBits) return false;
  const uint64_t tail = impliedTail(head);
  for (const uint64_t end = x + 2 * pairs; x < end; x += 2) {
    uint64_t content = 0;
    if (!r.varint(content) || content > (Cell::kContentMask >> Cell::kContentShift)) return false;
    cells[x].bits = head | (content << Cell::kContentShift);
    cells[x + 1].bits = tail;
  }
  return true;
}

// `zeroed`: the cells read zero already (a block fresh from the operating system), so
// those past the row's last non-zero one are left as they are.
bool decodeCells(Reader& r, Cell* cells, uint16_t cols, bool zeroed) {
  const uint8_t* count = r.raw(2);
  if (count == nullptr) return false;
  const uint64_t n = count[0] | (uint64_t{count[1]} << 8);
  if (n > cols) return false;
  if (n > 0) {
    uint8_t kind = 0;
    if (!r.byte(kind)) return false;
    if (kind == 0) {
      const uint8_t* src = r.raw(n);
      if (src == nullptr) return false;
      for (uint64_t x = 0; x < n; ++x) {
        if (src[x] > 0x7F) return false;
        cells[x].bits = uint64_t{src[x]} << Cell::kContentShift;
      }
    } else if (kind == 1) {
      uint64_t x = 0;
      while (x < n) {
        uint64_t len = 0;
        if (!r.varint(len)) return false;
        if (len == 0) {
          if (!readPairs(r, cells, x, n)) return false;
          continue;
        }
        uint64_t packed = 0;
        if (!r.varint(packed)) return false;
        const std::optional<uint64_t> others = unpackOthers(packed);
        if (len > n - x || !others) return false;
        const uint64_t shared = *others;
        for (const uint64_t end = x + len; x < end; ++x) {
          uint64_t content = 0;
          if (!r.varint(content) || content > (Cell::kContentMask >> Cell::kContentShift))
            return false;
          cells[x].bits = shared | (content << Cell::kContentShift);
        }
      }
    } else {
      return false;
    }
  }
  if (!zeroed) std::memset(static_cast<void*>(cells + n), 0, sizeof(Cell) * (cols - n));
  return true;
}

}  // namespace

bool compactRowsVectorised() {
#if defined(__x86_64__)
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  return avx512;
#else
  return false;
#endif
}

bool encodeCompact(const Page& p, std::vector<uint8_t>& out, CompactCode code) {
  const uint16_t cols = p.capacity.cols;
  const uint64_t row_bytes = uint64_t{cols} * sizeof(Cell);
  if (cols == 0 || p.memory == nullptr) return false;
  try {
    if (out.size() < 4096) out.resize(4096);
    Writer w(out);
    [[maybe_unused]] const bool vector = code == CompactCode::best && compactRowsVectorised();
    MetaSteps steps{skipZerosPortable, skipLiteralPortable};
#if defined(__x86_64__)
    if (vector) steps = {skipZerosAvx512, skipLiteralAvx512};
#endif
    encodeMeta(w, p, steps);
    const uint16_t rows = p.stale_from;
    w.reserve(kMaxVarint);
    w.varint(rows);
    for (uint16_t y = 0; y < rows; ++y) {
      const Row* row = p.getRow(y);
      const uint64_t off = row->cells();
      if (off < p.cells || (off - p.cells) % row_bytes != 0) return false;
      const uint64_t block = (off - p.cells) / row_bytes;
      if (block >= p.capacity.rows) return false;
      w.reserve(2 * kMaxVarint);
      w.varint(row->bits >> 32);
      w.varint(zigzag(static_cast<int64_t>(block) - y));
    }
    ScanRow scan = scanRowPortable;
#if defined(__x86_64__)
    if (vector) scan = scanRowAvx512;
#endif
    if (scan == scanRowPortable) {
      for (uint16_t y = 0; y < rows; ++y)
        encodeCells<scanRowPortable, writeRunsPortable>(w, p.getCells(p.getRow(y)), cols);
    } else {
      for (uint16_t y = 0; y < rows; ++y)
        encodeCells<scanRowAvx512, writeRunsAvx512>(w, p.getCells(p.getRow(y)), cols);
    }
    w.finish();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

Result<void, Error> decodeCompact(std::span<const uint8_t> bytes, Page& p, bool zeroed) {
  const uint16_t cols = p.capacity.cols;
  const uint64_t row_bytes = uint64_t{cols} * sizeof(Cell);
  Reader r(bytes);
  const MetaRegion meta = metaRegion(p);
  if (p.memory == nullptr || meta.start + meta.len > p.memory_len)
    return Err(Error::CompactCorrupt);
  if (!decodeMeta(r, p.memory + meta.start, meta.len)) return Err(Error::CompactCorrupt);
  uint64_t rows = 0;
  if (!r.varint(rows) || rows != p.stale_from || rows > p.capacity.rows)
    return Err(Error::CompactCorrupt);
  // Each row owns a cell block of its own.
  uint64_t owned[(size_t{0xFFFF} + 64) / 64] = {};
  for (uint16_t y = 0; y < rows; ++y) {
    uint64_t flags = 0;
    uint64_t delta = 0;
    if (!r.varint(flags) || !r.varint(delta) || flags > 0xFFFFFFFFull)
      return Err(Error::CompactCorrupt);
    const int64_t block = int64_t{y} + unzigzag(delta);
    if (block < 0 || block >= p.capacity.rows) return Err(Error::CompactCorrupt);
    uint64_t& word = owned[static_cast<size_t>(block) / 64];
    const uint64_t bit = uint64_t{1} << (static_cast<size_t>(block) % 64);
    if (word & bit) return Err(Error::CompactCorrupt);
    word |= bit;
    Row* row = p.getRow(y);
    row->bits = (flags << 32) | (p.cells + static_cast<uint64_t>(block) * row_bytes);
  }
  for (uint16_t y = 0; y < rows; ++y)
    if (!decodeCells(r, p.getCells(p.getRow(y)), cols, zeroed)) return Err(Error::CompactCorrupt);
  if (!r.done()) return Err(Error::CompactCorrupt);
  p.blockReplaced(zeroed);
  return ok();
}

}  // namespace nuvix::terminal::page
