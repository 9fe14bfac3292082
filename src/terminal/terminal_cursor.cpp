// Cursor movement, tab stops, margins, saved cursor, character sets, attributes and the
// small state operations of the terminal.
#include "terminal/terminal.h"

namespace nuvix::terminal {

void Terminal::cursorUp(uint16_t) {}
void Terminal::cursorDown(uint16_t) {}
void Terminal::cursorRight(uint16_t) {}
void Terminal::cursorLeft(uint16_t) {}
void Terminal::setCursorPos(uint16_t, uint16_t) {}
void Terminal::setCursorColAbsolute(uint16_t) {}
void Terminal::setCursorRowAbsolute(uint16_t) {}
void Terminal::setCursorColRelative(uint16_t) {}
void Terminal::setCursorRowRelative(uint16_t) {}
void Terminal::carriageReturn() {}
Result<void, Terminal::Error> Terminal::linefeed() {
  return ok();
}
Result<void, Terminal::Error> Terminal::nextLine() {
  return ok();
}
void Terminal::horizontalTab(uint16_t) {}
void Terminal::horizontalTabBack(uint16_t) {}
void Terminal::tabSet() {}
void Terminal::tabClear(TabClear) {}
void Terminal::tabReset() {}
void Terminal::setTopAndBottomMargin(uint16_t, uint16_t) {}
void Terminal::setLeftAndRightMargin(uint16_t, uint16_t) {}
void Terminal::saveCursor() {}
Result<void, Terminal::Error> Terminal::restoreCursor() {
  return ok();
}
void Terminal::configureCharset(CharsetSlot, Charset) {}
void Terminal::invokeCharset(CharsetActiveSlot, CharsetSlot, bool) {}
void Terminal::setProtectedMode(ProtectedMode) {}
Result<void, Terminal::Error> Terminal::setAttribute(const sgr::Attribute&) {
  return ok();
}
void Terminal::setCursorStyle(CursorStyle) {}
Result<void, Terminal::Error> Terminal::printRepeat(uint16_t) {
  return ok();
}
void Terminal::setStatusDisplay(StatusDisplay) {}
void Terminal::setModifyOtherKeys2(bool) {}
void Terminal::setMouseShiftCapture(bool) {}
void Terminal::kittyKeyboardPush(uint8_t) {}
void Terminal::kittyKeyboardPop(uint16_t) {}
void Terminal::kittyKeyboardSet(KittyKeyboardSetMode, uint8_t) {}
uint8_t Terminal::kittyKeyboardCurrent() const {
  return 0;
}
void Terminal::setMouseShape(mouse_shape::MouseShape) {}
Result<void, Terminal::Error> Terminal::setPwd(std::string_view) {
  return ok();
}
void Terminal::scrollViewport(ScrollViewport) {}
bool Terminal::cursorIsAtPrompt() {
  return false;
}

}  // namespace nuvix::terminal
