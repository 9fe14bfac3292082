/*
 * Exercises a terminal's line, character, erase and scroll operations and compares the rows they
 * leave with expected text. Most single operations are rows of a table: one runner writes the
 * starting screen, sets margins, places the cursor, applies the operation and compares. Separate
 * tests cover what text cannot show, such as cursor position, pending wrap, styles, graphemes,
 * hyperlinks, scrollback size and log lines. Later tests put the active area across two pages and
 * expect the same outcome as on one page, then make allocation fail partway. The terminal checker
 * runs after nearly every scenario, because a wrong reference count or stale cursor pointer can
 * leave the text looking right.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "support/log_capture.h"
#include "terminal/terminal_edit_support.h"

namespace nuvix::terminal {
namespace {

using edit_testing::cellAt;
using edit_testing::rowAt;
using edit_testing::rowText;
using edit_testing::screenText;
using edit_testing::writeRow;
using edit_testing::writeScreen;
using page::Cell;
using page::Point;
using page::Row;
using testing::checkTerminal;
using EL = ansi::EraseLineMode;
using ED = ansi::EraseDisplayMode;

// ---- a table of editing operations on small screens ----

enum class Op { IL, DL, ICH, DCH, ECH, EL0, EL1, EL2, SU, SD, RI, IND };

// One table row: a starting screen, margins, a cursor cell and an operation, with the screen
// expected afterwards. Margins count from 1 as in the escape sequences, while x and y count from
// 0, so left margin 2 is column 1.
struct EditCase {
  const char* name;
  uint16_t cols, rows;
  const char* before;
  uint16_t top, bottom;  // DECSTBM, 1-based (0, 0: none)
  uint16_t left, right;  // DECSLRM, 1-based (0, 0: none)
  uint16_t x, y;
  Op op;
  // Passed to the operations that take a count; EL, RI and IND ignore it, and their rows hold 0.
  uint16_t n;
  const char* after;
};

// The base fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class EditTable : public edit_testing::TerminalTest,
                  public ::testing::WithParamInterface<EditCase> {};

// Each case runs twice: on plain rows and on rows whose text carries a style (styled
// rows take the general cell move; plain ones may be copied as bytes). The result is
// the same text.
void runEditCase(Terminal& t, const EditCase& c, bool styled_text);

// No scrollback is asked for, so rows that leave the top of the screen are not part of what these
// cases look at.
TEST_P(EditTable, Screen) {
  make(GetParam().cols, GetParam().rows);
  runEditCase(t, GetParam(), false);
}

// Same cases and same expected text as the plain run; a difference between the two points at the
// choice of cell move and not at the table.
TEST_P(EditTable, ScreenOfStyledText) {
  make(GetParam().cols, GetParam().rows);
  runEditCase(t, GetParam(), true);
}

// The steps are ordered so that each leaves the next undisturbed: text first, on a screen without
// margins, then margins, then the cursor. It returns void because the ASSERT macros need that; a
// failed one leaves this function at once.
void runEditCase(Terminal& t, const EditCase& c, bool styled_text) {
  auto at = [&](uint16_t x, uint16_t y) { t.screen().cursorAbsolute(x, y); };
  // Setting bold only leaves the style pending on the cursor; writeRow resolves it and takes one
  // reference for each cell it writes.
  if (styled_text) {
    ASSERT_TRUE(t.setAttribute(ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::bold)));
  }
  writeScreen(t, c.before);
  // Back to the default style before the operation, so that just the text is styled and the
  // operation itself runs with a plain cursor.
  if (styled_text) {
    ASSERT_TRUE(t.setAttribute(ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::unset)));
  }
  if (c.top) t.setTopAndBottomMargin(c.top, c.bottom);
  // DECSLRM has effect only while the left and right margin mode is on, so the mode has to be set
  // before the margins.
  if (c.left) {
    ASSERT_TRUE(t.setMode(ansi::Mode::enable_left_and_right_margin, true));
    t.setLeftAndRightMargin(c.left, c.right);
  }
  // Placed after the margins, so the operation starts from this cell whatever setting them did to
  // the cursor.
  at(c.x, c.y);
  // The line and scroll operations, index and reverseIndex report failure and are asserted; the
  // character and erase operations return nothing to test.
  switch (c.op) {
    case Op::IL:
      ASSERT_TRUE(t.insertLines(c.n));
      break;
    case Op::DL:
      ASSERT_TRUE(t.deleteLines(c.n));
      break;
    case Op::ICH:
      t.insertBlanks(c.n);
      break;
    case Op::DCH:
      t.deleteChars(c.n);
      break;
    case Op::ECH:
      t.eraseChars(c.n);
      break;
    case Op::EL0:
      t.eraseLine(EL::right, false);
      break;
    case Op::EL1:
      t.eraseLine(EL::left, false);
      break;
    case Op::EL2:
      t.eraseLine(EL::complete, false);
      break;
    case Op::SU:
      ASSERT_TRUE(t.scrollUp(c.n));
      break;
    case Op::SD:
      ASSERT_TRUE(t.scrollDown(c.n));
      break;
    case Op::RI:
      ASSERT_TRUE(t.reverseIndex());
      break;
    case Op::IND:
      ASSERT_TRUE(t.index());
      break;
  }
  EXPECT_EQ(screenText(t), c.after);
  // Checked here as well as in TearDown, so a broken page is reported next to the text of the same
  // case.
  EXPECT_EQ(checkTerminal(t), "");
}

// Worked example: DeleteLineInsideLeftRightMargins has margins 2 to 5, which are columns 1 to 4.
// Row 0 keeps its a and f and takes hijk from row 1, row 1 takes nopq from row 2, and row 2 is
// blanked between m and r: "ahijkf|gnopql|m....r". Where an edge of the moved range cuts a wide
// character, both halves end up blank: with "abcD_f", margins 1 to 4 and one blank inserted at
// column 0, D sits on the margin and its tail outside, giving ".abc.f".
const EditCase kEditCases[] = {
    // Lines.
    {"DeleteLine", 4, 4, "aaaa|bbbb|cccc|dddd", 0, 0, 0, 0, 0, 1, Op::DL, 1, "aaaa|cccc|dddd|...."},
    {"DeleteLinesPastTheBottom", 4, 4, "aaaa|bbbb|cccc|dddd", 0, 0, 0, 0, 0, 1, Op::DL, 9,
     "aaaa|....|....|...."},
    {"DeleteLineZeroDoesNothing", 4, 3, "aaaa|bbbb|cccc", 0, 0, 0, 0, 0, 0, Op::DL, 0,
     "aaaa|bbbb|cccc"},
    {"DeleteLineBelowTheRegion", 4, 4, "aaaa|bbbb|cccc|dddd", 2, 3, 0, 0, 0, 3, Op::DL, 1,
     "aaaa|bbbb|cccc|dddd"},
    {"DeleteLineInsideTheRegion", 4, 4, "aaaa|bbbb|cccc|dddd", 1, 3, 0, 0, 0, 0, Op::DL, 1,
     "bbbb|cccc|....|dddd"},
    {"InsertLine", 4, 4, "aaaa|bbbb|cccc|dddd", 0, 0, 0, 0, 0, 1, Op::IL, 1, "aaaa|....|bbbb|cccc"},
    {"InsertLinesPastTheBottom", 4, 4, "aaaa|bbbb|cccc|dddd", 0, 0, 0, 0, 0, 2, Op::IL, 5,
     "aaaa|bbbb|....|...."},
    {"InsertLineInsideTheRegion", 4, 4, "aaaa|bbbb|cccc|dddd", 2, 3, 0, 0, 0, 1, Op::IL, 1,
     "aaaa|....|bbbb|dddd"},
    {"InsertLineAboveTheRegion", 4, 4, "aaaa|bbbb|cccc|dddd", 2, 3, 0, 0, 0, 0, Op::IL, 1,
     "aaaa|bbbb|cccc|dddd"},
    {"DeleteLineInsideLeftRightMargins", 6, 3, "abcdef|ghijkl|mnopqr", 0, 0, 2, 5, 1, 0, Op::DL, 1,
     "ahijkf|gnopql|m....r"},
    {"InsertLineInsideLeftRightMargins", 6, 3, "abcdef|ghijkl|mnopqr", 0, 0, 2, 5, 1, 0, Op::IL, 1,
     "a....f|gbcdel|mhijkr"},
    {"DeleteLineLeftOfTheLeftMargin", 6, 2, "abcdef|ghijkl", 0, 0, 2, 5, 0, 0, Op::DL, 1,
     "abcdef|ghijkl"},
    // The wide H's tail lies on the left margin: it becomes two blank cells first.
    {"DeleteLineSplitsAWideCharacterAtTheLeftMargin", 6, 3, "abcdef|gH_jkl|mnopqr", 0, 0, 3, 6, 2,
     0, Op::DL, 1, "ab.jkl|g.opqr|mn...."},
    // The wide C starts on the right margin: it loses its text, its tail stays outside.
    {"InsertLineSplitsAWideCharacterAtTheRightMargin", 6, 2, "abcdef|ghiJ_l", 0, 0, 1, 4, 0, 0,
     Op::IL, 1, "....ef|abcd.l"},
    {"DeleteLinesBlankedRowKeepsWideCharactersWhole", 6, 2, "abcdef|gH_jkl", 0, 0, 3, 6, 2, 0,
     Op::DL, 2, "ab....|g....."},
    // Characters.
    {"InsertBlanks", 6, 1, "abcdef", 0, 0, 0, 0, 1, 0, Op::ICH, 2, "a..bcd"},
    {"InsertBlanksInsideTheRightMargin", 6, 1, "abcdef", 0, 0, 1, 4, 1, 0, Op::ICH, 1, "a.bcef"},
    {"InsertBlanksRightOfTheMarginDoesNothing", 6, 1, "abcdef", 0, 0, 1, 4, 5, 0, Op::ICH, 1,
     "abcdef"},
    {"InsertBlanksPushesAWideCharacterAcrossTheMargin", 6, 1, "abC_ef", 0, 0, 1, 4, 0, 0, Op::ICH,
     1, ".ab.ef"},
    {"InsertBlanksShiftsAWideCharacterWhole", 6, 1, "abC_ef", 0, 0, 0, 0, 0, 0, Op::ICH, 1,
     ".abC_e"},
    {"InsertBlanksOnASpacerTail", 6, 1, "aB_def", 0, 0, 0, 0, 2, 0, Op::ICH, 1, "a...de"},
    {"InsertBlanksZeroRepairsASpacerTailOnly", 6, 1, "aB_def", 0, 0, 0, 0, 2, 0, Op::ICH, 0,
     "a..def"},
    {"InsertBlanksBlanksAWideCharacterAcrossTheRightMargin", 6, 1, "abcD_f", 0, 0, 1, 4, 0, 0,
     Op::ICH, 1, ".abc.f"},
    {"DeleteChars", 6, 1, "abcdef", 0, 0, 0, 0, 1, 0, Op::DCH, 2, "adef.."},
    {"DeleteCharsInsideTheRightMargin", 6, 1, "abcdef", 0, 0, 1, 4, 1, 0, Op::DCH, 1, "acd.ef"},
    {"DeleteCharsSplitsAWideCharacter", 6, 1, "abC_ef", 0, 0, 0, 0, 1, 0, Op::DCH, 2, "a.ef.."},
    {"DeleteCharsZeroDoesNothing", 6, 1, "abcdef", 0, 0, 0, 0, 1, 0, Op::DCH, 0, "abcdef"},
    {"DeleteCharsAcrossTheRightMarginBlanksTheWideCharacter", 6, 1, "abcD_f", 0, 0, 1, 4, 0, 0,
     Op::DCH, 1, "bc...f"},
    {"EraseCharsZeroErasesOne", 6, 1, "abcdef", 0, 0, 0, 0, 1, 0, Op::ECH, 0, "a.cdef"},
    {"EraseCharsIgnoresTheMargins", 6, 1, "abcdef", 0, 0, 1, 3, 2, 0, Op::ECH, 3, "ab...f"},
    {"EraseCharsTakesTheTailOfAWideCharacter", 6, 1, "abC_ef", 0, 0, 0, 0, 1, 0, Op::ECH, 2,
     "a...ef"},
    {"EraseCharsFromATailTakesTheHead", 6, 1, "aB_def", 0, 0, 0, 0, 2, 0, Op::ECH, 1, "a..def"},
    {"EraseLineRight", 6, 1, "abcdef", 0, 0, 0, 0, 2, 0, Op::EL0, 0, "ab...."},
    {"EraseLineRightFromASpacerTail", 6, 1, "aB_def", 0, 0, 0, 0, 2, 0, Op::EL0, 0, "a....."},
    {"EraseLineLeft", 6, 1, "abcdef", 0, 0, 0, 0, 2, 0, Op::EL1, 0, "...def"},
    {"EraseLineLeftOnAWideCharacter", 6, 1, "aB_def", 0, 0, 0, 0, 1, 0, Op::EL1, 0, "...def"},
    {"EraseLineComplete", 6, 1, "abcdef", 0, 0, 2, 4, 2, 0, Op::EL2, 0, "......"},
    // Scrolling.
    {"ScrollUpFullScreen", 4, 3, "aaaa|bbbb|cccc", 0, 0, 0, 0, 2, 1, Op::SU, 1, "bbbb|cccc|...."},
    {"ScrollUpInsideTheRegion", 4, 4, "aaaa|bbbb|cccc|dddd", 2, 3, 0, 0, 0, 0, Op::SU, 1,
     "aaaa|cccc|....|dddd"},
    {"ScrollUpAboveABottomMargin", 4, 4, "aaaa|bbbb|cccc|dddd", 1, 3, 0, 0, 0, 0, Op::SU, 2,
     "cccc|....|....|dddd"},
    {"ScrollUpZeroDoesNothing", 4, 3, "aaaa|bbbb|cccc", 0, 0, 0, 0, 0, 0, Op::SU, 0,
     "aaaa|bbbb|cccc"},
    {"ScrollUpInsideLeftRightMargins", 4, 2, "abcd|efgh", 0, 0, 2, 3, 0, 0, Op::SU, 1, "afgd|e..h"},
    {"ScrollDown", 4, 3, "aaaa|bbbb|cccc", 0, 0, 0, 0, 1, 2, Op::SD, 1, "....|aaaa|bbbb"},
    {"ScrollDownInsideTheRegion", 4, 4, "aaaa|bbbb|cccc|dddd", 2, 3, 0, 0, 0, 0, Op::SD, 1,
     "aaaa|....|bbbb|dddd"},
    {"ReverseIndexAtTheTopInsertsALine", 4, 3, "aaaa|bbbb|cccc", 0, 0, 0, 0, 2, 0, Op::RI, 0,
     "....|aaaa|bbbb"},
    {"ReverseIndexAboveTheRegionStopsAtRowZero", 4, 4, "aaaa|bbbb|cccc|dddd", 3, 4, 0, 0, 0, 0,
     Op::RI, 0, "aaaa|bbbb|cccc|dddd"},
    {"IndexAtTheBottomOfAnInnerRegion", 4, 4, "aaaa|bbbb|cccc|dddd", 2, 3, 0, 0, 1, 2, Op::IND, 0,
     "aaaa|cccc|....|dddd"},
    {"IndexAtTheBottomInsideLeftRightMargins", 4, 2, "abcd|efgh", 0, 0, 2, 3, 1, 1, Op::IND, 0,
     "afgd|e..h"},
    {"IndexAtTheBottomLeftOfTheLeftMargin", 4, 2, "abcd|efgh", 0, 0, 2, 3, 0, 1, Op::IND, 0,
     "abcd|efgh"},
    {"IndexOnTheLastRowBelowTheRegion", 4, 3, "aaaa|bbbb|cccc", 1, 2, 0, 0, 0, 2, Op::IND, 0,
     "aaaa|bbbb|cccc"},
};

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, EditTable, ::testing::ValuesIn(kEditCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- cursor effects ----

class EditTest : public edit_testing::TerminalTest {};

// IL and DL end with the cursor on the left margin of the row they started on. Margin 2 is column
// 1, so the cursor goes from column 3 to 1 on row 1, and from column 4 to 1 on row 2.
TEST_F(EditTest, LineOperationsMoveTheCursorToTheLeftMargin) {
  make(6, 4);
  ASSERT_TRUE(t.setMode(ansi::Mode::enable_left_and_right_margin, true));
  t.setLeftAndRightMargin(2, 5);
  at(3, 1);
  // Set by hand so that the check below can tell that inserting lines clears it.
  t.screen().cursorSetPendingWrap(true);
  ASSERT_TRUE(t.insertLines(1));
  EXPECT_EQ(cursor().x, 1);
  EXPECT_EQ(cursor().y, 1);
  EXPECT_FALSE(cursor().pending_wrap);
  at(4, 2);
  ASSERT_TRUE(t.deleteLines(1));
  EXPECT_EQ(cursor().x, 1);
  EXPECT_EQ(cursor().y, 2);
}

// At the top row reverse index shifts the lines down as an insert would, yet unlike IL it must
// leave the column and the pending wrap alone.
TEST_F(EditTest, ReverseIndexKeepsTheCursorAndItsPendingWrap) {
  make(4, 3);
  writeScreen(t, "aaaa|bbbb|cccc");
  at(3, 0);
  t.screen().cursorSetPendingWrap(true);
  ASSERT_TRUE(t.reverseIndex());
  EXPECT_EQ(screenText(t), "....|aaaa|bbbb");
  EXPECT_EQ(cursor().x, 3);
  EXPECT_EQ(cursor().y, 0);
  EXPECT_TRUE(cursor().pending_wrap);
}

// The two scrolls use different counts, so the content does not return to where it was; the cursor
// still has to stay on its cell with its wrap pending.
TEST_F(EditTest, ScrollKeepsTheCursor) {
  make(4, 4);
  writeScreen(t, "aaaa|bbbb|cccc|dddd");
  at(2, 1);
  t.screen().cursorSetPendingWrap(true);
  ASSERT_TRUE(t.scrollUp(2));
  ASSERT_TRUE(t.scrollDown(1));
  EXPECT_EQ(cursor().x, 2);
  EXPECT_EQ(cursor().y, 1);
  EXPECT_TRUE(cursor().pending_wrap);
}

// With a scrollback budget and no margins, index on the last row adds a row and moves the active
// area down by one: 3 active rows plus 1 in history make 4.
TEST_F(EditTest, LineFeedAtTheBottomSendsTheTopRowToScrollback) {
  make(4, 3, 10 * page::std_page_size);
  writeScreen(t, "aaaa|bbbb|cccc");
  at(1, 2);
  ASSERT_TRUE(t.index());
  EXPECT_EQ(screenText(t), "bbbb|cccc|....");
  EXPECT_EQ(t.screen().pages().totalRows(), 4u);
  // History row 0 is the oldest one, here the former top row "aaaa".
  EXPECT_EQ(t.screen().pages().pin(Point::history(0, 0))->cell()->codepoint(), uint32_t{'a'});
  EXPECT_EQ(cursor().y, 2);
}

// The top margin is not row 0, so the line pushed out of the region is dropped and not saved: the
// total stays at the 4 active rows. The cursor must also come out of the row moves still holding
// its bold style.
TEST_F(EditTest, LineFeedAtAnInnerBottomMarginKeepsScrollbackAndTheCursorStyle) {
  make(4, 4, 10 * page::std_page_size);
  writeScreen(t, "aaaa|bbbb|cccc|dddd");
  ansi::SgrAttribute bold = ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::bold);
  ASSERT_TRUE(t.setAttribute(bold));  // a style without a background colour
  t.setTopAndBottomMargin(2, 3);
  at(0, 2);
  ASSERT_TRUE(t.index());
  EXPECT_EQ(screenText(t), "aaaa|cccc|....|dddd");
  EXPECT_EQ(t.screen().pages().totalRows(), 4u);
  EXPECT_NE(cursor().style_id, 0);
}

// The cells of the new row carry the palette colour as their content instead of text, which is why
// rowText shows them as "." and the colour has to be read from the cell itself. Column 3 is tested
// to show that the fill reaches the end of the row.
TEST_F(EditTest, LineFeedWithABackgroundColourFillsTheNewRow) {
  make(4, 3);
  writeScreen(t, "aaaa|bbbb|cccc");
  ansi::SgrAttribute bg = ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::bg_256);
  bg.index = 42;
  ASSERT_TRUE(t.setAttribute(bg));
  t.setTopAndBottomMargin(2, 3);
  at(0, 2);
  ASSERT_TRUE(t.index());
  EXPECT_EQ(screenText(t), "aaaa|cccc|....");
  EXPECT_EQ(cellAt(t, 3, 2)->contentTag(), Cell::ContentTag::bg_color_palette);
  EXPECT_EQ(cellAt(t, 3, 2)->colorPalette(), 42);
}

TEST_F(EditTest, DeleteCharsResetsTheSoftWrap) {
  make(4, 2);
  writeScreen(t, "abcd|efgh");
  // A soft wrap is recorded twice, on the row that wraps and on the row that continues it. Both
  // flags are set by hand, and deleting a character in the upper row must clear the two together,
  // or the rows would disagree.
  rowAt(t, 0)->set(Row::kWrap, true);
  rowAt(t, 1)->set(Row::kWrapContinuation, true);
  at(1, 0);
  t.deleteChars(1);
  EXPECT_FALSE(rowAt(t, 0)->wrap());
  EXPECT_FALSE(rowAt(t, 1)->wrapContinuation());
}

// Graphemes and hyperlinks are looked up through the page by cell, so shifting cells has to carry
// these entries along. The c at column 2 gets a combining mark and the d at column 3 a link; two
// blanks inserted at column 1 move them to columns 4 and 5, and deleting three characters at
// column 0 brings them to 1 and 2.
TEST_F(EditTest, ShiftedCellsKeepTheirGraphemesAndHyperlinks) {
  make(8, 2);
  writeRow(t, 0, "abcdefgh");
  page::Page& p = t.screen().pages().first()->readable();
  ASSERT_TRUE(p.appendGrapheme(p.getRow(0), p.getCell(0, 2), 0x301));
  ASSERT_TRUE(t.screen().startHyperlink("http://x", std::nullopt));
  at(3, 0);
  ASSERT_TRUE(t.screen().cursorSetHyperlink());
  // The link is ended before the edits so that it stays on the d alone and the cursor no longer
  // carries it.
  t.screen().endHyperlink();
  at(1, 0);
  t.insertBlanks(2);
  EXPECT_EQ(rowText(t, 0), "a..bcdef");
  ASSERT_EQ(p.lookupGrapheme(p.getCell(0, 4)).size(), 1u);
  EXPECT_TRUE(p.lookupHyperlink(p.getCell(0, 5)).has_value());
  EXPECT_EQ(checkTerminal(t), "");
  at(0, 0);
  t.deleteChars(3);
  EXPECT_EQ(rowText(t, 0), "bcdef...");
  ASSERT_EQ(p.lookupGrapheme(p.getCell(0, 1)).size(), 1u);
  EXPECT_TRUE(p.lookupHyperlink(p.getCell(0, 2)).has_value());
}

// ---- protection ----

struct ProtectCase {
  const char* name;
  ansi::ProtectedMode mode;  // how cells 2 and 3 were protected
  int op;                    // 0 ECH, 1 EL, 2 ED
  bool selective;            // the ? form
  const char* after;
};

// Combines the terminal fixture with a protection case, in the same way as the editing table.
class ProtectTable : public edit_testing::TerminalTest,
                     public ::testing::WithParamInterface<ProtectCase> {};

// The row is written in three pieces so that only "cd" is written while protection is on; writeRow
// copies the cursor's protected flag into its cells.
TEST_P(ProtectTable, Erase) {
  const ProtectCase& c = GetParam();
  make(6, 2);
  writeRow(t, 0, "ab");
  t.setProtectedMode(c.mode);
  writeRow(t, 0, "cd", 2);
  // Off stops new cells from being protected, but the iso cases still expect a plain erase to
  // spare "cd" afterwards. The erase therefore depends on the mode used last and not just on the
  // cursor's present flag.
  t.setProtectedMode(ansi::ProtectedMode::off);
  writeRow(t, 0, "ef", 4);
  writeRow(t, 1, "ghijkl");
  at(0, 0);
  // ECH takes no selective argument, so the table leaves that field false for operation 0.
  switch (c.op) {
    case 0:
      t.eraseChars(6);
      break;
    case 1:
      t.eraseLine(EL::complete, c.selective);
      break;
    case 2:
      t.eraseDisplay(ED::complete, c.selective);
      break;
  }
  EXPECT_EQ(rowText(t, 0), c.after);
  // Row 1 holds no protected cells, so a display erase has to empty it completely; the other two
  // operations act on row 0 and need no check here.
  if (c.op == 2) {
    EXPECT_EQ(rowText(t, 1), "......");
  }
}

// Iso protection holds against the plain erases listed here, while dec protection yields to them
// and holds only against the selective form. Either way the unprotected "ab" and "ef" go.
const ProtectCase kProtectCases[] = {
    {"IsoEraseChars", ansi::ProtectedMode::iso, 0, false, "..cd.."},
    {"IsoEraseLine", ansi::ProtectedMode::iso, 1, false, "..cd.."},
    {"IsoEraseDisplay", ansi::ProtectedMode::iso, 2, false, "..cd.."},
    {"DecEraseChars", ansi::ProtectedMode::dec, 0, false, "......"},
    {"DecEraseLine", ansi::ProtectedMode::dec, 1, false, "......"},
    {"DecSelectiveEraseLine", ansi::ProtectedMode::dec, 1, true, "..cd.."},
    {"DecEraseDisplay", ansi::ProtectedMode::dec, 2, false, "......"},
    {"DecSelectiveEraseDisplay", ansi::ProtectedMode::dec, 2, true, "..cd.."},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProtectTable, ::testing::ValuesIn(kProtectCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- erase display ----

TEST_F(EditTest, EraseBelowAndAbove) {
  // Both directions include the cursor's own cell. From column 1 of row 1, erasing below leaves
  // "b..." and erasing above leaves "..bb". The screen can be rewritten between the two without
  // placing the cursor again, because writeRow puts it back.
  make(4, 3);
  writeScreen(t, "aaaa|bbbb|cccc");
  at(1, 1);
  t.eraseDisplay(ED::below, false);
  EXPECT_EQ(screenText(t), "aaaa|b...|....");
  writeScreen(t, "aaaa|bbbb|cccc");
  t.eraseDisplay(ED::above, false);
  EXPECT_EQ(screenText(t), "....|..bb|cccc");
}

TEST_F(EditTest, EraseCompleteAfterAPromptKeepsTheScreenInScrollback) {
  make(4, 3, 10 * page::std_page_size);
  writeScreen(t, "out.|$ ls|....");
  // The prompt marks are what decide the outcome: the lowest marked row is shell input, so the
  // complete erase first moves the rows in use into the scrollback.
  rowAt(t, 0)->setSemanticPrompt(Row::SemanticPrompt::command);
  rowAt(t, 1)->setSemanticPrompt(Row::SemanticPrompt::input);
  at(2, 1);
  // Clears earlier dirty state, so the kDirtyClear flag seen at the end must come from the erase.
  t.clearDirty();
  t.eraseDisplay(ED::complete, false);
  EXPECT_EQ(screenText(t), "....|....|....");
  page::PageList& pages = t.screen().pages();
  // Two rows in use went to history and the active area still has 3, hence 5.
  ASSERT_EQ(pages.totalRows(), 5u);  // the trailing blank row was not pushed
  EXPECT_EQ(pages.pin(Point::history(0, 0))->cell()->codepoint(), uint32_t{'o'});
  EXPECT_EQ(pages.pin(Point::history(0, 1))->cell()->codepoint(), uint32_t{'$'});
  EXPECT_EQ(cursor().x, 2);
  EXPECT_EQ(cursor().y, 1);
  EXPECT_TRUE(t.flags().get(Terminal::Flags::kDirtyClear));
}

// The marks are the other way round from the test before: command output is now below the input.
// The erase then wipes in place and adds nothing to history, so a running program that clears the
// screen does not fill the scrollback.
TEST_F(EditTest, EraseCompleteAfterCommandOutputOnlyErases) {
  make(4, 3, 10 * page::std_page_size);
  writeScreen(t, "$ ls|out.|....");
  rowAt(t, 0)->setSemanticPrompt(Row::SemanticPrompt::input);
  rowAt(t, 1)->setSemanticPrompt(Row::SemanticPrompt::command);
  t.eraseDisplay(ED::complete, false);
  EXPECT_EQ(screenText(t), "....|....|....");
  EXPECT_EQ(t.screen().pages().totalRows(), 3u);
}

TEST_F(EditTest, EraseCompleteAtAPromptWithAStyledCursorOnASmallBudget) {
  // Without scrollback budget the pages pushed out are recycled, at times the one the
  // cursor's row and style were in; the cursor must come back with valid references.
  make(1500, 40, 0);
  // A background colour and an open hyperlink give the cursor two references into its page, both
  // of which must be moved when that page goes away.
  ansi::SgrAttribute bg = ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::bg_256);
  bg.index = 3;
  ASSERT_TRUE(t.setAttribute(bg));
  ASSERT_TRUE(t.screen().startHyperlink("http://x", std::nullopt));
  for (uint16_t i = 0; i < 12; ++i) {
    // Every round needs a fresh prompt, since the erase of the round before removed it. On the
    // last row it also leaves no blank rows below it, so the whole screen is pushed out.
    writeRow(t, 39, "$ x");
    rowAt(t, 39)->setSemanticPrompt(Row::SemanticPrompt::prompt);
    // Even rounds put the cursor on the last row and odd ones on the first, so it gets caught at
    // both ends of the area being moved.
    const uint16_t y = i % 2 ? 0 : 39;
    at(3, y);
    t.eraseDisplay(ED::complete, false);
    ASSERT_EQ(checkTerminal(t), "") << "round " << i;
    EXPECT_EQ(cursor().y, y);
    EXPECT_NE(cursor().hyperlink_id, 0);
  }
}

TEST_F(EditTest, CursorReloadAfterItsRowWentIntoTheScrollbackKeepsItsReferences) {
  // Wide rows make small pages, so the rows pushed out by a scroll clear put the new
  // active area on another page; the reloaded cursor must hold its style and hyperlink
  // there, not in the page it left.
  make(1500, 40, 10 * page::std_page_size);
  ansi::SgrAttribute bg = ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::bg_256);
  bg.index = 3;
  ASSERT_TRUE(t.setAttribute(bg));
  ASSERT_TRUE(t.screen().startHyperlink("http://x", std::nullopt));
  // Text on the last row leaves no trailing blank rows, so all 40 rows go into the history.
  writeRow(t, 39, "last row");
  at(7, 20);
  // Called on the page list directly, which moves the active area without telling the screen.
  // Until cursorReload runs, the cursor still refers to its former row.
  ASSERT_TRUE(t.screen().pages().scrollClear());
  t.screen().cursorReload();
  ASSERT_EQ(checkTerminal(t), "");
  EXPECT_EQ(cursor().x, 0);
  EXPECT_EQ(cursor().y, 0);
  EXPECT_NE(cursor().style_id, 0);
  EXPECT_NE(cursor().hyperlink_id, 0);
  // Having an id is not enough, as ids belong to one page; the cursor's pin must be in the page
  // where the active area now begins.
  EXPECT_EQ(cursor().page_pin->node, t.screen().pages().getTopLeft(page::Tag::active).node);
}

// Two line feeds on the last row of a 2-row screen give 2 history rows, 4 in all. Erasing the
// scrollback takes the total back to 2 and must not disturb the text or the cursor.
TEST_F(EditTest, EraseScrollbackLeavesTheScreen) {
  make(4, 2, 10 * page::std_page_size);
  writeScreen(t, "aaaa|bbbb");
  at(0, 1);
  ASSERT_TRUE(t.index());
  ASSERT_TRUE(t.index());
  writeScreen(t, "cccc|dddd");
  at(2, 1);
  ASSERT_EQ(t.screen().pages().totalRows(), 4u);
  t.eraseDisplay(ED::scrollback, false);
  EXPECT_EQ(t.screen().pages().totalRows(), 2u);
  EXPECT_EQ(screenText(t), "cccc|dddd");
  EXPECT_EQ(cursor().x, 2);
  EXPECT_EQ(cursor().y, 1);
}

// This mode pushes the screen out without any prompt mark: 2 rows in history and 2 blank ones make
// 4. Unlike the scroll operations it drops the pending wrap.
TEST_F(EditTest, ScrollCompletePushesTheScreenIntoScrollback) {
  make(4, 2, 10 * page::std_page_size);
  writeScreen(t, "aaaa|bbbb");
  at(1, 1);
  t.screen().cursorSetPendingWrap(true);
  t.eraseDisplay(ED::scroll_complete, false);
  EXPECT_EQ(screenText(t), "....|....");
  EXPECT_EQ(t.screen().pages().totalRows(), 4u);
  EXPECT_FALSE(cursor().pending_wrap);
}

// The cast yields a mode that eraseLine does not handle; it must log the number and leave the row
// as it was. The capture is created before the call so that it sees the line.
TEST_F(EditTest, EraseLineWithAnUnknownModeIsLogged) {
  make(4, 1);
  writeRow(t, 0, "abcd");
  nuvix::testing::LogCapture logs;
  t.eraseLine(static_cast<EL>(7), false);
  EXPECT_TRUE(logs.hasStderrLine("error(terminal): unimplemented erase line mode: 7"));
  EXPECT_EQ(rowText(t, 0), "abcd");
}

// ---- DECALN ----

TEST_F(EditTest, AlignmentPatternFillsInTheCurrentColours) {
  // Margins on all sides and origin mode are set first, since DECALN has to undo them: it fills
  // the whole screen, homes the cursor to 0, 0 and resets the region to rows 0 to 2 and columns 0
  // to 2.
  make(3, 3);
  t.setTopAndBottomMargin(2, 3);
  ASSERT_TRUE(t.setMode(ansi::Mode::enable_left_and_right_margin, true));
  t.setLeftAndRightMargin(2, 3);
  ASSERT_TRUE(t.setMode(ansi::Mode::origin, true));
  ansi::SgrAttribute fg = ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::fg_8);
  fg.index = 1;
  ansi::SgrAttribute ul = ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::underline_color_256);
  ul.index = 5;
  ASSERT_TRUE(t.setAttribute(fg));
  ASSERT_TRUE(t.setAttribute(ul));
  ASSERT_TRUE(t.setAttribute(ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::bold)));
  at(2, 1);
  ASSERT_TRUE(t.decaln());
  EXPECT_EQ(screenText(t), "EEE|EEE|EEE");
  EXPECT_EQ(cursor().x, 0);
  EXPECT_EQ(cursor().y, 0);
  EXPECT_FALSE(t.modes().get(ansi::Mode::origin));
  EXPECT_EQ(t.scrollingRegion(), (Terminal::ScrollingRegion{0, 2, 0, 2}));
  const page::Page& p = t.screen().pages().first()->readable();
  // Of the three attributes set above, the foreground colour is the only one the filled cells
  // keep; the underline colour and bold are dropped. The id is resolved with the page's own style
  // table.
  const page::Style& st = p.styles.get(p.memory, cellAt(t, 1, 1)->styleId());
  EXPECT_EQ(st.fg_color, page::Color::fromPalette(1));
  EXPECT_EQ(st.underline_color, page::Color::none());
  EXPECT_EQ(st.flags, 0);
}

// ---- rows across a page boundary ----

// Two terminals with the same content: one whose active area lies in one page, one whose
// active area straddles a page boundary.
class CrossPageTest : public ::testing::Test {
 protected:
  // Rows this wide let few of them fit on a page, so a boundary is reached after a short run of
  // line feeds.
  static constexpr uint16_t kCols = 400;
  static constexpr uint16_t kRows = 30;

  // Builds the same visible content in either layout, so that any later difference comes from the
  // page boundary.
  void fill(Terminal& term, bool straddle) {
    Terminal::Options o;
    o.cols = kCols;
    o.rows = kRows;
    o.max_scrollback = 100 * page::std_page_size;
    ASSERT_TRUE(term.init(Allocator::heap(), o));
    Screen& s = term.screen();
    if (straddle) {
      // Line feeds on the last row add rows until the total is the page's row capacity plus 15.
      // The active area is the last 30 rows, so 15 of them lie at the end of the first page and 15
      // on the next.
      const uint16_t per_page = s.pages().first()->data.capacity.rows;
      s.cursorAbsolute(0, kRows - 1);
      while (s.pages().totalRows() < per_page + kRows / 2u)
        ASSERT_TRUE(term.index());
      ASSERT_NE(s.pages().getTopLeft(page::Tag::active).node, s.pages().last());
    }
    for (uint16_t y = 0; y < kRows; ++y) {
      // The palette index equals the row number, so a row can be recognised after it moves, even
      // where letters repeat: rows 0 and 26 both hold a.
      ansi::SgrAttribute fg = ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::fg_256);
      fg.index = static_cast<uint8_t>(y);
      ASSERT_TRUE(term.setAttribute(fg));
      std::string text(12, static_cast<char>('a' + y % 26));
      text[4] = 'W';
      text[5] = '_';
      writeRow(term, y, text);
    }
    ASSERT_TRUE(term.setAttribute(ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::unset)));
    // One combining mark, on column 2 of row 7, gives the row moves a grapheme to carry from page
    // to page.
    page::Page* p = &s.pages().pin(Point::active(0, 7))->node->readable();
    ASSERT_TRUE(p->appendGrapheme(s.pages().pin(Point::active(0, 7))->row(),
                                  s.pages().pin(Point::active(2, 7))->cell(), 0x301));
  }

  // Text, the style's palette index and graphemes of every active row.
  static std::string dump(Terminal& term) {
    // Compares by content and not by id, since the same style can have different ids in two pages.
    // Untouched row 7 reads "hhhhW_hhhhhh..7+g|": 14 columns of text, the colour of column 0, the
    // grapheme mark of column 2, and a w would follow if the row wrapped.
    std::string out;
    for (uint16_t y = 0; y < kRows; ++y) {
      out += rowText(term, y).substr(0, 14);
      const page::PageList::Pin pin = *term.screen().pages().pin(Point::active(0, y));
      // The row's own page is fetched for each row, because in the straddling terminal the rows do
      // not share one style table.
      const page::Page& p = pin.node->readable();
      const uint16_t id = pin.cell()->styleId();
      out += id ? std::to_string(p.styles.get(p.memory, id).fg_color.index) : "-";
      const Cell* g = term.screen().pages().pin(Point::active(2, y))->cell();
      out += g->hasGrapheme() ? "+g" : "";
      out += row(term, y)->wrap() ? "w" : "";
      out += '|';
    }
    return out;
  }
  static Row* row(Terminal& term, uint16_t y) { return rowAt(term, y); }

  // These are not the terminal of the base fixture, so no TearDown checks them; the tests call
  // checkTerminal themselves.
  Terminal one_;
  Terminal two_;
};

TEST_F(CrossPageTest, InsertAndDeleteLinesMatchWithinOnePage) {
  fill(one_, false);
  fill(two_, true);
  // Confirms equal starting points, so that later mismatches can be put down to the operations.
  ASSERT_EQ(dump(one_), dump(two_));
  struct Step {
    // The row y counts from 0, the margins from 1. Zero margins ask for the full extent and so
    // also undo those of the step before.
    bool insert;
    uint16_t y, n, top, bottom, left, right;
  };
  // The steps build on one another without a refill, so later ones work on rows that have already
  // crossed the boundary. Inserting 20 lines at row 2, for example, leaves room for just 8 of the
  // 28 rows from there down.
  const Step steps[] = {
      {false, 3, 2, 0, 0, 0, 0},  {true, 5, 3, 0, 0, 0, 0},    {false, 0, 7, 0, 0, 0, 0},
      {true, 2, 20, 0, 0, 0, 0},  {false, 4, 1, 3, 25, 0, 0},  {true, 6, 4, 3, 25, 0, 0},
      {false, 1, 3, 0, 0, 3, 10}, {true, 10, 2, 0, 0, 2, 200}, {false, 12, 5, 10, 28, 4, 9},
  };
  for (const Step& st : steps) {
    for (Terminal* term : {&one_, &two_}) {
      term->setTopAndBottomMargin(st.top, st.bottom);
      ASSERT_TRUE(term->setMode(ansi::Mode::enable_left_and_right_margin, true));
      term->setLeftAndRightMargin(st.left, st.right);
      ASSERT_TRUE(term->setMode(ansi::Mode::enable_left_and_right_margin, false));
      // Puts the cursor on the left margin, where the line operation is allowed to act: left 3
      // gives column 2, and 0 gives column 0.
      term->screen().cursorAbsolute(st.left ? st.left - 1 : 0, st.y);
      ASSERT_TRUE(st.insert ? term->insertLines(st.n) : term->deleteLines(st.n));
      ASSERT_EQ(checkTerminal(*term), "");
    }
    // Comparing after each step lets the message name the operation at which the two layouts first
    // part.
    ASSERT_EQ(dump(one_), dump(two_)) << (st.insert ? "IL " : "DL ") << st.y << " " << st.n;
  }
}

TEST_F(CrossPageTest, ScrollsInsideMarginsMatchWithinOnePage) {
  fill(one_, false);
  fill(two_, true);
  for (Terminal* term : {&one_, &two_}) {
    // Margins 3 and 27 are rows 2 and 26. The cursor is set on row 26 so that index scrolls the
    // region instead of moving down; row 2 plays the same part for reverseIndex further on.
    term->setTopAndBottomMargin(3, 27);
    term->screen().cursorAbsolute(5, 26);
    for (int i = 0; i < 4; ++i)
      ASSERT_TRUE(term->index());  // the bounded row erase
    ASSERT_TRUE(term->scrollUp(3));
    ASSERT_TRUE(term->scrollDown(5));
    term->screen().cursorAbsolute(5, 2);
    ASSERT_TRUE(term->reverseIndex());
    // Set last, so that the scrolls before it run with a plain cursor and only the final index has
    // a background to fill with.
    ansi::SgrAttribute bg = ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::bg_256);
    bg.index = 4;
    ASSERT_TRUE(term->setAttribute(bg));
    term->screen().cursorAbsolute(0, 26);
    ASSERT_TRUE(term->index());  // with a background colour: a scroll
    ASSERT_EQ(checkTerminal(*term), "");
  }
  EXPECT_EQ(dump(one_), dump(two_));
}

TEST_F(CrossPageTest, CopyIntoAFullStyleSetGrowsThePage) {
  fill(two_, true);
  Screen& s = two_.screen();
  // Fill the style set of the page above the boundary with styles of history rows.
  page::PageList::Node* upper = s.pages().getTopLeft(page::Tag::active).node;
  // The page holding the upper part of the active area, and the one whose style table has to
  // overflow.
  page::Page& up = upper->readable();
  // The row below the boundary has a style the upper page lacks; deleting a line at the
  // last active row of the upper page copies it up.
  const uint16_t boundary_y =
      static_cast<uint16_t>(up.size.rows - s.pages().getTopLeft(page::Tag::active).y);
  // Number of active rows still on the upper page, and so the index of the first row on the lower
  // one. With 15 rows above the boundary it is 15.
  ASSERT_LT(boundary_y, kRows);
  writeRow(two_, boundary_y - 1u, "zzzz");  // unstyled: the copy releases nothing
  // The rows' styles passed through the upper page with the cursor and are still in its
  // table, dead, where the copy would find them: the row below gets a style that only
  // the lower page has ever held.
  s.cursorAbsolute(0, boundary_y);
  ansi::SgrAttribute rgb = ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::direct_color_fg);
  rgb.rgb = {1, 2, 3};
  ASSERT_TRUE(two_.setAttribute(rgb));
  writeRow(two_, boundary_y, "below the boundary");
  ASSERT_TRUE(two_.setAttribute(ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::unset)));
  // Adds styles until the table refuses one. Each is also set on a cell of row 0, a history row
  // here, so that the entry is in use and cannot be reclaimed to make room for the copy.
  for (uint16_t i = 0; i < kCols; ++i) {
    page::Style st;
    st.fg_color = page::Color::fromRgb({static_cast<uint8_t>(i), 7, 9});
    auto id = up.styles.add(up.memory, {}, st);
    if (!id) break;
    up.getCell(0, i)->setStyleId(*id);
    up.getRow(0)->set(Row::kStyled, true);
  }
  // Read before the deletion, as the proof of growth is a larger capacity afterwards.
  const size_t before = up.capacity.styles;
  // Deleting the last row of the upper page pulls the first row of the lower page across, which
  // needs a style slot that the full table does not have.
  s.cursorAbsolute(0, boundary_y - 1);
  const std::string below = rowText(two_, boundary_y);
  ASSERT_TRUE(two_.deleteLines(1));
  EXPECT_EQ(rowText(two_, boundary_y - 1), below);
  // The node is fetched from the list again, so the check does not rely on the old one surviving
  // the enlargement.
  EXPECT_GT(s.pages().getTopLeft(page::Tag::active).node->data.capacity.styles, before);
  EXPECT_EQ(checkTerminal(two_), "");
}

// ---- failures ----

TEST(EditFailureTest, LineOperationsWithoutATrackedPinFailCleanly) {
  // Declared before the terminal, so it is destroyed after it and still exists when the terminal
  // gives its memory back.
  nuvix::testing::FailingAllocator failing;
  Terminal t;
  Terminal::Options o;
  o.cols = 10;
  o.rows = 5;
  o.max_scrollback = 0;
  ASSERT_TRUE(t.init(failing.allocator(), o));
  writeScreen(t, "aaaa|bbbb|cccc|dddd|eeee");
  // Use up the pin pool, then refuse every allocation.
  std::vector<page::PageList::Pin*> pins;
  // With a budget of 0 trackPin succeeds for as long as the pool has pins left; the first failure
  // shows it is empty. The pins are kept so that they can be returned later.
  for (;;) {
    failing.setBudget(0);
    auto p = t.screen().pages().trackPin(*t.screen().cursor().page_pin);
    if (!p) break;
    pins.push_back(*p);
  }
  nuvix::testing::LogCapture logs;
  t.screen().cursorAbsolute(0, 1);
  // The operation needs a tracked pin before it moves anything, so its failure must be reported,
  // logged and leave the text as it was.
  auto dl = t.deleteLines(1);
  ASSERT_FALSE(dl);
  EXPECT_EQ(dl.error(), page::Error::OutOfMemory);
  EXPECT_TRUE(
      logs.hasStderrLine("error(terminal): deleteLines trackPin error err=error.OutOfMemory"));
  auto il = t.insertLines(1);
  ASSERT_FALSE(il);
  EXPECT_TRUE(
      logs.hasStderrLine("error(terminal): insertLines trackPin error err=error.OutOfMemory"));
  // On the top row reverse index has to shift lines down, which needs a pin too; elsewhere it
  // would merely move the cursor.
  t.screen().cursorAbsolute(0, 0);
  EXPECT_FALSE(t.reverseIndex());
  EXPECT_EQ(screenText(t), "aaaa......|bbbb......|cccc......|dddd......|eeee......");
  EXPECT_EQ(checkTerminal(t), "");
  // Lifts the limit and hands the pins back, after which the same deletion must work: the failures
  // left nothing behind that blocks it.
  failing.setBudget(~size_t{0});
  for (auto* p : pins)
    t.screen().pages().untrackPin(p);
  t.screen().cursorAbsolute(0, 1);
  ASSERT_TRUE(t.deleteLines(1));
  EXPECT_EQ(screenText(t), "aaaa......|cccc......|dddd......|eeee......|..........");
}

// Covers a failure in the middle of a row move, where part of the work is already done and cannot
// simply be refused up front.
TEST(EditFailureTest, AFailedPageEnlargementAbandonsTheLineOperation) {
  nuvix::testing::FailingAllocator failing;
  Terminal t;
  Terminal::Options o;
  o.cols = 400;
  o.rows = 30;
  o.max_scrollback = 100 * page::std_page_size;
  ASSERT_TRUE(t.init(failing.allocator(), o));
  Screen& s = t.screen();
  // Enough pages that the page pool has no node left to hand out, and an active area
  // across a page boundary.
  s.cursorAbsolute(0, 29);
  const uint16_t per_page = s.pages().first()->data.capacity.rows;
  // Stops 15 rows past five pages' worth, which leaves the active area with 15 rows on each side
  // of a boundary.
  while (s.pages().totalRows() < 5u * per_page + 15)
    ASSERT_TRUE(t.index());
  page::PageList::Node* upper = s.pages().getTopLeft(page::Tag::active).node;
  ASSERT_NE(upper, s.pages().last());
  const uint16_t boundary_y =
      static_cast<uint16_t>(upper->data.size.rows - s.pages().getTopLeft(page::Tag::active).y);
  for (uint16_t y = 0; y < 30; ++y)
    writeRow(t, y, std::string(3, static_cast<char>('a' + y % 26)));
  // The row below the boundary carries a style the full upper page cannot take.
  ansi::SgrAttribute fg = ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::fg_256);
  fg.index = 200;
  s.cursorAbsolute(0, boundary_y);
  ASSERT_TRUE(t.setAttribute(fg));
  writeRow(t, boundary_y, "zzz");
  ASSERT_TRUE(t.setAttribute(ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::unset)));
  page::Page& up = upper->readable();
  // Fills the upper page's style table through cells of its first row, which lies above the active
  // area, so the visible text is not touched.
  for (uint16_t i = 0; i < 400; ++i) {
    page::Style st;
    st.fg_color = page::Color::fromRgb({static_cast<uint8_t>(i), 7, 9});
    auto id = up.styles.add(up.memory, {}, st);
    if (!id) break;
    up.getCell(0, i)->setStyleId(*id);
    up.getRow(0)->set(Row::kStyled, true);
  }
  // Starting two rows above the boundary gives the deletion one move that stays inside the upper
  // page and succeeds, followed by one that crosses over and needs the page to grow. With the
  // boundary at 15, row 14 moves to 13 before row 15 fails to move to 14.
  s.cursorAbsolute(2, boundary_y - 2u);
  const std::string moved = rowText(t, boundary_y - 1u).substr(0, 3);
  nuvix::testing::LogCapture logs;
  // Memory is refused for this one call; the setup before it and the retry after it need to
  // allocate.
  failing.setBudget(0);
  auto r = t.deleteLines(1);
  failing.setBudget(~size_t{0});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), page::Error::OutOfMemory);
  EXPECT_TRUE(logs.hasStderrLine("error(terminal): adjustCapacity system allocator OOM"));
  // The row moved before the failure stays moved; the rest is left in place.
  EXPECT_EQ(rowText(t, boundary_y - 2u).substr(0, 3), moved);
  // The cursor still goes to column 0, from column 2, and keeps its row, although the operation
  // failed.
  EXPECT_EQ(s.cursor().x, 0);
  EXPECT_EQ(s.cursor().y, boundary_y - 2u);
  EXPECT_EQ(checkTerminal(t), "");
  // With memory again the same operation goes through and grows the page.
  s.cursorAbsolute(0, boundary_y - 1u);
  // The "zzz" row was left in place by the failure, so deleting the row just above the boundary
  // can now bring it up.
  ASSERT_TRUE(t.deleteLines(1));
  EXPECT_EQ(rowText(t, boundary_y - 1u).substr(0, 3), "zzz");
  EXPECT_EQ(checkTerminal(t), "");
}

}  // namespace
}  // namespace nuvix::terminal
