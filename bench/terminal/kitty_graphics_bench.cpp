// Kitty graphics benchmarks: executing a transmit-and-display of a 64 x 64 rgba image
// on an 80 x 24 terminal (load, store under a byte limit with eviction, place, move the
// cursor), deleting every placement of a store that holds many, and transmitting the
// largest PNG the default storage limit accepts (how long one command holds the feed, and
// how long of that the terminal's lock).
#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>
#include <vector>

#include "terminal/kitty/graphics_command.h"
#include "terminal/terminal.h"
#include "terminal/terminal_kitty.h"

namespace {

using nuvix::Allocator;
using namespace nuvix::terminal;

kitty::Command transmitAndDisplay(uint32_t side) {
  kitty::Command c;
  c.action = kitty::Command::Action::transmit_and_display;
  kitty::Transmission t;
  t.width = side;
  t.height = side;
  t.image_id = 1;
  kitty::Display d;
  d.image_id = 1;
  d.cursor_movement = kitty::Display::CursorMovement::none;
  c.control = kitty::TransmitAndDisplay{t, d};
  std::vector<uint8_t> pixels(size_t{side} * side * 4, 0x55);
  (void)c.payload.append(pixels);
  return c;
}

bool makeTerminal(Terminal& t) {
  Terminal::Options o;
  o.cols = 80;
  o.rows = 24;
  if (!t.init(Allocator::heap(), o)) return false;
  t.setPixelSize(800, 480);
  return true;
}

void BM_KittyTransmitAndDisplay(benchmark::State& state) {
  Terminal t;
  if (!makeTerminal(t)) {
    state.SkipWithError("init failed");
    return;
  }
  // Room for a few images only, so storing replaces and evicts as it goes.
  (void)t.screen().kitty_images.setLimit(t.screen().pages(), 64 * 64 * 4 * 4);
  kitty::Command c = transmitAndDisplay(64);
  uint32_t id = 1;
  for (auto _ : state) {
    auto& tad = std::get<kitty::TransmitAndDisplay>(c.control);
    tad.transmission.image_id = tad.display.image_id = id;
    id = id % 8 + 1;
    auto r = executeKittyGraphics(Allocator::heap(), t, c);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.payload.size()));
}
BENCHMARK(BM_KittyTransmitAndDisplay);

void BM_KittyDeleteAllPlacements(benchmark::State& state) {
  Terminal t;
  if (!makeTerminal(t)) {
    state.SkipWithError("init failed");
    return;
  }
  kitty::Command image = transmitAndDisplay(1);
  image.action = kitty::Command::Action::transmit;
  image.control = std::get<kitty::TransmitAndDisplay>(image.control).transmission;
  (void)executeKittyGraphics(Allocator::heap(), t, image);

  kitty::Command place;
  place.action = kitty::Command::Action::display;
  kitty::Display d;
  d.image_id = 1;
  d.cursor_movement = kitty::Display::CursorMovement::none;
  place.control = d;
  kitty::Command remove;
  remove.action = kitty::Command::Action::delete_;
  remove.control = kitty::Delete{};

  const auto n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < n; ++i)
      (void)executeKittyGraphics(Allocator::heap(), t, place);
    state.ResumeTiming();
    (void)executeKittyGraphics(Allocator::heap(), t, remove);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_KittyDeleteAllPlacements)->Arg(16)->Arg(256)->Arg(4096)->Arg(32768)->Arg(131072);

// One colour, so that the PNG is small while its pixels fill the default limit.
std::vector<uint8_t> solidPng(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(size_t{width} * height * 4, 0x55);
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = width;
  img.height = height;
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

// Times the work run with the lock released: the rest of a command holds the lock.
struct TimedRelease final : kitty::LockRelease {
  double unlocked_seconds = 0;
  void runUnlocked(void (*work)(void*), void* context) override {
    const auto start = std::chrono::steady_clock::now();
    work(context);
    unlocked_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

// Arguments: width and height of the PNG; the store keeps the default limit. The
// counter locked_ms is the time per command the terminal's lock stays held.
void BM_KittyTransmitPngAtTheDefaultLimit(benchmark::State& state) {
  Terminal t;
  if (!makeTerminal(t)) {
    state.SkipWithError("init failed");
    return;
  }
  (void)t.screen().kitty_images.setLimit(t.screen().pages(), 320'000'000);
  const auto width = static_cast<uint32_t>(state.range(0));
  const auto height = static_cast<uint32_t>(state.range(1));
  kitty::Command c;
  c.action = kitty::Command::Action::transmit;
  kitty::Transmission tr;
  tr.format = kitty::Transmission::Format::png;
  tr.image_id = 1;
  c.control = tr;
  (void)c.payload.append(solidPng(width, height));
  TimedRelease release;
  double total_seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto r =
        executeKittyGraphics(Allocator::heap(), t, c, kitty::MediaPolicy::direct_only, &release);
    benchmark::DoNotOptimize(r);
    total_seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["locked_ms"] =
      1000 * (total_seconds - release.unlocked_seconds) / static_cast<double>(state.iterations());
  state.counters["png_bytes"] = static_cast<double>(c.payload.size());
  state.counters["stored"] = static_cast<double>(t.screen().kitty_images.images.size());
}
BENCHMARK(BM_KittyTransmitPngAtTheDefaultLimit)
    ->Args({10000, 8000})
    ->Args({4096, 4096})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
