// History held compact reads back exactly as it was: a page's encoding decodes to the
// same rows, cells and set regions whatever the block held before, and a terminal whose
// history goes compact shows, selects, searches, formats and reflows the same rows as one
// whose pages all keep their blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "terminal/format/formatter.h"
#include "terminal/handlers/readonly.h"
#include "terminal/page/compact_twin.h"
#include "terminal/page/page_compact.h"
#include "terminal/render/render_state.h"
#include "terminal/search/search.h"
#include "terminal/terminal.h"
#include "terminal/terminal_check.h"
#include "terminal/vt/stream.h"

namespace nuvix::terminal::page {
namespace {

// `p`'s structure over a block of its size in `storage`, aligned as page blocks are and
// filled with `fill` (a block that held something else).
Page pageIn(std::vector<uint8_t>& storage, const Page& p, uint8_t fill) {
  storage.assign(p.memory_len + kBlockAlign, fill);
  Page in = p;
  in.memory =
      storage.data() + (kBlockAlign - reinterpret_cast<uintptr_t>(storage.data()) % kBlockAlign);
  return in;
}

using testing::OwnedPage;

// ---- one page: encode, decode into a block that held something else ----

// The bytes of a block a page's content lives in: every row header up to stale_from, the
// cells of those rows, and the region of the sets.
std::vector<uint8_t> meaningful(const Page& p) {
  std::vector<uint8_t> out;
  auto add = [&](const void* at, size_t n) {
    const auto* b = static_cast<const uint8_t*>(at);
    out.insert(out.end(), b, b + n);
  };
  for (uint16_t y = 0; y < p.stale_from; ++y) {
    const Row* row = p.getRow(y);
    add(row, sizeof(Row));
    add(p.getCells(row), sizeof(Cell) * p.capacity.cols);
  }
  const Layout l = Layout::init(p.capacity);
  const uint64_t end = l.hyperlink_map_start + l.hyperlink_map_layout.total_size;
  add(p.memory + l.styles_start, end - l.styles_start);
  return out;
}

// Both codes write one form for `p`, and it decodes into a block filled with `fill` to
// the same content.
void expectBothCodesGiveItBack(const Page& p, uint8_t fill) {
  std::vector<uint8_t> best, portable;
  ASSERT_TRUE(encodeCompact(p, best, CompactCode::best));
  ASSERT_TRUE(encodeCompact(p, portable, CompactCode::portable));
  EXPECT_EQ(best, portable);
  std::vector<uint8_t> block;
  Page back = pageIn(block, p, fill);
  ASSERT_TRUE(decodeCompact(best, back, false));
  EXPECT_EQ(meaningful(back), meaningful(p));
}

struct PageCase {
  const char* name;
  void (*fill)(Page& p);
};

Cell withWide(Cell c, Cell::Wide w) {
  c.setWide(w);
  return c;
}

void asciiRow(Page& p) {
  const char* text = "plain ascii text, nothing else";
  for (uint16_t x = 0; text[x] != 0; ++x)
    *p.getCell(0, x) = Cell::init(static_cast<uint8_t>(text[x]));
}

void wideAndSpacers(Page& p) {
  *p.getCell(1, 0) = withWide(Cell::init(0x4E2D), Cell::Wide::wide);
  *p.getCell(1, 1) = withWide(Cell{}, Cell::Wide::spacer_tail);
  const uint16_t last = static_cast<uint16_t>(p.size.cols - 1);
  *p.getCell(1, last) = withWide(Cell{}, Cell::Wide::spacer_head);
  p.getRow(1)->set(Row::kWrap, true);
  p.getRow(2)->set(Row::kWrapContinuation, true);
  *p.getCell(2, 0) = withWide(Cell::init(0x1F600), Cell::Wide::wide);
  *p.getCell(2, 1) = withWide(Cell{}, Cell::Wide::spacer_tail);
}

// Wide cells with their spacer tails, between narrow cells and at the row's end.
void widePairs(Page& p) {
  Style bold;
  bold.flags = Style::kBold;
  auto id = p.styles.add(p.memory, {}, bold);
  ASSERT_TRUE(id);
  const auto last = static_cast<uint16_t>(p.size.cols - 1);
  auto styled = [&](Cell c, uint16_t y) {
    c.setStyleId(*id);
    p.styles.use(p.memory, *id);
    p.getRow(y)->set(Row::kStyled, true);
    return c;
  };
  // Row 12: pairs mixed with narrow cells, and a pair in the row's last two cells.
  for (uint16_t x = 0; x + 1 < 30; x += 2) {
    *p.getCell(12, x) = withWide(Cell::init(0x4E00 + x * 97u), Cell::Wide::wide);
    *p.getCell(12, x + 1) = withWide(Cell{}, Cell::Wide::spacer_tail);
  }
  *p.getCell(12, 30) = Cell::init(',');
  *p.getCell(12, 31) = Cell::init(' ');
  *p.getCell(12, 32) = withWide(Cell::init(0x3042), Cell::Wide::wide);
  *p.getCell(12, 33) = withWide(Cell{}, Cell::Wide::spacer_tail);
  *p.getCell(12, 34) = Cell::init('a');
  *p.getCell(12, static_cast<uint16_t>(last - 1)) = withWide(Cell::init(0x9F98), Cell::Wide::wide);
  *p.getCell(12, last) = withWide(Cell{}, Cell::Wide::spacer_tail);
  // Row 13: styled pairs, then styled and protected ones, whose tails carry the same bits.
  for (uint16_t x = 0; x < 16; x += 2) {
    Cell head = styled(withWide(Cell::init(0x4E06 + x), Cell::Wide::wide), 13);
    Cell tail = styled(withWide(Cell{}, Cell::Wide::spacer_tail), 13);
    head.setProtected(x >= 8);
    tail.setProtected(x >= 8);
    *p.getCell(13, x) = head;
    *p.getCell(13, x + 1) = tail;
  }
  // Row 14: a row of pairs to its end, every one styled.
  for (uint16_t x = 0; x + 1 < p.size.cols; x += 2) {
    *p.getCell(14, x) = styled(withWide(Cell::init(0x5000 + x), Cell::Wide::wide), 14);
    *p.getCell(14, x + 1) = styled(withWide(Cell{}, Cell::Wide::spacer_tail), 14);
  }
  p.styles.release(p.memory, *id);  // the reference the style came in with
}

void graphemes(Page& p) {
  Row* row = p.getRow(3);
  Cell* c = p.getCell(3, 4);
  *c = Cell::init(0x1F468);
  ASSERT_TRUE(p.appendGrapheme(row, c, 0x200D));
  ASSERT_TRUE(p.appendGrapheme(row, c, 0x1F469));
  Cell* e = p.getCell(3, 7);
  *e = Cell::init('e');
  ASSERT_TRUE(p.appendGrapheme(row, e, 0x301));
}

void hyperlinks(Page& p) {
  const std::string_view uri = "https://example.org/x";
  HyperlinkEntry e;
  auto off = p.string_alloc.alloc(p.memory, uri.size());
  ASSERT_TRUE(off);
  std::memcpy(p.memory + *off, uri.data(), uri.size());
  e.uri = {*off, uri.size()};
  e.kind = HyperlinkIdKind::implicit_id;
  auto id = p.hyperlink_set.add(p.memory, p.hyperlinkContext(), e);
  ASSERT_TRUE(id);
  for (uint16_t x = 0; x < 3; ++x) {
    Cell* c = p.getCell(4, x);
    *c = Cell::init('L');
    ASSERT_TRUE(p.setHyperlink(p.getRow(4), c, *id));
    if (x > 0) p.hyperlink_set.use(p.memory, *id);
  }
}

void styles(Page& p) {
  Style bold;
  bold.flags = Style::kBold;
  bold.fg_color = Color::fromPalette(3);
  auto id = p.styles.add(p.memory, {}, bold);
  ASSERT_TRUE(id);
  for (uint16_t x = 0; x < 5; ++x) {
    Cell c = Cell::init('S');
    c.setStyleId(*id);
    *p.getCell(5, x) = c;
    if (x > 0) p.styles.use(p.memory, *id);
  }
  p.getRow(5)->set(Row::kStyled, true);
}

void protectedAndColours(Page& p) {
  Cell prot = Cell::init('P');
  prot.setProtected(true);
  *p.getCell(6, 0) = prot;
  *p.getCell(6, 1) = Cell::bgPalette(17);
  *p.getCell(6, 2) = Cell::bgRgb({1, 2, 3});
  // A row of background-coloured blanks to its end: nothing trails.
  for (uint16_t x = 0; x < p.size.cols; ++x)
    *p.getCell(7, x) = Cell::bgRgb({200, 100, 50});
}

void promptsAndPlaceholders(Page& p) {
  p.getRow(8)->setSemanticPrompt(Row::SemanticPrompt::prompt);
  p.getRow(9)->setSemanticPrompt(Row::SemanticPrompt::input);
  p.getRow(10)->setSemanticPrompt(Row::SemanticPrompt::command);
  *p.getCell(11, 0) = Cell::init(kKittyPlaceholder);
  p.getRow(11)->set(Row::kKittyPlaceholder, true);
  p.getRow(11)->set(Row::kDirty, true);
  p.dirty = true;
}

// Row headers no longer in the order of their cell blocks.
void rotate(Page& p) {
  PageList::rotateRowsUp(p, 0, 5);
  PageList::rotateRowsDown(p, 2, 9);
}

void rotatedRows(Page& p) {
  *p.getCell(0, 0) = Cell::init('0');
  *p.getCell(1, 0) = Cell::init('1');
  *p.getCell(2, 0) = Cell::init('2');
  rotate(p);
}

void fewerRowsThanHeaders(Page& p) {
  // The blank first row's cells end up owned by the last header, past the rows in use.
  *p.getCell(1, 0) = Cell::init('x');
  PageList::rotateRowsUp(p, 0, static_cast<uint16_t>(p.size.rows - 1));
  p.setRows(static_cast<uint16_t>(p.size.rows / 2));
}

void everything(Page& p) {
  asciiRow(p);
  wideAndSpacers(p);
  widePairs(p);
  graphemes(p);
  hyperlinks(p);
  styles(p);
  protectedAndColours(p);
  promptsAndPlaceholders(p);
  rotate(p);
}

class PageCompactRoundTrip : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageCompactRoundTrip, DecodesToTheSameBytesInADirtyBlock) {
  OwnedPage owned(std_capacity.adjust(80).value());
  Page& p = *owned;
  GetParam().fill(p);
  ASSERT_EQ(testing::checkPage(p, {}), "");

