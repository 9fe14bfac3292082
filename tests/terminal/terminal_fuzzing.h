// Support for fuzz targets that drive one terminal: log lines silenced, and a terminal
// made once for the whole run and fully reset at the end of each input (creating one per
// input would cost more than the input itself, and it puts the reset under test too).
#pragma once

#include <cstdint>
#include <cstdlib>

#include "os/log.h"
#include "terminal/terminal.h"
#include "terminal/terminal_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nuvix::log::setDestinations(0);
  return 0;
}

namespace nuvix::terminal::testing {

// The run's terminal, as the reset at the end of the previous input left it; the size and
// scrollback are those of the first call.
inline Terminal& runTerminal(uint16_t cols, uint16_t rows, size_t scrollback) {
  static Terminal* terminal = [&] {
    auto* created = new Terminal();
    if (!created->init(Allocator::heap(), terminalOptions(cols, rows, scrollback))) std::abort();
    return created;
  }();
  return *terminal;
}

// Ends an input: the invariants are checked (`near`: all but the blank rows never
// written), then the terminal is reset. The reset frees what the input allocated within
// the same execution; libFuzzer runs an input again and scans the heap for leaks
// whenever it allocated more than it freed.
inline void endInput(Terminal& t) {
  abortIfBroken(t, -1, Depth::near);
  t.fullReset();
}

}  // namespace nuvix::terminal::testing
