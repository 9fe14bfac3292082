// The render-state snapshot: what it copies, when it copies everything, and what it
// leaves for the consumer.
#include "terminal/render/render_state.h"

#include <gtest/gtest.h>

#include <string>

#include "support/failing_allocator.h"
#include "terminal/search/screen_search.h"
#include "terminal/terminal_check.h"

namespace nuvix::terminal::render {
namespace {

using nuvix::testing::FailingAllocator;
using Dirty = RenderState::Dirty;

// Pairs one terminal with one snapshot. A typical test calls make(), then settle() to get the
// first full copy out of the way, changes the terminal, calls update() and looks at what was
// marked dirty.
class RenderStateTest : public ::testing::Test {
 protected:
  void make(uint16_t cols, uint16_t rows, size_t scrollback = 0) {
    // Frees with the current alloc_, so a test that wants another allocator must set it before
    // make(), while the snapshot still holds nothing.
    rs_.deinit(alloc_);
    t_.deinit();
    Terminal::Options o = terminal::testing::terminalOptions(cols, rows, scrollback);
    // The two defaults differ in every channel, so a swapped or uncopied colour shows up.
    o.colors.background.default_value = ansi::RGB{1, 2, 3};
    o.colors.foreground.default_value = ansi::RGB{200, 201, 202};
    ASSERT_TRUE(t_.init(Allocator::heap(), o));
  }
  void TearDown() override { rs_.deinit(alloc_); }

  void update() { ASSERT_TRUE(rs_.update(alloc_, t_)); }
  // What a consumer does after drawing a frame.
  void consume() {
    // Both levels have to be reset here: a frame level left at full stays full through a later
    // partial update.
    rs_.dirty = Dirty::false_;
    for (size_t i = 0; i < rs_.row_data.size(); ++i)
      rs_.row_data[i].dirty = false;
  }
  // Asks for the whole screen, as a change of reverse colours does, and keeps the cells.
  void redrawAll() {
    // Writes the mode's present value back, so the screen is flagged although no colour changes.
    ASSERT_TRUE(t_.setMode(ansi::Mode::reverse_colors, t_.modes().get(ansi::Mode::reverse_colors)));
  }
  // A full update that the consumer has drawn.
  void settle() {
    update();
    consume();
  }
  std::vector<size_t> dirtyRows() const {
    std::vector<size_t> out;
    for (size_t i = 0; i < rs_.row_data.size(); ++i)
      if (rs_.row_data[i].dirty) out.push_back(i);
    return out;
  }
  // Cells without a character and non-ASCII ones are skipped, not padded: "ab" in a ten-column row
  // reads as "ab", while a printed space is kept.
  std::string rowText(size_t i) const {
    std::string s;
    const auto& row = rs_.row_data[i];
    for (size_t x = 0; x < row.cells.size(); ++x) {
      const uint32_t cp = row.cells.raw[x].codepoint();
      if (cp != 0 && cp < 0x80) s += static_cast<char>(cp);
    }
    return s;
  }
  // Takes column then row, both from 0, unlike setCursorPos, which takes row then column from 1.
  // The pin is dereferenced unchecked, so the point must lie on the screen.
  page::PageList::Pin activePin(uint16_t x, uint16_t y) {
    return *t_.screen().pages().pin(page::Point::active(x, y));
  }

