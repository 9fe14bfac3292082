// The alternate screen and full reset.
#include "terminal/terminal.h"

namespace nuvix::terminal {

Result<Screen*, Terminal::Error> Terminal::switchScreen(ScreenSet::Key) {
  return nullptr;
}
Result<void, Terminal::Error> Terminal::switchScreenMode(AltScreenMode, bool) {
  return ok();
}
void Terminal::fullReset() {}
void Terminal::copyCursor(Screen&, Screen&) {}
void Terminal::restoreSavedCursorOnSwitch() {}
void Terminal::resetPrimaryPages() {}

}  // namespace nuvix::terminal
