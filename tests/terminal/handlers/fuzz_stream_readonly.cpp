// Fuzzes the read-only handler: arbitrary bytes go through the stream into a small
// terminal, which must keep every invariant of its screens, cursor and margins.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "terminal/handlers/readonly.h"
#include "terminal/terminal_check.h"
#include "terminal/vt/stream.h"

using nuvix::Allocator;
using nuvix::terminal::Terminal;
using nuvix::terminal::handlers::ReadonlyHandler;
using nuvix::terminal::stream::Stream;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nuvix::log::setDestinations(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Terminal t;
  Terminal::Options o;
  o.cols = 12;
  o.rows = 5;
  o.max_scrollback = 1;  // the smallest budget: the page list keeps what the active area needs
  if (!t.init(Allocator::heap(), o)) std::abort();
  {
    Stream<ReadonlyHandler> s(ReadonlyHandler{&t}, Allocator::heap());
    (void)s.nextSlice(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  nuvix::terminal::testing::abortIfBroken(t, "the input");
  return 0;
}