  std::vector<uint8_t> form;
  ASSERT_TRUE(encodeCompact(p, form));
  // The form follows the content: far smaller than the block.
  EXPECT_LT(form.size(), p.memory_len / 8) << form.size();
  std::vector<uint8_t> portable;
  ASSERT_TRUE(encodeCompact(p, portable, CompactCode::portable));
  EXPECT_EQ(portable, form);

  std::vector<uint8_t> block;
  Page back = pageIn(block, p, 0xAB);
  ASSERT_TRUE(decodeCompact(form, back, false));
  EXPECT_EQ(meaningful(back), meaningful(p));
  EXPECT_EQ(testing::checkPage(back, {}), "");
  // Rows that come into use later start blank in the new block too.
  back.setRows(back.capacity.rows);
  for (uint16_t y = p.stale_from; y < back.capacity.rows; ++y)
    for (uint16_t x = 0; x < back.size.cols; ++x)
      ASSERT_TRUE(back.getCell(y, x)->isZero()) << y << "," << x;
}

// A block fresh from the operating system reads zero: the cells past each row's last
// non-zero one are left as they are, and the page reads the same.
TEST_P(PageCompactRoundTrip, DecodesToTheSameBytesInAFreshBlock) {
  OwnedPage owned(std_capacity.adjust(80).value());
  Page& p = *owned;
  GetParam().fill(p);
  std::vector<uint8_t> form;
  ASSERT_TRUE(encodeCompact(p, form));
  std::vector<uint8_t> block;
  Page back = pageIn(block, p, 0);
  ASSERT_TRUE(decodeCompact(form, back, true));
  EXPECT_EQ(meaningful(back), meaningful(p));
  EXPECT_EQ(testing::checkPage(back, {}), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cells, PageCompactRoundTrip,
    ::testing::Values(PageCase{"empty", [](Page&) {}}, PageCase{"ascii", asciiRow},
                      PageCase{"wide_and_spacers", wideAndSpacers},
                      PageCase{"wide_pairs", widePairs}, PageCase{"graphemes", graphemes},
                      PageCase{"hyperlinks", hyperlinks}, PageCase{"styles", styles},
                      PageCase{"protected_and_colours", protectedAndColours},
                      PageCase{"prompts_and_placeholders", promptsAndPlaceholders},
                      PageCase{"rotated_rows", rotatedRows},
                      PageCase{"fewer_rows_than_headers", fewerRowsThanHeaders},
                      PageCase{"everything", everything}),
    [](const ::testing::TestParamInfo<PageCase>& c) { return std::string(c.param.name); });

// The rows are taken apart eight cells a register where the processor can, and by the
// portable code elsewhere: both write the same form, at widths that leave a part of a
// register over and with the last cell that matters anywhere in the row.
TEST(PageCompact, VectorAndPortableCodeWriteTheSameForm) {
  if (!compactRowsVectorised())
    std::printf("this processor has no vector code for compact rows: both runs are portable\n");
  for (const uint16_t cols : {1, 5, 8, 13, 80, 133, 215}) {
    SCOPED_TRACE(cols);
    OwnedPage owned(std_capacity.adjust(cols).value());
    Page& p = *owned;
    const auto last = static_cast<uint16_t>(cols - 1);
    for (uint16_t x = 0; x < cols; ++x)
      *p.getCell(0, x) = Cell::init(static_cast<uint8_t>('a' + x % 26));  // text to the end
    *p.getCell(1, last) = Cell::init(0x7F);                               // only the last cell
    *p.getCell(2, 0) = Cell::init('x');                                   // only the first
    Cell prot = Cell::init('p');
    prot.setProtected(true);
    *p.getCell(3, static_cast<uint16_t>(cols / 2)) = Cell::init('t');
    *p.getCell(3, last) = prot;                // more than text in the last cell
    *p.getCell(4, last) = Cell::bgPalette(4);  // a coloured blank, nothing else
    *p.getCell(5, last) = withWide(Cell{}, Cell::Wide::spacer_head);  // no content at all
    p.getRow(5)->set(Row::kWrap, true);
    p.getRow(6)->set(Row::kWrapContinuation, true);
    // Row 6 holds no cells. Row 7: runs of one style longer than a register, with text
    // past U+007F and a change of style inside.
    Style bold;
    bold.flags = Style::kBold;
    auto id = p.styles.add(p.memory, {}, bold);
    ASSERT_TRUE(id);
    for (uint16_t x = 0; x < cols; ++x) {
      Cell c = Cell::init(x % 11 == 5 ? 0xE9 + x : 'A' + x % 26);
      if (x % 19 < 12) {
        c.setStyleId(*id);
        if (x > 0) p.styles.use(p.memory, *id);
      }
      *p.getCell(7, x) = c;
    }
    p.getRow(7)->set(Row::kStyled, true);
    // Row 8: wide text, each cell a run of its own with its spacer, then plain text.
    for (uint16_t x = 0; x + 1 < cols && x < 40; x += 2) {
      *p.getCell(8, x) = withWide(Cell::init(0x4E00 + x), Cell::Wide::wide);
      *p.getCell(8, x + 1) = withWide(Cell{}, Cell::Wide::spacer_tail);
    }
    for (uint16_t x = 40; x < cols; ++x)
      *p.getCell(8, x) = Cell::init('z');
    // Row 9: pairs to the row's end, longer than a register, broken by narrow cells and by
    // a styled pair at every offset in a register.
    for (uint16_t x = 0; x + 1 < cols; x += 2) {
      Cell head = withWide(Cell::init(0x4E00 + x * 31u), Cell::Wide::wide);
      Cell tail = withWide(Cell{}, Cell::Wide::spacer_tail);
      if (x % 46 == 22) {
        head = tail = Cell::init('n');
      } else if (x % 46 == 38) {
        head.setStyleId(*id);
        tail.setStyleId(*id);
        p.styles.use(p.memory, *id, 2);
        p.getRow(9)->set(Row::kStyled, true);
      }
      *p.getCell(9, x) = head;
      *p.getCell(9, x + 1) = tail;
    }
    if (cols % 2 == 1) *p.getCell(9, last) = Cell::init('o');
    ASSERT_EQ(testing::checkPage(p, {}), "");

    expectBothCodesGiveItBack(p, 0xCD);
  }
}

// Where a row's last non-zero cell lies decides how many of its cells the form holds: it
// is found wherever it falls in a register or in a step of two, as text and as more than
// text. Row x holds cell x alone; a cell missed past it would not come back.
TEST(PageCompact, TheLastCellOfARowIsFoundInEveryColumn) {
  for (const uint16_t cols : {7, 16, 23, 120, 215}) {
    for (const bool text : {true, false}) {
      SCOPED_TRACE(::testing::Message() << cols << (text ? " text" : " protected"));
      OwnedPage owned(std_capacity.adjust(cols).value());
      Page& p = *owned;
      ASSERT_GE(p.size.rows, cols);
      for (uint16_t x = 0; x < cols; ++x) {
        Cell c = Cell::init(static_cast<uint8_t>('a' + x % 26));
        c.setProtected(!text);
        *p.getCell(x, x) = c;
      }
      expectBothCodesGiveItBack(p, 0xCD);
    }
  }
}

// Wide cells whose next cell is not the spacer they imply (the printer leaves none, but the
// form holds any cells): each comes back as it was, in either code.
TEST(PageCompact, WideCellsWithoutTheirImpliedSpacerComeBackAsTheyWere) {
  OwnedPage owned(std_capacity.adjust(80).value());
  Page& p = *owned;
  Style bold;
  bold.flags = Style::kBold;
  auto id = p.styles.add(p.memory, {}, bold);
  ASSERT_TRUE(id);
  const Cell head = withWide(Cell::init(0x4E01), Cell::Wide::wide);
  const Cell tail = withWide(Cell{}, Cell::Wide::spacer_tail);
  Cell styled_tail = tail;
  styled_tail.setStyleId(*id);
  Cell linked_tail = tail;
  linked_tail.setHyperlink(true);
  const Cell content_tail = withWide(Cell::init('?'), Cell::Wide::spacer_tail);
  const std::vector<std::vector<Cell>> rows = {
      {head, Cell::init('n')},                // a head before a narrow cell
      {head, head, tail},                     // two heads, the second with its spacer
      {head, tail, head, styled_tail},        // a pair, then a spacer with its own style
      {head, tail, head, linked_tail, head},  // a spacer with a link; a head at the end
      {head, content_tail, head, tail},       // a spacer that holds content
      {Cell::init('a'), tail, head, tail},    // a spacer after a narrow cell
  };
  for (uint16_t y = 0; y < rows.size(); ++y)
    for (uint16_t x = 0; x < rows[y].size(); ++x)
      *p.getCell(y, x) = rows[y][x];
  // The same cells again, ending at the row's last cell.
  const auto cols = p.size.cols;
  for (uint16_t y = 0; y < rows.size(); ++y)
    for (uint16_t x = 0; x < rows[y].size(); ++x)
      *p.getCell(static_cast<uint16_t>(rows.size() + y),
                 static_cast<uint16_t>(cols - rows[y].size() + x)) = rows[y][x];

  expectBothCodesGiveItBack(p, 0xEF);
}

// Freed clusters and links leave their bytes in free chunks and map slots, which mean
// nothing: the page decodes to the same cells and clusters, and takes new ones as before.
TEST(PageCompact, FreedClustersAndLinksDecodeToAPageThatReadsAndGrowsTheSame) {
  OwnedPage owned(std_capacity.adjust(80).value());
  Page& p = *owned;
  graphemes(p);
  hyperlinks(p);
  p.clearGrapheme(p.getCell(3, 7));
  for (uint16_t x = 0; x < 3; ++x)
    p.clearHyperlink(p.getCell(4, x));
  p.updateRowHyperlinkFlag(p.getRow(4));
  ASSERT_EQ(testing::checkPage(p, {}), "");

  std::vector<uint8_t> form;
  ASSERT_TRUE(encodeCompact(p, form));
  std::vector<uint8_t> portable;
  ASSERT_TRUE(encodeCompact(p, portable, CompactCode::portable));
  EXPECT_EQ(portable, form);
  std::vector<uint8_t> block;
  Page back = pageIn(block, p, 0xAB);
  ASSERT_TRUE(decodeCompact(form, back, false));
  EXPECT_EQ(testing::checkPage(back, {}), "");
  auto clusters = [](const Page& pg) {
    std::vector<std::vector<uint32_t>> out;
    for (uint16_t y = 0; y < pg.size.rows; ++y)
      for (uint16_t x = 0; x < pg.size.cols; ++x) {
        const Cell* c = pg.getCell(y, x);
        const auto g = pg.lookupGrapheme(c);
        out.push_back({static_cast<uint32_t>(c->bits), static_cast<uint32_t>(c->bits >> 32)});
        out.back().insert(out.back().end(), g.begin(), g.end());
        out.back().push_back(pg.lookupHyperlink(c).value_or(0xFFFF));
      }
    return out;
  };
  EXPECT_EQ(clusters(back), clusters(p));
  for (Page* pg : {&p, &back}) {
    Cell* c = pg->getCell(3, 7);
    ASSERT_TRUE(pg->appendGrapheme(pg->getRow(3), c, 0x301));
    ASSERT_TRUE(pg->appendGrapheme(pg->getRow(3), c, 0x302));
  }
  EXPECT_EQ(clusters(back), clusters(p));
  EXPECT_EQ(testing::checkPage(back, {}), "");
}

TEST(PageCompact, DamagedFormsAreRefusedNotRead) {
  OwnedPage owned(std_capacity.adjust(80).value());
  Page& p = *owned;
  everything(p);
  std::vector<uint8_t> form;
  ASSERT_TRUE(encodeCompact(p, form));
  std::vector<uint8_t> block;
  Page back = pageIn(block, p, 0);
  // Every cut short, and a byte past the end.
  for (size_t n = 0; n < form.size(); n += 7) {
    std::span<const uint8_t> cut(form.data(), n);
    auto r = decodeCompact(cut, back, false);
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error(), Error::CompactCorrupt);
  }
  std::vector<uint8_t> longer = form;
  longer.push_back(0);
  EXPECT_FALSE(decodeCompact(longer, back, false));
  // Any byte changed: refused, or decoded within the block (never a crash).
  for (size_t i = 0; i < form.size(); i += 3) {
    std::vector<uint8_t> bad = form;
    bad[i] ^= 0xFF;
    (void)decodeCompact(bad, back, false);
  }
}

// A run of pairs that claims more cells than its row has, none, or heads that are not wide
// is refused.
TEST(PageCompact, DamagedRunsOfPairsAreRefused) {
  OwnedPage owned(std_capacity.adjust(80).value());
  Page& p = *owned;
  for (uint16_t x = 0; x < 80; x += 2) {
    *p.getCell(0, x) = withWide(Cell::init(0x4E00 + x), Cell::Wide::wide);
    *p.getCell(0, x + 1) = withWide(Cell{}, Cell::Wide::spacer_tail);
  }
  std::vector<uint8_t> form;
  ASSERT_TRUE(encodeCompact(p, form));
  // The first row's cells come before the two bytes of each empty row after it: its count,
  // kind 1, a zero, 40 pairs, the heads' bits (wide, nothing else) and 40 contents of
  // three bytes.
  const size_t at = form.size() - 2 * (size_t{p.stale_from} - 1) - (3 + 3 + 40 * 3);
  ASSERT_EQ(std::vector<uint8_t>(form.begin() + static_cast<ptrdiff_t>(at),
                                 form.begin() + static_cast<ptrdiff_t>(at + 6)),
            (std::vector<uint8_t>{80, 0, 1, 0, 40, 4}));
  std::vector<uint8_t> block;
  Page back = pageIn(block, p, 0);
  ASSERT_TRUE(decodeCompact(form, back, false));
  const struct {
    size_t offset;
    uint8_t value;
  } damage[] = {{4, 41}, {4, 0}, {5, 0}, {5, 8}, {5, 12}};
  for (const auto& d : damage) {
    SCOPED_TRACE(::testing::Message() << d.offset << "=" << int{d.value});
    std::vector<uint8_t> bad = form;
    bad[at + d.offset] = d.value;
    auto r = decodeCompact(bad, back, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::CompactCorrupt);
  }
}

// ---- a terminal whose history goes compact beside one whose pages keep their blocks ----

// Rich output: colours, links, wide text across the wrap, clusters, protected cells,
// background-coloured erases, prompts and kitty placeholders, `n` times, each time
// numbered.
std::string richOutput(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    s += "\x1b]133;A\x07$ \x1b]133;B\x07"
         "echo " +
         k + "\x1b]133;C\x07\r\n";
    s += "\x1b[1;31mred " + k + "\x1b[0m \x1b[38;2;1;2;3;48;5;200mtrue\x1b[0m ";
    s += "\x1b]8;id=l" + k + ";https://example.org/" + k + "\x1b\\link\x1b]8;;\x1b\\ ";
    s += "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9 e\xcc\x81"
         " ";
    s += "\x1b[1\"qprot\x1b[0\"q \x1b[44m\x1b[K\x1b[0m\r\n";
    if (i % 3 == 0) s += std::string(70, 'w') + "\xe4\xb8\xad" + std::string(20, 'x') + "\r\n";
    if (i % 5 == 0) s += "\xf4\x8e\xbb\xae\xf4\x8e\xbb\xae placeholder\r\n";
    s += "needle " + k + "\r\n";
  }
  return s;
}

