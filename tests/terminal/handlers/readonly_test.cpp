/*
 * Runs escape sequences and text through the read-only handler and compares the resulting terminal
 * with expected rows, a cursor position and, where the text cannot show the effect, a predicate on
 * the state. A table entry becomes a test through one parameterized body: it builds a terminal
 * with a stream attached, feeds the bytes in one call, then compares. The tables are grouped by
 * topic, and a group that must leave the terminal unchanged stands last. Two plain tests at the
 * end cover what a table entry cannot express: input cut between two calls, and lines that have
 * left the active screen.
 */
#include "terminal/handlers/readonly.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "terminal/terminal_check.h"
#include "terminal/vt/remote_log.h"
#include "terminal/vt/stream.h"

namespace nuvix::terminal::handlers {
namespace {

using ansi::Mode;
using testing::checkTerminal;
using testing::rowText;

// A terminal of 80x24 fed through a stream with the read-only handler.
struct Replay {
  // Declared before the stream because members are built in this order and destroyed in reverse:
  // the handler inside the stream holds this terminal's address, so the terminal must exist first
  // and go last. Moving or copying a Replay would leave that pointer on the old object.
  Terminal term;
  vt::Stream<ReadonlyHandler> s{ReadonlyHandler{&term}, Allocator::heap()};

