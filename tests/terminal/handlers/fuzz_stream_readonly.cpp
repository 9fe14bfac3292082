// Fuzzes the read-only handler: arbitrary bytes go through the stream into a small
// terminal, which must keep every invariant of its screens, cursor and margins.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/handlers/readonly.h"
#include "terminal/terminal_fuzzing.h"
#include "terminal/vt/stream.h"

using nuvix::Allocator;
using nuvix::terminal::Terminal;
using nuvix::terminal::handlers::ReadonlyHandler;
using nuvix::terminal::vt::Stream;

namespace {

// Bytes fed per input: a longer input mostly repeats what a shorter one reaches, and the
// work per input has to stay small for the run to cover much.
constexpr size_t kMaxBytes = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The smallest scrollback budget: the page list keeps what the active area needs.
  Terminal& t = nuvix::terminal::testing::beginInput(12, 5, 1);
  {
    Stream<ReadonlyHandler> s(ReadonlyHandler{&t}, Allocator::heap());
    (void)s.nextSlice(
        std::string_view(reinterpret_cast<const char*>(data), std::min(size, kMaxBytes)));
  }
  nuvix::terminal::testing::endInput(t);
  return 0;
}
