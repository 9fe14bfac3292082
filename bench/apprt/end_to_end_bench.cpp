// Remote output end to end: each recording (the recorded mix, each recorded and each
// generated session, and the stream benchmarks' synthetic mix) written in 16 KiB chunks through
// nuvix_surface_write_pty_output into a headless surface of the recording's own size
// (120 × 40 for the mixes), whose renderer thread updates and draws frames at its normal
// pace while this thread plays the host: it runs the view's queue (presenting the frames)
// and the app's tick. Reports bytes per second, frames presented, and CPU seconds per
// 100 MB of all threads (the feed, the renderer and the GL driver's) and of the writing
// thread alone, the share of the writing thread's wall time it spent off the CPU (waiting on
// the renderer-state lock, or preempted), and what the other threads spent per frame
// presented (the frame's cost, whichever pace the frames came at); a table per recording
// follows, with the weakest. The aim is at least 70 MB/s on every recording.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compare/recordings.h"
#include "nuvix.h"
#include "platform/gpu/headless.h"
#include "terminal/stream_inputs.h"

namespace {

using nuvix::bench::Recording;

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

// A headless view, an app and one focused surface whose grid is cols × rows.
class Host {
 public:
  // Empty `error()` when the surface is up.
  Host(uint16_t cols, uint16_t rows) {
    auto view = platform::gpu::HeadlessView::create();
    if (!view) {
      error_ = "no headless display";
      return;
    }
    view_ = std::move(view.value);
    nuvix_config_t config = nuvix_config_new();
    const std::string text = "window-padding-x = 0\nwindow-padding-y = 0\n";
    nuvix_config_load_string(config, text.data(), text.size());
    nuvix_config_finalize(config);
    rt_ = quietHost(&woken_);
    app_ = nuvix_app_new(&rt_, config);
    nuvix_config_free(config);
    if (app_ == nullptr) {
      error_ = "no app";
      return;
    }
    nuvix_surface_config_s sc = nuvix_surface_config_new();
    sc.platform_tag = NUVIX_PLATFORM_HOST_VIEW;
    sc.platform = view_.get();
    surface_ = nuvix_surface_new(app_, &sc);
    if (surface_ == nullptr) {
      error_ = "no surface";
      return;
    }
    const nuvix_surface_size_s cell = nuvix_surface_size(surface_);
    const uint32_t width = cols * cell.cell_width_px, height = rows * cell.cell_height_px;
    view_->setBounds(width, height);
    nuvix_surface_set_size(surface_, width, height);
    nuvix_surface_set_focus(surface_, true);
    const nuvix_surface_size_s grid = nuvix_surface_size(surface_);
    if (grid.columns != cols || grid.rows != rows) error_ = "the surface has another grid size";
  }
  ~Host() {
    if (surface_ != nullptr) nuvix_surface_free(surface_);
    if (view_) view_->queue().drain();
    if (app_ != nullptr) nuvix_app_free(app_);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const std::string& error() const { return error_; }

  // Writes `bytes` in 16 KiB chunks, presenting frames as the host does; returns the
  // frames presented.
  uint64_t write(const std::string& bytes) {
    constexpr size_t kChunk = 16 * 1024;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    uint64_t frames = 0;
    for (size_t at = 0; at < bytes.size(); at += kChunk) {
      nuvix_surface_write_pty_output(surface_, data + at, std::min(kChunk, bytes.size() - at));
      frames += view_->queue().drain();
      if (woken_.exchange(false)) nuvix_app_tick(app_);
    }
    return frames;
  }

 private:
  std::unique_ptr<platform::gpu::HeadlessView> view_;
  std::atomic<bool> woken_{false};
  nuvix_runtime_config_s rt_{};
  nuvix_app_t app_ = nullptr;
  nuvix_surface_t surface_ = nullptr;
  std::string error_;
};

void BM_EndToEnd(benchmark::State& state, const Recording* in) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  Host host(in->cols, in->rows);
  if (!host.error().empty()) return state.SkipWithError(host.error().c_str());
  host.write(in->bytes);  // fonts loaded, glyphs in the atlas, scrollback growing

