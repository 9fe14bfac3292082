// Terminal resize and DECCOLM.
#include "terminal/terminal.h"

namespace nuvix::terminal {

Result<void, Terminal::Error> Terminal::resize(uint16_t, uint16_t) {
  return ok();
}
Result<void, Terminal::Error> Terminal::deccolm(bool) {
  return ok();
}

}  // namespace nuvix::terminal
