// Fuzzes the VT stream: any input is parsed without a crash, and feeding it in pieces
// (cut where the first two bytes say) gives the same actions as feeding it whole, for
// arbitrary bytes, invalid UTF-8 included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "terminal/vt/stream.h"
#include "terminal/vt/stream_recorder.h"

using nuvix::Allocator;
using nuvix::terminal::vt::Stream;
using nuvix::testing::Recorder;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nuvix::log::setDestinations(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);

  Stream<Recorder> whole(Recorder{}, Allocator::heap());
  (void)whole.nextSlice(input);

  // Three pieces: [0, a), [a, b), [b, end).
  size_t a = input.empty() ? 0 : data[0] % (input.size() + 1);
  size_t b = input.empty() ? 0 : data[1] % (input.size() + 1);
  if (a > b) std::swap(a, b);
  Stream<Recorder> pieces(Recorder{}, Allocator::heap());
  (void)pieces.nextSlice(input.substr(0, a));
  (void)pieces.nextSlice(input.substr(a, b - a));
  (void)pieces.nextSlice(input.substr(b));

  if (whole.handler().take() != pieces.handler().take()) std::abort();
  return 0;
}
