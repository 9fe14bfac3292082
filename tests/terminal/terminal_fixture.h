// A test fixture holding one terminal on the heap; make() (re)creates it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "terminal/terminal.h"
#include "terminal/terminal_check.h"

namespace nuvix::terminal::testing {

class TerminalFixture : public ::testing::Test {
 protected:
  void make(uint16_t cols, uint16_t rows, size_t scrollback = 0) {
    t_.deinit();
    ASSERT_TRUE(t_.init(Allocator::heap(), terminalOptions(cols, rows, scrollback)));
  }

  Terminal t_;
};

}  // namespace nuvix::terminal::testing
