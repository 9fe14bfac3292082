/*
 * Tests switching between the primary and the alternate screen, the side effects of setMode, and
 * the full reset, on a terminal of 20 columns and 5 rows unless a test builds another. The fixture
 * holds one terminal, which make tears down and sets up again. The print and mode helpers run the
 * invariant checker after their operation, and TearDown runs it once more, so a test must leave an
 * initialised terminal behind. Most checks read the active screen, so what they refer to changes
 * with every switch.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/failing_allocator.h"
#include "support/log_capture.h"
#include "terminal/terminal.h"
#include "terminal/terminal_check.h"

namespace nuvix::terminal {
namespace {

using ansi::Mode;
using testing::checkTerminal;
using testing::rowText;
using Alt = Terminal::AltScreenMode;
using Key = ScreenSet::Key;

class TerminalScreens : public ::testing::Test {
 protected:
  void SetUp() override { make(Allocator::heap()); }
  void TearDown() override { EXPECT_EQ(checkTerminal(t_), ""); }
  // Also runs from SetUp, where the terminal has never been initialised, so deinit has to accept
  // that state. Screen pointers and pins taken before a call are invalid after it.
  void make(Allocator alloc, size_t scrollback = 1'000'000, uint16_t cols = 20, uint16_t rows = 5) {
    t_.deinit();
    Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback = scrollback;
    ASSERT_TRUE(t_.init(alloc, o));
  }
  // A newline in the text also returns to the first column: after "ab\ncd" the cursor is at x 2, y
  // 1.
  void print(std::string_view text) {
    ASSERT_TRUE(t_.printString(text));
    ASSERT_EQ(checkTerminal(t_), "");
  }
  void mode(Alt m, bool enabled) {
    ASSERT_TRUE(t_.switchScreenMode(m, enabled));
    ASSERT_EQ(checkTerminal(t_), "");
  }
  // The cursor with its style looked up, as the next print would: an SGR since the
  // last print leaves it pending.
  const Screen::Cursor& cursor() {
    (void)t_.screen().cursorResolveStyle();
    // The reference belongs to the screen active now; after a switch, call this again.
    return t_.screen().cursor();
  }
  // Replaces all the style's flags with bold alone but keeps its colours.
  void bold() {
    page::Style style = t_.screen().cursor().style;
    style.flags = page::Style::kBold;
    ASSERT_TRUE(t_.screen().cursorSetStyle(style));
  }

  Terminal t_;
};

// setMode carries each mode's effect on the terminal, whichever handler calls it.
TEST_F(TerminalScreens, SetModeCarriesTheModesEffects) {
  struct Case {
    const char* name;
    Mode mode;
    bool enabled;
    // Returns nothing because ASSERT_TRUE can only be used in a function returning void. A failure
    // in it ends the lambda, not the loop over the cases.
    std::function<void(Terminal&)> before;
    std::function<bool(Terminal&)> after;
  };
  // The setters count from 1 and the cursor and scrolling region from 0, so a top margin of 2 is
  // checked as y 1. Each setup first moves away from the expected state wherever a fresh terminal
  // would already be in it.
  const std::vector<Case> cases = {
      {"origin homes to the margins", Mode::origin, true,
       [](Terminal& t) { t.setTopAndBottomMargin(2, 4); },
       [](Terminal& t) { return t.screen().cursor().y == 1 && t.screen().cursor().x == 0; }},
      {"origin reset homes to the corner", Mode::origin, false,
       [](Terminal& t) {
         t.setTopAndBottomMargin(2, 4);
         t.setCursorPos(3, 3);
       },
       [](Terminal& t) { return t.screen().cursor().y == 0 && t.screen().cursor().x == 0; }},
      {"69 reset widens the margins", Mode::enable_left_and_right_margin, false,
       [](Terminal& t) {
         ASSERT_TRUE(t.setMode(Mode::enable_left_and_right_margin, true));
         t.setLeftAndRightMargin(3, 6);
       },
       [](Terminal& t) {
         return t.scrollingRegion().left == 0 && t.scrollingRegion().right == 19;
       }},
      {"reverse colours ask for a redraw", Mode::reverse_colors, true, [](Terminal&) {},
       [](Terminal& t) { return t.flags().get(Terminal::Flags::kDirtyReverseColors); }},
      {"1049 enters the alternate screen", Mode::alt_screen_save_cursor_clear_enter, true,
       [](Terminal&) {}, [](Terminal& t) { return t.isAlternateActive(); }},
      {"1000 reports button presses", Mode::mouse_event_normal, true, [](Terminal&) {},
       [](Terminal& t) { return t.flags().mouseEvent() == Terminal::Flags::MouseEvent::normal; }},
      {"3 switches to 132 columns when 40 allows it", Mode::column_132, true,
       [](Terminal& t) { ASSERT_TRUE(t.setMode(Mode::enable_mode_3, true)); },
       [](Terminal& t) { return t.cols() == 132; }},
      {"1048 restores the saved cursor", Mode::save_cursor, false,
       [](Terminal& t) {
         t.setCursorPos(2, 5);
         t.saveCursor();
         t.setCursorPos(4, 1);
       },
       [](Terminal& t) { return t.screen().cursor().y == 1 && t.screen().cursor().x == 4; }},
  };
  for (const Case& c : cases) {
    // A fresh terminal for each case, so that no mode or margin carries over from the one before.
    make(Allocator::heap());
    c.before(t_);
    ASSERT_TRUE(t_.setMode(c.mode, c.enabled)) << c.name;
    EXPECT_EQ(t_.modes().get(c.mode), c.enabled) << c.name;
    EXPECT_TRUE(c.after(t_)) << c.name;
    EXPECT_EQ(checkTerminal(t_), "") << c.name;
  }
}

TEST_F(TerminalScreens, SwitchScreenCreatesTheAlternateOnce) {
  t_.primaryScreen().kitty_images.total_limit = 1234;
  // Clears the flags left by setup, so the kDirtyClear seen below comes from the switch.
  t_.clearDirty();
  auto first = t_.switchScreen(Key::alternate);
  ASSERT_TRUE(first);
  // The result is the screen that was left. It is null when the requested screen was already
  // active, as the second call shows.
  EXPECT_EQ(*first, &t_.primaryScreen());
  EXPECT_TRUE(t_.isAlternateActive());
  EXPECT_TRUE(t_.screens().has(Key::alternate));
  EXPECT_EQ(t_.screen().kitty_images.total_limit, 1234u);
  EXPECT_TRUE(t_.screen().kitty_images.dirty);
  EXPECT_TRUE(t_.flags().get(Terminal::Flags::kDirtyClear));
  EXPECT_TRUE(t_.screen().noScrollback());
  Screen* alt = &t_.screen();

  auto again = t_.switchScreen(Key::alternate);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, nullptr);

  ASSERT_TRUE(t_.switchScreen(Key::primary));
  ASSERT_TRUE(t_.switchScreen(Key::alternate));
  EXPECT_EQ(&t_.screen(), alt);
}

TEST_F(TerminalScreens, AlternateScreenHasNoScrollback) {
  mode(Alt::legacy, true);
  for (int i = 0; i < 20; ++i)
    print("line\n");
  // Twenty newlines would make 21 rows if scrolled lines were kept; only the 5 visible ones may
  // remain.
  EXPECT_EQ(t_.screen().pages().totalRows(), 5u);
}

TEST_F(TerminalScreens, Mode47KeepsTheAlternateContents) {
  print("primary");
  mode(Alt::legacy, true);
  EXPECT_EQ(rowText(t_, 0), "");
  EXPECT_EQ(cursor().x, 7);  // the cursor travelled along
  print("!alt");
  // The seven blanks come from the cursor position taken over from "primary"; four more characters
  // then give the 11 checked after the return.
  EXPECT_EQ(rowText(t_, 0), "       !alt");
  mode(Alt::legacy, false);
  EXPECT_EQ(rowText(t_, 0), "primary");
  EXPECT_EQ(cursor().x, 11);  // and back
  mode(Alt::legacy, true);
  EXPECT_EQ(rowText(t_, 0), "       !alt");
}

TEST_F(TerminalScreens, Mode1047ClearsOnLeaving) {
  print("primary");
  mode(Alt::alt_screen, true);
  print("alt");
  mode(Alt::alt_screen, false);
  EXPECT_EQ(rowText(t_, 0), "primary");
  // Leaving again while the primary screen is active clears nothing.
  mode(Alt::alt_screen, false);
  EXPECT_EQ(rowText(t_, 0), "primary");
  // Mode 47 does not clear on entering, so an empty row here shows that leaving through 1047 did
  // the clearing.
  mode(Alt::legacy, true);
  EXPECT_EQ(rowText(t_, 0), "");
}

TEST_F(TerminalScreens, Mode1049SavesAndRestoresThePrimaryCursor) {
  print("ab\ncd");
  bold();
  // A copy, not a reference, because the cursor's style changes on both screens before the last
  // comparison.
  const page::Style saved_style = cursor().style;
  mode(Alt::save_cursor_clear, true);
  EXPECT_TRUE(t_.isAlternateActive());
  EXPECT_EQ(cursor().x, 2);
  EXPECT_EQ(cursor().y, 1);
  EXPECT_EQ(cursor().style, saved_style);  // copied into the new screen
  // Id 0 stands for the default style, so a non-zero id shows that the bold style was also
  // registered on the alternate screen.
  EXPECT_NE(cursor().style_id, 0);
  // Moves the alternate cursor to x 3, y 3, and the next line drops its style, so the values
  // checked after leaving can only come from the saved primary cursor.
  print("\n\nxyz");
  ASSERT_TRUE(t_.screen().cursorSetStyle(page::Style()));

  mode(Alt::save_cursor_clear, false);
  EXPECT_FALSE(t_.isAlternateActive());
  EXPECT_EQ(cursor().x, 2);
  EXPECT_EQ(cursor().y, 1);
  EXPECT_EQ(cursor().style, saved_style);
  EXPECT_EQ(rowText(t_, 1), "cd");

  // Entering again clears what the alternate screen held.
  mode(Alt::save_cursor_clear, true);
  for (uint32_t y = 0; y < 5; ++y)
    EXPECT_EQ(rowText(t_, y), "") << y;
}

TEST_F(TerminalScreens, Mode1049TwiceSavesOnTheAlternateSlot) {
  mode(Alt::save_cursor_clear, true);
  print("one\ntwo");
  // The second entry happens with the alternate screen already active, so it saves that screen's
  // cursor, x 3 and y 1 after "one\ntwo", and clears the text.
  mode(Alt::save_cursor_clear, true);
  EXPECT_TRUE(t_.isAlternateActive());
  EXPECT_EQ(rowText(t_, 0), "");
  EXPECT_EQ(rowText(t_, 1), "");
  ASSERT_TRUE(t_.screen().savedCursor());
  EXPECT_EQ(t_.screen().savedCursor()->x, 3);
  EXPECT_EQ(t_.screen().savedCursor()->y, 1);
}

TEST_F(TerminalScreens, Mode1049ResetWithoutSetRestoresDefaults) {
  print("abc\ndef");
  bold();
  // The primary screen is active and nothing was saved, yet the restore still runs: an empty slot
  // means the top left corner and the default style.
  mode(Alt::save_cursor_clear, false);
  EXPECT_EQ(cursor().x, 0);
  EXPECT_EQ(cursor().y, 0);
  EXPECT_TRUE(cursor().style.isDefault());
}

TEST_F(TerminalScreens, CharsetsFollowTheCursor) {
  t_.configureCharset(ansi::CharsetSlot::G1, ansi::Charset::dec_special);
  t_.invokeCharset(ansi::CharsetActiveSlot::GL, ansi::CharsetSlot::G1, false);
  mode(Alt::legacy, true);
  EXPECT_EQ(t_.screen().charset().gl, 1);
  print("q");
  // In the DEC special set the letter q is a horizontal line, U+2500, so the charset taken along
  // is really used for printing and not just copied.
  EXPECT_EQ(testing::cellAt(t_, 0, 0).codepoint(), 0x2500u);
  t_.invokeCharset(ansi::CharsetActiveSlot::GL, ansi::CharsetSlot::G0, false);
  mode(Alt::legacy, false);
  EXPECT_EQ(t_.screen().charset().gl, 0);
}

TEST_F(TerminalScreens, SwitchingEndsTheHyperlink) {
  ASSERT_TRUE(t_.screen().startHyperlink("https://example.com", std::nullopt));
  mode(Alt::legacy, true);
  // The link must neither follow to the new screen nor stay open on the one left behind.
  EXPECT_EQ(cursor().hyperlink_id, 0);
  EXPECT_EQ(t_.primaryScreen().cursor().hyperlink_id, 0);
  EXPECT_FALSE(t_.primaryScreen().cursor().hyperlink);
}

TEST_F(TerminalScreens, FailedCreationStaysOnThePrimaryScreen) {
  nuvix::testing::FailingAllocator fa;
  make(fa.allocator());
  print("keep");
  // Allows one more allocation each time round until the switch succeeds, so each allocation on
  // the way gets its turn to fail. This works because a failed switch leaves the terminal as it
  // was, which the checks in the loop confirm.
  for (size_t budget = 0;; ++budget) {
    fa.setBudget(budget);
    auto r = t_.switchScreenMode(Alt::save_cursor_clear, true);
    ASSERT_EQ(checkTerminal(t_), "") << budget;
    if (r) break;
    EXPECT_EQ(r.error(), page::Error::OutOfMemory);
    EXPECT_FALSE(t_.isAlternateActive());
    EXPECT_FALSE(t_.screens().has(Key::alternate));
    EXPECT_EQ(rowText(t_, 0), "keep");
    // Ends the loop if the switch never succeeds.
    ASSERT_LT(budget, 100u);
  }
  fa.setBudget(~size_t{0});
  EXPECT_TRUE(t_.isAlternateActive());
  mode(Alt::save_cursor_clear, false);
  EXPECT_EQ(rowText(t_, 0), "keep");
  t_.deinit();
  EXPECT_EQ(fa.live(), 0u);
  // The allocator is local to this test, while TearDown still checks the terminal, so it must be
  // back on the heap first.
  make(Allocator::heap());
}

TEST_F(TerminalScreens, SwitchingDropsTheSelectionOfTheScreenSwitchedTo) {
  print("primary text");
  // Each screen has its own selection. This one belongs to the primary screen and is looked at
  // again after a round trip through the alternate.
  ASSERT_TRUE(t_.screen().select(t_.screen().selectAll()));
  ASSERT_TRUE(t_.screen().selection().has_value());
  mode(Alt::legacy, true);
  print("alternate");
  ASSERT_TRUE(t_.screen().select(t_.screen().selectAll()));
  t_.screen().dirty = 0;
  mode(Alt::legacy, false);
  EXPECT_FALSE(t_.screen().selection().has_value());
  EXPECT_NE(t_.screen().dirty & Screen::kDirtySelection, 0);
  // The one left on the alternate screen is gone when it is entered again.
  mode(Alt::legacy, true);
  EXPECT_FALSE(t_.screen().selection().has_value());
}

TEST_F(TerminalScreens, FullResetReleasesTheSelection) {
  print("some text");
  ASSERT_TRUE(t_.screen().select(t_.screen().selectAll()));
  t_.fullReset();
  EXPECT_FALSE(t_.screen().selection().has_value());
  EXPECT_NE(t_.screen().dirty & Screen::kDirtySelection, 0);
}

TEST_F(TerminalScreens, FullReset) {
  // Scrollback, an alternate screen, and state everywhere.
  for (int i = 0; i < 40; ++i)
    print("some text\n");
  // Makes sure there is scrollback to lose; otherwise the row count after the reset would prove
  // nothing.
  ASSERT_GT(t_.primaryScreen().pages().totalRows(), 5u);
  mode(Alt::legacy, true);
  print("alt");
  mode(Alt::legacy, false);
  bold();
  ASSERT_TRUE(t_.screen().startHyperlink("https://example.com", std::nullopt));
  t_.configureCharset(ansi::CharsetSlot::G0, ansi::Charset::dec_special);
  t_.saveCursor();
  t_.setProtectedMode(ansi::ProtectedMode::iso);
  t_.kittyKeyboardPush(3);
  t_.primaryScreen().kitty_images.total_limit = 77;
  t_.setCursorPos(1, 4);
  t_.tabSet();
  ASSERT_TRUE(t_.print('x'));
  ASSERT_TRUE(t_.setMode(Mode::origin, true));
  t_.saveMode(Mode::wraparound);
  ASSERT_TRUE(t_.setMode(Mode::wraparound, false));
  // Overwrites the saved value with false, so that the saved modes as well as the current ones
  // differ from the defaults.
  t_.saveMode(Mode::wraparound);
  ASSERT_TRUE(t_.setMode(Mode::mouse_event_any, true));
  t_.setFocused(false);
  ASSERT_TRUE(t_.setPwd("/home/someone"));
  // The reset empties the directory but keeps its buffer, so the capacity is compared afterwards.
  const size_t pwd_capacity = t_.pwd().capacity;
  t_.setStatusDisplay(ansi::StatusDisplay::status_line);
  ASSERT_TRUE(t_.setMode(Mode::enable_left_and_right_margin, true));
  t_.setTopAndBottomMargin(2, 4);
  t_.setLeftAndRightMargin(3, 11);
  // The fields are top, bottom, left and right counted from 0: rows 2 to 4 and columns 3 to 11
  // become 1, 3, 2 and 10.
  ASSERT_EQ(t_.scrollingRegion(), (Terminal::ScrollingRegion{1, 3, 2, 10}));
  t_.setPaletteColor(1, {1, 2, 3});
  t_.setMouseShape(ansi::MouseShape::pointer);
  t_.setPixelSize(640, t_.heightPx());
  // A pin held by a caller across the reset, to see what becomes of it when its page contents go.
  auto* tracked =
      *t_.screen().pages().trackPin(*t_.screen().pages().pin(page::Point::active(3, 2)));

  t_.fullReset();
  ASSERT_EQ(checkTerminal(t_), "");

  EXPECT_FALSE(t_.screens().has(Key::alternate));
  EXPECT_FALSE(t_.isAlternateActive());
  const Screen& s = t_.screen();
  EXPECT_EQ(s.pages().totalRows(), 5u);
  EXPECT_EQ(s.pages().viewport(), page::PageList::Viewport::active);
  for (uint32_t y = 0; y < 5; ++y)
    EXPECT_EQ(rowText(t_, y), "");
  EXPECT_EQ(cursor().x, 0);
  EXPECT_EQ(cursor().y, 0);
  EXPECT_TRUE(cursor().style.isDefault());
  EXPECT_EQ(cursor().style_id, 0);
  EXPECT_EQ(cursor().hyperlink_id, 0);
  EXPECT_FALSE(cursor().hyperlink);
  EXPECT_EQ(cursor().shape, Screen::CursorShape::block);
  EXPECT_FALSE(s.savedCursor());
  EXPECT_EQ(s.charset().charsets[0], static_cast<uint8_t>(ansi::Charset::utf8));
  EXPECT_EQ(s.charset().gr, 2);
  EXPECT_EQ(s.protectedMode(), ansi::ProtectedMode::off);
  EXPECT_EQ(s.kittyKeyboard().current(), 0);
  EXPECT_EQ(s.kitty_images.total_limit, 320'000'000u);
  EXPECT_TRUE(s.kitty_images.dirty);
  // The pin's old position no longer exists, so it is marked as garbage but moved to the first
  // page, which keeps its node pointer valid. The list's own viewport pin must not be marked.
  EXPECT_TRUE(tracked->garbage);
  EXPECT_EQ(tracked->node, s.pages().first());
  EXPECT_FALSE(s.pages().viewportPin()->garbage);

  EXPECT_EQ(t_.modes().values, ansi::kDefaultModes);
  EXPECT_EQ(t_.modes().saved, ansi::kDefaultModes);
  // Compares the whole word, so any other flag left over, such as the mouse event set above, fails
  // the test.
  EXPECT_EQ(t_.flags().bits, Terminal::Flags::kDirtyClear);
  // Column 3 got its stop from tabSet at position 4. It must be gone, and the usual stop at column
  // 8 present.
  EXPECT_FALSE(t_.tabstops().get(3));
  EXPECT_TRUE(t_.tabstops().get(8));
  EXPECT_FALSE(t_.previousChar());
  EXPECT_EQ(t_.pwd().len, 0u);
  EXPECT_EQ(t_.pwd().capacity, pwd_capacity);
  EXPECT_EQ(t_.statusDisplay(), ansi::StatusDisplay::main);
  EXPECT_EQ(t_.scrollingRegion(), (Terminal::ScrollingRegion{0, 4, 0, 19}));
  // Kept: size, pixels, colours, the pointer shape and the focus (lost above).
  EXPECT_EQ(t_.cols(), 20);
  EXPECT_EQ(t_.rows(), 5);
  EXPECT_EQ(t_.widthPx(), 640u);
  EXPECT_EQ(t_.colors().palette.current[1], (ansi::RGB{1, 2, 3}));
  EXPECT_TRUE(t_.colors().palette.mask.test(1));
  EXPECT_EQ(t_.mouseShape(), ansi::MouseShape::pointer);

  // The terminal works as new.
  print("again\nand again");
  EXPECT_EQ(rowText(t_, 1), "and again");
  mode(Alt::save_cursor_clear, true);
  mode(Alt::save_cursor_clear, false);
  EXPECT_EQ(rowText(t_, 0), "again");
  // The reset keeps the pin registered, so releasing it is still up to the caller.
  t_.screen().pages().untrackPin(tracked);
}

TEST_F(TerminalScreens, FullResetReplacesEnlargedPages) {
  // With 80 columns the 300 characters below fill less than four of the five rows, so nothing
  // scrolls off and all the styles stay in use.
  make(Allocator::heap(), 0, 80, 5);
  // Enough distinct styles to outgrow the standard style capacity of the page.
  for (int i = 0; i < 300; ++i) {
    page::Style style = t_.screen().cursor().style;
    // The high bits go into green because red alone repeats after 256 values: 255 gives {255, 0,
    // 0} and 256 gives {0, 1, 0}.
    style.fg_color =
        page::Color::fromRgb({static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0});
    ASSERT_TRUE(t_.screen().cursorSetStyle(style));
    ASSERT_TRUE(t_.print('x'));
  }
  // Confirms that the page has really grown; without that, the standard size found after the reset
  // would show nothing.
  ASSERT_GT(t_.screen().pages().first()->data.memory_len, page::std_page_size);
  t_.fullReset();
  ASSERT_EQ(checkTerminal(t_), "");
  EXPECT_EQ(t_.screen().pages().first()->data.memory_len, page::std_page_size);
  print("ok");
  EXPECT_EQ(rowText(t_, 0), "ok");
  make(Allocator::heap());
}

}  // namespace
}  // namespace nuvix::terminal
