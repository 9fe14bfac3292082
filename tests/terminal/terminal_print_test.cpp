/*
 * Exercises how a terminal places characters: wrapping, wide characters, character sets, grapheme
 * clusters, insert mode, styles, hyperlinks and line feeds. The fixture tests feed code points one
 * at a time into a small terminal, then read cells, rows and the cursor back and compare them with
 * literal values. An invariant check follows the printing, so a wrong reference count or a
 * half-erased wide character shows up even where no expectation names it. The last two tests need
 * no fixture: they print the same text into two terminals, in runs in one and by single code
 * points in the other, and require equal screens.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "support/log_capture.h"
#include "terminal/terminal.h"
#include "terminal/terminal_check.h"
#include "terminal/terminal_fixture.h"
#include "unicode/utf8.h"

namespace nuvix::terminal {
namespace {

using ansi::Mode;
using page::Cell;
using page::Row;
using testing::cellAt;
using testing::checkTerminal;
using testing::rowAt;
using testing::rowText;
using Wide = Cell::Wide;

// Gives each test a 10 x 4 terminal without scrollback. A test that needs another size calls
// make() again, which drops the first terminal with its cursor, modes and character sets. TearDown
// therefore checks only the terminal standing at the end; those replaced earlier are covered by
// the check inside print().
class TerminalPrint : public testing::TerminalFixture {
 protected:
  void SetUp() override { make(10, 4); }
  void TearDown() override { EXPECT_EQ(checkTerminal(t_), ""); }

  // Sends the text through the single code point path and checks the invariants once, after the
  // last one. A failed ASSERT here leaves only this helper, not the calling test, so the test goes
  // on to its own expectations.
  void print(std::u32string_view text) {
    for (char32_t c : text)
      ASSERT_TRUE(t_.print(static_cast<uint32_t>(c)));
    ASSERT_EQ(checkTerminal(t_), "");
  }
  // The cursor with its style looked up, as the next print would: an SGR since the
  // last print leaves it pending.
  const Screen::Cursor& cursor() {
    (void)t_.screen().cursorResolveStyle();
    // The reference is to the live cursor, so a value read through it after more printing is the
    // new one. Tests call cursor() again after each step instead of keeping it.
    return t_.screen().cursor();
  }
};

TEST_F(TerminalPrint, InitBuildsTheRecord) {
  EXPECT_EQ(t_.cols(), 10);
  EXPECT_EQ(t_.rows(), 4);
  // Top, bottom, left and right, counted from zero and inclusive: 4 rows give 0 to 3 and 10
  // columns give 0 to 9.
  EXPECT_EQ(t_.scrollingRegion(), (Terminal::ScrollingRegion{0, 3, 0, 9}));
  EXPECT_EQ(t_.flags().bits, Terminal::Flags::kFocused);
  EXPECT_EQ(t_.mouseShape(), ansi::MouseShape::text);
  EXPECT_EQ(t_.statusDisplay(), ansi::StatusDisplay::main);
  EXPECT_FALSE(t_.previousChar());
  EXPECT_EQ(t_.pwd().len, 0u);
  EXPECT_EQ(t_.widthPx(), 0u);
  EXPECT_EQ(t_.modes().values, ansi::kDefaultModes);
  EXPECT_FALSE(t_.screens().has(ScreenSet::Key::alternate));
  EXPECT_FALSE(t_.isAlternateActive());
  EXPECT_EQ(t_.screen().kitty_images.total_limit, 320'000'000u);
  // Ten columns: the stop at 8 lies before the last column.
  for (size_t c = 0; c < 10; ++c)
    EXPECT_EQ(t_.tabstops().get(c), c == 8) << c;
}

// Runs init with a growing allocation budget, so that it fails at successive points until one
// budget is enough. Every failure must report OutOfMemory and leave nothing live without a call to
// deinit: init has to undo its own partial work. The terminal under test is local; the fixture's
// own is untouched.
TEST_F(TerminalPrint, InitFailureFreesEverything) {
  for (size_t budget = 0; budget < 64; ++budget) {
    nuvix::testing::FailingAllocator fa(budget);
    Terminal t;
    Terminal::Options o;
    o.cols = 600;  // wide enough for a heap tab-stop array
    o.rows = 5;
    auto r = t.init(fa.allocator(), o);
    if (r) {
      EXPECT_EQ(checkTerminal(t), "");
      // The live count is zero only after deinit, so this order matters: on success the terminal
      // still owns its memory.
      t.deinit();
      EXPECT_EQ(fa.live(), 0u);
      return;
    }
    EXPECT_EQ(r.error(), page::Error::OutOfMemory);
    EXPECT_EQ(fa.live(), 0u) << "budget " << budget;
  }
  FAIL() << "init never succeeded";
}

// Filling the last column does not move the cursor to the next row; it only marks a wrap as
// pending. With two columns, "ab" leaves x at 1 with the mark set, and it is "c" that wraps, lands
// in column 0 of row 1 and moves x to 1 again.
TEST_F(TerminalPrint, PendingWrapThenSoftWrap) {
  make(2, 3);
  print(U"ab");
  EXPECT_EQ(cursor().x, 1);
  EXPECT_TRUE(cursor().pending_wrap);
  rowAt(t_, 0);
  // Set between the two prints, because the wrap copies the mark from the row it leaves: row 1 can
  // have it only if the wrap carried it over. rowAt gives a const row, hence the cast.
  const_cast<Row&>(rowAt(t_, 0)).setSemanticPrompt(Row::SemanticPrompt::input);
  print(U"c");
  EXPECT_EQ(rowText(t_, 0), "ab");
  EXPECT_EQ(rowText(t_, 1), "c");
  EXPECT_TRUE(rowAt(t_, 0).wrap());
  EXPECT_TRUE(rowAt(t_, 1).wrapContinuation());
  EXPECT_EQ(rowAt(t_, 1).semanticPrompt(), Row::SemanticPrompt::input);
  EXPECT_EQ(cursor().x, 1);
  EXPECT_EQ(cursor().y, 1);
  EXPECT_EQ(t_.previousChar(), U'c');
}

// Three columns split the text into "abc", "def" and "gh". The third row does not fit on a two-row
// screen, so "abc" moves into scrollback: row 0 now reads "def" while the page list counts 3 rows.
TEST_F(TerminalPrint, WrapAtTheBottomScrolls) {
  make(3, 2, 1'000'000);
  print(U"abcdefgh");
  EXPECT_EQ(rowText(t_, 0), "def");
  EXPECT_EQ(rowText(t_, 1), "gh");
  EXPECT_EQ(t_.screen().pages().totalRows(), 3u);
}

// Without wraparound the cursor stays on column 9 and later characters replace one another there:
// '0' to '8' fill columns 0 to 8, then '9', 'x', 'y' and 'z' all go to column 9 and 'z' remains.
TEST_F(TerminalPrint, WraparoundOffOverwritesTheLastCell) {
  ASSERT_TRUE(t_.setMode(Mode::wraparound, false));
  print(U"0123456789xyz");
  EXPECT_EQ(rowText(t_, 0), "012345678z");
  EXPECT_EQ(rowText(t_, 1), "");
  EXPECT_EQ(cursor().x, 9);
  // A wide character at the last column prints nothing.
  print(U"\u4e2d");
  EXPECT_EQ(rowText(t_, 0), "012345678z");
  EXPECT_EQ(cursor().x, 9);
}

// A wide character needs two columns, so one printed at the last usable column moves whole to the
// next row and ends with the cursor at x 2. What stays behind depends on the limit: at the screen
// edge a spacer head and a soft wrap, at an inner right margin a plain blank cell and no soft
// wrap.
TEST_F(TerminalPrint, WideCharacters) {
  struct Case {
    const char* name;
    uint16_t right_margin;  // 9: none
    uint16_t start_x;
    Wide last_cell;    // what the first row ends with
    std::string row1;  // text of the next row
  };
  const Case cases[] = {
      {"at the edge", 9, 9, Wide::spacer_head, "\u4e2d"},
      {"at a right margin", 5, 5, Wide::narrow, "\u4e2d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make(10, 4);
    ASSERT_TRUE(t_.setMode(Mode::enable_left_and_right_margin, true));
    // Margins are set counting from 1, while the cases and cursorAbsolute count from 0: a right
    // margin of 5 is passed as 6.
    t_.setLeftAndRightMargin(1, static_cast<uint16_t>(c.right_margin + 1));
    t_.screen().cursorAbsolute(c.start_x, 0);
    print(U"\u4e2d");
    EXPECT_EQ(cellAt(t_, c.start_x, 0).wide(), c.last_cell);
    EXPECT_FALSE(cellAt(t_, c.start_x, 0).hasText());
    EXPECT_EQ(rowText(t_, 1), c.row1);
    EXPECT_EQ(cellAt(t_, 0, 1).wide(), Wide::wide);
    EXPECT_EQ(cellAt(t_, 1, 1).wide(), Wide::spacer_tail);
    EXPECT_EQ(cursor().x, 2);
    EXPECT_EQ(cursor().y, 1);
    // Only a wrap at the true edge of the screen joins the two rows as one line; with the margin
    // at column 5 the rest of row 0 lies outside the region.
    EXPECT_EQ(rowAt(t_, 0).wrap(), c.right_margin == 9);
  }
}

// Margins always span two columns at least; a one-column terminal has a one-column
// region.
TEST_F(TerminalPrint, WideCharacterInAOneColumnRegion) {
  make(1, 4);
  print(U"\u4e2d");
  EXPECT_EQ(cellAt(t_, 0, 0).wide(), Wide::narrow);
  // The character can never fit here, so the cell is left without text, and the cursor still
  // advances into a pending wrap as after an ordinary character.
  EXPECT_EQ(cellAt(t_, 0, 0).codepoint(), 0u);
  EXPECT_TRUE(cursor().pending_wrap);
}

// The two characters cover columns 0-1 and 2-3. Writing over either half must turn the other into
// a narrow blank, since a head without its tail, or a tail without its head, would break the row.
// The blank reads as a space when text follows it.
TEST_F(TerminalPrint, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
  print(U"\u4e2d\u6587");
  t_.screen().cursorAbsolute(0, 0);
  print(U"a");  // over the head of the first
  EXPECT_EQ(cellAt(t_, 1, 0).wide(), Wide::narrow);
  EXPECT_EQ(rowText(t_, 0), "a \u6587");
  t_.screen().cursorAbsolute(3, 0);
  print(U"b");  // over the tail of the second
  EXPECT_EQ(cellAt(t_, 2, 0).wide(), Wide::narrow);
  EXPECT_FALSE(cellAt(t_, 2, 0).hasText());
  EXPECT_EQ(rowText(t_, 0), "a  b");
}

// The spacer head at the end of row 0 has a meaning only while a wide character starts row 1.
// Overwriting the tail at column 1 destroys that character, so the repair has to reach back to the
// row above as well as to column 0.
TEST_F(TerminalPrint, RepairDemotesTheSpacerHeadAbove) {
  // A wide character wrapped from the end of row 0 to the start of row 1.
  t_.screen().cursorAbsolute(9, 0);
  print(U"\u4e2d");
  ASSERT_EQ(cellAt(t_, 9, 0).wide(), Wide::spacer_head);
  t_.screen().cursorAbsolute(1, 1);
  print(U"x");  // over its tail
  EXPECT_EQ(cellAt(t_, 9, 0).wide(), Wide::narrow);
  EXPECT_EQ(cellAt(t_, 0, 1).wide(), Wide::narrow);
  EXPECT_EQ(rowText(t_, 1), " x");
}

// Translation happens on the way into the cell: under dec_special 'q' becomes U+2500, while '_'
// and U+00E9 pass unchanged.
TEST_F(TerminalPrint, Charsets) {
  t_.configureCharset(ansi::CharsetSlot::G0, ansi::Charset::dec_special);
  print(U"q_\u00e9\u4e2d");
  EXPECT_EQ(cellAt(t_, 0, 0).codepoint(), 0x2500u);
  EXPECT_EQ(cellAt(t_, 1, 0).codepoint(), static_cast<uint32_t>('_'));
  EXPECT_EQ(cellAt(t_, 2, 0).codepoint(), 0xE9u);
  // Above 255: a space, still as wide as the character.
  EXPECT_EQ(cellAt(t_, 3, 0).codepoint(), 0x20u);
  EXPECT_EQ(cellAt(t_, 3, 0).wide(), Wide::wide);
  // previous_char is the untranslated code point.
  EXPECT_EQ(t_.previousChar(), 0x4E2Du);

  // A single shift affects exactly one cell.
  make(10, 4);
  t_.configureCharset(ansi::CharsetSlot::G2, ansi::Charset::british);
  // The last argument makes this a single shift: the first '#' is looked up in G2 and becomes
  // U+00A3, and the second is back in G0.
  t_.invokeCharset(ansi::CharsetActiveSlot::GL, ansi::CharsetSlot::G2, true);
  print(U"##");
  EXPECT_EQ(cellAt(t_, 0, 0).codepoint(), 0xA3u);
  EXPECT_EQ(cellAt(t_, 1, 0).codepoint(), static_cast<uint32_t>('#'));
}

// A repeat prints the remembered character again under the character set in force at that time.
// 'q' and two repeats give three line glyphs; after G0 goes back to utf8, the same remembered 'q'
// prints as the letter.
TEST_F(TerminalPrint, RepeatUsesTheUntranslatedCharacter) {
  t_.configureCharset(ansi::CharsetSlot::G0, ansi::Charset::dec_special);
  print(U"q");
  ASSERT_TRUE(t_.printRepeat(2));
  EXPECT_EQ(rowText(t_, 0), "\u2500\u2500\u2500");
  t_.configureCharset(ansi::CharsetSlot::G0, ansi::Charset::utf8);
  ASSERT_TRUE(t_.printRepeat(0));  // 0 repeats once
  EXPECT_EQ(rowText(t_, 0), "\u2500\u2500\u2500q");
}

// One input and the state of row 0 after it, starting at column 0 of an empty 10 x 4 terminal.
// Since the cursor column counts cells, not code points, it shows whether a mark joined its base,
// was dropped or changed the width.
struct GraphemeCase {
  const char* name;
  bool cluster_mode;
  std::u32string input;
  std::string row;    // text of row 0
  uint16_t cursor_x;  // afterwards
  Wide first_wide;    // width kind of cell 0
  bool warned;        // the zero-width warning was logged
};

class TerminalGrapheme : public TerminalPrint,
                         public ::testing::WithParamInterface<GraphemeCase> {};

// The log capture must exist before the printing starts. A mark with nothing before it is dropped
// in both modes, but the warning is expected only without clustering, so the cases check its
// absence too.
TEST_P(TerminalGrapheme, Clusters) {
  const GraphemeCase& c = GetParam();
  nuvix::testing::LogCapture logs;
  ASSERT_TRUE(t_.setMode(Mode::grapheme_cluster, c.cluster_mode));
  print(c.input);
  EXPECT_EQ(rowText(t_, 0), c.row);
  EXPECT_EQ(cursor().x, c.cursor_x);
  EXPECT_EQ(cellAt(t_, 0, 0).wide(), c.first_wide);
  EXPECT_EQ(logs.hasStderrLine(
                "warning(terminal): zero-width character with no prior character, ignoring"),
            c.warned);
}

// Cursor columns follow from the widths: U+2764 is narrow, U+FE0F widens it to columns 0-1, 'x'
// goes to column 2 and the cursor ends at 3. In reverse, U+231A starts wide, U+FE0E narrows it to
// column 0, 'x' goes to column 1 and the cursor ends at 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalGrapheme,
    ::testing::Values(
        GraphemeCase{"accent joins e", true, U"e\u0301x", "e\u0301x", 2, Wide::narrow, false},
        GraphemeCase{"VS16 widens an emoji base", true, U"\u2764\uFE0Fx", "\u2764\uFE0Fx", 3,
                     Wide::wide, false},
        GraphemeCase{"VS15 narrows a wide base", true, U"\u231A\uFE0Ex", "\u231A\uFE0Ex", 2,
                     Wide::narrow, false},
        GraphemeCase{"VS15 after a non-base is dropped", true, U"\U0001F600\uFE0E", "\U0001F600", 2,
                     Wide::wide, false},
        GraphemeCase{"ZWJ sequence is one cell", true, U"\U0001F468\u200D\U0001F469",
                     "\U0001F468\u200D\U0001F469", 2, Wide::wide, false},
        GraphemeCase{"accent at column 0 is dropped", false, U"\u0301a", "a", 1, Wide::narrow,
                     true},
        GraphemeCase{"accent attaches without clustering", false, U"e\u0301", "e\u0301", 1,
                     Wide::narrow, false},
        GraphemeCase{"VS16 after # is dropped", false, U"#\uFE0F", "#", 1, Wide::narrow, false},
        GraphemeCase{"VS16 after a pictograph attaches", false, U"\u2764\uFE0F", "\u2764\uFE0F", 1,
                     Wide::narrow, false},
        GraphemeCase{"zero width under clustering at column 0", true, U"\u0301", "", 0,
                     Wide::narrow, false}),
    [](const auto& param_info) {
      // GoogleTest accepts only letters, digits and underscores in these names and needs them
      // distinct, so two cases must not differ in punctuation alone. "VS16 after # is dropped"
      // becomes "VS16_after___is_dropped".
      std::string n = param_info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// With four columns, 'e' sits in column 3 and the wrap is pending. The accent must go back to that
// cell without carrying out the wrap, and must leave it pending so that 'z' still starts row 1.
TEST_F(TerminalPrint, CombiningMarkAfterThePendingWrapJoinsTheLastCharacter) {
  for (bool cluster : {false, true}) {
    SCOPED_TRACE(cluster);
    make(4, 2);
    ASSERT_TRUE(t_.setMode(Mode::grapheme_cluster, cluster));
    print(U"abce\u0301");
    EXPECT_EQ(rowText(t_, 0), "abce\u0301");
    EXPECT_TRUE(cursor().pending_wrap);
    print(U"z");
    EXPECT_EQ(rowText(t_, 1), "z");
  }
}

// The base is in column 3, the last one, so there is no second column to widen into. The selector
// is dropped altogether: it is absent from the row's text, and the pending wrap stays.
TEST_F(TerminalPrint, VariationSelectorAtTheLastColumnCannotWiden) {
  make(4, 2);
  ASSERT_TRUE(t_.setMode(Mode::grapheme_cluster, true));
  print(U"abc\u2764\uFE0F");
  EXPECT_EQ(cellAt(t_, 3, 0).wide(), Wide::narrow);
  EXPECT_EQ(rowText(t_, 0), "abc\u2764");
  EXPECT_TRUE(cursor().pending_wrap);
}

// Widening rewrites a base that is already in its cell. It must neither translate the base again
// under the new character sets nor use up the single shift, which belongs to the next character,
// the '#' in column 2.
TEST_F(TerminalPrint, WideningKeepsTheBaseAndTheSingleShift) {
  ASSERT_TRUE(t_.setMode(Mode::grapheme_cluster, true));
  print(U"\u2764");
  // A charset designated between the base and its selector does not rewrite the base.
  t_.configureCharset(ansi::CharsetSlot::G0, ansi::Charset::dec_special);
  t_.configureCharset(ansi::CharsetSlot::G2, ansi::Charset::british);
  t_.invokeCharset(ansi::CharsetActiveSlot::GL, ansi::CharsetSlot::G2, true);
  print(U"\uFE0F#");
  EXPECT_EQ(cellAt(t_, 0, 0).codepoint(), 0x2764u);
  EXPECT_EQ(cellAt(t_, 0, 0).wide(), Wide::wide);
  EXPECT_EQ(cellAt(t_, 2, 0).codepoint(), 0xA3u);  // the single shift reached '#'
}

// Prints 8 x 79 = 632 clusters of one letter and five marks with no line feeds. They wrap by
// themselves: 560 fill rows 0 to 6 and 72 land on row 7, so nothing scrolls and all the marks need
// room in the grapheme storage of the screen's pages.
TEST_F(TerminalPrint, GraphemeStorageGrowsThePage) {
  make(80, 8);
  const size_t before = t_.screen().pages().first()->data.capacity.grapheme_bytes;
  for (int row = 0; row < 8; ++row)
    for (int i = 0; i < 79; ++i)
      print(U"e\u0301\u0302\u0303\u0304\u0305");
  // The page is looked up again, not kept from before the loop, because growing may put another
  // page in its place.
  EXPECT_GT(t_.screen().pages().first()->data.capacity.grapheme_bytes, before);
  // The first cluster takes 11 bytes in UTF-8: one for 'e' and two for each of the five marks.
  EXPECT_EQ(rowText(t_, 7).substr(0, 11), "e\u0301\u0302\u0303\u0304\u0305");
}

TEST_F(TerminalPrint, InsertMode) {
  print(U"abcd");
  ASSERT_TRUE(t_.setMode(Mode::insert, true));
  t_.screen().cursorAbsolute(1, 0);
  print(U"X");
  EXPECT_EQ(rowText(t_, 0), "aXbcd");
  // At the last column nothing shifts: the character overwrites.
  t_.screen().cursorAbsolute(9, 1);
  print(U"Y");
  t_.screen().cursorAbsolute(9, 1);
  // Printing 'Y' in the last column left a wrap pending. 'Z' has to overwrite column 9, and a wrap
  // still pending would send it to row 2.
  t_.screen().cursorSetPendingWrap(false);
  print(U"Z");
  EXPECT_EQ(rowText(t_, 1), "         Z");
}

// Cells take protection and style from the cursor at the moment of printing, so changing the
// cursor later alters no cell until it is overwritten. Style id 0 is the default style.
TEST_F(TerminalPrint, ProtectionAndStylesFollowTheCursor) {
  t_.screen().cursorSetProtected(true);
  page::Style bold_style;
  bold_style.flags = page::Style::kBold;
  ASSERT_TRUE(t_.screen().cursorSetStyle(bold_style));
  const uint16_t bold = t_.screen().cursor().style_id;
  print(U"ab");
  EXPECT_TRUE(cellAt(t_, 0, 0).isProtected());
  EXPECT_EQ(cellAt(t_, 1, 0).styleId(), bold);
  EXPECT_TRUE(rowAt(t_, 0).styled());
  // Overwrite in the default style: the bold references go (the checker counts them).
  t_.screen().cursorSetProtected(false);
  ASSERT_TRUE(t_.screen().cursorSetStyle(page::Style()));
  t_.screen().cursorAbsolute(0, 0);
  print(U"cd");
  EXPECT_FALSE(cellAt(t_, 0, 0).isProtected());
  EXPECT_EQ(cellAt(t_, 1, 0).styleId(), 0);
}

// The row's hyperlink flag has to follow its cells: "cd" replaces both linked cells, and with the
// last one gone the flag must go too.
TEST_F(TerminalPrint, HyperlinksAttachAndDetach) {
  ASSERT_TRUE(t_.screen().startHyperlink("https://example.com", std::nullopt));
  print(U"ab");
  EXPECT_TRUE(cellAt(t_, 0, 0).hyperlink());
  EXPECT_TRUE(rowAt(t_, 0).hyperlink());
  t_.screen().endHyperlink();
  t_.screen().cursorAbsolute(0, 0);
  print(U"cd");
  EXPECT_FALSE(cellAt(t_, 0, 0).hyperlink());
  EXPECT_FALSE(rowAt(t_, 0).hyperlink());
}

// On a one-row screen every line feed turns the cursor's row into scrollback. Once the
// pages have grown for many distinct links, a new row's page needs a larger block than
// the oldest page's, and taking it puts the cursor's own page over the budget: the
// cursor must land on the new row (it followed a pin into a dropped page before).
TEST_F(TerminalPrint, LineFeedOnAOneRowScreenWhoseCursorPageIsDropped) {
  make(80, 1, 1);
  for (int line = 0; line < 3000; ++line) {
    const std::string uri = "https://example.com/" + std::to_string(line);
    ASSERT_TRUE(t_.screen().startHyperlink(uri, std::nullopt));
    // Calls the terminal directly because the print() helper would run the full check for each of
    // the 3000 lines; here it runs on every hundredth, 30 times in all.
    for (char32_t c : std::u32string_view(U"abcdefg"))
      ASSERT_TRUE(t_.print(static_cast<uint32_t>(c)));
    t_.screen().endHyperlink();
    t_.carriageReturn();
    ASSERT_TRUE(t_.linefeed());
    // The cursor's row is always the newest one, so its pin must point into the last page after
    // every line feed, also when the page it was in has just been dropped.
    ASSERT_EQ(t_.screen().cursor().page_pin->node, t_.screen().pages().last()) << "line " << line;
    if (line % 100 == 0) {
      ASSERT_EQ(checkTerminal(t_), "") << "line " << line;
    }
  }
  print(U"xy");
  EXPECT_EQ(rowText(t_, 0), "xy");
}

TEST_F(TerminalPrint, KittyPlaceholderMarksTheRow) {
  print(U"\U0010EEEE");
  EXPECT_TRUE(rowAt(t_, 0).kittyVirtualPlaceholder());
}

// Discarding is not an error: print still reports success, but neither the cells, the cursor nor
// the remembered character change.
TEST_F(TerminalPrint, StatusLineDiscardsPrinting) {
  t_.setStatusDisplay(ansi::StatusDisplay::status_line);
  print(U"abc");
  EXPECT_EQ(rowText(t_, 0), "");
  EXPECT_EQ(cursor().x, 0);
  EXPECT_FALSE(t_.previousChar());
}

// A '\n' in the string also returns to the left, so 'b' starts row 1 at column 0.
TEST_F(TerminalPrint, PrintString) {
  ASSERT_TRUE(t_.printString("a\nb\xc3\xa9"));
  EXPECT_EQ(rowText(t_, 0), "a");
  EXPECT_EQ(rowText(t_, 1), "b\u00e9");
  EXPECT_EQ(cursor().x, 2);

  // The bad byte comes last, yet "xy" is not printed either: invalid input must leave the screen
  // as it was.
  auto bad = t_.printString("xy\xff");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), page::Error::InvalidUtf8);
  EXPECT_EQ(rowText(t_, 1), "b\u00e9");
}

// The left margin 3 counts from 1 and is column 2, so a line feed from column 5 puts 'x' behind
// two blanks. From column 1, already left of the margin, it goes to column 0.
TEST_F(TerminalPrint, PrintStringLineFeedGoesToTheLeftMargin) {
  ASSERT_TRUE(t_.setMode(Mode::enable_left_and_right_margin, true));
  t_.setLeftAndRightMargin(3, 0);
  t_.screen().cursorAbsolute(5, 0);
  ASSERT_TRUE(t_.printString("\nx"));
  EXPECT_EQ(rowText(t_, 1), "  x");
  // Left of the left margin without origin mode: column 0.
  t_.screen().cursorAbsolute(1, 1);
  ASSERT_TRUE(t_.printString("\ny"));
  EXPECT_EQ(rowText(t_, 2), "y");
}

// printString prints runs of ASCII at once: the screen ends as printed a code point at a
// time: wrapping, scrolling, a wide character at the edge, and controls other than '\n'
// (printString prints them as characters).
TEST(TerminalPrintString, EndsAsPrintingOneByOne) {
  for (const std::string_view text :
       {"abcdefghijklmnopqrstuvwxyz\nshort\nx", "caf\xc3\xa9 au lait, in a cup\n\n\nend",
        "123456789\xe4\xb8\xad\xe6\x96\x87 after wide", "tab\there\rback\x7f del",
        "\x1b[31m is printed\n"}) {
    Terminal runs;
    Terminal each;
    ASSERT_TRUE(runs.init(Allocator::heap(), testing::terminalOptions(10, 3, 10'000)));
    ASSERT_TRUE(each.init(Allocator::heap(), testing::terminalOptions(10, 3, 10'000)));
    ASSERT_TRUE(runs.printString(text));
    for (std::string_view rest = text; !rest.empty();) {
      // The result is dereferenced unchecked, so the texts in the list must be valid UTF-8. The
      // loop condition keeps an empty rest from reaching the decoder.
      const auto d = *unicode::decodeUtf8(rest);
      rest.remove_prefix(d.len);
      // print() would put '\n' on the screen as a character, so the line feed goes through
      // printString, alone and thus never part of a longer run.
      if (d.cp == '\n')
        ASSERT_TRUE(each.printString("\n"));
      else
        ASSERT_TRUE(each.print(d.cp));
    }
    EXPECT_EQ(checkTerminal(runs), "") << text;
    EXPECT_EQ(runs.screen().cursor().x, each.screen().cursor().x) << text;
    EXPECT_EQ(runs.screen().cursor().y, each.screen().cursor().y) << text;
    EXPECT_EQ(runs.screen().cursor().pending_wrap, each.screen().cursor().pending_wrap) << text;
    for (uint16_t y = 0; y < 3; ++y)
      EXPECT_EQ(rowText(runs.screen(), y), rowText(each.screen(), y)) << text << " row " << y;
  }
}

// Under grapheme clustering, text printed in runs ends as each code point printed alone
// through the general path (a single shift to the same character set keeps every one off
// the run path): runs that follow a prepend, a Hangul leading consonant, a cluster, a
// wide character or nothing, and a run at the last column without wraparound. Each case
// is the pieces printed one after another, each a run.
TEST(TerminalPrintString, ClusteredRunsEndAsTheGeneralPath) {
  struct Case {
    const char* name;
    std::vector<std::u32string> pieces;
    bool wraparound = true;
    uint16_t column_before_last = 0;  // a cursor move (1-based) before the last piece
  };
  // Where a text is cut into pieces matters, because a run must join what the previous one left: a
  // piece ending in a joiner takes the next piece's emoji into its cell. In "wrapping CJK" nine
  // letters fill columns 0 to 8, the first ideograph does not fit in column 9 alone and wraps, and
  // the last piece continues on row 1.
  const Case cases[] = {
      {"CJK and Latin", {U"\u4E2D\u6587 ab\u00E9\u4E2D"}},
      {"CJK after a prepend", {U"a\u0600", U"\u4E2D\u6587"}},
      {"a prepend inside a run", {U"\u4E2D\u0600\u6587x"}},
      {"syllables after a leading consonant", {U"\u1100", U"\uAC00\uAC01", U"\u1100\uAC00"}},
      {"CJK after a leading consonant", {U"\u1100", U"\u4E2D"}},
      {"CJK after a cluster", {U"e\u0301", U"\u4E2D", U"\U0001F468\u200D\U0001F469", U"\u6587"}},
      {"CJK after a wide character", {U"\u4E2D", U"\u6587\uAC00"}},
      {"emoji and selectors in a run", {U"\u4E2D\u2764\uFE0F\u6587\U0001F600\u4E2D"}},
      {"wrapping CJK", {U"abcdefghi\u4E2D\u6587", U"\u5B57"}},
      {"the last column without wraparound", {U"abcdefgh\u0600", U"\u4E2D\u6587\u5B57"}, false},
      {"a single column left without wraparound", {U"abcdefghi", U"\uAC00\u4E2D"}, false},
      {"onto a prepend at the last column without wraparound",
       {U"abcdefghi\u0600", U"\u0436"},
       false,
       10},
      {"emoji in a run", {U"\U0001F600\U0001F40D\u2728\u4E2D\u2615 x"}},
      {"an emoji after a prepend", {U"a\u0600", U"\U0001F600x"}},
      {"an emoji after a cluster ending in a joiner",
       {U"\U0001F468\u200D", U"\U0001F469\U0001F600"}},
      {"an emoji after a leading consonant", {U"\u1100", U"\U0001F600"}},
      {"modifiers and selectors after emoji in a run",
       {U"\U0001F44D\U0001F3FD\u2764\uFE0F\U0001F600\u2764\uFE0E"}},
      {"flags in a run", {U"\U0001F1EF\U0001F1F5\U0001F1EF", U"\U0001F1F5\U0001F600"}},
      {"wrapping emoji", {U"abcdefghi\U0001F600\U0001F40D", U"\U0001F40D\u2764\uFE0F"}},
      {"emoji at the last columns without wraparound",
       {U"abcdefg", U"\U0001F600\U0001F40D"},
       false},
      {"an emoji onto the last column without wraparound",
       {U"abcdefghi", U"\U0001F600\u2764"},
       false},
      {"a selector widening an emoji at the last column", {U"abcdefgh\u2764\uFE0F\U0001F600"}},
      {"words and spaces in a run", {U"\u4E2D\u6587 \uAC00\uAC01 \u3042 x\u4E2D \u00E9\u6587"}},
      {"a mark after a space in a run", {U"\u4E2D \u0301\u6587"}},
      {"a prepend after a space in a run", {U"\u4E2D \u0600\u6587 \u0600"}},
      {"a run ending in a space", {U"\u4E2D ", U"\u6587 ", U"\u0301"}},
      {"a syllable after a space after a leading consonant",
       {U"\u1100 \uAC00", U"\u1100 ", U"\uAC00"}},
      {"spaces to the last column without wraparound", {U"abcd\u4E2D \u6587 \u5B57"}, false},
      {"a space at the last column then CJK", {U"abcdefg\u4E2D \u6587 \u5B57"}},
      {"ideographs, syllables and kana at the edges of their blocks",
       {U"\u3299\u329A\uA48C\uA48D \uABFF\uAC00\uAC01\uD7A3\uD7A4 \u3041"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal runs;
    Terminal each;
    ASSERT_TRUE(runs.init(Allocator::heap(), testing::terminalOptions(10, 3, 10'000)));
    ASSERT_TRUE(each.init(Allocator::heap(), testing::terminalOptions(10, 3, 10'000)));
    for (Terminal* t : {&runs, &each}) {
      ASSERT_TRUE(t->setMode(Mode::grapheme_cluster, true));
      ASSERT_TRUE(t->setMode(Mode::wraparound, c.wraparound));
    }
    for (const std::u32string& piece : c.pieces) {
      // Compares addresses, not contents, so that an earlier piece with the same text does not
      // count as the last. Both terminals get the same move.
      if (c.column_before_last != 0 && &piece == &c.pieces.back()) {
        runs.setCursorColAbsolute(c.column_before_last);
        each.setCursorColAbsolute(c.column_before_last);
      }
      std::vector<uint32_t> cps(piece.begin(), piece.end());
      ASSERT_TRUE(runs.printRun(cps));
      for (const uint32_t cp : cps) {
        // Repeated for each code point, since a single shift lasts for one character only. G0 is
        // the set already in use, so what gets printed does not change.
        each.invokeCharset(ansi::CharsetActiveSlot::GL, ansi::CharsetSlot::G0, true);
        ASSERT_TRUE(each.print(cp));
      }
    }
    EXPECT_EQ(checkTerminal(runs), "");
    EXPECT_EQ(runs.screen().cursor().x, each.screen().cursor().x);
    EXPECT_EQ(runs.screen().cursor().y, each.screen().cursor().y);
    EXPECT_EQ(runs.screen().cursor().pending_wrap, each.screen().cursor().pending_wrap);
    for (uint16_t y = 0; y < 3; ++y) {
      EXPECT_EQ(rowText(runs.screen(), y), rowText(each.screen(), y)) << "row " << y;
      // Text alone cannot tell a spacer head from a blank or show where a wide character's halves
      // lie, so the width kind of all 30 cells is compared as well.
      for (uint16_t x = 0; x < 10; ++x)
        EXPECT_EQ(cellAt(runs, x, y).wide(), cellAt(each, x, y).wide()) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace nuvix::terminal