using Twin = CompactTwin;

// What a row shows, resolved through its page: flags, and per cell its text, width,
// protection, style, colour content and link.
std::string describeRow(const PageList::Pin& pin) {
  const Page& p = pin.node->readable();
  const Row* row = pin.row();
  std::string out = std::to_string(row->wrap()) + std::to_string(row->wrapContinuation()) +
                    std::to_string(static_cast<int>(row->semanticPrompt())) +
                    std::to_string(row->kittyVirtualPlaceholder()) + "|";
  const Cell* cs = p.getCells(row);
  for (uint16_t x = 0; x < p.size.cols; ++x) {
    const Cell& c = cs[x];
    if (c.isZero()) {
      out += '.';
      continue;
    }
    out += "[" + std::to_string(static_cast<int>(c.contentTag())) + ":" +
           std::to_string(c.bits & Cell::kContentMask) + "w" +
           std::to_string(static_cast<int>(c.wide())) + "p" + std::to_string(c.isProtected());
    for (uint32_t g : p.lookupGrapheme(&c))
      out += "+" + std::to_string(g);
    const Style& st = p.styles.get(p.memory, c.styleId());
    if (c.styleId() != 0) out += "s" + std::to_string(st.flags) + std::to_string(st.hash());
    if (auto id = p.lookupHyperlink(&c))
      out += "l" + std::string(p.hyperlink_set.get(p.memory, *id).uriIn(p.memory));
    out += "]";
  }
  return out;
}

