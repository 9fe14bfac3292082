#include "terminal/terminal.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "os/log.h"
#include "unicode/grapheme.h"
#include "unicode/props.h"
#include "unicode/utf8.h"

namespace nuvix::terminal {

namespace {
constexpr log::Scoped kLog{"terminal"};
}  // namespace

// ---- life cycle ----

Result<void, Terminal::Error> Terminal::init(Allocator alloc, const Options& o) {
  deinit();
  alloc_ = alloc;
  void* mem = alloc.alloc(sizeof(Screen), alignof(Screen));
  if (mem == nullptr) return Err(Error::OutOfMemory);
  auto* primary = new (mem) Screen();
  Screen::Options so;
  so.cols = o.cols;
  so.rows = o.rows;
  so.max_scrollback = o.max_scrollback;
  if (auto r = primary->init(alloc, so); !r) {
    primary->~Screen();
    alloc.free(mem, sizeof(Screen), alignof(Screen));
    return r;
  }
  screens_ = ScreenSet();
  screens_.put(ScreenSet::Key::primary, primary);
  screens_.activate(ScreenSet::Key::primary);
  auto tabs = Tabstops::init(alloc, o.cols, kTabInterval);
  if (!tabs) {
    screens_.deinit(alloc);
    return Err(Error::OutOfMemory);
  }
  tabstops_ = std::move(*tabs);
  rows_ = o.rows;
  cols_ = o.cols;
  width_px_ = 0;
  height_px_ = 0;
  scrolling_region_ = {0, static_cast<uint16_t>(o.rows - 1), 0, static_cast<uint16_t>(o.cols - 1)};
  pwd_ = Pwd();
  previous_char_.reset();
  colors_ = o.colors;
  modes_ = ansi::ModeState::init(o.default_modes);
  mouse_shape_ = ansi::MouseShape::text;
  flags_ = Flags();
  status_display_ = ansi::StatusDisplay::main;
  initialised_ = true;
  return ok();
}

void Terminal::deinit() {
  if (!initialised_) return;
  tabstops_.deinit();
  screens_.deinit(alloc_);
  alloc_.free(pwd_.data, pwd_.capacity, 1);
  pwd_ = Pwd();
  initialised_ = false;
}

// ---- printing ----

namespace {

using page::Cell;
using page::Row;
using Wide = Cell::Wide;
using ansi::Mode;

constexpr uint32_t kVs15 = 0xFE0E;  // text presentation selector
constexpr uint32_t kVs16 = 0xFE0F;  // emoji presentation selector
constexpr uint8_t kNoSingleShift = 0xFF;

// Whether the mode `M` is set, its bit found at compile time (the print path reads modes
// for each run).
template <Mode M>
bool modeSet(const ansi::ModeState& modes) {
  constexpr uint64_t bit = [] {
    ansi::ModePacked p;
    p.set(M, true);
    return p.bits;
  }();
  return (modes.values.bits & bit) != 0;
}

// The cell bits printing checks before it overwrites a cell.
constexpr uint64_t kManaged =
    Cell::kTagMask | Cell::kWideMask | Cell::kHyperlinkBit | Cell::kStyleMask;

// Writes bytes of printable ASCII into the cells `out`, eight at a time while all eight
// cells replaced are plain ones of the style `style_bits`; returns how many were written.
// Eight cells are one AVX-512 register, so the test and the write of each step are a few
// vector instructions; narrower registers do better with the whole run tested at once.
[[gnu::always_inline]] inline size_t writeAsciiSteps(const uint8_t* __restrict in, size_t run,
                                                     uint64_t* __restrict out, uint64_t style_bits,
                                                     uint64_t fixed_bits) {
  constexpr size_t kStep = 8;
  size_t k = 0;
  for (; k + kStep <= run; k += kStep) {
    uint64_t differ = 0;
    // Kept a loop, which the vectoriser turns into one test of eight lanes.
#pragma GCC unroll 1
    for (size_t j = k; j < k + kStep; ++j)
      differ |= out[j] ^ style_bits;
    if ((differ & kManaged) != 0) break;
    for (size_t j = k; j < k + kStep; ++j)
      out[j] = (uint64_t{in[j]} << Cell::kContentShift) | fixed_bits;
  }
  return k;
}

#if defined(__x86_64__)
[[gnu::target("avx512f")]] size_t writeAsciiStepsAvx512(const uint8_t* in, size_t run,
                                                        uint64_t* out, uint64_t style_bits,
                                                        uint64_t fixed_bits) {
  return writeAsciiSteps(in, run, out, style_bits, fixed_bits);
}
#endif

// writePlainCells for printable ASCII: with AVX-512 eight cells at a time; otherwise the
// whole run is tested first, the test without an early exit so that both it and the
// writes become vector code of any width, and a run with a cell refused writes none.
size_t writeAsciiRun(const uint8_t* __restrict in, size_t run, uint64_t* __restrict out,
                     uint64_t style_bits, uint64_t fixed_bits) {
#if defined(__x86_64__)
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  if (avx512) return writeAsciiStepsAvx512(in, run, out, style_bits, fixed_bits);
#endif
  uint64_t differ = 0;
  for (size_t j = 0; j < run; ++j)
    differ |= out[j] ^ style_bits;
  if ((differ & kManaged) != 0) return 0;
  for (size_t j = 0; j < run; ++j)
    out[j] = (uint64_t{in[j]} << Cell::kContentShift) | fixed_bits;
  return run;
}

// Writes code points below 256 into the cells `out` (one narrow cell each) while every
// cell replaced holds text or nothing in the style `style_bits`, without a link or a
// cluster; returns how many were written, and the caller goes on cell by cell. Code
// points go in blocks of up to 16, tested with no early exit so that both the test and
// the writes become vector code; a block that is not all Latin-1 is cut before its first
// code point past it (text past Latin-1, CJK most often, has Latin-1 ones one or two at
// a time between its own).
template <class Char>
[[gnu::always_inline]] inline size_t writePlainCells(const Char* in, size_t run, Cell* out,
                                                     uint64_t style_bits, uint64_t fixed_bits) {
  if constexpr (sizeof(Char) == 1) {
    return writeAsciiRun(in, run, &out->bits, style_bits, fixed_bits);
  } else {
    constexpr size_t kBlock = 16;
    size_t k = 0;
    while (k < run) {
      const size_t limit = k + std::min(run - k, kBlock);
      uint32_t any = 0;
      for (size_t j = k; j < limit; ++j)
        any |= in[j];
      size_t end = limit;
      if (any > 255) {
        end = k;
        while (in[end] <= 255)
          ++end;
      }
      uint64_t differ = 0;
      for (size_t j = k; j < end; ++j)
        differ |= out[j].bits ^ style_bits;
      if ((differ & kManaged) != 0) break;
      for (size_t j = k; j < end; ++j)
        out[j].bits = (uint64_t{in[j]} << Cell::kContentShift) | fixed_bits;
      k = end;
      if (end < limit) break;  // a code point past Latin-1
    }
    return k;
  }
}

// Under grapheme clustering, whether a character of class `cls` joins the one before it
// only after a prepend (Hangul LV and LVT syllables also after a leading consonant, a
// pictograph also after a joiner, which only a cluster ends with): most text and emoji,
// whose cluster the character before decides.
constexpr bool breaksAfterPlainText(unicode::GraphemeBoundaryClass cls) {
  using G = unicode::GraphemeBoundaryClass;
  return cls == G::other || cls == G::LV || cls == G::LVT || cls == G::extended_pictographic ||
         cls == G::extended_pictographic_base;
}

// Whether the general path might join such a character, printed at column `x` over the
// cell `at`, to the cell before the cursor (the head of a wide one before it): when that
// is a prepend, a leading consonant before a syllable, or a cluster (whose last code
// point the general path reads).
bool mayJoinCellBefore(unicode::GraphemeBoundaryClass cls, const Cell* at, uint16_t x) {
  using G = unicode::GraphemeBoundaryClass;
  uint16_t k = 1;
  if (k <= x && (at - k)->wide() == Wide::spacer_tail) ++k;
  if (k > x) return false;
  const Cell& base = *(at - k);
  if (!base.hasText()) return false;
  if (base.hasGrapheme()) return true;
  const G before = unicode::properties(base.codepoint()).graphemeBoundary();
  return before == G::prepend || (before == G::L && cls != G::other);
}

// The cells writeText gives a character of each property byte, without clustering and
// with it: its width, or 0 when the general path takes it (no width, or under
// clustering a class that may join the character before).
constexpr auto kTextWidths = [] {
  std::array<std::array<uint8_t, 128>, 2> widths{};
  for (size_t clustering = 0; clustering < 2; ++clustering) {
    for (size_t raw = 0; raw < 128; ++raw) {
      const unicode::Properties p{static_cast<uint8_t>(raw)};
      const bool general = clustering != 0 && !breaksAfterPlainText(p.graphemeBoundary());
      widths[clustering][raw] = general ? 0 : std::min<uint8_t>(p.width(), 2);
    }
  }
  return widths;
}();
// The property byte of Latin-1 as printing takes it: one narrow cell of class other.
constexpr uint8_t kLatin1Properties = 1;
static_assert(kTextWidths[1][kLatin1Properties] == 1);

// Where writeText writes: the cells from the cursor and how many it may write, the cells
// written after which a character past Latin-1 may join the one under the cursor (see
// printFast), the cursor's style and the bits each cell written holds besides its text.
struct TextCells {
  Cell* cells;
  size_t room;
  size_t stuck_at;
  uint64_t style_bits;
  uint64_t fixed_bits;
  bool clustering;
};

// printFast's loop for text past Latin-1 (CJK text, most often wide): writes cps[n...]
// from cells[used] while each character takes one or two cells and, under clustering,
// breaks after plain text, Latin-1 among them (one narrow cell each). A cell replaced
// that is not a plain one of the cursor's style is offered to `overwrite(head, tail,
// width)` (the bits of the first and the last cell replaced), which says whether it may
// be replaced and releases the styles it leaves. Returns the index of the first code
// point not written and adds the cells written to `used`.
// Its loop has no branch on the width or on what the character is, which in CJK text
// change from one character to the next.
template <class Overwrite>
[[gnu::always_inline]] inline size_t writeText(std::span<const uint32_t> cps, size_t n,
                                               const TextCells& to, size_t& used,
                                               Overwrite&& overwrite) {
  constexpr uint64_t kTailBits = uint64_t{static_cast<uint8_t>(Wide::spacer_tail)}
                                 << Cell::kWideShift;
  static_assert(static_cast<uint8_t>(Wide::wide) == 1 && static_cast<uint8_t>(Wide::narrow) == 0);
  Cell* const cells = to.cells;
  const uint64_t style_bits = to.style_bits;
  const uint64_t fixed_bits = to.fixed_bits;
  const std::array<uint8_t, 128>& widths = kTextWidths[to.clustering];
  size_t at = used;
  for (; n < cps.size(); ++n) {
    const uint32_t c = cps[n];
    const uint8_t looked_up = unicode::properties(c).raw;
    const size_t width = widths[c <= 255 ? kLatin1Properties : looked_up];
    if (width == 0 || at + width > to.room || c == page::kKittyPlaceholder) break;
    if (at == to.stuck_at && c > 255) break;
    const size_t last = at + width - 1;
    const uint64_t head = cells[at].bits & kManaged;
    const uint64_t tail = cells[last].bits & kManaged;
    if (((head ^ style_bits) | (tail ^ style_bits)) != 0 && !overwrite(head, tail, width)) break;
    // A narrow character's cell is its own tail: the head written second is what stays.
    cells[last].bits = fixed_bits | kTailBits;
    cells[at].bits = (uint64_t{c} << Cell::kContentShift) | fixed_bits |
                     (uint64_t{width - 1} << Cell::kWideShift);
    at += width;
  }
  used = at;
  return n;
}

}  // namespace

uint16_t Terminal::printRightLimit() const {
  const uint16_t x = screens_.active()->cursor().x;
  return x > scrolling_region_.right ? cols_ : static_cast<uint16_t>(scrolling_region_.right + 1);
}

// The common case of remote output, written in place: narrow and wide characters over
// narrow cells without a link or a grapheme cluster (text or a background colour, in any
// style), without a pending wrap, insert mode or a single shift, up to the right limit.
// The checks are made once for the whole run, the style's reference count is raised once
// for the cells it takes (each cell of another style gives that style's reference back,
// as writeCell does), and the cursor moves once at the end. Under a hyperlink
// each cell also takes its entry in the page's map, as many as the map takes before
// cursorSetHyperlink would grow the page (the general path does that).
// Zero-width code points, grapheme clustering, a wide character that does not fit and
// everything else take the general path.
// Inlined into print, where it runs for a single code point.
template <class Char>
[[gnu::always_inline]] inline size_t Terminal::printFast(std::span<const Char> cps) {
  Screen& s = *screens_.active();
  const Screen::Cursor& cur = s.cursor();
  const Screen::CharsetState& cs = s.charset();
  if (status_display_ != ansi::StatusDisplay::main || cur.pending_wrap ||
      cs.single_shift != kNoSingleShift || modeSet<Mode::insert>(modes_))
    return 0;
  const auto charset = static_cast<ansi::Charset>(cs.charsets[cs.gl & 3]);
  const uint16_t right_limit = printRightLimit();
  size_t room = right_limit - cur.x;
  uint64_t link_bit = 0;
  if (cur.hyperlink_id != 0) {
    // A new entry goes in while the map is less than half full (see cursorSetHyperlink).
    const page::Page& p = cur.page_pin->node->data;
    const uint64_t below_half = (uint64_t{p.hyperlink_map.capacity(p.memory)} + 1) / 2;
    const uint64_t count = p.hyperlink_map.count(p.memory);
    room = std::min<uint64_t>(room, below_half > count ? below_half - count : 0);
    link_bit = Cell::kHyperlinkBit;
  }
  const uint64_t style_bits = uint64_t{cur.style_id} << Cell::kStyleShift;
  const uint64_t fixed_bits = style_bits | (cur.protected_ ? Cell::kProtectedBit : 0) | link_bit;
  page::Page& page = cur.page_pin->node->data;
  size_t newly_styled = 0;
  // Whether a cell holding `managed` may be overwritten here.
  auto writable = [](uint64_t managed) {
    constexpr uint64_t kCluster = static_cast<uint64_t>(Cell::ContentTag::codepoint_grapheme);
    return (managed & (Cell::kWideMask | Cell::kHyperlinkBit)) == 0 &&
           (managed & Cell::kTagMask) != kCluster;
  };
  // A writable cell is overwritten: the style it leaves is released, the cursor's counted.
  auto restyle = [&](uint64_t managed) __attribute__((always_inline)) {
    const uint64_t old_style = managed & Cell::kStyleMask;
    if (old_style == style_bits) return;
    if (old_style != 0)
      page.styles.release(page.memory,
                          static_cast<page::SetItemId>(old_style >> Cell::kStyleShift));
    newly_styled += style_bits != 0;
  };
  Cell* cells = cur.page_cell;
  size_t n = 0;     // code points taken
  size_t used = 0;  // cells written
  const bool translated =
      charset == ansi::Charset::british || charset == ansi::Charset::dec_special;
  const bool clustering = modeSet<Mode::grapheme_cluster>(modes_);
  // Under clustering without wraparound, the cells written after which the cursor stands
  // at the last column, where a character may join the cell under it (the general path
  // takes that); otherwise none.
  const size_t stuck_at =
      clustering && !modeSet<Mode::wraparound>(modes_) ? size_t{right_limit} - 1 - cur.x : SIZE_MAX;
  while (n < cps.size() && used < room) {
    if (!translated) {
      // Code points below 256 under no translating charset: one narrow cell each, with
      // nothing to look up. Most remote output is such runs, so they get a loop of their
      // own that tests only the code point and the cell it replaces.
      const size_t run = std::min(cps.size() - n, room - used);
      const Char* in = cps.data() + n;
      Cell* out = cells + used;
      // Bytes of printable ASCII are always below 256.
      auto latin = [](Char c) {
        if constexpr (sizeof(Char) == 1)
          return true;
        else
          return c <= 255;
      };
      // Cells that are plain ones of the cursor's own style first: nothing to release or
      // count. A cell refused goes on cell by cell.
      size_t k = writePlainCells(in, run, out, style_bits, fixed_bits);
      for (; k < run && latin(in[k]); ++k) {
        const uint64_t managed = out[k].bits & kManaged;
        if (!writable(managed)) break;
        restyle(managed);
        out[k].bits = (uint64_t{in[k]} << Cell::kContentShift) | fixed_bits;
      }
      n += k;
      used += k;
      if (k == run || latin(in[k])) break;  // the run's end or a cell that is not writable
      if constexpr (sizeof(Char) > 1) {
        // Then text past Latin-1 (writeText), which the general path translates through
        // no table. A cell written in this run holds no prepend or leading
        // consonant (Latin-1 holds none): only the first character of the run may join
        // the one before.
        if (clustering && used == 0 &&
            mayJoinCellBefore(unicode::properties(cps[n]).graphemeBoundary(), cells, cur.x))
          break;
        const size_t before = n;
        const TextCells to{cells, room, stuck_at, style_bits, fixed_bits, clustering};
        n = writeText(cps, n, to, used, [&](uint64_t head, uint64_t tail, size_t width) {
          if (!writable(head) || !writable(tail)) return false;
          restyle(head);
          if (width == 2) restyle(tail);
          return true;
        });
        if (n == before || (n < cps.size() && cps[n] > 255)) break;
        continue;
      }
    }
    // A translating charset: code points below 256 through its table, one narrow cell each.
    uint32_t c = cps[n];
    if (c > 255) break;
    c = charset == ansi::Charset::british ? ansi::kBritishCharset[c] : ansi::kDecSpecialCharset[c];
    const uint64_t head = cells[used].bits & kManaged;
    if (!writable(head)) break;
    restyle(head);
    cells[used].bits = (uint64_t{c} << Cell::kContentShift) | fixed_bits;
    ++used;
    ++n;
  }
  if (n == 0) return 0;
  if (newly_styled != 0) {
    page.styles.use(page.memory, cur.style_id, static_cast<uint16_t>(newly_styled));
    cur.page_row->set(Row::kStyled, true);
  }
  if (link_bit != 0) {
    // The cells held no link (a linked cell is not writable here), so each key is new.
    page::Page& p = cur.page_pin->node->data;
    for (size_t k = 0; k < used; ++k)
      *p.hyperlink_map.getOrPutAssumeCapacity(p.memory, p.offsetOf(cells + k)).value =
          cur.hyperlink_id;
    p.hyperlink_set.use(p.memory, cur.hyperlink_id, static_cast<uint16_t>(used));
    cur.page_row->set(Row::kHyperlink, true);
  }
  cur.page_row->set(Row::kDirty, true);
  previous_char_ = cps[n - 1];
  if (cur.x + used == right_limit) {
    s.cursorRight(static_cast<uint16_t>(used - 1));
    s.cursorSetPendingWrap(true);
  } else {
    s.cursorRight(static_cast<uint16_t>(used));
  }
  return n;
}

Result<void, Terminal::Error> Terminal::print(uint32_t c) {
  (void)screens_.active()->cursorResolveStyle();  // a failure is logged; cells go unstyled
  if (printFast(std::span<const uint32_t>(&c, 1)) == 1) return ok();
  return printGeneral(c);
}

Result<void, Terminal::Error> Terminal::printRun(std::span<const uint32_t> cps) {
  return printEach(cps);
}

Result<void, Terminal::Error> Terminal::printAscii(std::span<const uint8_t> text) {
  return printEach(text);
}

template <class Char>
Result<void, Terminal::Error> Terminal::printEach(std::span<const Char> cps) {
  const Screen::Cursor& cur = screens_.active()->cursor();
  if (cur.style_pending) {
    // Colourful output changes the style before almost every cell: the style the cell
    // under the cursor gives back loads while the new one is looked up.
    const page::Page& p = cur.page_pin->node->data;
    p.styles.prefetchItem(p.memory, cur.page_cell->styleId());
  }
  (void)screens_.active()->cursorResolveStyle();  // a failure is logged; cells go unstyled
  std::optional<Error> first_error;
  while (!cps.empty()) {
    cps = cps.subspan(printFast(cps));
    if (cps.empty()) break;
    if (auto r = printGeneral(cps.front()); !r && !first_error) first_error = r.error();
    cps = cps.subspan(1);
  }
  if (first_error) return Err(*first_error);
  return ok();
}

Result<void, Terminal::Error> Terminal::printGeneral(uint32_t c) {
  if (status_display_ == ansi::StatusDisplay::status_line) return ok();
  Screen& s = *screens_.active();
  uint16_t right_limit = printRightLimit();

  uint8_t width = 1;
  if (c > 255) {
    if (modes_.get(Mode::grapheme_cluster) && s.cursor().x > 0) {
      auto joined = printGrapheme(c, right_limit);
      if (!joined) return Err(joined.error());
      if (*joined) return ok();
    }
    width = unicode::properties(c).width();
    if (width == 0) return printZeroWidth(c);
  }

  previous_char_ = c;

  if (s.cursor().pending_wrap && modes_.get(Mode::wraparound)) {
    if (auto r = printWrap(); !r) return r;
    right_limit = printRightLimit();
  }

  if (modes_.get(Mode::insert) && s.cursor().x + width < cols_) insertBlanks(width);

  if (width == 1) {
    s.cursorMarkDirty();
    printCell(c, Wide::narrow);
  } else if (right_limit - scrolling_region_.left <= 1) {
    // A one-column region cannot hold a wide character.
    s.cursorMarkDirty();
    printCell(0, Wide::narrow);
  } else {
    if (s.cursor().x == right_limit - 1) {
      if (!modes_.get(Mode::wraparound)) return ok();
      printCell(0, right_limit == cols_ ? Wide::spacer_head : Wide::narrow);
      if (auto r = printWrap(); !r) return r;
      right_limit = printRightLimit();
    }
    s.cursorMarkDirty();
    printCell(c, Wide::wide);
    s.cursorRight(1);
    printCell(0, Wide::spacer_tail);
  }

  if (s.cursor().x == right_limit - 1)
    s.cursorSetPendingWrap(true);
  else
    s.cursorRight(1);
  return ok();
}

// Grapheme clustering (mode 2027): joins c to the cluster of the cell before the cursor
// when no boundary lies between them. True when c was taken.
Result<bool, Terminal::Error> Terminal::printGrapheme(uint32_t c, uint16_t right_limit) {
  Screen& s = *screens_.active();
  const bool at_last = s.cursor().x == right_limit - 1;
  // At the last column the cell under the cursor holds the character just printed when
  // the cursor could not advance past it (wraparound off, or a pending wrap).
  uint16_t k = 1;
  if (at_last && (!modes_.get(Mode::wraparound) || s.cursor().pending_wrap))
    k = s.cursor().page_cell->hasText() ? 0 : 1;
  if (k <= s.cursor().x && (s.cursor().page_cell - k)->wide() == Wide::spacer_tail) ++k;
  if (k > s.cursor().x) return false;

  const auto base_x = static_cast<uint16_t>(s.cursor().x - k);
  auto baseCell = [&] { return s.cursor().page_cell - (s.cursor().x - base_x); };
  const Cell base = *baseCell();
  if (!base.hasText()) return false;

  const uint32_t base_cp = base.codepoint();
  unicode::BreakState state = 0;
  uint32_t prev = base_cp;
  if (base.hasGrapheme()) {
    const page::Page& p = s.cursor().page_pin->node->data;
    for (const uint32_t g : p.lookupGrapheme(baseCell())) {
      (void)unicode::graphemeBreak(prev, g, state);
      prev = g;
    }
  }
  if (unicode::graphemeBreak(prev, c, state)) return false;

  if (c == kVs16 || c == kVs15) {
    if (!unicode::properties(base_cp).emojiVsBase()) return true;
    if (c == kVs16 && base.wide() != Wide::wide) {
      s.cursorLeft(k);
      if (s.cursor().x == right_limit - 1) return true;  // no room to widen
      // The base is already translated: rewrite it as it is, leaving a single shift
      // for the next character.
      writeCell(base_cp, Wide::wide);
      s.cursorRight(1);
      writeCell(0, Wide::spacer_tail);
      if (s.cursor().x == right_limit - 1)
        s.cursorSetPendingWrap(true);
      else
        s.cursorRight(1);
    } else if (c == kVs15 && base.wide() == Wide::wide) {
      Cell* head = baseCell();
      head->setWide(Wide::narrow);
      if (base_x + 1 < cols_) (head + 1)->setWide(Wide::narrow);
      if (s.cursor().x == right_limit - 1)
        s.cursorSetPendingWrap(false);
      else
        s.cursorLeft(1);
    }
  }

  s.cursorMarkDirty();
  if (auto r = s.appendGrapheme(baseCell(), c); !r) return Err(r.error());
  return true;
}

// A zero-width code point outside grapheme clustering attaches to the character before
// the cursor.
Result<void, Terminal::Error> Terminal::printZeroWidth(uint32_t c) {
  if (modes_.get(Mode::grapheme_cluster)) return ok();
  Screen& s = *screens_.active();
  // With a pending wrap the cursor still stands on the character it just printed.
  const bool on_prev =
      s.cursor().pending_wrap && s.cursor().x == printRightLimit() - 1 &&
      (s.cursor().page_cell->hasText() || s.cursor().page_cell->wide() == Wide::spacer_tail);
  uint16_t k = on_prev ? 0 : 1;
  if (k > s.cursor().x) {
    kLog.warn("zero-width character with no prior character, ignoring");
    return ok();
  }
  if ((s.cursor().page_cell - k)->wide() == Wide::spacer_tail) ++k;
  Cell* target = k <= s.cursor().x ? s.cursor().page_cell - k : nullptr;
  if (target == nullptr || !target->hasText()) {
    kLog.warn("zero-width character with no prior character, ignoring");
    return ok();
  }
  if (c == kVs16 || c == kVs15) {
    if (unicode::properties(target->codepoint()).graphemeBoundary() !=
        unicode::GraphemeBoundaryClass::extended_pictographic)
      return ok();
  }
  s.cursorMarkDirty();
  return s.appendGrapheme(target, c);
}

void Terminal::printCell(uint32_t c, Wide kind) {
  Screen& s = *screens_.active();
  const Screen::CharsetState& cs = s.charset();
  uint8_t slot = cs.gl;
  if (cs.single_shift != kNoSingleShift) {
    slot = cs.single_shift;
    Screen::CharsetState shifted = cs;
    shifted.single_shift = kNoSingleShift;
    s.setCharset(shifted);
  }
  switch (static_cast<ansi::Charset>(cs.charsets[slot & 3])) {
    case ansi::Charset::utf8:
    case ansi::Charset::ascii:
      break;
    case ansi::Charset::british:
      c = c > 255 ? 0x20 : ansi::kBritishCharset[c];
      break;
    case ansi::Charset::dec_special:
      c = c > 255 ? 0x20 : ansi::kDecSpecialCharset[c];
      break;
  }
  writeCell(c, kind);
}

void Terminal::writeCell(uint32_t c, Wide kind) {
  Screen& s = *screens_.active();
  Cell* cell = s.cursor().page_cell;
  Row* row = s.cursor().page_row;
  page::Page& p = s.cursor().page_pin->node->data;

  if (cell->wide() != kind) {
    const Wide old = cell->wide();
    const uint16_t x = s.cursor().x;
    bool repaired = false;
    if (old == Wide::wide && x < cols_ - 1) {
      s.clearCells(p, row, static_cast<uint16_t>(x + 1), static_cast<uint16_t>(x + 2));
      repaired = true;
    } else if (old == Wide::spacer_tail && x > 0) {
      s.clearCells(p, row, static_cast<uint16_t>(x - 1), x);
      repaired = true;
    }
    if (repaired && s.cursor().y > 0 && x <= 1) {
      Cell* end_of_prev = s.cursorCellEndOfPrev();
      if (end_of_prev->wide() == Wide::spacer_head) end_of_prev->setWide(Wide::narrow);
    }
  }

  if (cell->hasGrapheme()) {
    p.clearGrapheme(cell);
    p.updateRowGraphemeFlag(row);
  }

  assert(!s.cursor().style_pending && "print resolves the cursor's style first");
  const uint16_t old_style = cell->styleId();
  const uint16_t new_style = s.cursor().style_id;
  if (old_style != new_style && old_style != 0) p.styles.release(p.memory, old_style);
  const bool had_link = cell->hyperlink();

  Cell written;
  written.setCodepoint(c);
  written.setStyleId(new_style);
  written.setWide(kind);
  written.setProtected(s.cursor().protected_);
  if (had_link) written.setHyperlink(true);  // cleared below with its map entry
  *cell = written;

  if (old_style != new_style && new_style != 0) {
    p.styles.use(p.memory, new_style);
    row->set(Row::kStyled, true);
  }
  if (c == page::kKittyPlaceholder) row->set(Row::kKittyPlaceholder, true);

  if (s.cursor().hyperlink_id != 0) {
    if (auto r = s.cursorSetHyperlink(); !r) {
      kLog.warn("error reallocating for more hyperlink space, ignoring hyperlink err={}",
                r.error());
      // The cursor may sit in a rebuilt page now.
      page::Page& np = s.cursor().page_pin->node->data;
      if (s.cursor().page_cell->hyperlink()) {
        np.clearHyperlink(s.cursor().page_cell);
        np.updateRowHyperlinkFlag(s.cursor().page_row);
      }
    }
  } else if (had_link) {
    p.clearHyperlink(cell);
    p.updateRowHyperlinkFlag(row);
  }
}

Result<void, Terminal::Error> Terminal::printWrap() {
  Screen& s = *screens_.active();
  const bool mark = s.cursor().x == cols_ - 1;
  if (mark) s.cursor().page_row->set(Row::kWrap, true);
  const Row::SemanticPrompt prompt = s.cursor().page_row->semanticPrompt();
  if (auto r = index(); !r) return r;
  s.cursorHorizontalAbsolute(scrolling_region_.left);
  if (mark) {
    s.cursor().page_row->setSemanticPrompt(prompt);
    s.cursor().page_row->set(Row::kWrapContinuation, true);
  }
  return ok();
}

Result<void, Terminal::Error> Terminal::printString(std::string_view bytes) {
  if (!unicode::validUtf8(bytes)) return Err(Error::InvalidUtf8);
  while (!bytes.empty()) {
    // Printable ASCII goes in runs, as the stream prints it.
    size_t run = 0;
    while (run < bytes.size() && static_cast<uint8_t>(bytes[run]) - 0x20u < 0x60u)
      ++run;
    if (run != 0) {
      const auto* text = reinterpret_cast<const uint8_t*>(bytes.data());
      if (auto r = printAscii(std::span<const uint8_t>(text, run)); !r) return r;
      bytes.remove_prefix(run);
      continue;
    }
    const auto d = *unicode::decodeUtf8(bytes);
    bytes.remove_prefix(d.len);
    if (d.cp == '\n') {
      Screen& s = *screens_.active();
      s.cursorSetPendingWrap(false);
      const uint16_t left = scrolling_region_.left;
      const bool origin = modes_.get(Mode::origin);
      s.cursorHorizontalAbsolute(!origin && s.cursor().x < left ? 0 : left);
      if (auto r = index(); !r) return r;
      continue;
    }
    if (auto r = print(d.cp); !r) return r;
  }
  return ok();
}

void Terminal::setMouseModeFlags(Mode mode, bool enabled) {
  using E = Flags::MouseEvent;
  using F = Flags::MouseFormat;
  switch (mode) {
    case Mode::mouse_event_x10:
      flags_.setMouseEvent(enabled ? E::x10 : E::none);
      break;
    case Mode::mouse_event_normal:
      flags_.setMouseEvent(enabled ? E::normal : E::none);
      break;
    case Mode::mouse_event_button:
      flags_.setMouseEvent(enabled ? E::button : E::none);
      break;
    case Mode::mouse_event_any:
      flags_.setMouseEvent(enabled ? E::any : E::none);
      break;
    case Mode::mouse_format_utf8:
      flags_.setMouseFormat(enabled ? F::utf8 : F::x10);
      break;
    case Mode::mouse_format_sgr:
      flags_.setMouseFormat(enabled ? F::sgr : F::x10);
      break;
    case Mode::mouse_format_urxvt:
      flags_.setMouseFormat(enabled ? F::urxvt : F::x10);
      break;
    case Mode::mouse_format_sgr_pixels:
      flags_.setMouseFormat(enabled ? F::sgr_pixels : F::x10);
      break;
    default:
      break;
  }
}

}  // namespace nuvix::terminal
