// Seeded random sequences over every terminal operation, with the invariant checker run
// after each step. Wide terminals make pages of few rows, so that row operations, scrolls
// and erases cross page boundaries; a second variant lets allocations fail.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "support/failing_allocator.h"
#include "terminal/terminal_edit_support.h"

namespace nuvix::terminal {
namespace {

using Mode = ansi::Mode;
using Tag = ansi::SgrAttribute::Tag;

// The seed alone fixes a run within one variant, and failing decides whether steps may run with a
// limited allocator.
struct Params {
  uint32_t seed;
  bool failing;
  // gtest finds this by argument-dependent lookup and prints the text for a failing parameter;
  // without it the raw bytes of the struct would be shown.
  friend void PrintTo(const Params& p, std::ostream* os) {
    *os << "seed " << p.seed << (p.failing ? " with failing allocations" : "");
  }
};

// Every random choice goes through pick and so through the one generator. Adding, removing or
// reordering a draw therefore changes everything a seed does from that point on, and a step number
// noted from an earlier failure no longer means the same thing.
class TerminalRandomTest : public ::testing::TestWithParam<Params> {
 protected:
  // Gives 0 to n - 1. n must not be 0, since the remainder would then be undefined.
  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  uint16_t pick16(uint32_t n) { return static_cast<uint16_t>(pick(n)); }
  bool chance(uint32_t n) { return pick(n) == 0; }

  // A count as the wire would give it: mostly small, sometimes 0 or huge.
  uint16_t count() {
    switch (pick(8)) {
      case 0:
        return 0;
      case 1:
        // The range runs past 65535 on purpose of the cast, which wraps: 65536 becomes 0 and 69999
        // becomes 4463, while 65535 stays the largest count.
        return static_cast<uint16_t>(pick(70000));
      default:
        return static_cast<uint16_t>(1 + pick(6));
    }
  }

  // Fills in only the payload that goes with the tag drawn. A new tag with a payload needs its own
  // case, or it is sent with whatever make left there.
  ansi::SgrAttribute attribute() {
    static constexpr Tag kTags[] = {
        Tag::unset,           Tag::bold,
        Tag::reset_bold,      Tag::italic,
        Tag::faint,           Tag::underline,
        Tag::inverse,         Tag::reset_inverse,
        Tag::strikethrough,   Tag::direct_color_fg,
        Tag::direct_color_bg, Tag::fg_256,
        Tag::bg_256,          Tag::bg_8,
        Tag::reset_bg,        Tag::reset_fg,
        Tag::underline_color, Tag::unknown,
    };
    ansi::SgrAttribute a = ansi::SgrAttribute::make(kTags[pick(std::size(kTags))]);
    switch (a.tag) {
      case Tag::underline:
        a.underline = static_cast<ansi::SgrAttribute::Underline>(pick(6));
        break;
      case Tag::direct_color_fg:
      case Tag::direct_color_bg:
      case Tag::underline_color:
        // Red takes 256 values, green 4 and blue one, so there are 1024 colours: enough for many
        // distinct styles, few enough for some to come back.
        a.rgb = {static_cast<uint8_t>(pick(256)), static_cast<uint8_t>(pick(4)), 7};
        break;
      case Tag::fg_256:
      case Tag::bg_256:
      case Tag::bg_8:
        a.index = static_cast<uint8_t>(pick(256));
        break;
      default:
        break;
    }
    return a;
  }

  // Seven draws in ten are plain lowercase letters. The combining marks and the selector are drawn
  // without regard to what was printed before, so they also arrive with no fitting base character.
  uint32_t codepoint() {
    switch (pick(10)) {
      case 0:
        return 0x4E00 + pick(64);  // wide
      case 1:
        return 0x301 + pick(4);  // combining
      case 2:
        return chance(2) ? 0xFE0F : 0x2764;  // emoji and its presentation selector
      default:
        return 'a' + pick(26);
    }
  }