std::vector<std::string> allRows(PageList& pages) {
  std::vector<std::string> rows;
  auto it = pages.rowIterator(PageList::Direction::right_down, Point::screen(0, 0));
  while (auto pin = it.next())
    rows.push_back(describeRow(*pin));
  pages.compactHistory();
  return rows;
}

std::string formatAll(const Terminal& t, format::Format f,
                      std::optional<Selection> sel = std::nullopt) {
  format::ScreenFormatter sf;
  sf.screen = &t.screen();
  sf.opts.emit = f;
  sf.content = format::ScreenFormatter::Content{sel};
  format::AllocatingWriter w;
  EXPECT_TRUE(sf.format(w));
  return std::string(w.view());
}

constexpr int kLines = 2000;  // about 13 pages at 80 columns

class CompactHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string out = richOutput(kLines);
    compact_.feed(out);
    plain_.feed(out);
    size_t nodes = 0;
    for (auto* n = compact_.pages().first(); n; n = n->next)
      ++nodes;
    ASSERT_GT(compact_.pages().compactPages(), 3u)
        << nodes << " pages, " << compact_.pages().totalRows() << " rows";
    ASSERT_EQ(plain_.pages().compactPages(), 0u);
    ASSERT_EQ(testing::checkTerminal(compact_.term), "");
  }
  Twin compact_{true};
  Twin plain_{false};
};

