// Remote output end to end: the mixed recorded output of the stream benchmarks fed in
// chunks through the read-only stream into a 120 × 40 terminal under the renderer-state
// lock, while the surface's renderer thread updates and draws headless frames at its
// normal pace. Reports bytes per second, frames drawn and CPU seconds (all threads) per
// 100 MB, and the feeding thread's own share of them. The aim is at least 70 MB/s.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include "../terminal/stream_inputs.h"
#include "config/config.h"
#include "config/finalize.h"
#include "font/shared_grid_set.h"
#include "platform/gpu/headless.h"
#include "renderer/frame_update.h"
#include "renderer/renderer_target.h"
#include "renderer/renderer_thread.h"
#include "terminal/handlers/readonly.h"
#include "terminal/vt/stream.h"

namespace nuvix::renderer {
namespace {

// Counts the frames the thread asks for.
class CountingTarget final : public ThreadTarget {
 public:
  explicit CountingTarget(ThreadTarget& inner) : inner_(inner) {}
  Result<void, DrawError> updateFrame(bool blink) override { return inner_.updateFrame(blink); }
  Result<void, DrawError> drawFrame(bool sync) override {
    frames.fetch_add(1, std::memory_order_relaxed);
    return inner_.drawFrame(sync);
  }
  bool hasCustomShaders() const override { return false; }
  void setFocused(bool f) override { inner_.setFocused(f); }
  void resize(const Size& s) override { inner_.resize(s); }
  Result<void, DrawError> changeConfig(const DerivedConfig& c) override {
    return inner_.changeConfig(c);
  }
  bool redrawInspector() override { return false; }

  std::atomic<uint64_t> frames{0};

 private:
  ThreadTarget& inner_;
};

// CPU seconds of the whole process (RUSAGE_SELF) or of the calling thread alone.
double cpuSeconds(int who = RUSAGE_SELF) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_EndToEnd(benchmark::State& state) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  constexpr uint16_t kCols = 120, kRows = 40;
  const std::string input =
      bench::plainAscii() + bench::mixedUtf8() + bench::sgrDense() + bench::cursorDense();

  auto made = config::Config::makeDefault(Allocator::heap());
  config::Config cfg = std::move(*made);
  (void)config::finalize(cfg);
  font::SharedGridSet set;
  auto ref = set.ref(font::FontConfig::fromConfig(cfg), font::RequestedSize{12, 96, 96});
  const DerivedConfig config = DerivedConfig::init(cfg);
  cfg.deinit();
  if (!ref) return state.SkipWithError("no font grid");
  font::SharedGrid& grid = *ref->grid;
  const uint32_t cw = grid.metrics().cell_width, ch = grid.metrics().cell_height;

  auto view = platform::gpu::HeadlessView::create();
  if (!view) return state.SkipWithError("no headless display");
  const Size size{kCols * cw, kRows * ch, cw, ch, {}};
  view.value->setBounds(size.screen_width, size.screen_height);
  auto renderer = Renderer::create(
      {view.value->display(), &view.value->context(), view.value.get(), 1.0, nullptr}, config,
      size);
  if (!renderer) return state.SkipWithError("no renderer");

  terminal::Terminal term;
  terminal::Terminal::Options o;
  o.cols = kCols;
  o.rows = kRows;
  o.colors.background.default_value = terminal::color::RGB{0, 0, 0};
  o.colors.foreground.default_value = terminal::color::RGB{0xff, 0xff, 0xff};
  (void)term.init(Allocator::heap(), o);
  terminal::stream::Stream<terminal::handlers::ReadonlyHandler> stream{
      terminal::handlers::ReadonlyHandler{&term}, Allocator::heap()};
  SharedState shared;
  shared.terminal = &term;
  FrameUpdate update(&grid, config);
  RendererTarget inner(**renderer, &update, &shared);
  CountingTarget target(inner);
  auto thread = RendererThread::create(target, {});
  if (!thread || !(*thread)->start()) return state.SkipWithError("no renderer thread");

  constexpr size_t kChunk = 16 * 1024;
  std::chrono::steady_clock::duration waited{};
  const double cpu_start = cpuSeconds();
  const double feed_start = cpuSeconds(RUSAGE_THREAD);
  const uint64_t frames_start = target.frames.load();
  for (auto _ : state) {
    for (size_t at = 0; at < input.size(); at += kChunk) {
      {
        const auto w0 = std::chrono::steady_clock::now();
        std::lock_guard lock(shared.mutex);
        waited += std::chrono::steady_clock::now() - w0;
        (void)stream.nextSlice(std::string_view(input).substr(at, kChunk));
      }
      (*thread)->notifyWakeup();
    }
  }
  const double cpu = cpuSeconds() - cpu_start;
  const double feed = cpuSeconds(RUSAGE_THREAD) - feed_start;
  const double bytes = double(input.size()) * double(state.iterations());
  state.SetBytesProcessed(int64_t(bytes));
  // Time the feed waited for the lock the renderer takes to snapshot the terminal.
  state.counters["lock_wait_s"] = std::chrono::duration<double>(waited).count();
  state.counters["frames"] = double(target.frames.load() - frames_start);
  state.counters["cpu_s_per_100MB"] = cpu / bytes * 100e6;
  // The feeding thread alone (the terminal's share); the rest is the renderer's and GL's.
  state.counters["feed_cpu_s_per_100MB"] = feed / bytes * 100e6;
  (*thread)->stop(std::chrono::seconds(5));
  // Frames still on their way to the host's queue are dropped with it.
  view.value->queue().drain();
}
BENCHMARK(BM_EndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
}  // namespace nuvix::renderer