  // Holds the default seed until the test body seeds it, which must happen before the first pick.
  std::mt19937 rng_;
};

TEST_P(TerminalRandomTest, InvariantsHoldAfterEveryStep) {
  rng_.seed(GetParam().seed);
  // Declared before the terminal so that it is destroyed after it, also when an assertion leaves
  // the test early.
  nuvix::testing::FailingAllocator failing;
  Terminal t;
  Terminal::Options o;
  // One run in three is narrow, 6 to 25 columns; the others have 900 to 1599, which is what keeps
  // the rows per page low.
  o.cols = static_cast<uint16_t>(pick(3) == 0 ? 6 + pick(20) : 900 + pick(700));
  o.rows = static_cast<uint16_t>(3 + pick(25));
  o.max_scrollback = pick(2) * page::std_page_size;
  // No budget has been set yet, so setup has to succeed in both variants.
  ASSERT_TRUE(t.init(failing.allocator(), o));
  // The mode list below leaves out column_132, which would change the width, so these stay valid
  // as bounds for the whole run.
  const uint16_t cols = o.cols;
  const uint16_t rows = o.rows;
  std::string trace;

  for (int step = 0; step < 1000; ++step) {
    // Now and then an allocation budget of a few, in the failing variant.
    const bool limited = GetParam().failing && chance(6);
    // A limited step gets 0, 1 or 2 allocations. The heap variant skips the chance draw
    // altogether, so the same seed gives different sequences in the two variants.
    failing.setBudget(limited ? pick(3) : ~size_t{0});
    // A limited step may fail or succeed; on any other step a failure is an error. The assertion
    // returns from the lambda only, so the step still goes on to the invariant check.
    auto expect = [&](bool ok) {
      ASSERT_TRUE(ok || limited) << "seed " << GetParam().seed << " step " << step;
    };
    // Cases 0 to 45 are listed, which leaves 46 to 51, six draws in 52, to the text runs in the
    // default case. A new case must take a number from that range or raise the 52.
    const uint32_t op = pick(52);
    trace = std::to_string(op);
    switch (op) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
        expect(static_cast<bool>(t.print(codepoint())));
        break;
      case 6:
      case 43:
      case 44:
      case 45:
        expect(static_cast<bool>(t.index()));
        break;
      case 7:
        expect(static_cast<bool>(t.reverseIndex()));
        break;
      case 8:
        expect(static_cast<bool>(t.scrollUp(count())));
        break;
      case 9:
        expect(static_cast<bool>(t.scrollDown(count())));
        break;
      case 10:
        expect(static_cast<bool>(t.insertLines(count())));
        break;
      case 11:
        expect(static_cast<bool>(t.deleteLines(count())));
        break;
      case 12:
        t.insertBlanks(count());
        break;
      case 13:
        t.deleteChars(count());
        break;
      case 14:
        t.eraseChars(count());
        break;
      case 15:
        t.eraseLine(static_cast<ansi::EraseLineMode>(pick(3)), chance(2));
        break;
      case 16: {
        static constexpr ansi::EraseDisplayMode kModes[] = {
            ansi::EraseDisplayMode::below, ansi::EraseDisplayMode::above,
            ansi::EraseDisplayMode::complete, ansi::EraseDisplayMode::scrollback,
            ansi::EraseDisplayMode::scroll_complete};
        t.eraseDisplay(kModes[pick(5)], chance(2));
        break;
      }
      case 17:
        // The alignment pattern fills the whole screen, so it runs on only a quarter of its draws
        // and leaves earlier contents to build up.
        if (chance(4)) expect(static_cast<bool>(t.decaln()));
        break;
      case 18:
        // Covers 0 as well as two positions past the last row and column, so clamping at both ends
        // is exercised.
        t.setCursorPos(pick16(rows + 3), pick16(cols + 3));
        break;
      case 19:
        switch (pick(4)) {
          case 0:
            t.cursorUp(count());
            break;
          case 1:
            t.cursorDown(count());
            break;
          case 2:
            t.cursorRight(count());
            break;
          case 3:
            t.cursorLeft(count());
            break;
        }
        break;
      case 20:
        switch (pick(4)) {
          case 0:
            t.setCursorColAbsolute(count());
            break;
          case 1:
            t.setCursorRowAbsolute(count());
            break;
          case 2:
            t.setCursorColRelative(count());
            break;
          case 3:
            t.setCursorRowRelative(count());
            break;
        }
        break;
      case 21:
        t.carriageReturn();
        expect(static_cast<bool>(chance(2) ? t.linefeed() : t.nextLine()));
        break;
      case 22:
        switch (pick(6)) {
          case 0:
            t.horizontalTab(count());
            break;
          case 1:
            t.horizontalTabBack(count());
            break;
          case 2:
            t.tabSet();
            break;
          case 3:
            t.tabClear(chance(2) ? Terminal::TabClear::all : Terminal::TabClear::current);
            break;
          default:
            t.tabReset();
            break;
        }
        break;
      case 23:
        if (chance(4)) {
          t.setTopAndBottomMargin(0, 0);
        } else {
          // Keeps 1 <= top <= bottom <= rows. With 5 rows top is 1 to 3, and for top 3 the bottom
          // is 3 + pick(3), so 3 to 5. The argument of pick never reaches 0, and a region of a
          // single row can occur.
          const uint16_t top = static_cast<uint16_t>(1 + pick(rows / 2u + 1));
          t.setTopAndBottomMargin(top, static_cast<uint16_t>(top + pick(rows + 1u - top)));
        }
        break;
      case 24:
        ASSERT_TRUE(t.setMode(Mode::enable_left_and_right_margin, !chance(3)));
        if (chance(3))
          t.setLeftAndRightMarginAmbiguous();
        else
          t.setLeftAndRightMargin(pick16(cols + 1), pick16(cols + 2));
        // The margin calls above run with the mode off too. Resetting the mode again widens the
        // margins to the full width, so none are left behind while it is off.
        if (!t.modes().get(Mode::enable_left_and_right_margin))
          (void)t.setMode(Mode::enable_left_and_right_margin, false);
        break;
      case 25:
        (void)t.setMode(Mode::origin, chance(2));
        break;
      case 26:
        t.saveCursor();
        break;
      case 27:
        // Drawn independently of saveCursor, so it also runs when nothing has been saved.
        expect(static_cast<bool>(t.restoreCursor()));
        break;
      case 28:
      case 29:
        expect(static_cast<bool>(t.setAttribute(attribute())));
        break;
      case 30:
        t.setProtectedMode(static_cast<ansi::ProtectedMode>(pick(3)));
        break;
      case 31: {
        static constexpr Mode kModes[] = {Mode::wraparound,   Mode::insert,
                                          Mode::reverse_wrap, Mode::reverse_wrap_extended,
                                          Mode::linefeed,     Mode::grapheme_cluster};
        // Asserted directly, not through expect: these modes must be settable even on a step with
        // no allocations left.
        ASSERT_TRUE(t.setMode(kModes[pick(std::size(kModes))], chance(2)));
        break;
      }
      case 32:
        // Bounds the work of one step to 299 repeats; a count of 65535 becomes 135.
        expect(static_cast<bool>(t.printRepeat(count() % 300)));
        break;
      case 33:
        if (chance(3)) {
          t.screen().endHyperlink();
        } else {
          // Only five addresses exist, so the same link is often started again.
          const std::string uri = "http://h/" + std::to_string(pick(5));
          expect(static_cast<bool>(t.screen().startHyperlink(uri, std::nullopt)));
        }
        break;
      case 34: {
        // The shell marks the cursor row.
        auto* row = t.screen().cursor().page_row;
        row->setSemanticPrompt(static_cast<page::Row::SemanticPrompt>(pick(5)));
        break;
      }
      case 35:
        expect(static_cast<bool>(
            t.switchScreenMode(static_cast<Terminal::AltScreenMode>(pick(3)), chance(2))));
        break;
      case 36:
        // Happens about once in 520 steps, as a reset throws away the state that the other steps
        // have built up.
        if (chance(10)) t.fullReset();
        break;
      case 37:
        switch (pick(3)) {
          case 0:
            t.scrollViewport(Terminal::ScrollViewport::toTop());
            break;
          case 1:
            t.scrollViewport(Terminal::ScrollViewport::toBottom());
            break;
          default:
            // The cast comes before the subtraction because unsigned arithmetic would wrap; the
            // delta runs from -20 to 20.
            t.scrollViewport(Terminal::ScrollViewport::byDelta(static_cast<int>(pick(41)) - 20));
            break;
        }
        break;
      case 38:
        (void)t.cursorIsAtPrompt();
        break;
      case 39:
        t.configureCharset(static_cast<ansi::CharsetSlot>(pick(4)),
                           static_cast<ansi::Charset>(pick(4)));
        t.invokeCharset(static_cast<ansi::CharsetActiveSlot>(pick(2)),
                        static_cast<ansi::CharsetSlot>(pick(4)), chance(2));
        break;
      case 40:
        t.kittyKeyboardPush(static_cast<uint8_t>(pick(32)));
        t.kittyKeyboardPop(pick16(3));
        break;
      case 41:
        expect(static_cast<bool>(t.setPwd(std::string(pick(300), 'p'))));
        break;
      case 42:
        t.setCursorStyle(static_cast<ansi::CursorStyle>(pick(7)));
        break;
      default:
        // Mostly short runs of text, so that rows fill and wrap.
        for (int i = 0; i < 8; ++i)
          expect(static_cast<bool>(t.print('A' + pick(26))));
        break;
    }
    // Lifts the limit before the check, so that only the operation itself runs short of memory.
    failing.setBudget(~size_t{0});
    const std::string e = testing::checkTerminal(t);
    ASSERT_EQ(e, "") << "seed " << GetParam().seed << " step " << step << " op " << trace;
  }
  // Everything has to be released before the live allocations are counted.
  t.deinit();
  EXPECT_EQ(failing.live(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TerminalRandomTest,
                         ::testing::Values(Params{1, false}, Params{2, false}, Params{3, false},
                                           Params{4, false}, Params{11, true}, Params{12, true}),
                         [](const auto& p) {
                           // gtest needs unique names of letters, digits and underscores; the
                           // prefix keeps a seed distinct if both variants use it.
                           return std::string(p.param.failing ? "Failing" : "Heap") +
                                  std::to_string(p.param.seed);
                         });

}  // namespace
}  // namespace nuvix::terminal
