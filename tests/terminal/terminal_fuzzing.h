// Support for fuzz targets that drive one terminal: log lines silenced, and a terminal
// made once for the whole run and fully reset before each input (creating one per input
// would cost more than the input itself, and it puts the reset under test too).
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

// The run's terminal, reset; the size and scrollback are those of the first call.
inline Terminal& resetTerminal(uint16_t cols, uint16_t rows, size_t scrollback) {
  static Terminal* terminal = [&] {
    auto* created = new Terminal();
    if (!created->init(Allocator::heap(), terminalOptions(cols, rows, scrollback))) std::abort();
    return created;
  }();
  terminal->fullReset();
  return *terminal;
}

}  // namespace nuvix::terminal::testing
