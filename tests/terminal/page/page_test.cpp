/*
 * Tests one page on its own: how its capacity is laid out, how cells and rows pack their bits, and
 * how graphemes, styles and hyperlinks are stored, cleared, moved and cloned. Most page tests
 * build an OwnedPage, change it through the page's own calls, then run checkPage, where an empty
 * string means the bookkeeping agrees with the cells. Styles and links are counted: adding one
 * takes a reference that no cell holds, and each cell using it takes another. The checker
 * therefore has to be told of the creator's references, which creatorRefs supplies. Graphemes and
 * links are looked up by cell, while row flags only hint that a row may hold such content.
 */
#include <gtest/gtest.h>

#include <vector>

#include "terminal/page/page.h"
#include "terminal/page/page_invariants.h"

namespace nuvix::terminal {
namespace {

using page::Capacity;
using page::Cell;
using page::Error;
using page::Page;
using page::Row;
using testing::checkPage;
using testing::OwnedPage;

// Changes only the grid, so the style, grapheme, hyperlink and string regions keep their standard
// sizes, and a test that needs one of them short must lower it itself.
Capacity small(uint16_t cols, uint16_t rows) {
  Capacity c = page::std_capacity;
  c.cols = cols;
  c.rows = rows;
  return c;
}

// The expected rows are the most for which rows * (cols + 1) stays within 47955. At 80 columns 592
// * 81 = 47952 fits and 593 * 81 = 48033 does not; at 47955 columns even one row is too many, so
// the call fails rather than returning zero rows.
TEST(PageCapacity, AdjustGivesRowsForColumns) {
  struct Case {
    uint16_t cols;
    uint16_t rows;
  };
  for (const Case c :
       {Case{80, 592}, Case{132, 360}, Case{215, 222}, Case{1000, 47}, Case{47954, 1}}) {
    auto adjusted = page::std_capacity.adjust(c.cols);
    ASSERT_TRUE(adjusted) << c.cols;
    EXPECT_EQ(adjusted->rows, c.rows) << c.cols;
    EXPECT_EQ(adjusted->cols, c.cols);
    EXPECT_EQ(adjusted->styles, page::std_capacity.styles);
    EXPECT_LE(page::Layout::init(*adjusted).total_size, page::std_page_size) << c.cols;
  }
  auto too_wide = page::std_capacity.adjust(47955);
  ASSERT_FALSE(too_wide);
  EXPECT_EQ(too_wide.error(), Error::OutOfMemory);
}

TEST(PageCapacity, LayoutsPastThirtyTwoBitsOrSixteenBitIdsAreRefused) {
  Capacity c = page::std_capacity;
  c.grapheme_bytes = size_t{1} << 33;
  EXPECT_FALSE(page::Layout::init(c).valid);
  // No choice of rows can help when the grapheme region alone is past the limit, so adjust has to
  // report failure too.
  EXPECT_FALSE(c.adjust(80));
  c = page::std_capacity;
  c.styles = 65537;  // more than 16-bit ids
  EXPECT_FALSE(page::Layout::init(c).valid);
  c.styles = 65536;
  EXPECT_TRUE(page::Layout::init(c).valid);
  c = page::std_capacity;
  // This capacity is given in bytes, so the id limit applies to the number of items it holds: here
  // 65537, one more than 16-bit ids can name.
  c.hyperlink_bytes = (size_t{65536} + 1) * page::kHyperlinkItemBytes;
  EXPECT_FALSE(page::Layout::init(c).valid);
}

TEST(PageTest, FreshPageIsEmpty) {
  OwnedPage p(small(10, 5));
  for (uint16_t y = 0; y < 5; ++y) {
    const Row* row = p->getRow(y);
    // A row's word also holds the offset of its cells, so a row without flags equals that offset
    // and need not be zero.
    EXPECT_EQ(row->bits, row->cells());
    for (uint16_t x = 0; x < 10; ++x)
      EXPECT_TRUE(p->getCell(y, x)->isZero());
  }
  EXPECT_EQ(p->size.rows, 5);
  EXPECT_EQ(checkPage(*p), "");
}

// Pins the packed layout bit by bit. In a cell the low two bits tell the kind of content, the
// codepoint starts at bit 2, the style id at 26, the width at 42, and protection and hyperlink are
// bits 44 and 45. A background colour reuses the codepoint's bits (red at 2, green at 10, blue at
// 18), so hasText must go by the kind and not by whether those bits are set.
TEST(PageTest, CellAndRowEncodings) {
  Cell c = Cell::init(0x1F600);
  c.setStyleId(0xBEEF);
  c.setWide(Cell::Wide::spacer_head);
  c.setProtected(true);
  c.setHyperlink(true);
  EXPECT_EQ(c.bits, (uint64_t{0x1F600} << 2) | (uint64_t{0xBEEF} << 26) | (uint64_t{3} << 42) |
                        (uint64_t{1} << 44) | (uint64_t{1} << 45));
  EXPECT_EQ(Cell::bgRgb({1, 2, 3}).bits, 3u | (1u << 2) | (2u << 10) | (3u << 18));
  EXPECT_EQ(Cell::bgRgb({1, 2, 3}).colorRgb(), (ansi::RGB{1, 2, 3}));
  EXPECT_FALSE(Cell::bgPalette(4).hasText());
  Row r;
  r.setSemanticPrompt(Row::SemanticPrompt::command);
  r.set(Row::kDirty, true);
  EXPECT_EQ(r.bits, (uint64_t{4} << 37) | (uint64_t{1} << 41));
}

TEST(PageTest, AppendGraphemeGrowsTheRunByChunks) {
  OwnedPage p(small(10, 5));
  Row* row = p->getRow(0);
  Cell* cell = p->getCell(0, 0);
  *cell = Cell::init('e');
  const uint64_t free0 = p->grapheme_alloc.freeChunkCount(p->memory);
  for (uint32_t i = 0; i < 4; ++i)
    ASSERT_TRUE(p->appendGrapheme(row, cell, 0x301 + i));
  // A chunk holds four codepoints, and the base character stays in the cell, so the four marks
  // take one chunk and the fifth brings the run to two. The count would be lower still if growing
  // the run leaked its old chunk.
  EXPECT_EQ(p->grapheme_alloc.freeChunkCount(p->memory), free0 - 1);
  ASSERT_TRUE(p->appendGrapheme(row, cell, 0x305));
  EXPECT_EQ(p->grapheme_alloc.freeChunkCount(p->memory), free0 - 2);
  const auto cps = p->lookupGrapheme(cell);
  ASSERT_EQ(cps.size(), 5u);
  for (uint32_t i = 0; i < 5; ++i)
    EXPECT_EQ(cps[i], 0x301 + i);
  EXPECT_TRUE(cell->hasGrapheme());
  EXPECT_TRUE(row->grapheme());
  EXPECT_EQ(checkPage(*p), "");

  p->clearGrapheme(cell);
  EXPECT_EQ(p->grapheme_alloc.freeChunkCount(p->memory), free0);
  EXPECT_TRUE(row->grapheme());  // left to the row update
  // Clearing a cell does not look at its neighbours, so the row flag may outlive the last grapheme
  // until this call scans the row.
  p->updateRowGraphemeFlag(row);
  EXPECT_FALSE(row->grapheme());
}

TEST(PageTest, GraphemeClustersAreCapped) {
  OwnedPage p(small(10, 5));
  Row* row = p->getRow(0);
  Cell* cell = p->getCell(0, 0);
  *cell = Cell::init('a');
  // The cap counts appended codepoints without the base character, and the refused append must
  // leave the full run as it was.
  for (uint64_t i = 0; i < page::kMaxGraphemeCodepoints; ++i)
    ASSERT_TRUE(p->appendGrapheme(row, cell, 0x300));
  auto r = p->appendGrapheme(row, cell, 0x300);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::GraphemeTooLong);
  EXPECT_EQ(p->lookupGrapheme(cell).size(), page::kMaxGraphemeCodepoints);
  EXPECT_EQ(checkPage(*p), "");
}

TEST(PageTest, GraphemeStorageFullIsAnError) {
  Capacity c = small(10, 5);
  c.grapheme_bytes = 16 * 64;  // 64 chunks, 64 map slots
  OwnedPage p(c);
  uint16_t filled = 0;
  Result<void, Error> last = ok();
  // Both loops stop at the first failed append, so filled counts successes only.
  for (uint16_t y = 0; y < 5 && last; ++y) {
    for (uint16_t x = 0; x < 10 && last; ++x) {
      *p->getCell(y, x) = Cell::init('a');
      last = p->appendGrapheme(p->getRow(y), p->getCell(y, x), 0x301);
      if (last) ++filled;
    }
  }
  EXPECT_EQ(filled, 50);  // every cell fits; fill the rest through one cell's run
  // The 50 cells use 50 of the 64 chunks. A run of 64 codepoints needs 16, more than the 14 left
  // and still more than 15 if the cell's own chunk is given back first.
  auto big = p->setGraphemes(p->getRow(0), p->getCell(0, 0), std::vector<uint32_t>(64, 1));
  EXPECT_FALSE(big);
  EXPECT_EQ(checkPage(*p), "");
}

// The two pages differ in width, 10 and 12 columns, so that clones between them also cross a
// change of width.
class PageStyledTest : public ::testing::Test {
 protected:
  PageStyledTest() : p_(small(10, 4)), q_(small(12, 4)) {}

