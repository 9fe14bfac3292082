// Fuzzes the editing and cursor operations: line and character insertion and deletion,
// erases with and without protection, scrolling inside margins, cursor movement with
// reverse wrap, tabs, saved cursors and attributes, interleaved with printing, on a
// screen with scrollback. Every page invariant must hold every few operations and at the
// end of the input.
#include <cstddef>
#include <cstdint>

#include "terminal/terminal.h"
#include "terminal/terminal_fuzzing.h"

using namespace nuvix::terminal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Terminal& t = testing::beginInput(9, 5, page::std_page_size);
  size_t i = 0;
  auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  // A count: small mostly, 0 and large values reachable.
  auto count = [&]() -> uint16_t {
    const uint8_t b = next();
    return b >= 250 ? static_cast<uint16_t>(b * 257) : b % 12;
  };
  unsigned steps = 0;
  while (i < size && steps++ < 256) {
    const uint8_t op = next();
    switch (op % 32) {
      case 0:
        (void)t.print('a' + next() % 26);
        break;
      case 1:
        (void)t.print(next() % 2 ? 0x4E2D : 0x0301);
        break;
      case 2:
        (void)t.index();
        break;
      case 3:
        (void)t.reverseIndex();
        break;
      case 4:
        (void)t.scrollUp(count());
        break;
      case 5:
        (void)t.scrollDown(count());
        break;
      case 6:
        (void)t.insertLines(count());
        break;
      case 7:
        (void)t.deleteLines(count());
        break;
      case 8:
        t.insertBlanks(count());
        break;
      case 9:
        t.deleteChars(count());
        break;
      case 10:
        t.eraseChars(count());
        break;
      case 11:
        t.eraseLine(static_cast<ansi::EraseLineMode>(next() % 3), next() % 2);
        break;
      case 12: {
        static constexpr ansi::EraseDisplayMode kModes[] = {
            ansi::EraseDisplayMode::below, ansi::EraseDisplayMode::above,
            ansi::EraseDisplayMode::complete, ansi::EraseDisplayMode::scrollback,
            ansi::EraseDisplayMode::scroll_complete};
        t.eraseDisplay(kModes[next() % 5], next() % 2);
        break;
      }
      case 13:
        (void)t.decaln();
        break;
      case 14:
        t.setCursorPos(count(), count());
        break;
      case 15:
        t.cursorUp(count());
        break;
      case 16:
        t.cursorDown(count());
        break;
      case 17:
        t.cursorRight(count());
        break;
      case 18:
        t.cursorLeft(count());
        break;
      case 19:
        t.setCursorColRelative(count());
        t.setCursorRowAbsolute(count());
        break;
      case 20:
        t.carriageReturn();
        (void)t.linefeed();
        break;
      case 21:
        t.horizontalTab(count());
        break;
      case 22:
        t.horizontalTabBack(count());
        break;
      case 23:
        t.setTopAndBottomMargin(count(), count());
        break;
      case 24:
        (void)t.setMode(ansi::Mode::enable_left_and_right_margin, true);
        t.setLeftAndRightMargin(count(), count());
        break;
      case 25: {
        static constexpr ansi::Mode kModes[] = {
            ansi::Mode::origin, ansi::Mode::wraparound, ansi::Mode::reverse_wrap,
            ansi::Mode::reverse_wrap_extended, ansi::Mode::insert};
        (void)t.setMode(kModes[next() % 5], next() % 2);
        break;
      }
      case 26:
        t.saveCursor();
        break;
      case 27:
        (void)t.restoreCursor();
        break;
      case 28: {
        ansi::SgrAttribute a = ansi::SgrAttribute::make(
            next() % 2 ? ansi::SgrAttribute::Tag::bg_256 : ansi::SgrAttribute::Tag::unset);
        a.index = next();
        (void)t.setAttribute(a);
        break;
      }
      case 29:
        t.setProtectedMode(static_cast<ansi::ProtectedMode>(next() % 3));
        break;
      case 30:
        t.screen().cursor().page_row->setSemanticPrompt(
            static_cast<nuvix::terminal::page::Row::SemanticPrompt>(next() % 5));
        break;
      case 31:
        (void)t.switchScreenMode(static_cast<Terminal::AltScreenMode>(next() % 3), next() % 2);
        break;
    }
    // Every few steps the rows in use, to keep a fault near its cause (the message names
    // the last operation); the whole of every page at the end.
    if (steps % 64 == 0) testing::abortIfBroken(t, op % 32, testing::Depth::used_rows);
  }
  testing::endInput(t);
  return 0;
}
