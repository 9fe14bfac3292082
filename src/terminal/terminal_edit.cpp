// Editing operations of the terminal: line feed and reverse line feed, scrolling,
// inserting and deleting lines and characters, erasing and the alignment pattern.
#include "terminal/terminal.h"

namespace nuvix::terminal {

Result<void, Terminal::Error> Terminal::index() {
  return ok();
}
Result<void, Terminal::Error> Terminal::reverseIndex() {
  return ok();
}
Result<void, Terminal::Error> Terminal::scrollUp(uint16_t) {
  return ok();
}
Result<void, Terminal::Error> Terminal::scrollDown(uint16_t) {
  return ok();
}
Result<void, Terminal::Error> Terminal::insertLines(uint16_t) {
  return ok();
}
Result<void, Terminal::Error> Terminal::deleteLines(uint16_t) {
  return ok();
}
void Terminal::insertBlanks(uint16_t) {}
void Terminal::deleteChars(uint16_t) {}
void Terminal::eraseChars(uint16_t) {}
void Terminal::eraseLine(EraseLineMode, bool) {}
void Terminal::eraseDisplay(EraseDisplayMode, bool) {}
Result<void, Terminal::Error> Terminal::decaln() {
  return ok();
}
void Terminal::rowWillBeShifted(page::Page&, page::Row*) {}

}  // namespace nuvix::terminal