  // The returned id carries the reference taken by the add, so it stays valid with no cell using
  // it, and the tests expect one more than the number of styled cells.
  uint16_t addStyle(Page& p, uint8_t palette) {
    page::Style s;
    s.fg_color = page::Color::fromPalette(palette);
    auto id = p.styles.add(p.memory, {}, s);
    EXPECT_TRUE(id);
    return *id;
  }
  // The entry stores the URI as an offset and a length, so the bytes must first be copied into the
  // string region of the same page, and they can be read back only with that page's memory.
  uint16_t addLink(Page& p, std::string_view uri) {
    page::HyperlinkEntry e;
    auto off = p.string_alloc.alloc(p.memory, uri.size());
    std::memcpy(p.memory + *off, uri.data(), uri.size());
    e.uri = {*off, uri.size()};
    e.kind = page::HyperlinkIdKind::implicit_id;
    auto id = p.hyperlink_set.add(p.memory, p.hyperlinkContext(), e);
    EXPECT_TRUE(id);
    return *id;
  }
  // Fills row y with text; cells 0-2 styled, 3 a grapheme, 4 a hyperlink, 5-6 a wide pair.
  void fillRow(Page& p, uint16_t y, uint16_t style_id, uint16_t link_id) {
    // Needs at least seven columns and a row that holds no references yet, since the cells are
    // overwritten without releasing anything.
    Row* row = p.getRow(y);
    for (uint16_t x = 0; x < p.size.cols; ++x)
      *p.getCell(y, x) = Cell::init('a' + x);
    for (uint16_t x = 0; x < 3; ++x) {
      // Setting the id on a cell does not count it, so each cell needs its own use call. With the
      // creator's reference a filled row leaves the style at 3 + 1 = 4.
      p.getCell(y, x)->setStyleId(style_id);
      p.styles.use(p.memory, style_id);
    }
    // A cell does not know its row, so whoever styles cells directly must raise the flag as well.
    row->set(Row::kStyled, true);
    ASSERT_TRUE(p.appendGrapheme(row, p.getCell(y, 3), 0x301));
    // setHyperlink takes over this reference and adds none of its own, so the use has to come
    // first; the link then stands at 2, the creator's and the cell's.
    p.hyperlink_set.use(p.memory, link_id);
    ASSERT_TRUE(p.setHyperlink(row, p.getCell(y, 4), link_id));
    p.getCell(y, 5)->setWide(Cell::Wide::wide);
    *p.getCell(y, 6) = Cell{};
    p.getCell(y, 6)->setWide(Cell::Wide::spacer_tail);
  }
  // Lists the references that no cell accounts for. Without them the checker would find each count
  // one higher than the cells explain.
  testing::ExternalRefs creatorRefs(uint16_t style_id, uint16_t link_id) {
    testing::ExternalRefs e;
    e.styles[style_id] = 1;  // the add above
    e.hyperlinks[link_id] = 1;
    return e;
  }
  OwnedPage p_;
  OwnedPage q_;
};

TEST_F(PageStyledTest, ClearCellsReleasesAndKeepsHintsForPartialRanges) {
  Page& p = *p_;
  const uint16_t s = addStyle(p, 1);
  const uint16_t l = addLink(p, "http://a");
  fillRow(p, 0, s, l);
  EXPECT_EQ(checkPage(p, creatorRefs(s, l)), "");
  // The end is exclusive: cells 0 and 1 give back two of the four references, leaving cell 2 and
  // the creator.
  p.clearCells(p.getRow(0), 0, 2);  // part of the styled cells
  EXPECT_TRUE(p.getRow(0)->styled());
  EXPECT_EQ(p.styles.refCount(p.memory, s), 2);
  EXPECT_EQ(checkPage(p, creatorRefs(s, l)), "");
  // Covers the last styled cell, the grapheme and the link, so the map entry of the link has to go
  // along with its reference.
  p.clearCells(p.getRow(0), 2, 5);
  // The scan runs before the range is blanked, so the hint stays; a whole-row clear drops it.
  EXPECT_TRUE(p.getRow(0)->styled());
  EXPECT_FALSE(p.getRow(0)->grapheme());
  EXPECT_FALSE(p.getRow(0)->hyperlink());
  EXPECT_EQ(p.hyperlink_map.count(p.memory), 0u);
  EXPECT_EQ(checkPage(p, creatorRefs(s, l)), "");
  p.clearCells(p.getRow(0), 0, 10);
  EXPECT_FALSE(p.getRow(0)->styled());
  EXPECT_EQ(p.styles.refCount(p.memory, s), 1);
}

// Runs of one style are found several cells a step: every range over runs of every
// length, ending inside or at the edge of a step, gives back one reference per cell and
// leaves the blank it was given.
TEST(PageClearCells, EveryRangeOverStyleRunsReleasesOnePerCell) {
  constexpr uint16_t kCols = 23;
  OwnedPage owned(small(kCols, 1));
  Page& p = *owned;
  uint16_t ids[3] = {};
  testing::ExternalRefs creator;
  for (uint8_t i = 0; i < 3; ++i) {
    page::Style st;
    st.fg_color = page::Color::fromPalette(static_cast<uint8_t>(i + 1));
    ids[i] = *p.styles.add(p.memory, {}, st);
    creator.styles[ids[i]] = 1;
  }
  // Runs of 1 to 9 cells, unstyled ones among them.
  constexpr int kPattern[kCols] = {1, 2, 2, 3, 3, 3, 0, 0, 0, 0, 1, 1,
                                   1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3};
  Row* row = p.getRow(0);
  // Tries all 23 * 24 / 2 = 276 non-empty ranges. The runs in the pattern are 1, 2, 3, 4, 5, 7 and
  // 1 cells long, the one of 4 being unstyled.
  for (uint16_t left = 0; left < kCols; ++left) {
    for (uint16_t end = static_cast<uint16_t>(left + 1); end <= kCols; ++end) {
      for (uint16_t x = 0; x < kCols; ++x) {
        Cell c = Cell::init(static_cast<uint32_t>('a' + x));
        // Pattern value n stands for ids[n - 1], and 0 for no style, which takes no reference.
        if (kPattern[x] != 0) {
          c.setStyleId(ids[kPattern[x] - 1]);
          p.styles.use(p.memory, ids[kPattern[x] - 1]);
        }
        *p.getCell(0, x) = c;
      }
      row->set(Row::kStyled, true);
      // A blank that is not all zero shows that the given cell was written; none of the text cells
      // can equal it.
      const Cell blank = Cell::bgPalette(5);
      p.clearCells(row, left, end, blank);
      ASSERT_EQ(checkPage(p, creator), "") << left << "-" << end;
      for (uint16_t x = 0; x < kCols; ++x) {
        const bool cleared = x >= left && x < end;
        // Checks both directions: cells in the range hold the blank, and those outside it were not
        // touched.
        ASSERT_EQ(*p.getCell(0, x) == blank, cleared) << left << "-" << end << " at " << x;
      }
      // Gives back what the range left, so that the next round, which overwrites the cells
      // directly, starts with the creators' references alone.
      p.clearCells(row, 0, kCols);
    }
  }
  // A reference lost or leaked in any of the rounds would show here as a count other than 1.
  for (const uint16_t id : ids)
    EXPECT_EQ(p.styles.refCount(p.memory, id), 1);
}

TEST_F(PageStyledTest, MoveCellsHandsOverEntriesWithoutTouchingCounts) {
  Page& p = *p_;
  const uint16_t s = addStyle(p, 1);
  const uint16_t l = addLink(p, "http://a");
  fillRow(p, 0, s, l);
  // Gives the row the fourth kind of flag, so that the move is checked for all four.
  p.getCell(0, 9)->setCodepoint(page::kKittyPlaceholder);
  p.getRow(0)->set(Row::kKittyPlaceholder, true);
  p.moveCells(p.getRow(0), 0, p.getRow(2), 0, 10);
  const Row* src = p.getRow(0);
  EXPECT_FALSE(src->grapheme() || src->styled() || src->hyperlink() ||
               src->kittyVirtualPlaceholder());
  const Row* dst = p.getRow(2);
  EXPECT_TRUE(dst->grapheme() && dst->styled() && dst->hyperlink() &&
              dst->kittyVirtualPlaceholder());
  EXPECT_EQ(p.lookupGrapheme(p.getCell(2, 3)).size(), 1u);
  EXPECT_EQ(p.lookupHyperlink(p.getCell(2, 4)), std::optional<uint16_t>(l));
  // Still three cells and the creator: the references travel with the cells. The grapheme and the
  // link are found by cell, so their entries must now answer for the new position.
  EXPECT_EQ(p.styles.refCount(p.memory, s), 4);
  EXPECT_EQ(checkPage(p, creatorRefs(s, l)), "");
}

TEST_F(PageStyledTest, CloneIntoSamePageTakesReferences) {
  Page& p = *p_;
  const uint16_t s = addStyle(p, 1);
  const uint16_t l = addLink(p, "http://a");
  fillRow(p, 0, s, l);
  // The destination row comes before the source row. Within one page the ids stay valid, so the
  // clone only adds a reference per cell: 3 + 3 for the style and 1 + 1 for the link, besides the
  // creator's.
  ASSERT_TRUE(p.clonePartialRowFrom(p, p.getRow(1), p.getRow(0), 0, 10));
  EXPECT_EQ(p.styles.refCount(p.memory, s), 1 + 6);
  EXPECT_EQ(p.hyperlink_set.refCount(p.memory, l), 1 + 2);
  EXPECT_EQ(checkPage(p, creatorRefs(s, l)), "");
}

TEST_F(PageStyledTest, CloneIntoOtherPageRecreatesValues) {
  Page& p = *p_;
  Page& q = *q_;
  // Pushes the next style to id 2, so that it collides with the second style of q.
  addStyle(p, 9);  // id 1 in p only
  const uint16_t s = addStyle(p, 1);
  const uint16_t l = addLink(p, "http://a");
  fillRow(p, 0, s, l);
  // q already uses id 2 for something else: the clone gets another id.
  addStyle(q, 100);
  const uint16_t q_taken = addStyle(q, 101);
  // Makes sure the ids do collide; otherwise a clone that copied ids unchanged could pass.
  ASSERT_EQ(q_taken, s);
  // The end is q's width, two columns past the source row's last cell.
  ASSERT_TRUE(q.clonePartialRowFrom(p, q.getRow(0), p.getRow(0), 0, 12));
  const uint16_t qs = q.getCell(0, 0)->styleId();
  EXPECT_NE(qs, s);
  EXPECT_EQ(q.styles.get(q.memory, qs), p.styles.get(p.memory, s));
  // The clone keeps no creator's reference, so the count is exactly the three cells.
  EXPECT_EQ(q.styles.refCount(q.memory, qs), 3);
  const auto ql = q.lookupHyperlink(q.getCell(0, 4));
  ASSERT_TRUE(ql);
  EXPECT_EQ(q.hyperlink_set.get(q.memory, *ql).uriIn(q.memory), "http://a");
  EXPECT_EQ(q.lookupGrapheme(q.getCell(0, 3)).size(), 1u);
  testing::ExternalRefs qe;
  // Only the two styles added to q by hand are listed; the cloned style and link must be fully
  // accounted for by cells.
  qe.styles[1] = 1;
  qe.styles[q_taken] = 1;
  EXPECT_EQ(checkPage(q, qe), "");
}

TEST_F(PageStyledTest, CloneErrorsLeaveTheRowConsistent) {
  Page& p = *p_;
  Capacity tight = small(10, 4);
  tight.hyperlink_bytes = 0;  // no hyperlink set, no map
  OwnedPage t(tight);
  const uint16_t s = addStyle(p, 1);
  const uint16_t l = addLink(p, "http://a");
  fillRow(p, 0, s, l);
  auto r = t->clonePartialRowFrom(p, t->getRow(0), p.getRow(0), 0, 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::HyperlinkMapOutOfMemory);
  // Whatever was copied before the link failed must still match its counts and the row's flags.
  EXPECT_EQ(checkPage(*t), "");
}

// A page that a clone finds short of room takes the growth its capacity asks for, again
// and again, until the clone goes through: every region starts empty here.
TEST_F(PageStyledTest, GrowthForAFailedCloneMendsIt) {
  Page& p = *p_;
  const uint16_t s = addStyle(p, 1);
  const uint16_t l = addLink(p, "http://a-rather-long-link-that-needs-room.example/path");
  fillRow(p, 0, s, l);
  Capacity cap = small(10, 4);
  cap.styles = 0;
  cap.grapheme_bytes = 0;
  cap.hyperlink_bytes = 0;
  cap.string_bytes = 0;
  for (int attempt = 0;; ++attempt) {
    // Bounds the loop in case the growth stops short of what the clone needs.
    ASSERT_LT(attempt, 8) << "the growth never made room";
    OwnedPage t(cap);
    size_t need = 0;
    // The link's cell goes first because copyCell reports how much room was missing, while the row
    // clone below is not asked for it. When both succeed, cell 4 is written twice, so the second
    // copy must release what the first one took.
    auto r = t->copyCell(p, p.getCell(0, 4), t->getRow(0), t->getCell(0, 4), &need);
    if (r) r = t->clonePartialRowFrom(p, t->getRow(0), p.getRow(0), 0, 10);
    if (r) {
      EXPECT_EQ(t->lookupGrapheme(t->getCell(0, 3)).size(), 1u);
      const auto link = t->lookupHyperlink(t->getCell(0, 4));
      ASSERT_TRUE(link);
      EXPECT_EQ(t->hyperlink_set.get(t->memory, *link).uriIn(t->memory),
                "http://a-rather-long-link-that-needs-room.example/path");
      EXPECT_EQ(checkPage(*t), "");
      break;
    }
    const auto growth = cap.grownFor(r.error(), need);
    ASSERT_TRUE(growth) << page::errorName(r.error());
    auto raise = [](size_t& field, const std::optional<size_t>& want) {
      // Rounds up to a power of two, as the page list does when it raises a capacity: a request
      // for 384 hyperlink bytes becomes 512.
      if (want) field = page::ceilPowerOfTwo(*want);
    };
    raise(cap.styles, growth->styles);
    raise(cap.grapheme_bytes, growth->grapheme_bytes);
    raise(cap.hyperlink_bytes, growth->hyperlink_bytes);
    raise(cap.string_bytes, growth->string_bytes);
  }
}

// The need is room on top of the present size. With 2048 string bytes, a need of 2048 fits after
// one doubling (4096), but 2049 makes 4097 and takes a second, to 8192. Likewise 8192 + 10000 =
// 18192 passes 16384 and gives 32768. A need of 0 still doubles once.
TEST(PageCapacity, GrowthDoublesTheShortRegionUntilTheNeedFits) {
  struct Case {
    Error error;
    size_t need;
    size_t expected;  // the short region's new size
  };
  const Capacity cap = page::std_capacity;  // 128 styles, 8192 grapheme, 2048 string bytes
  for (const Case c :
       {Case{Error::StyleSetOutOfMemory, 0, 256}, Case{Error::GraphemeMapOutOfMemory, 0, 16384},
        Case{Error::GraphemeAllocOutOfMemory, 10000, 32768},
        Case{Error::HyperlinkMapOutOfMemory, 0, 384},
        Case{Error::StringAllocOutOfMemory, 2048, 4096},
        Case{Error::StringAllocOutOfMemory, 2049, 8192}}) {
    const auto g = cap.grownFor(c.error, c.need);
    ASSERT_TRUE(g) << page::errorName(c.error);
    // Summing the fields also checks that no other region was raised, since that would add to the
    // total.
    const size_t got = g->styles.value_or(0) + g->grapheme_bytes.value_or(0) +
                       g->hyperlink_bytes.value_or(0) + g->string_bytes.value_or(0);
    EXPECT_EQ(got, c.expected) << page::errorName(c.error) << " need " << c.need;
  }
  // A set that needs a rehash asks for no more room; errors that room does not mend
  // ask for nothing at all.
  const auto rehash = cap.grownFor(Error::StyleSetNeedsRehash);
  // A present but empty request differs from no request: the first still lets the caller rebuild
  // at the same size, the second tells it that a rebuild is no use.
  ASSERT_TRUE(rehash);
  EXPECT_FALSE(rehash->styles || rehash->grapheme_bytes || rehash->hyperlink_bytes ||
               rehash->string_bytes);
  EXPECT_FALSE(cap.grownFor(Error::OutOfMemory));
  EXPECT_FALSE(cap.grownFor(Error::GraphemeTooLong));
}

// A block laid out again over an earlier page's bytes: its bookkeeping starts empty at
// once, and each row reads blank from the moment it comes into use, while rows not yet
// used are left as they were (they are zeroed only when they are needed).
TEST_F(PageStyledTest, ReusedBlockZeroesRowsAsTheyComeIntoUse) {
  const uint16_t style_id = addStyle(*p_, 3);
  const uint16_t link_id = addLink(*p_, "http://a");
  for (uint16_t y = 0; y < 4; ++y)
    fillRow(*p_, y, style_id, link_id);
  p_->getRow(2)->set(Row::kWrap, true);

  // The new page lies over the same block, so from here on the old bytes are read only through r.
  // It starts with no rows in use, which is why the check below has only bookkeeping to look at.
  Page r = Page::initReused(p_->memory, p_->memory_len, page::Layout::init(p_->capacity));
  EXPECT_EQ(r.size.rows, 0);
  EXPECT_EQ(r.styles.count(), 0u);
  EXPECT_EQ(r.hyperlink_map.count(r.memory), 0u);
  EXPECT_EQ(r.grapheme_map.count(r.memory), 0u);
  EXPECT_EQ(checkPage(r), "");

  r.setRows(2);
  for (uint16_t y = 0; y < 2; ++y) {
    EXPECT_EQ(r.getRow(y)->bits, r.getRow(y)->cells());
    for (uint16_t x = 0; x < r.size.cols; ++x)
      EXPECT_TRUE(r.getCell(y, x)->isZero()) << y << "," << x;
  }
  EXPECT_EQ(r.getCell(2, 0)->codepoint(), uint32_t{'a'});  // not touched yet
  EXPECT_EQ(checkPage(r), "");

  // Rows given back blank and taken again are not zeroed twice; new rows are.
  r.setRows(1);
  // Rows 2 and 3 come into use for the first time and must lose their old text; row 1 was in use
  // before and was blank when dropped.
  r.setRows(4);
  // This row held wrap, style, grapheme and link flags before the reuse, so zeroing its cells
  // alone would not be enough.
  EXPECT_EQ(r.getRow(2)->bits, r.getRow(2)->cells());
  for (uint16_t y = 0; y < 4; ++y)
    for (uint16_t x = 0; x < r.size.cols; ++x)
      EXPECT_TRUE(r.getCell(y, x)->isZero()) << y << "," << x;
  EXPECT_EQ(checkPage(r), "");

  // The fresh bookkeeping works: a style, a grapheme and a link go in again.
  const uint16_t again = addStyle(r, 5);
  r.getCell(0, 0)->setStyleId(again);
  r.styles.use(r.memory, again);
  r.getRow(0)->set(Row::kStyled, true);
  ASSERT_TRUE(r.appendGrapheme(r.getRow(1), r.getCell(1, 1), 0x301));
  const uint16_t link_again = addLink(r, "http://b");
  r.hyperlink_set.use(r.memory, link_again);
  ASSERT_TRUE(r.setHyperlink(r.getRow(3), r.getCell(3, 2), link_again));
  EXPECT_EQ(checkPage(r, creatorRefs(again, link_again)), "");
}

// A spacer head fills the last column of a wrapped row when a wide character did not fit there. In
// 120 columns, column 99 is no longer the last, so the mark would be wrong and the clone has to
// drop it.
TEST(PageCloneTest, SpacerHeadBecomesNarrowInAWiderPage) {
  OwnedPage narrow(small(100, 2));
  OwnedPage wide(small(120, 2));
  Row* row = narrow->getRow(0);
  row->set(Row::kWrap, true);
  narrow->getCell(0, 99)->setWide(Cell::Wide::spacer_head);
  ASSERT_TRUE(wide->clonePartialRowFrom(*narrow, wide->getRow(0), row, 0, 120));
  EXPECT_EQ(wide->getCell(0, 99)->wide(), Cell::Wide::narrow);
  EXPECT_EQ(checkPage(*wide), "");
}

}  // namespace
}  // namespace nuvix::terminal