  uint64_t frames = 0;
  const double cpu_start = cpuSeconds();
  const double feed_start = cpuSeconds(RUSAGE_THREAD);
  const auto wall_start = std::chrono::steady_clock::now();
  for (auto _ : state)
    frames += host.write(in->bytes);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const double cpu = cpuSeconds() - cpu_start;
  const double feed = cpuSeconds(RUSAGE_THREAD) - feed_start;
  const double total = double(in->bytes.size()) * double(state.iterations());
  state.SetBytesProcessed(int64_t(total));
  state.counters["frames"] = double(frames);
  state.counters["fps"] = wall > 0 ? double(frames) / wall : 0.0;
  state.counters["cpu_s_per_100MB"] = cpu / total * 100e6;
  // The writing thread alone (the terminal's share); the rest is the renderer's and GL's.
  state.counters["feed_cpu_s_per_100MB"] = feed / total * 100e6;
  // What of the writing thread's wall time it was not running: a writer held up by the
  // lock (or by the other threads taking its core) shows here, one that only computes
  // shows close to zero.
  state.counters["feed_off_cpu_pct"] = wall > 0 ? std::max(0.0, 1.0 - feed / wall) * 100 : 0.0;
  // The renderer's and the GL driver's threads, per frame.
  state.counters["frame_cpu_ms"] = frames > 0 ? (cpu - feed) * 1e3 / double(frames) : 0.0;
}

// Keeps each run's figures for the table after the console output.
class Collector : public benchmark::ConsoleReporter {
 public:
  struct Figures {
    double mb_per_s = 0, cpu = 0, feed_cpu = 0, feed_off_cpu = 0, frames = 0, fps = 0,
           frame_cpu = 0;
  };
  std::map<std::string, Figures> runs;
  void ReportRuns(const std::vector<Run>& reported) override {
    for (const Run& r : reported) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      auto value = [&](const char* name) {
        const auto it = r.counters.find(name);
        return it != r.counters.end() ? it->second.value : 0.0;
      };
      runs[r.run_name.function_name] = {value("bytes_per_second") / 1e6,
                                        value("cpu_s_per_100MB"),
                                        value("feed_cpu_s_per_100MB"),
                                        value("feed_off_cpu_pct"),
                                        value("frames"),
                                        value("fps"),
                                        value("frame_cpu_ms")};
    }
    ConsoleReporter::ReportRuns(reported);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<Recording> recordings;
  std::string corpus = nuvix::bench::recordedCorpus();
  if (corpus.empty()) {
    std::fprintf(stderr, "bench_apprt: cannot read the recorded corpus %s\n",
                 nuvix::bench::recordedCorpusPath());
    return 1;
  }
  recordings.push_back({"recorded", std::move(corpus)});
  namespace in = nuvix::bench;
  recordings.push_back(
      {"stream_mix", in::plainAscii() + in::mixedUtf8() + in::sgrDense() + in::cursorDense()});
  for (Recording& r : nuvix::bench::recordedSessions())
    recordings.push_back(std::move(r));
  // The generated colour-heavy sessions (truecolor cells, matrix rain, palette tables, CJK,
  // logs, meters), which are the core's weakest inputs beside libvterm.
  for (Recording& r : nuvix::bench::recordedSessions(nuvix::bench::generatedSessionsDir()))
    recordings.push_back(std::move(r));
  for (const Recording& r : recordings) {
    benchmark::RegisterBenchmark(("BM_EndToEnd/" + r.name).c_str(), BM_EndToEnd, &r)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  std::printf("\nEach recording replayed into a surface of its own grid size.\n");
  std::printf("%-22s %8s %8s %14s %14s %9s %8s %6s %9s\n", "recording", "grid", "MB/s",
              "cpu s/100MB", "feed s/100MB", "feed off%", "frames", "fps", "ms/frame");
  const Recording* weakest = nullptr;
  double weakest_speed = 0;
  for (const Recording& r : recordings) {
    const auto it = collector.runs.find("BM_EndToEnd/" + r.name);
    if (it == collector.runs.end()) continue;
    const Collector::Figures& f = it->second;
    const std::string grid = std::to_string(r.cols) + "x" + std::to_string(r.rows);
    std::printf("%-22s %8s %8.1f %14.2f %14.2f %9.1f %8.0f %6.1f %9.2f\n", r.name.c_str(),
                grid.c_str(), f.mb_per_s, f.cpu, f.feed_cpu, f.feed_off_cpu, f.frames, f.fps,
                f.frame_cpu);
    if (weakest == nullptr || f.mb_per_s < weakest_speed) {
      weakest = &r;
      weakest_speed = f.mb_per_s;
    }
  }
  if (weakest != nullptr)
    std::printf("\nweakest: %s %.1f MB/s (aim: at least 70 MB/s)\n", weakest->name.c_str(),
                weakest_speed);
  return 0;
}
