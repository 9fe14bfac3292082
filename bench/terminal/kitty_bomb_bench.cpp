// A zlib bomb within the limits: raw RGBA pixels of 8000 x 10000 (320 MB, the default
// storage limit) compressed to about 311 KB, transmitted to a store with the
// default limit. Counters: peak_MB, the most memory the command's allocator held at once
// (the image alone is 320 MB), and the CPU time of the command.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "terminal/kitty/graphics_command.h"
#include "terminal/terminal.h"
#include "terminal/terminal_kitty.h"

namespace {

using nuvix::Allocator;
using namespace nuvix::terminal;

struct PeakAllocator {
  size_t live = 0;
  size_t peak = 0;
  Allocator allocator() {
    return {this,
            [](void* ctx, size_t size, size_t align) -> void* {
              auto* self = static_cast<PeakAllocator*>(ctx);
              self->live += size;
              self->peak = std::max(self->peak, self->live);
              return Allocator::heap().alloc(size, align);
            },
            [](void* ctx, void* ptr, size_t size, size_t align) {
              static_cast<PeakAllocator*>(ctx)->live -= size;
              Allocator::heap().free(ptr, size, align);
            }};
  }
};

void BM_KittyZlibBombAtTheDefaultLimit(benchmark::State& state) {
  constexpr uint32_t kWidth = 8000;
  constexpr uint32_t kHeight = 10000;
  std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4, 0);
  // The pixels end with a sync flush before the stream's last block, as a streaming
  // compressor writes them: the inflater has all the pixels before it sees the end.
  std::vector<uint8_t> packed(compressBound(static_cast<uLong>(pixels.size())) + 64);
  z_stream zs{};
  if (deflateInit(&zs, 9) != Z_OK) {
    state.SkipWithError("deflateInit failed");
    return;
  }
  zs.next_in = pixels.data();
  zs.avail_in = static_cast<uInt>(pixels.size());
  zs.next_out = packed.data();
  zs.avail_out = static_cast<uInt>(packed.size());
  const bool packed_ok =
      deflate(&zs, Z_SYNC_FLUSH) == Z_OK && deflate(&zs, Z_FINISH) == Z_STREAM_END;
  packed.resize(zs.total_out);
  deflateEnd(&zs);
  if (!packed_ok) {
    state.SkipWithError("deflate failed");
    return;
  }
  pixels = {};
  PeakAllocator peak;
  double peak_mb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Terminal t;
    Terminal::Options o;
    o.cols = 80;
    o.rows = 24;
    if (!t.init(Allocator::heap(), o)) {
      state.SkipWithError("init failed");
      return;
    }
    (void)t.screen().kitty_images.setLimit(t.screen().pages(), 320'000'000);
    kitty::Command c;
    c.action = kitty::Command::Action::transmit;
    kitty::Transmission tr;
    tr.format = kitty::Transmission::Format::rgba;
    tr.compression = kitty::Transmission::Compression::zlib_deflate;
    tr.width = kWidth;
    tr.height = kHeight;
    tr.image_id = 1;
    c.control = tr;
    (void)c.payload.append(packed);
    peak.live = peak.peak = 0;
    state.ResumeTiming();
    auto r = executeKittyGraphics(peak.allocator(), t, c);
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    peak_mb = static_cast<double>(peak.peak) / 1e6;
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peak_mb;
  state.counters["packed_KB"] = static_cast<double>(packed.size()) / 1e3;
}
BENCHMARK(BM_KittyZlibBombAtTheDefaultLimit)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(2);

}  // namespace