TEST_F(CompactHistory, EveryRowReadsAsIfItNeverLeftItsBlock) {
  EXPECT_EQ(allRows(compact_.pages()), allRows(plain_.pages()));
  EXPECT_LT(compact_.pages().memoryBytes(), plain_.pages().memoryBytes() / 2)
      << compact_.pages().compactPages() << " compact pages in " << compact_.pages().compactBytes()
      << " bytes, budget " << compact_.pages().pageSize() << " / " << plain_.pages().pageSize();
  EXPECT_EQ(compact_.pages().pageSize(), plain_.pages().pageSize());
  EXPECT_EQ(testing::checkTerminal(compact_.term), "");
}

TEST_F(CompactHistory, FormattedHistoryIsTheSameInEveryForm) {
  for (auto f : {format::Format::plain, format::Format::vt, format::Format::html})
    EXPECT_EQ(formatAll(compact_.term, f), formatAll(plain_.term, f)) << enumName(f);
  // Reading it expanded pages; the next look puts them back.
  compact_.pages().compactHistory();
  EXPECT_EQ(testing::checkTerminal(compact_.term), "");
}

TEST_F(CompactHistory, APinIntoACompactPageStaysOnItsCell) {
  auto pin = compact_.pages().pin(Point::screen(4, 5));
  ASSERT_TRUE(pin);
  const uint32_t before = pin->cell()->codepoint();
  auto tracked = compact_.pages().trackPin(*pin);
  ASSERT_TRUE(tracked);
  compact_.pages().compactHistory();
  ASSERT_TRUE((*tracked)->node->compacted());
  compact_.feed(richOutput(50));  // more pages go compact, the pin's page stays in the list
  EXPECT_FALSE((*tracked)->garbage);
  EXPECT_EQ((*tracked)->cell()->codepoint(), before);
  EXPECT_EQ(compact_.pages().pointFromPin(Tag::screen, **tracked)->coord.y, 5u);
  compact_.pages().untrackPin(*tracked);
}

