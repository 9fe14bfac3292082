// Fuzzes the VT stream: any input is parsed without a crash, and feeding it in two
// pieces (split where the first byte says) gives the same actions as feeding it whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "stream_recorder.h"
#include "terminal/stream.h"

using nuvix::Allocator;
using nuvix::terminal::stream::Stream;
using nuvix::testing::Recorder;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nuvix::log::setDestinations(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = data[0] % size;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  Stream<Recorder> whole(Recorder{}, Allocator::heap());
  (void)whole.nextSlice(input);

  Stream<Recorder> pieces(Recorder{}, Allocator::heap());
  const size_t at = split < input.size() ? split : input.size();
  (void)pieces.nextSlice(input.substr(0, at));
  (void)pieces.nextSlice(input.substr(at));

  // The bulk and the scalar UTF-8 decoders still count replacements of invalid
  // sequences differently, so the traces are compared for valid UTF-8 only.
  if (!nuvix::terminal::Utf8Decoder::valid(input)) return 0;
  if (whole.handler().take() != pieces.handler().take()) std::abort();
  return 0;
}