  // The default size is what the tables count on: 79 and 23 in them are the last column and row,
  // and 85 characters overflow a row by 5.
  explicit Replay(uint16_t cols = 80, uint16_t rows = 24) {
    Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    // Must not be zero, or lines pushed off the top would have nowhere to go and the scrollback
    // test at the end could not count them.
    o.max_scrollback = 100'000;
    // An EXPECT because GoogleTest's ASSERT macros return from the function and cannot be used in
    // a constructor. A failed init is reported, but the test goes on.
    EXPECT_TRUE(term.init(Allocator::heap(), o).ok());
  }
  // May be called repeatedly: the stream keeps its parser state between calls, so a sequence begun
  // in one call can end in the next.
  void feed(std::string_view bytes) { EXPECT_TRUE(s.nextSlice(bytes).ok()) << bytes; }
  // The first `n` rows of the active screen.
  std::vector<std::string> rows(size_t n) const {
    // The expected rows show the form of the text: blanks after the last character are left out,
    // so an untouched row is an empty string, while blanks before it appear as spaces.
    std::vector<std::string> out;
    for (uint32_t y = 0; y < n; ++y)
      out.push_back(rowText(term.screen(), y));
    return out;
  }
  // A full row leaves the cursor on its last column, so 79 here can mean either that the next
  // character wraps or that it does not. A case that cares must print one more character.
  uint16_t x() const { return term.screen().cursor().x; }
  uint16_t y() const { return term.screen().cursor().y; }
};

// The number of entries in rows decides how much of the screen is compared. With {} no text is
// checked at all, while {""} demands that the first row is blank. The cursor is compared in either
// case, so a case that leaves out x and y expects it at the top left.
struct Case {
  std::string name;
  std::string input;
  std::vector<std::string> rows;  // the first rows of the screen
  uint16_t x = 0;                 // the cursor afterwards, 0-based
  uint16_t y = 0;
  // Further state to check; returns an empty string when it holds.
  std::function<std::string(const Terminal&)> check = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The plain tests at the end use the same suite name without a clash: instantiated suites run
// under their prefix, such as Text/ReadonlyTest.
class ReadonlyTest : public ::testing::TestWithParam<Case> {};

// The comparisons are EXPECTs, so one run reports wrong text, a wrong cursor and broken state
// together. The consistency check comes last and also applies to cases that list no rows.
TEST_P(ReadonlyTest, ScreenCursorAndState) {
  const Case& c = GetParam();
  vt::RemoteLog::resetForTesting();
  // Needs a name: an unnamed temporary would be destroyed at the end of this statement, before
  // anything is fed.
  nuvix::testing::LogCapture quiet(0);
  Replay r;
  r.feed(c.input);
  // Asking for as many rows as are expected keeps the two vectors equal in length, so a mismatch
  // is always one of content.
  EXPECT_EQ(r.rows(c.rows.size()), c.rows);
  EXPECT_EQ(r.x(), c.x) << "cursor column";
  EXPECT_EQ(r.y(), c.y) << "cursor row";
  // Most cases leave the function empty, and calling an empty std::function throws
  // std::bad_function_call.
  if (c.check) {
    EXPECT_EQ(c.check(r.term), "");
  }
  EXPECT_EQ(checkTerminal(r.term), "");
}

// The result becomes part of the test's name, so a case name must be unique within its group and
// hold only letters, digits and underscores.
auto caseName = [](const auto& info) { return info.param.name; };

// Returns an empty string on success so that results can be joined with +: a check of several
// conditions then lists the ones that failed, and stays empty when they hold.
std::string expect(bool ok, std::string_view what) {
  return ok ? "" : std::string(what);
}

// Some literals are split because a hex escape takes every hex digit after it: "\x0b" followed
// directly by e would be read as one escape. In LinefeedOnlyIndexes the column survives each feed:
// cd starts at column 2, e at 4 and f at 5, which ends at column 6 of row 3. A repeat count of 0
// acts as 1, so x with counts 0 and 1 gives xxx.
INSTANTIATE_TEST_SUITE_P(
    Text, ReadonlyTest,
    ::testing::Values(
        Case{"Print", "hello", {"hello", ""}, 5, 0}, Case{"CrLf", "ab\r\ncd", {"ab", "cd"}, 2, 1},
        Case{"LinefeedOnlyIndexes",
             "ab\ncd\x0b"
             "e\x0c"
             "f",
             {"ab", "  cd", "    e", "     f"},
             6,
             3},
        Case{"LinefeedModeReturnsTheCarriage",
             "\x1b[20hab\ncd\x0b"
             "e",
             {"ab", "cd", "e"},
             1,
             2},
        Case{"NextLineAlwaysReturns",
             "ab\x1b"
             "Ecd",
             {"ab", "cd"},
             2,
             1},
        Case{"Backspace", "abc\x08\x08X", {"aXc"}, 2, 0},
        Case{"Wraps", std::string(85, 'x'), {std::string(80, 'x'), "xxxxx"}, 5, 1},
        Case{"NoWrapWithoutWraparound",
             "\x1b[?7l" + std::string(85, 'x'),
             {std::string(80, 'x'), ""},
             79,
             0},
        Case{"WideAndCombining",
             "\xe4\xb8\xad"
             "e\xcc\x81",
             {"\xe4\xb8\xad"
              "e\xcc\x81"},
             3,
             0},
        Case{"DecSpecialGraphics", "\x1b(0qx\x1b(Bq", {"\xe2\x94\x80\xe2\x94\x82q"}, 3, 0},
        Case{"RepeatBeforeAnything", "\x1b[3b", {""}, 0, 0},
        Case{"RepeatZeroAndOne", "x\x1b[0b\x1b[1b", {"xxx"}, 3, 0},
        Case{"RepeatThree", "x\x1b[3b", {"xxxx"}, 4, 0},
        Case{"InsertMode", "abc\r\x1b[4hX", {"Xabc"}, 1, 0},
        Case{"FullReset",
             "abc\x1b[?25l\x1b[5;10H\x1b"
             "c",
             {""},
             0,
             0,
             [](const Terminal& term) {
               // The blank row and the cursor at the origin are checked by the case's other
               // fields; this adds that the reset also undid the mode switched off before it.
               return expect(term.modes().get(Mode::cursor_visible), "cursor not visible again");
             }}),
    caseName);

// Sequences count from 1 and the expected cursor from 0: 3;5H goes to column 4 of row 2, and the X
// moves it to column 5. Margins stop a vertical move only when it comes from inside or towards
// them: with rows 4 to 9 as the region, going up 20 from row 11 stops at 4, but from row 2 it
// reaches 0. In origin mode rows count from the top margin, so row 2 under a margin at 3 is row 3.
INSTANTIATE_TEST_SUITE_P(
    Cursor, ReadonlyTest,
    ::testing::Values(
        Case{"Position", "\x1b[3;5HX", {"", "", "    X"}, 5, 2},
        Case{"PositionZeroIsOne", "\x1b[0;0HX", {"X"}, 1, 0},
        Case{"PositionClamps", "\x1b[999;999H", {}, 79, 23},
        Case{"UpStopsAtTopMargin", "\x1b[5;10r\x1b[12;1H\x1b[20A", {}, 0, 4},
        Case{"UpFromAboveTheMarginToRowZero", "\x1b[5;10r\x1b[3;1H\x1b[20A", {}, 0, 0},
        Case{"DownStopsAtBottomMargin", "\x1b[5;10r\x1b[2;1H\x1b[20B", {}, 0, 9},
        Case{"DownFromBelowTheMargin", "\x1b[5;10r\x1b[12;1H\x1b[20B", {}, 0, 23},
        Case{"ZeroCountMovesOne", "\x1b[0B\x1b[0C", {}, 1, 1},
        Case{"RightStopsAtTheEdge", "\x1b[200C", {}, 79, 0},
        Case{"ColumnAndRow", "\x1b[7G\x1b[4d", {}, 6, 3},
        Case{"Relative", "\x1b[2;3H\x1b[4a\x1b[2e", {}, 6, 3},
        Case{"ColumnInOriginModeKeepsTheRow", "\x1b[3;10r\x1b[?6h\x1b[2;1H\x1b[5G", {}, 4, 3},
        Case{"PreviousAndNextLine",
             "\x1b[5;5H\x1b[2F"
             "a\x1b[3E"
             "b",
             {"", "", "a", "", "", "b"},
             1,
             5},
        Case{"CarriageReturnLeftOfTheMargin", "\x1b[?69h\x1b[10;20s\x1b[?6l\x1b[1;3H\r", {}, 0, 0},
        Case{"CarriageReturnInOriginMode", "\x1b[?69h\x1b[10;20s\x1b[?6h\x1b[1;3H\r", {}, 9, 0},
        Case{"SaveAndRestore",
             "\x1b[3;4H\x1b"
             "7\x1b[10;10H\x1b"
             "8X",
             {"", "", "   X"},
             4,
             2},
        Case{"RestoreWithoutSave",
             "\x1b[5;5H\x1b[1m\x1b"
             "8",
             {},
             0,
             0,
             [](const Terminal& term) {
               // Position and style both fall back to their initial values: the cursor had been
               // moved to column 4 of row 4 and made bold.
               return expect(term.screen().cursor().style.isDefault(), "style not default");
             }},
        Case{"IndexAndReverseIndex",
             "\x1b[2;1Ha\x1b"
             "Db\x1bMc",
             {"", "a c", " b"},
             3,
             1},
        Case{"ReverseIndexAtTopInsertsALine", "top\x1b[1;1H\x1bM", {"", "top"}, 0, 0}),
    caseName);

// Stops lie every 8 columns from 0. From column 74 the next would be 80, past the edge, so the
// cursor ends at 79. Clearing at column 4, where there is no stop, leaves the one at 8; clearing
// at column 8 sends the tab on to 16. The last case starts at 4 + 9 = 13 in origin mode, goes back
// to 8 and then stops at the left margin, 4, despite a third step.
INSTANTIATE_TEST_SUITE_P(
    Tabs, ReadonlyTest,
    ::testing::Values(Case{"Tab", "\tX", {"        X"}, 9, 0},
                      Case{"TabCount", "\x1b[2IX", {std::string(16, ' ') + "X"}, 17, 0},
                      Case{"TabAtTheRightEdgeStays", "\x1b[80G\t", {}, 79, 0},
                      Case{"LastTabGoesToTheEdge", "\x1b[75G\t", {}, 79, 0},
                      Case{"ClearAllThenTab", "\x1b[3g\t", {}, 79, 0},
                      Case{"ClearCurrentWithoutAStop", "\x1b[5G\x1b[0g\r\t", {}, 8, 0},
                      Case{"ClearCurrent", "\x1b[9G\x1b[0g\r\t", {}, 16, 0},
                      Case{"SetStop", "\x1b[4G\x1bH\r\t", {}, 3, 0},
                      Case{"Reset", "\x1b[3g\x1b[?5W\r\x1b[9I", {}, 72, 0},
                      Case{"BackTab", "\x1b[20G\x1b[ZX", {std::string(16, ' ') + "X"}, 17, 0},
                      Case{"BackTabInOriginModeStopsAtTheMargin",
                           "\x1b[?69h\x1b[5;30s\x1b[?6h\x1b[10G\x1b[3Z",
                           {},
                           4,
                           0}),
    caseName);

// Erasing to the left includes the cursor's own cell: from column 2 three cells go blank. In
// ScrollDownKeepsThePendingWrap the full row moves down to row 1 while the cursor stays at the end
// of row 0, still due to wrap, so y lands on the first x of the moved row. In
// ScrollRegionOnLinefeed the feed on the region's last row moves a up and leaves the cursor's row
// and column alone, so b follows at column 1.
INSTANTIATE_TEST_SUITE_P(
    Edit, ReadonlyTest,
    ::testing::Values(
        Case{"EraseLineRight", "abcdef\x1b[1;3H\x1b[K", {"ab"}, 2, 0},
        Case{"EraseLineLeft", "abcdef\x1b[1;3H\x1b[1K", {"   def"}, 2, 0},
        Case{"EraseLineComplete", "abcdef\x1b[2K", {""}, 6, 0},
        Case{"EraseDisplay", "a\r\nb\r\nc\x1b[2;1H\x1b[J", {"a", "", ""}, 0, 1},
        Case{"EraseDisplayAbove", "a\r\nb\r\nc\x1b[2;1H\x1b[1J", {"", "", "c"}, 0, 1},
        Case{"EraseDisplayComplete", "a\r\nb\x1b[2J", {"", ""}, 1, 1},
        Case{"DeleteChars", "abcdef\x1b[1;2H\x1b[2P", {"adef"}, 1, 0},
        Case{"InsertBlanks", "abc\x1b[1;2H\x1b[2@", {"a  bc"}, 1, 0},
        Case{"EraseChars", "abcdef\x1b[1;2H\x1b[3X", {"a   ef"}, 1, 0},
        Case{"InsertLines", "a\r\nb\r\nc\x1b[2;1H\x1b[L", {"a", "", "b", "c"}, 0, 1},
        Case{"DeleteLines", "a\r\nb\r\nc\x1b[1;1H\x1b[M", {"b", "c", ""}, 0, 0},
        Case{"ScrollUp", "a\r\nb\r\nc\x1b[S", {"b", "c", ""}, 1, 2},
        Case{"ScrollDownKeepsTheCursor",
             "\x1b[2;5ra\r\nb\r\nc\x1b[3;2H\x1b[2T",
             {"a", "", "", "b", "c"},
             1,
             2},
        Case{"ScrollDownKeepsThePendingWrap",
             std::string(80, 'x') + "\x1b[T" + "y",
             {"", "y" + std::string(79, 'x')},
             1,
             1},
        Case{"Decaln", "\x1b#8", {std::string(80, 'E'), std::string(80, 'E')}, 0, 0},
        Case{"ScrollRegionOnLinefeed", "\x1b[1;2r\x1b[2;1Ha\nb\x1b[3;1Hc", {"a", " b", "c"}, 1, 2}),
    caseName);

// Restoring a mode must do what setting it does, not just flip the flag: in
// RestoreAppliesTheEffects origin mode comes back on and homes the cursor to the top margin, row
// 2. AltScreen47 shows that the cursor is carried across both switches: 3 columns for each word
// make 6, whereas 1049 brings back the saved 7.
INSTANTIATE_TEST_SUITE_P(
    Modes, ReadonlyTest,
    ::testing::Values(
        Case{"CursorVisible",
             "\x1b[?25l",
             {},
             0,
             0,
             [](const Terminal& term) {
               return expect(!term.modes().get(Mode::cursor_visible), "cursor still visible");
             }},
        Case{"KeypadByEsc",
             "\x1b=",
             {},
             0,
             0,
             [](const Terminal& term) {
               return expect(term.modes().get(Mode::keypad_keys), "keypad_keys not set");
             }},
        Case{"RestoreNeverSavedGivesTheDefault",
             "\x1b[?7l\x1b[?7r",
             {},
             0,
             0,
             [](const Terminal& term) {
               return expect(term.modes().get(Mode::wraparound), "wraparound not restored");
             }},
        Case{"SaveThenRestore",
             "\x1b[?2004h\x1b[?2004s\x1b[?2004l\x1b[?2004r",
             {},
             0,
             0,
             [](const Terminal& term) {
               // The mode is switched off between save and restore, so a restore that did nothing
               // would fail here.
               return expect(term.modes().get(Mode::bracketed_paste),
                             "bracketed_paste not restored");
             }},
        Case{"RestoreAppliesTheEffects",
             "\x1b[3;10r\x1b[?6h\x1b[?6s\x1b[?6l\x1b[5;5H\x1b[?6r",
             {},
             0,
             2},
        Case{"OriginHomesToTheMargins", "\x1b[5;10r\x1b[3;3H\x1b[?6h", {}, 0, 4},
        Case{"OriginResetHomesToZero", "\x1b[5;10r\x1b[?6h\x1b[3;3H\x1b[?6l", {}, 0, 0},
        Case{"MouseEventOffWhicheverWasActive",
             "\x1b[?1003h\x1b[?1002l",
             {},
             0,
             0,
             [](const Terminal& term) {
               // The tracking kind is one value, not a flag for each mode, so resetting 1002 also
               // ends the tracking that 1003 began.
               return expect(term.flags().mouseEvent() == Terminal::Flags::MouseEvent::none,
                             "mouse reporting still on");
             }},
        Case{"MouseFormatSgrThenReset",
             "\x1b[?1000h\x1b[?1006h\x1b[?1006l",
             {},
             0,
             0,
             [](const Terminal& term) {
               // Format and tracking are separate: dropping the SGR format returns to x10 and
               // leaves normal tracking on.
               return expect(term.flags().mouseEvent() == Terminal::Flags::MouseEvent::normal &&
                                 term.flags().mouseFormat() == Terminal::Flags::MouseFormat::x10,
                             "normal tracking with x10 format expected");
             }},
        Case{"ReverseColorsMarksDirty",
             "\x1b[?5h",
             {},
             0,
             0,
             [](const Terminal& term) {
               return expect(term.modes().get(Mode::reverse_colors) &&
                                 term.flags().get(Terminal::Flags::kDirtyReverseColors),
                             "reverse colours not set and marked");
             }},
        Case{"LeftRightMarginsResetByMode69",
             "\x1b[?69h\x1b[5;10s\x1b[?69l",
             {},
             0,
             0,
             [](const Terminal& term) {
               // The margins are inclusive and count from 0, so full width on 80 columns is 0 to
               // 79.
               return expect(term.scrollingRegion().left == 0 && term.scrollingRegion().right == 79,
                             "margins not full width");
             }},
        Case{"AmbiguousCsiSSavesTheCursor",
             "\x1b[3;4H\x1b[s\x1b[10;10H\x1b"
             "8",
             {},
             3,
             2},
        Case{"AmbiguousCsiSResetsMargins",
             "\x1b[?69h\x1b[5;10s\x1b[3;4H\x1b[s",
             {},
             0,
             0,
             [](const Terminal& term) {
               // With mode 69 on, the same bytes that save the cursor in the case before set
               // margins, and without parameters that means full width. The cursor is homed too,
               // hence 0,0 after a move to column 3 of row 2.
               return expect(term.scrollingRegion().left == 0 && term.scrollingRegion().right == 79,
                             "margins not full width");
             }},
        Case{"Mode1048SavesAndRestores", "\x1b[5;6H\x1b[?1048h\x1b[1;1H\x1b[?1048l", {}, 5, 4},
        Case{"Mode1048RestoreWithoutSave",
             "\x1b[5;6H\x1b[1m\x1b[?1048l",
             {},
             0,
             0,
             [](const Terminal& term) {
               return expect(term.screen().cursor().style.isDefault(), "style not default");
             }},
        Case{"AltScreen1049",
             "primary\x1b[?1049h\x1b[5;5Halt\x1b[?1049l",
             {"primary", ""},
             7,
             0,
             [](const Terminal& term) {
               // The text printed on the alternate screen must not reach the primary, and the
               // cursor returns to column 7, just after the word printed before the switch.
               return expect(!term.isAlternateActive(), "alternate active");
             }},
        Case{"AltScreenShowsItsOwnContents",
             "primary\x1b[?1049h\x1b[2;1Halt",
             {"", "alt"},
             3,
             1,
             [](const Terminal& term) {
               // The first row is blank although the primary holds text there: the two screens do
               // not share cells.
               return expect(term.isAlternateActive(), "primary active");
             }},
        Case{"AltScreen47", "one\x1b[?47htwo\x1b[?47l", {"one"}, 6, 0}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Attributes, ReadonlyTest,
    ::testing::Values(
        Case{"SgrAppliesEveryKnownAttribute",
             "\x1b[1;38;5;300;4m",
             {},
             0,
             0,
             [](const Terminal& term) {
               // The palette index keeps its low 8 bits: 300 - 256 = 44. The underline after it
               // shows that the colour took just its own parameters from the list.
               const page::Style& s = term.screen().cursor().style;
               return expect(s.flags & page::Style::kBold, "not bold") +
                      expect(s.fg_color == page::Color::fromPalette(44), "not palette 44") +
                      expect(s.underline() == page::Underline::single, "not underlined");
             }},
        Case{"SgrResetClearsColours",
             "\x1b[31;4:3;58:2::1:2:3m\x1b[0m",
             {},
             0,
             0,
             [](const Terminal& term) {
               return expect(term.screen().cursor().style.isDefault(), "style not default");
             }},
        Case{"CursorStyleZeroIsASteadyBlock",
             "\x1b[5 q\x1b[0 q",
             {},
             0,
             0,
             [](const Terminal& term) {
               // A blinking bar is set first, so both the shape and the blink mode have to change
               // for this to pass.
               return expect(term.screen().cursor().shape == Screen::CursorShape::block &&
                                 !term.modes().get(Mode::cursor_blinking),
                             "not a steady block");
             }},
        Case{"CursorStyleBlinkingBar",
             "\x1b[5 q",
             {},
             0,
             0,
             [](const Terminal& term) {
               return expect(term.screen().cursor().shape == Screen::CursorShape::bar &&
                                 term.modes().get(Mode::cursor_blinking),
                             "not a blinking bar");
             }},
        Case{"ProtectedDec",
             "\x1b[1\"q",
             {},
             0,
             0,
             [](const Terminal& term) {
               return expect(term.screen().cursor().protected_ &&
                                 term.screen().protectedMode() == ansi::ProtectedMode::dec,
                             "not DEC protected");
             }},
        Case{"ProtectedIsoThenOff",
             "\x1bV\x1bW",
             {},
             0,
             0,
             [](const Terminal& term) {
               // Protection has two parts: the cursor's flag, which applies to text printed next,
               // and the screen's mode, which remembers the last kind used. Ending protection
               // clears the first and keeps the second.
               return expect(!term.screen().cursor().protected_ &&
                                 term.screen().protectedMode() == ansi::ProtectedMode::iso,
                             "protection not off with ISO mode kept");
             }},
        Case{"ModifyOtherKeys",
             "\x1b[>4;2m",
             {},
             0,
             0,
             [](const Terminal& term) {
               return expect(term.flags().get(Terminal::Flags::kModifyOtherKeys2),
                             "modifyOtherKeys not set");
             }},
        Case{"ShiftCapture",
             "\x1b[>1s",
             {},
             0,
             0,
             [](const Terminal& term) {
               return expect(
                   term.flags().mouseShiftCapture() == Terminal::Flags::MouseShiftCapture::true_,
                   "shift capture not true");
             }},
        Case{"StatusLineDiscardsText", "\x1b[1$}abc\x1b[0$}d", {"d"}, 1, 0},
        Case{"KittyKeyboardPushSetPop",
             "\x1b[>5u\x1b[=2;2u\x1b[>1u\x1b[<u",
             {},
             0,
             0,
             [](const Terminal& term) {
               // 5 is pushed, then 2 is added to it by the set sequence, whose second parameter 2
               // means to add bits: 5 | 2 = 7. Pushing 1 and popping it uncovers the 7 again.
               return expect(term.kittyKeyboardCurrent() == 7, "current flags not 7");
             }},
        Case{"PointerShape",
             "\x1b]22;pointer\x1b\\",
             {},
             0,
             0,
             [](const Terminal& term) {
               return expect(term.mouseShape() == ansi::MouseShape::pointer, "not pointer");
             }},
        Case{"PromptMarks",
             "\x1b]133;A;redraw=0\x07$ \x1b]133;B\x07ls\r\n\x1b]133;C\x07",
             {"$ ls"},
             0,
             1,
             [](const Terminal& term) {
               const auto row = [&](uint32_t y) {
                 return term.screen()
                     .pages()
                     .pin(page::Point::active(0, y))
                     ->row()
                     ->semanticPrompt();
               };
               using SP = page::Row::SemanticPrompt;
               // Row 0 holds both the prompt and the typed text, and the later mark wins, so it
               // ends as input. The command mark comes after the line feed and therefore falls on
               // row 1.
               return expect(row(0) == SP::input, "row 0 not input") +
                      expect(row(1) == SP::command, "row 1 not command") +
                      expect(!term.flags().get(Terminal::Flags::kShellRedrawsPrompt),
                             "redraw flag not cleared");
             }},
        Case{"Hyperlink",
             "\x1b]8;;http://x\x1b\\ab\x1b]8;;\x1b\\c",
             {"abc"},
             3,
             0,
             [](const Terminal& term) {
               const page::Row* row = term.screen().pages().pin(page::Point::active(0, 0))->row();
               // The row's flag and the cursor's link are independent: an empty address closes the
               // link for later text, while the cells already printed keep theirs.
               return expect(row->hyperlink(), "row holds no hyperlink") +
                      expect(!term.screen().cursor().hyperlink.has_value(), "link still open");
             }}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Colours, ReadonlyTest,
    ::testing::Values(
        Case{"PaletteSet",
             "\x1b]4;1;#ff0000\x1b\\",
             {},
             0,
             0,
             [](const Terminal& term) {
               // A change of one entry shows in three places: the current colour, the mask of
               // changed entries and the dirty flag.
               const auto& p = term.colors().palette;
               return expect(p.current[1] == ansi::RGB{255, 0, 0}, "entry 1 not red") +
                      expect(p.mask.test(1), "entry 1 not marked") +
                      expect(term.flags().get(Terminal::Flags::kDirtyPalette), "palette not dirty");
             }},
        Case{"PaletteResetAll",
             "\x1b]4;1;#ff0000\x1b\\\x1b]104\x1b\\",
             {},
             0,
             0,
             [](const Terminal& term) {
               const auto& p = term.colors().palette;
               return expect(p.current[1] == p.configured[1], "entry 1 not reset") +
                      expect(p.mask.none(), "mask not cleared");
             }},
        Case{"PaletteResetOne",
             "\x1b]4;1;#ff0000;2;#00ff00\x1b\\\x1b]104;1\x1b\\",
             {},
             0,
             0,
             [](const Terminal& term) {
               // Both entries were changed, so the bit left for entry 2 proves that the reset took
               // just the one it named.
               const auto& p = term.colors().palette;
               return expect(p.current[1] == p.configured[1], "entry 1 not reset") +
                      expect(!p.mask.test(1) && p.mask.test(2), "wrong mask");
             }},
        Case{"ResetWithNothingChangedLeavesDirtyAlone",
             "\x1b]104\x1b\\",
             {},
             0,
             0,
             [](const Terminal& term) {
               // No entry was changed, so the reset has nothing to undo and must not mark the
               // palette dirty.
               return expect(!term.flags().get(Terminal::Flags::kDirtyPalette), "palette dirty");
             }},
        Case{"DynamicForeground",
             "\x1b]10;#ffffff\x1b\\\x1b]13;#ffffff\x1b\\\x1b]10;?\x1b\\",
             {},
             0,
             0,
             [](const Terminal& term) {
               return expect(term.colors().foreground.override == ansi::RGB{255, 255, 255},
                             "foreground not set");
             }},
        Case{"DynamicReset",
             "\x1b]11;#102030\x1b\\\x1b]111\x1b\\",
             {},
             0,
             0,
             [](const Terminal& term) {
               // Compared with the default rather than with a fixed colour, so the check does not
               // depend on which default the terminal starts with.
               return expect(
                   term.colors().background.override == term.colors().background.default_value,
                   "background not reset");
             }},
        Case{"KittyCursorColour",
             "\x1b]21;cursor=#00ff00;visual_bell=#00ff00\x1b\\",
             {},
             0,
             0,
             [](const Terminal& term) {
               // The pair for another key in the same sequence must not keep the cursor's pair
               // from being applied.
               return expect(term.colors().cursor.override == ansi::RGB{0, 255, 0},
                             "cursor colour not set");
             }},
        Case{"KittyPaletteSetAndReset",
             "\x1b]21;3=#010203;4=#040506\x1b\\\x1b]21;3=\x1b\\",
             {},
             0,
             0,
             [](const Terminal& term) {
               // A key with an empty value resets its entry. Entry 4, set beside it in the first
               // sequence, must keep its colour.
               const auto& p = term.colors().palette;
               return expect(!p.mask.test(3) && p.current[3] == p.configured[3],
                             "entry 3 not reset") +
                      expect(p.current[4] == ansi::RGB{4, 5, 6}, "entry 4 not set");
             }}),
    caseName);

// Queries, reports and strings leave the terminal as it was.
INSTANTIATE_TEST_SUITE_P(
    NoEffect, ReadonlyTest,
    ::testing::Values(
        Case{"Queries",
             "\x1b[c\x1b[>c\x1b[6n\x1b[5n\x1b[>q\x1b[18t\x1b[?2004$p\x1b[?u\x05\x07",
             {""},
             0,
             0,
             [](const Terminal& term) {
               // Comparing the whole set also catches a query that changes a mode it was not asked
               // about.
               return expect(term.modes().values == term.modes().defaults, "modes changed");
             }},
        Case{"HostEffects",
             "\x1b]2;title\x07\x1b]52;c;aGk=\x07\x1b]7;file:///tmp\x07\x1b]9;hi\x07"
             "\x1b]9;4;1;50\x07",
             {""},
             0,
             0,
             [](const Terminal& term) { return expect(term.pwd().len == 0, "pwd set"); }},
        Case{
            "DcsAndApc", "\x1bP1$qm\x1b\\\x1b_Ga=T,f=100;AAAA\x1b\\\x1bPtmux;x\x1b\\", {""}, 0, 0}),
    caseName);

TEST(ReadonlyTest, SplitInputGivesTheSameScreen) {
  // Mixes what a cut can break: colour sequences, three-byte characters, a screen switch, a link
  // with its terminator, and \xed\xa0\x80, which encodes a surrogate and is ill-formed UTF-8. The
  // screen must not depend on how the bytes arrive.
  const std::string input =
      "\x1b[1;31mred\x1b[0m \xe4\xb8\xad\xe6\x96\x87\r\n\x1b[3;5Hmoved\x1b[?1049halt\x1b[?1049l"
      "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\\r\n\tend \xed\xa0\x80 bad\r\n";
  Replay whole;
  whole.feed(input);
  // Runs from 1 to size - 1, so neither half is empty and each inner byte boundary is tried once.
  for (size_t at = 1; at < input.size(); ++at) {
    // A new terminal for each cut, so that nothing left on the screen or in the parser by one cut
    // can affect the next.
    Replay split;
    split.feed(std::string_view(input).substr(0, at));
    split.feed(std::string_view(input).substr(at));
    // An ASSERT, unlike in the table tests: the first bad cut ends the test instead of repeating
    // the failure for the ones after it.
    ASSERT_EQ(split.rows(6), whole.rows(6)) << "split at " << at;
    ASSERT_EQ(split.x(), whole.x());
    ASSERT_EQ(split.y(), whole.y());
  }
}

TEST(ReadonlyTest, ScrolledOffLinesGoToScrollback) {
  Replay r(10, 3);
  r.feed("1\r\n2\r\n3\r\n4\r\n5");
  EXPECT_EQ(r.rows(3), (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(r.term.screen().pages().totalRows(), 5u);
  EXPECT_EQ(checkTerminal(r.term), "");
}

}  // namespace
}  // namespace nuvix::terminal::handlers
