// Fuzzes the OSC parser with an allocator that fails after a budget taken from the
// input: any string ends without a crash, and a reset returns every allocation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "os/log.h"
#include "support/failing_allocator.h"
#include "terminal/vt/osc.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nuvix::log::setDestinations(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  nuvix::testing::FailingAllocator alloc(data[0] == 0xff ? ~size_t{0} : data[0]);
  {
    nuvix::terminal::vt::OscParser p(alloc.allocator());
    p.reset();
    for (size_t i = 2; i < size; ++i)
      p.next(data[i]);
    (void)p.end(data[1]);
    p.reset();
    if (alloc.live() != 0) std::abort();
  }
  return 0;
}