  // Members are destroyed in reverse order, so being declared first makes it go last.
  FailingAllocator counting_;  // outlives the snapshot that may use it
  Allocator alloc_ = Allocator::heap();
  Terminal t_;
  RenderState rs_;
};

// The snapshot has seen no frame yet, so even the two rows without text count as changed.
TEST_F(RenderStateTest, FirstUpdateCopiesEveryRowAndIsFull) {
  make(10, 4);
  ASSERT_TRUE(t_.printString("ab\ncd"));
  update();
  EXPECT_EQ(rs_.dirty, Dirty::full);
  EXPECT_EQ(rs_.rows, 4);
  EXPECT_EQ(rs_.cols, 10);
  ASSERT_EQ(rs_.row_data.size(), 4u);
  EXPECT_EQ(dirtyRows(), (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_EQ(rowText(0), "ab");
  EXPECT_EQ(rowText(1), "cd");
  // A row carries a cell for each column, not just for the printed ones.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(rs_.row_data[i].cells.size(), 10u);
  EXPECT_EQ(rs_.colors.background, (ansi::RGB{1, 2, 3}));
  EXPECT_EQ(rs_.colors.foreground, (ansi::RGB{200, 201, 202}));
}

// settle() absorbs the first full copy; the second update then finds no flag set and must leave
// both the frame level and the rows alone.
TEST_F(RenderStateTest, UnchangedTerminalCopiesNothing) {
  make(10, 4);
  settle();
  update();
  EXPECT_EQ(rs_.dirty, Dirty::false_);
  EXPECT_TRUE(dirtyRows().empty());
}

TEST_F(RenderStateTest, OnePrintedCharacterCopiesExactlyItsRow) {
  make(10, 4);
  // Row 3 counted from 1 is snapshot row 2. The move comes before settle() so that only the print
  // is measured.
  t_.setCursorPos(3, 1);
  settle();
  ASSERT_TRUE(t_.print('x'));
  update();
  EXPECT_EQ(rs_.dirty, Dirty::partial);
  EXPECT_EQ(dirtyRows(), (std::vector<size_t>{2}));
  EXPECT_EQ(rowText(2), "x");
  // The row's page flag is consumed: the next frame is clean.
  consume();
  update();
  EXPECT_TRUE(dirtyRows().empty());
}

// There is no consume() between the updates: the first frame is still undrawn. If the second
// lowered the level to partial, a consumer would draw one row and miss the others.
TEST_F(RenderStateTest, PartialUpdateNeverLowersAFullDirty) {
  make(10, 4);
  update();
  ASSERT_TRUE(t_.print('x'));
  update();
  EXPECT_EQ(rs_.dirty, Dirty::full);
}

TEST_F(RenderStateTest, DirtyPageIsCopiedOnceMoreThenConsumed) {
  make(10, 4);
  settle();
  // Sets the page's flag by hand, with no row changed, to show that it alone brings in all four
  // rows and is cleared by the same update.
  t_.screen().pages().first()->readable().dirty = true;
  update();
  EXPECT_EQ(dirtyRows().size(), 4u);
  EXPECT_FALSE(t_.screen().pages().first()->readable().dirty);
  consume();
  update();
  EXPECT_TRUE(dirtyRows().empty());
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. The lambdas capture nothing, which lets them convert to the plain function pointer.
struct GlobalChange {
  const char* name;
  void (*apply)(Terminal&);
};

class RenderStateFullRebuild : public RenderStateTest,
                               public ::testing::WithParamInterface<GlobalChange> {};

TEST_P(RenderStateFullRebuild, CopiesEverythingAndClearsTheTerminalsFlags) {
  // Ten lines on four rows need scrollback: without history the scroll_viewport case would have
  // nothing to scroll to.
  make(10, 4, 1'000'000);
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(t_.printString("line\n"));
  settle();
  GetParam().apply(t_);
  update();
  EXPECT_EQ(rs_.dirty, Dirty::full);
  // Compared with the snapshot's own size because the resize case leaves five rows, not four.
  EXPECT_EQ(dirtyRows().size(), rs_.row_data.size());
  EXPECT_EQ(t_.flags().bits & Terminal::Flags::kDirtyMask, 0u);
  EXPECT_EQ(t_.screen().dirty, 0);
  // A full rebuild leaves page flags alone (a resize sets them): their rows are copied
  // once more by the next update, and after that the frames are quiet.
  consume();
  update();
  // Partial and clean are both allowed here, since whether a page flag is left over depends on the
  // change applied.
  EXPECT_NE(rs_.dirty, Dirty::full);
  consume();
  update();
  EXPECT_EQ(rs_.dirty, Dirty::false_);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RenderStateFullRebuild,
    ::testing::Values(GlobalChange{"scroll_viewport",
                                   [](Terminal& term) {
                                     // One row up, into the history.
                                     term.scrollViewport(Terminal::ScrollViewport::byDelta(-1));
                                   }},
                      GlobalChange{"alternate_screen",
                                   [](Terminal& term) {
                                     ASSERT_TRUE(term.switchScreenMode(
                                         Terminal::AltScreenMode::save_cursor_clear, true));
                                   }},
                      GlobalChange{"resize",
                                   [](Terminal& term) { ASSERT_TRUE(term.resize(12, 5)); }},
                      GlobalChange{"erase_display",
                                   [](Terminal& term) {
                                     term.eraseDisplay(ansi::EraseDisplayMode::complete, false);
                                   }},
                      GlobalChange{"palette",
                                   [](Terminal& term) {
                                     term.setPaletteColor(3, {9, 9, 9});
                                   }},
                      GlobalChange{"selection",
                                   [](Terminal& term) {
                                     auto& s = term.screen();
                                     const auto a = *s.pages().pin(page::Point::active(0, 0));
                                     // Both ends are the same pin: a selection of a single cell is
                                     // enough to force the rebuild.
                                     ASSERT_TRUE(s.select(page::Selection(a, a, false)));
                                   }}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Only the snapshot's colours trade places: background gets the 200, 201, 202 that make() set as
// foreground, and the other way round.
TEST_F(RenderStateTest, PaletteIsCopiedAndReverseColoursSwapBackgroundAndForeground) {
  make(10, 4);
  t_.setPaletteColor(7, {7, 7, 7});
  ASSERT_TRUE(t_.setMode(ansi::Mode::reverse_colors, true));
  update();
  EXPECT_EQ(rs_.colors.palette[7], (ansi::RGB{7, 7, 7}));
  EXPECT_EQ(rs_.colors.background, (ansi::RGB{200, 201, 202}));
  EXPECT_EQ(rs_.colors.foreground, (ansi::RGB{1, 2, 3}));
}

TEST_F(RenderStateTest, CursorFieldsAndWideTail) {
  make(10, 4);
  ASSERT_TRUE(t_.print(0x4E2D));  // a wide character: the cursor stands right of it
  // Columns count from 1 here. The wide character fills columns 0 and 1 counted from 0, so 2 means
  // column 1, its right half.
  t_.setCursorColAbsolute(2);     // on its spacer tail
  ASSERT_TRUE(t_.setMode(ansi::Mode::cursor_visible, false));
  update();
  EXPECT_EQ(rs_.cursor.active, (page::Coordinate{1, 0}));
  ASSERT_TRUE(rs_.cursor.viewport);
  EXPECT_EQ(rs_.cursor.viewport->x, 1);
  EXPECT_EQ(rs_.cursor.viewport->y, 0);
  // Tells the consumer that the cursor stands on the right half of a wide character, which the
  // position alone does not show.
  EXPECT_TRUE(rs_.cursor.viewport->wide_tail);
  EXPECT_FALSE(rs_.cursor.visible);
  EXPECT_EQ(rs_.cursor.cell.wide(), page::Cell::Wide::spacer_tail);
}

TEST_F(RenderStateTest, CursorScrolledOutOfTheViewportHasNoViewportPosition) {
  make(10, 4, 1'000'000);
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(t_.printString("line\n"));
  t_.scrollViewport(Terminal::ScrollViewport::toTop());
  update();
  EXPECT_FALSE(rs_.cursor.viewport);
  t_.scrollViewport(Terminal::ScrollViewport::toBottom());
  update();
  ASSERT_TRUE(rs_.cursor.viewport);
  EXPECT_EQ(rs_.cursor.viewport->y, 3);
}

// A background can reach the snapshot in two ways: through the page's style set for printed cells,
// or from the cell itself for erased ones. The consumer should find it in the cell's style either
// way.
TEST_F(RenderStateTest, BackgroundColourCellsGetTheirColourInStyledAndPlainRows) {
  make(10, 4);
  auto bg = ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::direct_color_bg);
  bg.rgb = {10, 20, 30};
  ASSERT_TRUE(t_.setAttribute(bg));
  // Row 0 holds styled text (its header says so) and erased background cells.
  ASSERT_TRUE(t_.printString("ab"));
  // The cursor stands after "ab", so columns 2 to 9 are erased with the current background.
  t_.eraseLine(ansi::EraseLineMode::right, false);
  // Row 1 holds only erased background cells: its header has no style flag.
  t_.setCursorPos(2, 1);
  t_.eraseLine(ansi::EraseLineMode::right, false);
  // Guards the setup: if both rows had the same style flag, one of the two paths would go
  // untested.
  ASSERT_TRUE(t_.screen().pages().pin(page::Point::active(0, 0))->row()->styled());
  ASSERT_FALSE(t_.screen().pages().pin(page::Point::active(0, 1))->row()->styled());
  update();
  for (size_t y : {0u, 1u}) {
    const auto& row = rs_.row_data[y];
    // Past the text of row 0, so it is an erased cell in both rows.
    const size_t x = 5;
    ASSERT_EQ(row.cells.raw[x].contentTag(), page::Cell::ContentTag::bg_color_rgb) << y;
    page::Style want;
    want.bg_color = page::Color::fromRgb({10, 20, 30});
    // Compares the whole style, so nothing but the background may be set.
    EXPECT_EQ(row.cells.style[x], want) << "row " << y;
  }
  // The printed cells carry their style from the page's style set.
  EXPECT_EQ(rs_.row_data[0].cells.style[0].bg_color, page::Color::fromRgb({10, 20, 30}));
}

TEST_F(RenderStateTest, GraphemesAreCopiedIntoTheSnapshot) {
  make(10, 4);
  // The two bytes are UTF-8 for U+0301. The escape ends before the x, which is no hex digit.
  ASSERT_TRUE(t_.printString("e\xCC\x81x"));  // e + combining acute, then x
  update();
  const auto& row = rs_.row_data[0];
  ASSERT_TRUE(row.cells.raw[0].hasGrapheme());
  // Holds only the code points that follow the first; the "e" itself stays in the raw cell.
  ASSERT_EQ(row.grapheme(0).size(), 1u);
  EXPECT_EQ(row.grapheme(0)[0], 0x301u);
  EXPECT_TRUE(row.grapheme(1).empty());
  // The copy is the snapshot's own: it survives the page cell being rewritten.
  t_.setCursorPos(1, 1);
  // There is no update after this print, so the row reference stays valid and any change in it
  // could only come from shared memory.
  ASSERT_TRUE(t_.print('z'));
  EXPECT_EQ(row.grapheme(0)[0], 0x301u);
}

// The expected range for each of the six rows, top to bottom, with nullopt where nothing is
// selected. Both ends of a range are inclusive: {0, 79} is a whole row of 80 columns.
struct SelectionCase {
  bool rectangle;
  std::vector<std::optional<RenderState::Range>> rows;
};

class RenderStateSelection : public RenderStateTest,
                             public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(RenderStateSelection, RangesPerRow) {
  make(80, 6);
  // Puts the cursor on row 3, in the middle of the selected rows 2 to 4, for the print further
  // down.
  t_.setCursorPos(4, 1);
  settle();
  ASSERT_TRUE(
      t_.screen().select(page::Selection(activePin(5, 2), activePin(3, 4), GetParam().rectangle)));
  update();
  for (size_t y = 0; y < 6; ++y)
    EXPECT_EQ(rs_.row_data[y].selection, GetParam().rows[y]) << "row " << y;
  ASSERT_TRUE(rs_.selection_cache);
  // Printing inside the selection keeps the ranges of the rows it copies again.
  consume();
  ASSERT_TRUE(t_.print('q'));
  update();
  EXPECT_EQ(dirtyRows(), (std::vector<size_t>{3}));
  // Only this row was copied again, and copying must not lose its range although the selection
  // itself did not change.
  EXPECT_EQ(rs_.row_data[3].selection, GetParam().rows[3]);
}

using R = RenderState::Range;
// The selection runs from column 5 of row 2 to column 3 of row 4. As running text that is 5 to the
// row's end, a full row, then 0 to 3. As a rectangle the columns are put in order, giving 3 to 5
// on each row.
INSTANTIATE_TEST_SUITE_P(Shapes, RenderStateSelection,
                         ::testing::Values(SelectionCase{false,
                                                         {std::nullopt, std::nullopt, R{5, 79},
                                                          R{0, 79}, R{0, 3}, std::nullopt}},
                                           SelectionCase{true,
                                                         {std::nullopt, std::nullopt, R{3, 5},
                                                          R{3, 5}, R{3, 5}, std::nullopt}}));

TEST_F(RenderStateTest, ClearedSelectionEmptiesTheRanges) {
  make(20, 4);
  ASSERT_TRUE(t_.screen().select(page::Selection(activePin(1, 1), activePin(4, 1), false)));
  settle();
  // Makes sure a range was there, or the check after clearing would prove nothing.
  ASSERT_TRUE(rs_.row_data[1].selection);
  t_.screen().clearSelection();
  update();
  EXPECT_FALSE(rs_.row_data[1].selection);
  EXPECT_FALSE(rs_.selection_cache);
}

// The caller owns the result and must deinit it with the heap allocator. Room for all chunks is
// reserved first. A failure aborts because the ASSERT macros work only in functions that return
// void.
highlight::Flattened makeHighlight(const std::vector<highlight::Flattened::Chunk>& chunks,
                                   uint16_t top_x, uint16_t bot_x) {
  highlight::Flattened f;
  if (!f.reserve(Allocator::heap(), chunks.size())) std::abort();
  for (const auto& c : chunks)
    f.append(c);
  f.top_x = top_x;
  f.bot_x = bot_x;
  return f;
}

TEST_F(RenderStateTest, HighlightAcrossRowsGetsPerRowRanges) {
  make(40, 8);
  settle();
  auto* node = t_.screen().pages().first();
  // The chunk covers rows 3 up to but not including 6. The first row starts at column 10, the last
  // ends at column 2, and row 4 between them is covered in full.
  auto hl = makeHighlight({{node, node->serial, 3, 6}}, 10, 2);
  ASSERT_TRUE(rs_.updateHighlightsFlattened(alloc_, 0, std::span(&hl, 1)));
  EXPECT_EQ(rs_.dirty, Dirty::partial);
  // Highlighting marks its rows dirty by itself, without an update().
  EXPECT_EQ(dirtyRows(), (std::vector<size_t>{3, 4, 5}));
  using H = RenderState::Highlight;
  EXPECT_EQ(rs_.row_data[3].highlights.span()[0], (H{{10, 39}, 0}));
  EXPECT_EQ(rs_.row_data[4].highlights.span()[0], (H{{0, 39}, 0}));
  EXPECT_EQ(rs_.row_data[5].highlights.span()[0], (H{{0, 2}, 0}));
  // A copied row starts without highlights.
  t_.setCursorPos(5, 1);
  ASSERT_TRUE(t_.print('x'));
  update();
  EXPECT_TRUE(rs_.row_data[4].highlights.empty());
  // Row 3 was not copied again, so its highlight stays.
  EXPECT_EQ(rs_.row_data[3].highlights.size(), 1u);
  hl.deinit(Allocator::heap());
}

// Matches found by the screen search land on the snapshot rows and columns they cover,
// also when one soft-wraps onto the next row.
TEST_F(RenderStateTest, SearchMatchesHighlightTheirCells) {
  make(10, 4);
  // The first match covers columns 3 to 8. "xxxx needl" fills all ten columns, so the second match
  // covers columns 5 to 9 of row 1 and column 0 of row 2.
  ASSERT_TRUE(t_.printString("ab needle\nxxxx needl"));
  ASSERT_TRUE(t_.printString("e yy"));  // wraps: "needl" + "e"
  settle();
  auto made = search::ScreenSearch::init(Allocator::heap(), t_.screen(), "needle");
  ASSERT_TRUE(made);
  // A reference into the search object, which therefore has to outlive the highlight call.
  const auto& results = (*made)->active_results;
  ASSERT_EQ(results.size(), 2u);
  ASSERT_TRUE(rs_.updateHighlightsFlattened(alloc_, 1, std::span(results.data(), results.size())));
  using H = RenderState::Highlight;
  ASSERT_EQ(rs_.row_data[0].highlights.size(), 1u);
  EXPECT_EQ(rs_.row_data[0].highlights[0], (H{{3, 8}, 1}));
  ASSERT_EQ(rs_.row_data[1].highlights.size(), 1u);
  EXPECT_EQ(rs_.row_data[1].highlights[0], (H{{5, 9}, 1}));
  ASSERT_EQ(rs_.row_data[2].highlights.size(), 1u);
  EXPECT_EQ(rs_.row_data[2].highlights[0], (H{{0, 0}, 1}));
  EXPECT_TRUE(rs_.row_data[3].highlights.empty());
}

TEST_F(RenderStateTest, HighlightChunksOfOtherPagesAreIgnored) {
  make(40, 8);
  settle();
  // A node that was never in the terminal's page list. Its chunk spans all eight rows, so if it
  // were matched by row numbers alone, the whole screen would light up.
  page::PageList::Node other;
  auto hl = makeHighlight({{&other, 0, 0, 8}}, 0, 0);
  ASSERT_TRUE(rs_.updateHighlightsFlattened(alloc_, 1, std::span(&hl, 1)));
  EXPECT_EQ(rs_.dirty, Dirty::false_);
  EXPECT_TRUE(dirtyRows().empty());
  hl.deinit(Allocator::heap());
}

TEST_F(RenderStateTest, ShrinkFreesRowsAndGrowAddsDirtyRows) {
  FailingAllocator& counting = counting_;
  // Set before make(), so everything the snapshot holds comes from the counting allocator. The
  // terminal keeps using the heap and does not disturb the counts.
  alloc_ = counting.allocator();
  make(10, 6);
  settle();
  const size_t live = counting.live();
  ASSERT_TRUE(t_.resize(10, 3));
  update();
  EXPECT_EQ(rs_.row_data.size(), 3u);
  // Going from six rows to three must give memory back, not just hide the rows.
  EXPECT_LT(counting.live(), live);
  consume();
  ASSERT_TRUE(t_.resize(10, 5));
  update();
  EXPECT_EQ(rs_.row_data.size(), 5u);
  EXPECT_EQ(dirtyRows().size(), 5u);
  // Released here so the count can be checked; TearDown calls deinit again on the emptied
  // snapshot.
  rs_.deinit(alloc_);
  EXPECT_EQ(counting.live(), 0u);
}

TEST_F(RenderStateTest, SteadyStateAllocatesNothing) {
  FailingAllocator& counting = counting_;
  alloc_ = counting.allocator();
  make(20, 5);
  // Includes a combining mark so that the storage for copied graphemes is covered too.
  ASSERT_TRUE(t_.printString("e\xCC\x81 abc"));
  settle();
  // The total is compared, not the live amount: freeing a buffer and taking another of the same
  // size would leave the live amount unchanged.
  const size_t total = counting.total();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(t_.print('y'));
    // Makes each round copy all five rows, not just the printed one, so the buffers of every row
    // must be reused.
    redrawAll();
    settle();
  }
  EXPECT_EQ(counting.total(), total);
}

// Failing each allocation of an update in turn: the update reports it, nothing it
// copied half way is taken as clean, and the next update rebuilds everything.
TEST_F(RenderStateTest, FailedUpdateForcesAFullRebuild) {
  // A budget of 0 fails the first allocation, 1 the second, and so on, until an update gets
  // through. Each round starts with an empty snapshot, so it needs all its allocations again.
  for (size_t budget = 0;; ++budget) {
    FailingAllocator failing(budget);
    RenderState rs;
    make(10, 3);
    ASSERT_TRUE(t_.printString("e\xCC\x81\nab"));
    redrawAll();
    const bool ok = static_cast<bool>(rs.update(failing.allocator(), t_));
    if (ok) {
      rs.deinit(failing.allocator());
      // Success with no allocation allowed would mean that no failure was ever tried.
      ASSERT_GT(budget, 0u);
      break;
    }
    // The terminal's flags were not consumed.
    EXPECT_NE(t_.flags().bits & Terminal::Flags::kDirtyMask, 0u) << budget;
    // The largest size_t, in effect no limit, so the retry can succeed.
    failing.setBudget(~size_t{0});
    // With the terminal's flags gone, only the snapshot's own record of the failure can bring
    // about the full rebuild checked below.
    t_.clearDirty();
    ASSERT_TRUE(rs.update(failing.allocator(), t_));
    EXPECT_EQ(rs.dirty, Dirty::full) << budget;
    std::string row1;
    for (size_t x = 0; x < rs.row_data[1].cells.size(); ++x)
      if (auto cp = rs.row_data[1].cells.raw[x].codepoint()) row1 += static_cast<char>(cp);
    EXPECT_EQ(row1, "ab") << budget;
    // Row 0 holds the combining mark, so this shows that the grapheme was copied whole after a
    // failure at any step.
    ASSERT_EQ(rs.row_data[0].grapheme(0).size(), 1u) << budget;
    rs.deinit(failing.allocator());
    // Nothing taken by the failed attempt may be lost when the retry reuses the snapshot.
    EXPECT_EQ(failing.live(), 0u) << budget;
  }
}

}  // namespace
}  // namespace nuvix::terminal::render
