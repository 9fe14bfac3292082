/*
 * Exercises the terminal's cursor and the state around it by calling Terminal methods directly,
 * without an escape sequence parser. A test typically makes a small terminal, sets modes and
 * margins, places the cursor with at, runs one operation and compares position, style or flags
 * with expected values. Margins and modes come before at, because setting margins can send the
 * cursor home. Movement, backspace and attribute flags are tables run through one shared body
 * each. The style tests also look into the page's style set, since the cursor's style copy, its
 * style id and the page's reference counts have to agree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "terminal/terminal_edit_support.h"

namespace nuvix::terminal {
namespace {

using page::Row;
using Mode = ansi::Mode;
using Tag = ansi::SgrAttribute::Tag;
using edit_testing::rowAt;
using edit_testing::rowText;
using edit_testing::screenText;
using edit_testing::writeRow;

class CursorTest : public edit_testing::TerminalTest {
 protected:
  // Column first, then row, both counted from zero, whereas margins and the arguments of
  // setCursorPos count from one.
  std::pair<uint16_t, uint16_t> pos() { return {cursor().x, cursor().y}; }
};

using XY = std::pair<uint16_t, uint16_t>;

// ---- movement in a 10 x 12 screen, with and without margins ----

enum class Move { CUU, CUD, CUF, CUP, CHA, VPA, HPR, VPR, CR };

// One movement: margins and origin mode are set up first, then the cursor starts at x, y and op
// runs once with its arguments.
struct MoveCase {
  const char* name;
  // A nonzero left also makes the test switch on left and right margin mode, without which the
  // terminal ignores those margins.
  uint16_t top, bottom, left, right;  // 1-based margins (0: none)
  bool origin;
  uint16_t x, y;
  Move op;
  // Only CUP reads both, as row and then column; the other moves take a as their count or
  // position, and CR reads neither.
  uint16_t a, b;
  // Given as column and row, the opposite order to CUP's arguments.
  XY want;
};

// Joins the fixture to a table entry, so a case runs as a test of its own with a new terminal.
class MoveTable : public CursorTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveTable, Cursor) {
  const MoveCase& c = GetParam();
  make(10, 12);
  // Margins go in before the cursor is placed, because accepting them moves it home and would undo
  // the start position.
  if (c.top) t.setTopAndBottomMargin(c.top, c.bottom);
  if (c.left) {
    ASSERT_TRUE(t.setMode(Mode::enable_left_and_right_margin, true));
    t.setLeftAndRightMargin(c.left, c.right);
  }
  ASSERT_TRUE(t.setMode(Mode::origin, c.origin));
  at(c.x, c.y);
  // Set by hand, whatever the column, so that the last check proves the move itself dropped the
  // flag.
  t.screen().cursorSetPendingWrap(true);
  switch (c.op) {
    case Move::CUU:
      t.cursorUp(c.a);
      break;
    case Move::CUD:
      t.cursorDown(c.a);
      break;
    case Move::CUF:
      t.cursorRight(c.a);
      break;
    case Move::CUP:
      t.setCursorPos(c.a, c.b);
      break;
    case Move::CHA:
      t.setCursorColAbsolute(c.a);
      break;
    case Move::VPA:
      t.setCursorRowAbsolute(c.a);
      break;
    case Move::HPR:
      t.setCursorColRelative(c.a);
      break;
    case Move::VPR:
      t.setCursorRowRelative(c.a);
      break;
    case Move::CR:
      t.carriageReturn();
      break;
  }
  EXPECT_EQ(pos(), c.want);
  // The moves in this table end a pending wrap; otherwise the next printed character would wrap to
  // a new line from a place the cursor has already left.
  EXPECT_FALSE(cursor().pending_wrap);
}

// Margins limit a move according to where it starts. Rows 5 to 10 are indexes 4 to 9: CUD by 20
// from index 1 or 5 stops at 9, but from 10, already below the region, it runs to the last row,
// 11. In origin mode positions count from the margins: with top 3 and left 2, CUP 2, 3 gives row
// index 3 and column index 3. HPR by 65535 from column 2 would overflow 16 bits, so the sum has to
// saturate before it is clamped to 9.
const MoveCase kMoveCases[] = {
    {"CupZeroIsHome", 0, 0, 0, 0, false, 5, 5, Move::CUP, 0, 0, {0, 0}},
    {"CupOneOneIsHome", 0, 0, 0, 0, false, 5, 5, Move::CUP, 1, 1, {0, 0}},
    {"CupClampsToTheScreen", 0, 0, 0, 0, false, 0, 0, Move::CUP, 999, 999, {9, 11}},
    {"CupInOriginModeCountsFromTheMargins", 3, 8, 2, 6, true, 0, 0, Move::CUP, 2, 3, {3, 3}},
    {"CupInOriginModeClampsToTheMargins", 3, 8, 2, 6, true, 0, 0, Move::CUP, 999, 999, {5, 7}},
    {"CudStopsAtTheBottomMargin", 5, 10, 0, 0, false, 0, 1, Move::CUD, 20, 0, {0, 9}},
    {"CudInsideStopsAtTheBottomMargin", 5, 10, 0, 0, false, 0, 5, Move::CUD, 20, 0, {0, 9}},
    {"CudBelowTheRegionStopsAtTheLastRow", 5, 10, 0, 0, false, 0, 11, Move::CUD, 20, 0, {0, 11}},
    {"CudBelowTheMarginGoesToTheLastRow", 5, 10, 0, 0, false, 0, 10, Move::CUD, 20, 0, {0, 11}},
    {"CudZeroMovesOne", 0, 0, 0, 0, false, 0, 0, Move::CUD, 0, 0, {0, 1}},
    {"CuuStopsAtTheTopMargin", 5, 10, 0, 0, false, 0, 11, Move::CUU, 20, 0, {0, 4}},
    {"CuuAboveTheRegionStopsAtRowZero", 5, 10, 0, 0, false, 0, 2, Move::CUU, 20, 0, {0, 0}},
    {"CufStopsAtTheRightMargin", 0, 0, 2, 6, false, 1, 0, Move::CUF, 20, 0, {5, 0}},
    {"CufRightOfTheMarginGoesToTheLastColumn", 0, 0, 2, 6, false, 7, 0, Move::CUF, 20, 0, {9, 0}},
    {"ChaInOriginModeKeepsTheRow", 3, 10, 0, 0, true, 0, 6, Move::CHA, 5, 0, {4, 6}},
    {"ChaCountsFromTheLeftMarginInOriginMode", 0, 0, 3, 8, true, 0, 4, Move::CHA, 2, 0, {3, 4}},
    {"VpaCountsFromTheTopMarginInOriginMode", 3, 10, 0, 0, true, 4, 5, Move::VPA, 2, 0, {4, 3}},
    {"VpaClamps", 0, 0, 0, 0, false, 4, 5, Move::VPA, 500, 0, {4, 11}},
    {"HprMovesFromTheCursor", 0, 0, 0, 0, false, 2, 3, Move::HPR, 3, 0, {5, 3}},
    {"HprSaturatesAndClamps", 0, 0, 0, 0, false, 2, 3, Move::HPR, 65535, 0, {9, 3}},
    {"HprInOriginModeClampsToTheMargin", 0, 0, 2, 6, true, 2, 3, Move::HPR, 9, 0, {5, 3}},
    {"VprMovesFromTheCursor", 0, 0, 0, 0, false, 2, 3, Move::VPR, 0, 0, {2, 4}},
    {"CrGoesToTheLeftMargin", 0, 0, 3, 8, false, 5, 1, Move::CR, 0, 0, {2, 1}},
    {"CrLeftOfTheMarginGoesToColumnZero", 0, 0, 3, 8, false, 1, 1, Move::CR, 0, 0, {0, 1}},
    {"CrInOriginModeGoesToTheLeftMargin", 0, 0, 3, 8, true, 1, 1, Move::CR, 0, 0, {2, 1}},
};

// The case name becomes part of the test name, so it must be unique in its table and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, MoveTable, ::testing::ValuesIn(kMoveCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- backspace and reverse wrap ----

struct LeftCase {
  const char* name;
  // Reverse wrap climbs only to a row that was soft-wrapped, and only while wraparound is on; the
  // extended mode also crosses hard line ends.
  bool reverse, extended, wraparound;
  // Marks row y - 1 as soft-wrapped, so a case that sets this needs y of at least 1.
  bool row_above_wrapped;
  uint16_t top, bottom;  // 1-based (0: none)
  uint16_t x, y;
  bool pending;
  // A count of 0 moves one column, as 1 does.
  uint16_t n;
  XY want;
};

// As with the movement table, an entry gets its own fixture and therefore its own modes, margins
// and row flags.
class LeftTable : public CursorTest, public ::testing::WithParamInterface<LeftCase> {};

TEST_P(LeftTable, Cursor) {
  const LeftCase& c = GetParam();
  make(10, 5);
  if (c.top) t.setTopAndBottomMargin(c.top, c.bottom);
  ASSERT_TRUE(t.setMode(Mode::wraparound, c.wraparound));
  ASSERT_TRUE(t.setMode(Mode::reverse_wrap, c.reverse));
  ASSERT_TRUE(t.setMode(Mode::reverse_wrap_extended, c.extended));
  // The wrap flag sits on the row that was left, not on the one continued into, hence y - 1. It is
  // set directly instead of printing a full line.
  if (c.row_above_wrapped) rowAt(t, c.y - 1u)->set(Row::kWrap, true);
  at(c.x, c.y);
  t.screen().cursorSetPendingWrap(c.pending);
  t.cursorLeft(c.n);
  EXPECT_EQ(pos(), c.want);
  EXPECT_FALSE(cursor().pending_wrap);
}

// Steps are counted across rows: from column 1 of row 2, four steps go to column 0, then to 9, 8
// and 7 of row 1. A pending wrap uses up the first step, so three steps from column 9 end at 7. In
// extended mode with margins 2 to 4, two steps from column 0 of row index 1 wrap to column 9 of
// the bottom margin, row index 3, and then to 8.
const LeftCase kLeftCases[] = {
    {"PlainStopsAtColumnZero", false, false, true, true, 0, 0, 3, 2, false, 9, {0, 2}},
    {"ZeroMovesOne", false, false, true, false, 0, 0, 3, 2, false, 0, {2, 2}},
    {"ReverseWrapsToTheSoftWrappedRowAbove", true, false, true, true, 0, 0, 0, 2, false, 1, {9, 1}},
    {"ReverseStopsAtAHardLineEnd", true, false, true, false, 0, 0, 0, 2, false, 1, {0, 2}},
    {"ReverseWithoutWraparoundStops", true, false, false, true, 0, 0, 0, 2, false, 1, {0, 2}},
    {"ReverseContinuesOnTheRowAbove", true, false, true, true, 0, 0, 1, 2, false, 4, {7, 1}},
    {"PendingWrapCostsOneStep", true, false, true, false, 0, 0, 9, 2, true, 3, {7, 2}},
    {"ExtendedWrapsOverAHardLineEnd", false, true, true, false, 0, 0, 0, 2, false, 1, {9, 1}},
    {"ExtendedWrapsFromTheTopToTheBottom", false, true, true, false, 2, 4, 0, 1, false, 2, {8, 3}},
    {"ReverseAtTheTopLeftStays", true, false, true, false, 0, 0, 0, 0, false, 3, {0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LeftTable, ::testing::ValuesIn(kLeftCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- tabs ----

TEST_F(CursorTest, TabsStopEveryEightColumnsAndAtTheRightMargin) {
  // Twenty columns have default stops at 8 and 16 and a last column of 19, so running past the
  // final stop differs from landing on one.
  make(20, 2);
  t.horizontalTab(1);
  EXPECT_EQ(cursor().x, 8);
  // Only the first of the five tabs finds a stop, 16; the rest end at column 19 and stay there.
  t.horizontalTab(5);
  EXPECT_EQ(cursor().x, 19);  // past the last stop: the right margin
  t.horizontalTabBack(1);
  EXPECT_EQ(cursor().x, 16);
  t.horizontalTabBack(9);
  EXPECT_EQ(cursor().x, 0);
  // Zero tabs move nothing, unlike the cursor movements, where zero counts as one.
  t.horizontalTab(0);
  EXPECT_EQ(cursor().x, 0);
}

// Tabs differ here from the moves in the tables above, which clear the flag.
TEST_F(CursorTest, TabsLeavePendingWrapAlone) {
  make(20, 2);
  at(3, 0);
  t.screen().cursorSetPendingWrap(true);
  t.horizontalTab(1);
  EXPECT_TRUE(cursor().pending_wrap);
}

TEST_F(CursorTest, TabRightOfTheRightMarginDoesNothing) {
  make(20, 2);
  ASSERT_TRUE(t.setMode(Mode::enable_left_and_right_margin, true));
  // Right margin 10 is column index 9. A cursor at 12 is already beyond it and stays, while one at
  // 2 goes to the stop at 8 and then halts at 9.
  t.setLeftAndRightMargin(1, 10);
  at(12, 0);
  t.horizontalTab(1);
  EXPECT_EQ(cursor().x, 12);
  at(2, 0);
  t.horizontalTab(3);
  EXPECT_EQ(cursor().x, 9);
}

TEST_F(CursorTest, BackTabInOriginModeStopsAtTheLeftMargin) {
  make(20, 2);
  ASSERT_TRUE(t.setMode(Mode::enable_left_and_right_margin, true));
  // Left margin 4 is column index 3. Going back from column 6, the next default stop would be
  // column 0, outside the margins, so the margin ends the move.
  t.setLeftAndRightMargin(4, 20);
  ASSERT_TRUE(t.setMode(Mode::origin, true));
  at(6, 0);
  t.horizontalTabBack(1);
  EXPECT_EQ(cursor().x, 3);
}

TEST_F(CursorTest, TabSetClearAndReset) {
  make(20, 2);
  at(3, 0);
  t.tabSet();
  at(0, 0);
  t.horizontalTab(1);
  EXPECT_EQ(cursor().x, 3);
  // The tab just made left the cursor on column 3, so this removes the stop set there, and the
  // next tab from column 0 goes on to 8.
  t.tabClear(Terminal::TabClear::current);
  at(5, 0);
  t.tabClear(Terminal::TabClear::current);  // no stop there: stays without one
  at(0, 0);
  t.horizontalTab(1);
  EXPECT_EQ(cursor().x, 8);
  // With no stops left, a tab from column 0 runs to the last column, 19, until tabReset brings
  // back the stops at every eighth column.
  t.tabClear(Terminal::TabClear::all);
  at(0, 0);
  t.horizontalTab(1);
  EXPECT_EQ(cursor().x, 19);
  t.tabReset();
  at(0, 0);
  t.horizontalTab(1);
  EXPECT_EQ(cursor().x, 8);
}

// ---- margins ----

TEST_F(CursorTest, TopAndBottomMargins) {
  make(10, 12);
  // Off the home position, so a rejected call, which leaves the cursor alone, can be told from an
  // accepted one, which sends it home.
  at(4, 4);
  t.setTopAndBottomMargin(5, 5);  // top not above bottom: ignored
  // The region is written as top, bottom, left, right, counted from zero with both ends included:
  // a full 10 x 12 screen is 0, 11, 0, 9.
  EXPECT_EQ(t.scrollingRegion(), (Terminal::ScrollingRegion{0, 11, 0, 9}));
  EXPECT_EQ(pos(), XY(4, 4));
  t.setTopAndBottomMargin(3, 8);
  EXPECT_EQ(t.scrollingRegion(), (Terminal::ScrollingRegion{2, 7, 0, 9}));
  EXPECT_EQ(pos(), XY(0, 0));
  ASSERT_TRUE(t.setMode(Mode::origin, true));
  at(4, 4);
  t.setTopAndBottomMargin(4, 99);  // bottom past the screen: the last row
  EXPECT_EQ(t.scrollingRegion(), (Terminal::ScrollingRegion{3, 11, 0, 9}));
  // Home follows origin mode: it is now the top margin, row index 3, and no longer row 0.
  EXPECT_EQ(pos(), XY(0, 3));
  // Zeros stand for the defaults, so the region is the full height again.
  t.setTopAndBottomMargin(0, 0);
  EXPECT_EQ(t.scrollingRegion(), (Terminal::ScrollingRegion{0, 11, 0, 9}));
}

TEST_F(CursorTest, LeftAndRightMarginsNeedTheirMode) {
  make(10, 4);
  at(3, 2);
  // Ignored while the mode is off; the region keeps the full width.
  t.setLeftAndRightMargin(2, 5);
  EXPECT_EQ(t.scrollingRegion(), (Terminal::ScrollingRegion{0, 3, 0, 9}));
  // CSI s without the mode saves the cursor.
  t.setLeftAndRightMarginAmbiguous();
  ASSERT_TRUE(t.screen().savedCursor().has_value());
  EXPECT_EQ(t.screen().savedCursor()->x, 3);
  ASSERT_TRUE(t.setMode(Mode::enable_left_and_right_margin, true));
  t.setLeftAndRightMargin(2, 5);
  EXPECT_EQ(t.scrollingRegion(), (Terminal::ScrollingRegion{0, 3, 1, 4}));
  EXPECT_EQ(pos(), XY(0, 0));
  // Left must be smaller than right. Equal values leave the earlier margins 2 and 5 in place.
  t.setLeftAndRightMargin(5, 5);
  EXPECT_EQ(t.scrollingRegion(), (Terminal::ScrollingRegion{0, 3, 1, 4}));
  // Emptied so that the last check shows whether the ambiguous call saved a cursor again or reset
  // the margins.
  t.screen().setSavedCursor(std::nullopt);
  t.setLeftAndRightMarginAmbiguous();  // with the mode: full width
  EXPECT_EQ(t.scrollingRegion(), (Terminal::ScrollingRegion{0, 3, 0, 9}));
  EXPECT_FALSE(t.screen().savedCursor().has_value());
}

// ---- saved cursor ----

TEST_F(CursorTest, SaveAndRestoreTheCursor) {
  make(10, 5);
  ansi::SgrAttribute fg = ansi::SgrAttribute::make(Tag::fg_256);
  // Palette entry 77 serves as a recognisable colour that the restore has to bring back.
  fg.index = 77;
  ASSERT_TRUE(t.setAttribute(fg));
  t.setProtectedMode(ansi::ProtectedMode::iso);
  t.configureCharset(ansi::CharsetSlot::G1, ansi::Charset::dec_special);
  t.invokeCharset(ansi::CharsetActiveSlot::GL, ansi::CharsetSlot::G1, false);
  ASSERT_TRUE(t.setMode(Mode::origin, true));
  at(7, 3);
  t.screen().cursorSetPendingWrap(true);
  t.saveCursor();

  // The pen, protection, active charset slot, origin mode and position are all changed, so the
  // checks after the restore cannot pass on leftover state.
  ASSERT_TRUE(t.setAttribute(ansi::SgrAttribute::make(Tag::unset)));
  t.setProtectedMode(ansi::ProtectedMode::off);
  t.invokeCharset(ansi::CharsetActiveSlot::GL, ansi::CharsetSlot::G0, false);
  ASSERT_TRUE(t.setMode(Mode::origin, false));
  at(1, 1);
  ASSERT_TRUE(t.restoreCursor());
  EXPECT_EQ(pos(), XY(7, 3));
  EXPECT_TRUE(cursor().pending_wrap);
  EXPECT_TRUE(cursor().protected_);
  EXPECT_EQ(cursor().style.fg_color, page::Color::fromPalette(77));
  // Copying the style back is not enough: cells refer to styles by id, so the restored colour also
  // needs an id in the cursor's page.
  EXPECT_NE(cursor().style_id, 0);
  EXPECT_EQ(t.screen().charset().gl, 1);
  EXPECT_EQ(t.screen().charset().charsets[1], static_cast<uint8_t>(ansi::Charset::dec_special));
  EXPECT_TRUE(t.modes().get(Mode::origin));
  // The saved cursor stays saved.
  at(0, 0);
  ASSERT_TRUE(t.restoreCursor());
  EXPECT_EQ(pos(), XY(7, 3));
}

TEST_F(CursorTest, RestoreWithoutASaveGivesTheDefaults) {
  make(10, 5);
  // State is moved away from the defaults first, so that a restore which did nothing would fail
  // the checks below.
  ansi::SgrAttribute fg = ansi::SgrAttribute::make(Tag::fg_8);
  fg.index = 2;
  ASSERT_TRUE(t.setAttribute(fg));
  t.configureCharset(ansi::CharsetSlot::G0, ansi::Charset::british);
  t.invokeCharset(ansi::CharsetActiveSlot::GL, ansi::CharsetSlot::G2, false);
  // The locking flag is true here, so G3 becomes a single shift and GL stays on G2; the restore
  // has to clear both.
  t.invokeCharset(ansi::CharsetActiveSlot::GL, ansi::CharsetSlot::G3, true);
  ASSERT_TRUE(t.setMode(Mode::origin, true));
  at(5, 4);
  // With nothing saved, this still succeeds and resets the position, style, charsets and origin
  // mode.
  ASSERT_TRUE(t.restoreCursor());
  EXPECT_EQ(pos(), XY(0, 0));
  EXPECT_TRUE(cursor().style.isDefault());
  EXPECT_EQ(cursor().style_id, 0);
  EXPECT_FALSE(t.modes().get(Mode::origin));
  const Screen::CharsetState fresh;
  EXPECT_EQ(t.screen().charset().charsets, fresh.charsets);
  EXPECT_EQ(t.screen().charset().gl, 0);
  EXPECT_EQ(t.screen().charset().gr, 2);
  EXPECT_EQ(t.screen().charset().single_shift, fresh.single_shift);
}

TEST_F(CursorTest, RestoreClampsToTheScreen) {
  make(10, 5);
  Screen::SavedCursor far;
  // The stored position lies outside the 10 x 5 screen, as it could after the screen shrank. It
  // must come back as 9, 4, because a cursor outside the page would have no valid row or cell.
  far.x = 50;
  far.y = 50;
  t.screen().setSavedCursor(far);
  ASSERT_TRUE(t.restoreCursor());
  EXPECT_EQ(pos(), XY(9, 4));
}

// ---- attributes ----

struct SgrCase {
  const char* name;
  // Applied in order as separate calls, so a later reset acts on what the earlier tags left.
  std::vector<Tag> tags;
  // Leaves out the underline bits, which are compared on their own through the field below.
  uint16_t flags;
  page::Underline underline;
};

class SgrTable : public CursorTest, public ::testing::WithParamInterface<SgrCase> {};

TEST_P(SgrTable, Flags) {
  make(4, 2);
  for (Tag tag : GetParam().tags) {
    ansi::SgrAttribute a = ansi::SgrAttribute::make(tag);
    // The underline tag needs a kind as well; curly shows that the kind is carried through and not
    // just an on or off state.
    if (tag == Tag::underline) a.underline = ansi::SgrAttribute::Underline::curly;
    ASSERT_TRUE(t.setAttribute(a));
  }
  // The underline kind shares the flags word with the other attributes, so its bits are masked off
  // before the comparison.
  EXPECT_EQ(static_cast<uint16_t>(cursor().style.flags & ~page::Style::kUnderlineMask),
            GetParam().flags);
  EXPECT_EQ(cursor().style.underline(), GetParam().underline);
  // Id 0 is kept for the default style: a sequence that ends without attributes must hold no id,
  // and any other must hold one.
  EXPECT_EQ(cursor().style_id == 0, cursor().style.isDefault());
}

using S = page::Style;
// One reset may end two attributes: reset_bold clears bold and faint together. The italic case
// keeps blink, showing that a reset leaves unrelated flags alone.
const SgrCase kSgrCases[] = {
    {"Bold", {Tag::bold}, S::kBold, page::Underline::none},
    {"ResetBoldEndsBoldAndFaint",
     {Tag::bold, Tag::faint, Tag::reset_bold},
     0,
     page::Underline::none},
    {"ItalicAndReset",
     {Tag::italic, Tag::blink, Tag::reset_italic},
     S::kBlink,
     page::Underline::none},
    {"AllFlags",
     {Tag::bold, Tag::italic, Tag::faint, Tag::blink, Tag::inverse, Tag::invisible,
      Tag::strikethrough, Tag::overline},
     S::kBold | S::kItalic | S::kFaint | S::kBlink | S::kInverse | S::kInvisible |
         S::kStrikethrough | S::kOverline,
     page::Underline::none},
    {"ResetEach",
     {Tag::blink, Tag::inverse, Tag::invisible, Tag::strikethrough, Tag::overline, Tag::reset_blink,
      Tag::reset_inverse, Tag::reset_invisible, Tag::reset_strikethrough, Tag::reset_overline},
     0,
     page::Underline::none},
    {"Underline", {Tag::underline}, 0, page::Underline::curly},
    {"UnsetClearsEverything", {Tag::bold, Tag::underline, Tag::unset}, 0, page::Underline::none},
    {"UnknownChangesNothing", {Tag::italic, Tag::unknown}, S::kItalic, page::Underline::none},
};

INSTANTIATE_TEST_SUITE_P(Cases, SgrTable, ::testing::ValuesIn(kSgrCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CursorTest, SgrColours) {
  make(4, 2);
  // An ASSERT that fails in this lambda leaves only the lambda, so the comparison after the call
  // still runs.
  auto colour = [&](Tag tag, uint8_t index) {
    ansi::SgrAttribute a = ansi::SgrAttribute::make(tag);
    a.index = index;
    ASSERT_TRUE(t.setAttribute(a));
  };
  auto rgb = [&](Tag tag, ansi::RGB c) {
    ansi::SgrAttribute a = ansi::SgrAttribute::make(tag);
    a.rgb = c;
    ASSERT_TRUE(t.setAttribute(a));
  };
  colour(Tag::fg_8, 3);
  EXPECT_EQ(cursor().style.fg_color, page::Color::fromPalette(3));
  // The index is used as given: 12 stays palette entry 12, with nothing added for the bright
  // range.
  colour(Tag::bright_bg_8, 12);
  EXPECT_EQ(cursor().style.bg_color, page::Color::fromPalette(12));
  colour(Tag::fg_256, 200);
  EXPECT_EQ(cursor().style.fg_color, page::Color::fromPalette(200));
  rgb(Tag::direct_color_bg, {1, 2, 3});
  EXPECT_EQ(cursor().style.bg_color, page::Color::fromRgb({1, 2, 3}));
  rgb(Tag::underline_color, {4, 5, 6});
  EXPECT_EQ(cursor().style.underline_color, page::Color::fromRgb({4, 5, 6}));
  // A palette index replaces the direct colour set just before; one colour slot holds either kind.
  colour(Tag::underline_color_256, 9);
  EXPECT_EQ(cursor().style.underline_color, page::Color::fromPalette(9));
  ASSERT_TRUE(t.setAttribute(ansi::SgrAttribute::make(Tag::reset_fg)));
  ASSERT_TRUE(t.setAttribute(ansi::SgrAttribute::make(Tag::reset_bg)));
  EXPECT_EQ(cursor().style.fg_color, page::Color::none());
  EXPECT_EQ(cursor().style.bg_color, page::Color::none());
  // The two resets above left the underline colour in place. Unset clears it too, and with nothing
  // left in the style the id returns to 0.
  ASSERT_TRUE(t.setAttribute(ansi::SgrAttribute::make(Tag::unset)));
  EXPECT_EQ(cursor().style.underline_color, page::Color::none());
  EXPECT_EQ(cursor().style_id, 0);
}

// A whole sequence through setAttributes ends on the same style, and the same style id
// state, as its attributes one at a time.
TEST(SgrSequenceTest, MatchesOneAttributeAtATime) {
  // Covers parameters that belong together: 38, 5, 200 is one palette colour and 38, 2, 10, 20, 30
  // one direct colour, with further attributes behind them. The empty list stands beside 0 and
  // unknown codes, alone and between known ones.
  const std::vector<std::vector<uint16_t>> sequences = {
      {1, 34},
      {38, 5, 200, 1, 4},
      {38, 2, 10, 20, 30, 48, 5, 7},
      {0},
      {1, 0},
      {3, 99, 7},  // 99: unknown
      {99},
      {},
  };
  for (const auto& params : sequences) {
    // Separate terminals have separate style sets, so the intermediate styles of one run cannot
    // affect the other's counts.
    Terminal one;
    Terminal many;
    ASSERT_TRUE(one.init(Allocator::heap(), testing::terminalOptions(6, 2, 0)));
    ASSERT_TRUE(many.init(Allocator::heap(), testing::terminalOptions(6, 2, 0)));
    ansi::SgrParser each(params, 0);
    while (auto a = each.next())
      ASSERT_TRUE(one.setAttribute(*a));
    ansi::SgrParser whole(params, 0);
    ASSERT_TRUE(many.setAttributes(whole));
    const Screen::Cursor& a = one.screen().cursor();
    const Screen::Cursor& b = many.screen().cursor();
    EXPECT_EQ(a.style, b.style);
    // Only zero or nonzero is compared; the number itself may depend on which intermediate styles
    // were interned on the way.
    EXPECT_EQ(a.style_id == 0, b.style_id == 0);
    const page::Page& pb = b.page_pin->node->readable();
    // Nothing is printed, so the cursor alone can keep a style alive. Thus {1, 0} must leave no
    // style behind, and {38, 5, 200, 1, 4} exactly one, the final combination.
    EXPECT_EQ(pb.styles.count(), b.style_id == 0 ? 0u : 1u);
    if (b.style_id != 0) {
      EXPECT_EQ(pb.styles.get(pb.memory, b.style_id), b.style);
    }
    EXPECT_EQ(testing::checkTerminal(many), "");
  }
}

// The same with the sequences one after another on one terminal: each starts from the
// style the last one left, including sequences that change nothing, that end where they
// started, or that only hold unknown codes.
TEST(SgrSequenceTest, SequencesInTurnMatchOneAttributeAtATime) {
  // Order matters here because the style carries over: the second {1, 34} changes nothing, {7, 27}
  // sets inverse and takes it back, and {1, 22, 1} goes through a style without bold before ending
  // bold.
  const std::vector<std::vector<uint16_t>> sequences = {
      {1, 34},      {1, 34},    {99},    {1, 22, 1},   {38, 2, 10, 20, 30},
      {22},         {7, 27},    {0},     {},           {48, 5, 7, 58, 5, 9},
      {4, 24, 4},   {38, 5, 3}, {0, 31}, {39, 49, 59}, {1, 0},
      {38, 5, 200}, {}};
  // Created outside the loop, so that the style left by one sequence is the start of the next.
  Terminal one;
  Terminal many;
  ASSERT_TRUE(one.init(Allocator::heap(), testing::terminalOptions(6, 2, 0)));
  ASSERT_TRUE(many.init(Allocator::heap(), testing::terminalOptions(6, 2, 0)));
  for (size_t i = 0; i < sequences.size(); ++i) {
    // Adds the index of the sequence to a failure message, since the checks are the same for all
    // of them.
    SCOPED_TRACE(i);
    const auto& params = sequences[i];
    ansi::SgrParser each(params, 0);
    while (auto a = each.next())
      ASSERT_TRUE(one.setAttribute(*a));
    ansi::SgrParser whole(params, 0);
    ASSERT_TRUE(many.setAttributes(whole));
    const Screen::Cursor& a = one.screen().cursor();
    const Screen::Cursor& b = many.screen().cursor();
    // Stops at the first difference: later sequences would start from unequal styles and only
    // repeat the failure.
    ASSERT_EQ(a.style, b.style);
    ASSERT_EQ(a.style_id == 0, b.style_id == 0);
    const page::Page& pb = b.page_pin->node->readable();
    ASSERT_EQ(pb.styles.count(), b.style_id == 0 ? 0u : 1u);
    if (b.style_id != 0) {
      ASSERT_EQ(pb.styles.get(pb.memory, b.style_id), b.style);
      // The cursor owns exactly one reference. A sequence that ends on the style it started with
      // must neither add a second nor drop the one there is.
      ASSERT_EQ(pb.styles.refCount(pb.memory, b.style_id), 1);
    }
    ASSERT_EQ(testing::checkTerminal(many), "");
  }
}

// The style id remembered for a style is only a guess: once that id has died or been
// given to another style, setting the style again interns it anew.
TEST_F(CursorTest, RememberedStyleIdsAreCheckedBeforeUse) {
  make(4, 2);
  auto fg = [&](uint8_t index) {
    ansi::SgrAttribute a = ansi::SgrAttribute::make(Tag::fg_256);
    a.index = index;
    ASSERT_TRUE(t.setAttribute(a));
  };
  // Reads the colour through the id in the page's style set, not from the cursor's own copy, which
  // would look right even with a wrong id.
  auto expectCursorStyle = [&](uint8_t index) {
    const page::Page& p = cursor().page_pin->node->readable();
    ASSERT_NE(cursor().style_id, 0);
    EXPECT_EQ(p.styles.get(p.memory, cursor().style_id).fg_color, page::Color::fromPalette(index));
    EXPECT_GT(p.styles.refCount(p.memory, cursor().style_id), 0);
  };
  fg(1);
  // The printed cell takes a reference of its own, so the style outlives the cursor's change to
  // another one.
  ASSERT_TRUE(t.print('a'));
  const uint16_t red = cursor().style_id;
  ASSERT_TRUE(t.setAttribute(ansi::SgrAttribute::make(Tag::unset)));
  t.eraseDisplay(ansi::EraseDisplayMode::complete, false);  // the red cell's reference goes
  const page::Page& p = cursor().page_pin->node->readable();
  // Both holders are gone, the cursor through unset and the cell through the erase, so the id is
  // dead and may be given out again.
  EXPECT_EQ(p.styles.refCount(p.memory, red), 0);
  // A style whose probe starts at red's dead item takes its place in the table, and its id.
  const uint16_t red_bucket = p.styles.items(p.memory)[red].bucket;
  ansi::SgrAttribute other = ansi::SgrAttribute::make(Tag::direct_color_fg);
  // Searches for a colour whose hash falls into red's bucket. The counter fills the red and green
  // bytes, so its 65536 values give distinct colours; running out of them fails the test instead
  // of looping on.
  for (uint32_t i = 0;; ++i) {
    ASSERT_LT(i, 1u << 16);
    other.rgb = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 99};
    page::Style st;
    st.fg_color = page::Color::fromRgb(other.rgb);
    if ((st.hash() & p.styles.layout_.table_mask) == red_bucket) break;
  }
  ASSERT_TRUE(t.setAttribute(other));
  // The rest depends on this reuse: without it the remembered id would not point at a foreign
  // style.
  ASSERT_EQ(cursor().style_id, red);
  // Gives the other style a cell reference, so that it stays alive under the reused id when the
  // cursor takes up red again.
  ASSERT_TRUE(t.print('b'));
  fg(1);  // the id remembered for red now holds the other style
  expectCursorStyle(1);
  EXPECT_NE(cursor().style_id, red);
  // Lets go of the cursor's and the cells' references once more, this time to try a remembered id
  // that is dead rather than taken.
  ASSERT_TRUE(t.setAttribute(ansi::SgrAttribute::make(Tag::unset)));
  t.eraseDisplay(ansi::EraseDisplayMode::complete, false);
  fg(1);  // red's id is dead now
  expectCursorStyle(1);
  // Nothing was printed since, so the cursor's reference is the only one.
  EXPECT_EQ(p.styles.refCount(p.memory, cursor().style_id), 1);
}

// Style ids belong to one page: a style the cursor took on an older page, whose id the
// cursor's new page gave to another style, is interned anew there.
TEST_F(CursorTest, AStyleTakenOnAnotherPageIsLookedUpInTheCursorsPage) {
  // The scrollback allowance lets the list grow past its first page, which the loop below needs in
  // order to end.
  make(10, 3, 1 << 20);
  auto fg = [&](uint8_t index) {
    ansi::SgrAttribute a = ansi::SgrAttribute::make(Tag::fg_256);
    a.index = index;
    ASSERT_TRUE(t.setAttribute(a));
  };
  fg(1);
  ASSERT_TRUE(t.print('r'));
  const page::PageList::Node* first = cursor().page_pin->node;
  const uint16_t red = cursor().style_id;
  // The default style holds no id, so the cursor takes no style along and the new page's first
  // interned style is the one set after the loop.
  ASSERT_TRUE(t.setAttribute(ansi::SgrAttribute::make(Tag::unset)));
  // Keeps feeding lines until the cursor's row lies on another page. The carriage return puts the
  // cursor in column 0, so "g" later lands in cell 0 and "r" in cell 1.
  while (cursor().page_pin->node == first) {
    t.carriageReturn();
    ASSERT_TRUE(t.index());
  }
  fg(2);  // the new page's first style, with the id red has on the first page
  // Makes sure the clash exists: the same number means palette 1 on the first page and palette 2
  // on this one.
  ASSERT_EQ(cursor().style_id, red);
  ASSERT_TRUE(t.print('g'));
  fg(1);
  const page::Page& p = cursor().page_pin->node->readable();
  ASSERT_NE(cursor().style_id, red);
  EXPECT_EQ(p.styles.get(p.memory, cursor().style_id).fg_color, page::Color::fromPalette(1));
  ASSERT_TRUE(t.print('r'));
  EXPECT_EQ(testing::checkTerminal(t), "");
  // Checks the printed cell as well as the cursor: cell 1 must name palette 1 through this page's
  // own style set.
  EXPECT_EQ(p.styles.get(p.memory, p.getCells(cursor().page_row)[1].styleId()).fg_color,
            page::Color::fromPalette(1));
}

// ---- shape, repeat, status display, reporting flags ----

TEST_F(CursorTest, CursorStyles) {
  make(4, 2);
  using CS = ansi::CursorStyle;
  // Shape and blinking are kept apart: the shape on the cursor, the blinking in a terminal mode.
  // The default style counts as a steady block.
  const struct {
    CS style;
    Screen::CursorShape shape;
    bool blinking;
  } cases[] = {
      {CS::blinking_block, Screen::CursorShape::block, true},
      {CS::steady_block, Screen::CursorShape::block, false},
      {CS::blinking_underline, Screen::CursorShape::underline, true},
      {CS::steady_underline, Screen::CursorShape::underline, false},
      {CS::blinking_bar, Screen::CursorShape::bar, true},
      {CS::steady_bar, Screen::CursorShape::bar, false},
      {CS::default_, Screen::CursorShape::block, false},
  };
  // Run on one terminal without a reset, so blinking has to be switched off by the steady styles
  // as well as on by the others.
  for (const auto& c : cases) {
    t.setCursorStyle(c.style);
    EXPECT_EQ(cursor().shape, c.shape);
    EXPECT_EQ(t.modes().get(Mode::cursor_blinking), c.blinking);
  }
}

TEST_F(CursorTest, RepeatPrintsThePreviousCharacter) {
  make(10, 2);
  // With no previous character the call succeeds and leaves the screen empty, which screenText
  // shows as dots.
  ASSERT_TRUE(t.printRepeat(3));  // nothing printed yet
  EXPECT_EQ(screenText(t), "..........|..........");
  ASSERT_TRUE(t.print('x'));
  // A count of 0 repeats once, so one printed "x", one repeat and two more make four.
  ASSERT_TRUE(t.printRepeat(0));
  ASSERT_TRUE(t.printRepeat(2));
  EXPECT_EQ(rowText(t, 0), "xxxx......");
  EXPECT_EQ(cursor().x, 4);
}

TEST_F(CursorTest, StatusLineDiscardsPrinting) {
  make(10, 2);
  t.setStatusDisplay(ansi::StatusDisplay::status_line);
  // Discarding still reports success and leaves the cursor in place, which is why "b" lands in
  // column 0.
  ASSERT_TRUE(t.print('a'));
  t.setStatusDisplay(ansi::StatusDisplay::main);
  ASSERT_TRUE(t.print('b'));
  EXPECT_EQ(rowText(t, 0), "b.........");
}

TEST_F(CursorTest, KeyAndMouseReportingFlags) {
  make(4, 2);
  t.setModifyOtherKeys2(true);
  // The flag is bit 1 of the packed word, so the test fixes the layout as well as the setter.
  EXPECT_EQ(t.flags().bits & 0x2u, 0x2u);
  t.setModifyOtherKeys2(false);
  EXPECT_EQ(t.flags().bits & 0x2u, 0u);
  t.setMouseShiftCapture(true);
  // Two bits starting at bit 8 hold this setting: true is stored as 2 and false as 1, so an
  // explicit false differs from zero.
  EXPECT_EQ((t.flags().bits >> 8) & 0x3u, 2u);
  t.setMouseShiftCapture(false);
  EXPECT_EQ((t.flags().bits >> 8) & 0x3u, 1u);
}

TEST_F(CursorTest, KittyKeyboardFlagsAreARingOfEight) {
  make(4, 2);
  using KM = Terminal::KittyKeyboardSetMode;
  EXPECT_EQ(t.kittyKeyboardCurrent(), 0);
  t.kittyKeyboardPush(1);
  t.kittyKeyboardPush(3);
  EXPECT_EQ(t.kittyKeyboardCurrent(), 3);
  // Set changes the current entry without pushing: 3 with 4 added is 7, 7 without 2 is 5, and then
  // 16 replaces the whole value.
  t.kittyKeyboardSet(KM::or_, 4);
  EXPECT_EQ(t.kittyKeyboardCurrent(), 7);
  t.kittyKeyboardSet(KM::not_, 2);
  EXPECT_EQ(t.kittyKeyboardCurrent(), 5);
  t.kittyKeyboardSet(KM::set, 16);
  EXPECT_EQ(t.kittyKeyboardCurrent(), 16);
  // The entry below was untouched by the set calls, so 1 comes back.
  t.kittyKeyboardPop(1);
  EXPECT_EQ(t.kittyKeyboardCurrent(), 1);
  t.kittyKeyboardPop(0);
  EXPECT_EQ(t.kittyKeyboardCurrent(), 1);
  t.kittyKeyboardPop(2);  // past the bottom: the ring wraps to cleared entries
  EXPECT_EQ(t.kittyKeyboardCurrent(), 0);
  for (uint8_t i = 1; i <= 9; ++i)
    t.kittyKeyboardPush(i);  // nine pushes: the first is overwritten
  EXPECT_EQ(t.kittyKeyboardCurrent(), 9);
  // After the nine pushes the ring holds 2 to 9. Seven is the largest pop that still lands on a
  // kept entry, the oldest one, 2.
  t.kittyKeyboardPop(7);
  EXPECT_EQ(t.kittyKeyboardCurrent(), 2);
  t.kittyKeyboardPush(5);
  t.kittyKeyboardPop(8);  // above 7: everything cleared
  EXPECT_EQ(t.kittyKeyboardCurrent(), 0);
  t.kittyKeyboardPush(31);
  EXPECT_EQ(t.kittyKeyboardCurrent(), 31);
}

TEST_F(CursorTest, PointerShape) {
  make(4, 2);
  EXPECT_EQ(t.mouseShape(), ansi::MouseShape::text);
  // The name "hand" is accepted as another word for the pointer shape.
  t.setMouseShape(*ansi::mouseShapeFromString("hand"));
  EXPECT_EQ(t.mouseShape(), ansi::MouseShape::pointer);
}

TEST(CursorPwdTest, WorkingDirectoryGrowsAndFailsEmpty) {
  // Declared before the terminal, so it is still there for the allocations the terminal gives
  // back.
  nuvix::testing::FailingAllocator failing;
  Terminal t;
  Terminal::Options o;
  o.cols = 4;
  o.rows = 2;
  o.max_scrollback = 0;
  ASSERT_TRUE(t.init(failing.allocator(), o));
  ASSERT_TRUE(t.setPwd("/home/user"));
  EXPECT_EQ(t.pwd().view(), "/home/user");
  EXPECT_EQ(t.pwd().capacity, 128u);
  ASSERT_TRUE(t.setPwd("/tmp"));  // shorter: the buffer is reused
  EXPECT_EQ(t.pwd().view(), "/tmp");
  EXPECT_EQ(t.pwd().capacity, 128u);
  const std::string longer(300, 'd');
  ASSERT_TRUE(t.setPwd(longer));
  EXPECT_EQ(t.pwd().view(), longer);
  // The buffer grows by half its capacity plus 128: 128 + 64 + 128 = 320, enough for the 300 bytes
  // in one step.
  EXPECT_EQ(t.pwd().capacity, 128u + 64u + 128u);
  failing.setBudget(0);
  // Needs more than the 320 bytes available, so it must allocate, and the zero budget makes that
  // fail. Afterwards the directory is empty, neither the old path nor part of the new one.
  auto r = t.setPwd(std::string(1000, 'e'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), page::Error::OutOfMemory);
  EXPECT_EQ(t.pwd().view(), "");
  failing.setBudget(~size_t{0});
  t.deinit();
  // Nothing may remain allocated after deinit, the buffer that the failed call left behind
  // included.
  EXPECT_EQ(failing.live(), 0u);
}

TEST_F(CursorTest, ScrollViewport) {
  make(4, 2, 10 * page::std_page_size);
  // On the bottom row an index scrolls, so the five below push five rows into the scrollback.
  at(0, 1);
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(t.index());
  page::PageList& pages = t.screen().pages();
  // Cleared first, to show that scrolling the viewport marks the images for redrawing.
  t.screen().kitty_images.dirty = false;
  t.scrollViewport(Terminal::ScrollViewport::toTop());
  EXPECT_EQ(pages.viewport(), page::PageList::Viewport::top);
  EXPECT_TRUE(t.screen().kitty_images.dirty);
  t.scrollViewport(Terminal::ScrollViewport::byDelta(2));
  // Screen coordinates count from the oldest row, so two rows down from the top is y 2.
  EXPECT_EQ(pages.pointFromPin(page::Tag::screen, pages.getTopLeft(page::Tag::viewport))->coord.y,
            2u);
  t.scrollViewport(Terminal::ScrollViewport::toBottom());
  EXPECT_EQ(pages.viewport(), page::PageList::Viewport::active);
}

TEST_F(CursorTest, CursorIsAtPrompt) {
  make(4, 4);
  // The answer comes from the nearest marked row at or above the cursor. From row 3 a prompt on
  // row 1 counts, a command on row 2 then hides it, and input on row 3 itself counts again.
  at(1, 3);
  EXPECT_FALSE(t.cursorIsAtPrompt());
  rowAt(t, 1)->setSemanticPrompt(Row::SemanticPrompt::prompt);
  EXPECT_TRUE(t.cursorIsAtPrompt());
  rowAt(t, 2)->setSemanticPrompt(Row::SemanticPrompt::command);
  EXPECT_FALSE(t.cursorIsAtPrompt());
  rowAt(t, 3)->setSemanticPrompt(Row::SemanticPrompt::input);
  EXPECT_TRUE(t.cursorIsAtPrompt());
  EXPECT_EQ(pos(), XY(1, 3));
  // On the alternate screen the answer is false, although the primary screen's rows keep their
  // marks.
  ASSERT_TRUE(t.switchScreenMode(Terminal::AltScreenMode::alt_screen, true));
  EXPECT_FALSE(t.cursorIsAtPrompt());
}

TEST_F(CursorTest, LineFeedModeAndNextLine) {
  make(6, 3);
  at(3, 0);
  ASSERT_TRUE(t.linefeed());
  EXPECT_EQ(pos(), XY(3, 1));
  // With this mode a line feed also returns to the left edge, so column 3 becomes 0.
  ASSERT_TRUE(t.setMode(Mode::linefeed, true));
  ASSERT_TRUE(t.linefeed());
  EXPECT_EQ(pos(), XY(0, 2));
  at(4, 1);
  ASSERT_TRUE(t.nextLine());
  EXPECT_EQ(pos(), XY(0, 2));
  // Text on the top row makes the scroll visible: when nextLine runs on the last row, "abcdef"
  // leaves the screen and the cursor row stays 2.
  writeRow(t, 0, "abcdef");
  ASSERT_TRUE(t.nextLine());  // at the bottom: scrolls
  EXPECT_EQ(pos(), XY(0, 2));
  EXPECT_EQ(screenText(t), "......|......|......");
}

TEST_F(CursorTest, ProtectionModes) {
  make(4, 2);
  t.setProtectedMode(ansi::ProtectedMode::iso);
  EXPECT_TRUE(cursor().protected_);
  EXPECT_EQ(t.screen().protectedMode(), ansi::ProtectedMode::iso);
  // Turning protection off affects only what the cursor prints next. The screen still remembers
  // iso as the last mode used, until dec replaces it.
  t.setProtectedMode(ansi::ProtectedMode::off);
  EXPECT_FALSE(cursor().protected_);
  EXPECT_EQ(t.screen().protectedMode(), ansi::ProtectedMode::iso);
  t.setProtectedMode(ansi::ProtectedMode::dec);
  EXPECT_TRUE(cursor().protected_);
  EXPECT_EQ(t.screen().protectedMode(), ansi::ProtectedMode::dec);
}

TEST_F(CursorTest, SingleShiftAndInvocation) {
  make(4, 2);
  t.invokeCharset(ansi::CharsetActiveSlot::GR, ansi::CharsetSlot::G3, false);
  EXPECT_EQ(t.screen().charset().gr, 3);
  // A single shift is recorded on its own and leaves GL at 0; a locking invocation, as for GR
  // above, changes the slot itself.
  t.invokeCharset(ansi::CharsetActiveSlot::GL, ansi::CharsetSlot::G2, true);
  EXPECT_EQ(t.screen().charset().single_shift, 2);
  EXPECT_EQ(t.screen().charset().gl, 0);
}

}  // namespace
}  // namespace nuvix::terminal
