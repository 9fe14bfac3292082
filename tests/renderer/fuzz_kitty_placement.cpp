// The placement arithmetic on remote-controlled sizes, offsets and marks: every result
// stays inside its image and every run's slice is computed without undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "renderer/kitty_placement.h"

namespace kp = nuvix::renderer::kitty_placement;

namespace {

// Takes the next value off the front of the input and moves both references past it. When fewer
// bytes remain than T needs, they fill its first bytes and the rest stay zero; an empty input
// gives 0, so short inputs still run through.
template <class T>
T take(const uint8_t*& data, size_t& size) {
  T v{};
  const size_t n = size < sizeof(T) ? size : sizeof(T);
  std::memcpy(&v, data, n);
  data += n;
  size -= n;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t width = take<uint16_t>(data, size);
  const uint32_t height = take<uint16_t>(data, size);
  kp::PinnedRequest request;
  request.source_x = take<uint32_t>(data, size);
  request.source_y = take<uint32_t>(data, size);
  request.source_width = take<uint32_t>(data, size);
  request.source_height = take<uint32_t>(data, size);
  request.columns = take<uint32_t>(data, size);
  request.rows = take<uint32_t>(data, size);
  request.z = take<int32_t>(data, size);
  // Braces evaluate their arguments from left to right, so the same input gives the same grid with
  // every compiler.
  const kp::Grid grid{take<uint16_t>(data, size), take<uint16_t>(data, size),
                      take<uint16_t>(data, size), take<uint16_t>(data, size)};
  // The sums are made in 64 bits: an offset plus a size near the 32-bit limit would otherwise wrap
  // and pass the check.
  if (auto p = kp::pinned(1, width, height, request, grid, 0, 0)) {
    if (p->source_x > width || p->source_x + uint64_t{p->source_width} > width + 0ull)
      __builtin_trap();
    if (p->source_y > height || p->source_y + uint64_t{p->source_height} > height + 0ull)
      __builtin_trap();
  }

  kp::Run run;
  run.row = take<uint16_t>(data, size) % 297;
  run.col = take<uint16_t>(data, size) % 297;
  run.width = 1 + take<uint16_t>(data, size) % 400;
  // Zero stays possible for the columns, rows and cell sizes, whereas the run's width is at least
  // 1.
  const uint32_t columns = take<uint32_t>(data, size) % 70'000;
  const uint32_t rows = take<uint32_t>(data, size) % 70'000;
  const uint32_t cell_width = take<uint8_t>(data, size);
  const uint32_t cell_height = take<uint8_t>(data, size);
  auto slice = kp::virtualSlice(run, width, height, columns, rows, cell_width, cell_height);
  // Both an error and a success without a slice are accepted; only a slice that was returned is
  // checked.
  if (slice && *slice) {
    const auto& p = **slice;
    if (p.source_x > width + 1 || p.source_y > height + 1) __builtin_trap();
    if (p.width == 0 || p.height == 0) __builtin_trap();
  }
  return 0;
}