TEST_F(CompactHistory, ScrollingBackShowsCompactHistoryAndLeavingItCompactsItAgain) {
  render::RenderState a, b;
  for (Twin* t : {&compact_, &plain_})
    t->term.scrollViewport(Terminal::ScrollViewport::toTop());
  ASSERT_TRUE(a.update(Allocator::heap(), compact_.term));
  ASSERT_TRUE(b.update(Allocator::heap(), plain_.term));
  ASSERT_EQ(a.row_data.size(), b.row_data.size());
  for (size_t y = 0; y < a.row_data.size(); ++y)
    ASSERT_EQ(describeRow(a.row_data[y].pin), describeRow(b.row_data[y].pin)) << y;
  EXPECT_FALSE(compact_.pages().first()->compacted());  // the page shown is expanded

  compact_.term.scrollViewport(Terminal::ScrollViewport::toBottom());
  ASSERT_TRUE(a.update(Allocator::heap(), compact_.term));
  EXPECT_TRUE(compact_.pages().first()->compacted());
  EXPECT_EQ(testing::checkTerminal(compact_.term), "");
  a.deinit(Allocator::heap());
  b.deinit(Allocator::heap());
}

TEST_F(CompactHistory, ASelectionAcrossCompactPagesCopiesTheSameText) {
  auto sel = [](Twin& t) {
    auto top = t.pages().pin(Point::screen(3, 10));
    auto bottom = t.pages().pin(Point::screen(20, 2000));
    EXPECT_TRUE(top && bottom);
    return Selection(*top, *bottom, false);
  };
  const std::string want = formatAll(plain_.term, format::Format::plain, sel(plain_));
  EXPECT_EQ(formatAll(compact_.term, format::Format::plain, sel(compact_)), want);
  EXPECT_GT(want.size(), 10'000u);
}

size_t searchCount(Terminal& t, std::string_view needle) {
  auto made = search::Search::init(Allocator::heap(), needle);
  EXPECT_TRUE(made);
  search::Search& s = **made;
  s.feed(t);
  while (!s.allComplete()) {
    bool worked = false;
    for (auto& ss : s.screens) {
      if (!ss) continue;
      if (ss->state == search::ScreenSearch::State::search_active)
        worked = ss->tickActive().ok() || worked;
      else if (ss->state == search::ScreenSearch::State::search_history)
        worked = ss->tickHistory().ok() || worked;
    }
    if (!worked) s.feed(t);
  }
  return s.screen(ScreenSet::Key::primary)->total();
}

TEST_F(CompactHistory, SearchFindsTheSameMatchesAndLeavesHistoryCompact) {
  const size_t held = compact_.pages().compactPages();
  EXPECT_EQ(searchCount(compact_.term, "needle"), size_t{kLines});
  EXPECT_EQ(searchCount(plain_.term, "needle"), size_t{kLines});
  EXPECT_EQ(searchCount(compact_.term, "https"), searchCount(plain_.term, "https"));
  EXPECT_EQ(compact_.pages().compactPages(), held);
  EXPECT_EQ(testing::checkTerminal(compact_.term), "");
}

TEST_F(CompactHistory, ReflowOfCompactHistoryMatchesReflowOfExpandedPages) {
  // Narrower than the long lines (rewritten), back wider (kept), then an odd width.
  for (uint16_t cols : {60, 80, 133, 45}) {
    ASSERT_TRUE(compact_.term.resize(cols, 24));
    ASSERT_TRUE(plain_.term.resize(cols, 24));
    ASSERT_EQ(testing::checkTerminal(compact_.term), "") << cols;
    EXPECT_GT(compact_.pages().compactPages(), 0u) << cols;
    EXPECT_EQ(allRows(compact_.pages()), allRows(plain_.pages())) << cols;
  }
}

TEST_F(CompactHistory, ReflowKeepsTrackedPinsOnTheirCells) {
  auto pin = compact_.pages().pin(Point::screen(2, 30));
  ASSERT_TRUE(pin);
  const uint32_t cp = pin->cell()->codepoint();
  auto tracked = compact_.pages().trackPin(*pin);
  ASSERT_TRUE(tracked);
  compact_.pages().compactHistory();
  ASSERT_TRUE(compact_.term.resize(100, 24));
  ASSERT_TRUE(compact_.term.resize(50, 24));
  EXPECT_EQ((*tracked)->cell()->codepoint(), cp);
  compact_.pages().untrackPin(*tracked);
}

// A switch to 132 columns sets the history aside as it is, compact pages and all, and
// brings it back unchanged; a line that wraps from the screen back into compact pages is
// read there to find where the history set aside ends.
TEST_F(CompactHistory, AColumnSwitchSetsCompactHistoryAsideWithoutExpandingIt) {
  const std::string long_line = std::string(80 * 1300, 'q');  // wraps over two pages
  for (Twin* t : {&compact_, &plain_}) {
    t->feed(long_line + "\r\n" + richOutput(300) + long_line);
    ASSERT_TRUE(t->term.setMode(ansi::Mode::enable_mode_3, true));
  }
  ASSERT_GT(compact_.pages().compactPages(), 3u);
  const size_t bytes_before = compact_.pages().memoryBytes();
  const std::vector<std::string> rows_before = allRows(compact_.pages());
  ASSERT_EQ(rows_before, allRows(plain_.pages()));
  for (Twin* t : {&compact_, &plain_})
    ASSERT_TRUE(t->term.deccolm(true));
  ASSERT_TRUE(compact_.pages().historyAside());
  EXPECT_EQ(compact_.pages().historyAsideBytes(), plain_.pages().historyAsideBytes());
  // Only the pages the wrapped line ran through were read.
  EXPECT_LE(compact_.pages().memoryBytes(), bytes_before + 3 * std_page_size);
  EXPECT_LT(compact_.pages().memoryBytes(), plain_.pages().memoryBytes() / 2);
  EXPECT_EQ(testing::checkTerminal(compact_.term), "");
  for (Twin* t : {&compact_, &plain_})
    ASSERT_TRUE(t->term.deccolm(false));
  EXPECT_FALSE(compact_.pages().historyAside());
  EXPECT_EQ(allRows(compact_.pages()), allRows(plain_.pages()));
  EXPECT_GT(compact_.pages().compactPages(), 3u);
  EXPECT_EQ(compact_.pages().pageSize(), plain_.pages().pageSize());
  EXPECT_EQ(testing::checkTerminal(compact_.term), "");
}

TEST_F(CompactHistory, ErasingTheScrollbackDropsCompactPagesWithoutExpandingThem) {
  compact_.feed("\x1b[3J");
  plain_.feed("\x1b[3J");
  EXPECT_EQ(compact_.pages().compactPages(), 0u);
  EXPECT_EQ(compact_.pages().compactBytes(), 0u);
  EXPECT_EQ(allRows(compact_.pages()), allRows(plain_.pages()));
  EXPECT_EQ(testing::checkTerminal(compact_.term), "");
}

TEST_F(CompactHistory, AFullResetAndAFullScrollbackRecycleCompactPages) {
  // A budget of a few pages: the oldest (compact) pages are recycled as new ones come.
  Twin small_c(true, 8 * std_page_size), small_p(false, 8 * std_page_size);
  const std::string out = richOutput(3000);
  small_c.feed(out);
  small_p.feed(out);
  EXPECT_EQ(small_c.pages().totalRows(), small_p.pages().totalRows());
  EXPECT_EQ(allRows(small_c.pages()), allRows(small_p.pages()));
  EXPECT_GT(small_c.pages().compactPages(), 0u);
  EXPECT_LE(small_c.pages().pageSize(), small_c.pages().maxSize());
  small_c.feed(
      "\x1b"
      "c");
  EXPECT_EQ(small_c.pages().compactPages(), 0u);
  EXPECT_EQ(testing::checkTerminal(small_c.term), "");
}

}  // namespace
}  // namespace nuvix::terminal::page
