// Remote output end to end: the mixed recorded output of the stream benchmarks written
// in 16 KiB chunks through nuvix_surface_write_pty_output into a headless 120 × 40
// surface, whose renderer thread updates and draws frames at its normal pace while this
// thread plays the host: it runs the view's queue (presenting the frames) and the app's
// tick. Reports bytes per second, frames presented and CPU seconds (all threads) per
// 100 MB, and the writing thread's own share. The aim is at least 70 MB/s.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "../terminal/stream_inputs.h"
#include "nuvix.h"
#include "platform/gpu/headless.h"

namespace {

// CPU seconds of the whole process (RUSAGE_SELF) or of the calling thread alone.
double cpuSeconds(int who = RUSAGE_SELF) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A host that takes every action and clipboard request and does nothing with them.
nuvix_runtime_config_s quietHost(std::atomic<bool>* woken) {
  nuvix_runtime_config_s rt{};
  rt.userdata = woken;
  rt.wakeup_cb = [](void* w) { static_cast<std::atomic<bool>*>(w)->store(true); };
  rt.action_cb = [](nuvix_app_t, nuvix_target_s, nuvix_action_s) { return true; };
  rt.read_clipboard_cb = [](void*, nuvix_clipboard_e, void*) {};
  rt.confirm_read_clipboard_cb = [](void*, const char*, void*, nuvix_clipboard_request_e) {};
  rt.write_clipboard_cb = [](void*, nuvix_clipboard_e, const nuvix_clipboard_content_s*, size_t,
                             bool) {};
  return rt;
}

void BM_EndToEnd(benchmark::State& state) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  namespace bench = nuvix::bench;
  const std::string input =
      bench::plainAscii() + bench::mixedUtf8() + bench::sgrDense() + bench::cursorDense();

  auto view = platform::gpu::HeadlessView::create();
  if (!view) return state.SkipWithError("no headless display");
  std::atomic<bool> woken{false};
  const nuvix_runtime_config_s rt = quietHost(&woken);
  nuvix_config_t config = nuvix_config_new();
  const std::string text = "window-padding-x = 0\nwindow-padding-y = 0\n";
  nuvix_config_load_string(config, text.data(), text.size());
  nuvix_config_finalize(config);
  nuvix_app_t app = nuvix_app_new(&rt, config);
  nuvix_config_free(config);
  if (app == nullptr) return state.SkipWithError("no app");
  nuvix_surface_config_s sc = nuvix_surface_config_new();
  sc.platform_tag = NUVIX_PLATFORM_HOST_VIEW;
  sc.platform = view.value.get();
  nuvix_surface_t surface = nuvix_surface_new(app, &sc);
  if (surface == nullptr) {
    nuvix_app_free(app);
    return state.SkipWithError("no surface");
  }
  // 120 × 40 cells, and a view of the same size.
  const nuvix_surface_size_s cell = nuvix_surface_size(surface);
  const uint32_t width = 120 * cell.cell_width_px, height = 40 * cell.cell_height_px;
  view.value->setBounds(width, height);
  nuvix_surface_set_size(surface, width, height);
  nuvix_surface_set_focus(surface, true);

  constexpr size_t kChunk = 16 * 1024;
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  uint64_t frames = 0;
  const double cpu_start = cpuSeconds();
  const double feed_start = cpuSeconds(RUSAGE_THREAD);
  for (auto _ : state) {
    for (size_t at = 0; at < input.size(); at += kChunk) {
      nuvix_surface_write_pty_output(surface, bytes + at, std::min(kChunk, input.size() - at));
      frames += view.value->queue().drain();
      if (woken.exchange(false)) nuvix_app_tick(app);
    }
  }
  const double cpu = cpuSeconds() - cpu_start;
  const double feed = cpuSeconds(RUSAGE_THREAD) - feed_start;
  const double total = double(input.size()) * double(state.iterations());
  state.SetBytesProcessed(int64_t(total));
  state.counters["frames"] = double(frames);
  state.counters["cpu_s_per_100MB"] = cpu / total * 100e6;
  // The writing thread alone (the terminal's share); the rest is the renderer's and GL's.
  state.counters["feed_cpu_s_per_100MB"] = feed / total * 100e6;
  nuvix_surface_free(surface);
  view.value->queue().drain();
  nuvix_app_free(app);
}
BENCHMARK(BM_EndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
