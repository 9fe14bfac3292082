// The core against libvterm on the same bytes. Each input is cut once into chunks of
// 4-64 KiB, as a pty read hands them over, and both sides are fed exactly those chunks:
// - ours: Stream<ReadonlyHandler> into a Terminal with the default scrollback;
// - libvterm: a VTerm of the same size with its screen layer attached (alternate screen
//   on, lines scrolled off handed to a scrollback callback that drops them, replies
//   discarded).
// After the runs a table prints both speeds per input and how many times faster ours is,
// then the sessions' figures: the weakest ratio and the ratio over all their bytes.
// The CJK sessions are also replayed as the app takes them, with grapheme clustering (mode
// 2027) on from the start (rows NAME+2027): they count for the weakest ratio, not twice in
// the total.
//
// The recorded corpus is real output of many programs at 120x40, and the sessions are
// full-screen programs recorded one by one at 80x24, 120x40 and 200x60, each replayed at
// its own size (recordings.h).
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "compare/recordings.h"
#include "support/alloc_counter.h"
#include "terminal/handlers/readonly.h"
#include "terminal/stream_inputs.h"
#include "terminal/terminal.h"
#include "terminal/vt/stream.h"

namespace nuvix::bench {
namespace {

struct Input {
  std::string name;
  std::string bytes;
  std::vector<std::string_view> chunks;
  uint16_t cols = kRecordedCols;
  uint16_t rows = kRecordedRows;
  bool session = false;
  bool clustered = false;  // grapheme clustering (mode 2027) on by default, as in the app
};

std::vector<Input>& inputs() {
  static std::vector<Input> all;
  return all;
}

void addInput(Recording r, bool clustered = false) {
  Input in{std::move(r.name), std::move(r.bytes), {}, r.cols, r.rows, r.session, clustered};
  in.chunks = chunked(in.bytes);
  inputs().push_back(std::move(in));
}

void addInput(std::string name, std::string bytes) {
  addInput(Recording{std::move(name), std::move(bytes)});
}

void oursPass(terminal::vt::Stream<terminal::handlers::ReadonlyHandler>& s, const Input& in) {
  for (const std::string_view chunk : in.chunks) {
    auto r = s.nextSlice(chunk);
    benchmark::DoNotOptimize(r);
  }
}

terminal::Terminal::Options optionsFor(const Input& in) {
  terminal::Terminal::Options o;
  o.cols = in.cols;
  o.rows = in.rows;
  o.default_modes.set(terminal::ansi::Mode::grapheme_cluster, in.clustered);
  return o;
}

void BM_Ours(benchmark::State& state, const Input* in) {
  terminal::Terminal t;
  const terminal::Terminal::Options o = optionsFor(*in);
  if (!t.init(Allocator::heap(), o)) {
    state.SkipWithError("terminal init failed");
    return;
  }
  terminal::vt::Stream<terminal::handlers::ReadonlyHandler> s(
      terminal::handlers::ReadonlyHandler{&t}, Allocator::heap());
  // Fill the scrollback first, so that the timed passes recycle pages as a long-running
  // terminal does.
  for (size_t fed = 0; fed < 2 * o.max_scrollback + in->bytes.size(); fed += in->bytes.size())
    oursPass(s, *in);
  size_t allocations = 0;
  for (auto _ : state) {
    testing::AllocationCounter count;
    oursPass(s, *in);
    allocations += count.allocations();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->bytes.size()));
  state.counters["allocs/iter"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  // The primary screen's page bytes against its budget, after the last pass.
  const auto& pages = t.screens().get(terminal::ScreenSet::Key::primary)->pages();
  state.counters["page_MB"] = static_cast<double>(pages.pageSize()) / 1e6;
  state.counters["budget_MB"] = static_cast<double>(pages.maxSize()) / 1e6;
}

// A terminal as it starts: each pass feeds the input into a fresh terminal whose
// scrollback grows from empty. Creating and dropping the terminal is not timed.
void BM_OursEmpty(benchmark::State& state, const Input* in) {
  const terminal::Terminal::Options o = optionsFor(*in);
  for (auto _ : state) {
    state.PauseTiming();
    {
      terminal::Terminal t;
      if (!t.init(Allocator::heap(), o)) {
        state.SkipWithError("terminal init failed");
        return;
      }
      terminal::vt::Stream<terminal::handlers::ReadonlyHandler> s(
          terminal::handlers::ReadonlyHandler{&t}, Allocator::heap());
      state.ResumeTiming();
      oursPass(s, *in);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->bytes.size()));
}

int dropLine(int, const VTermScreenCell*, void*) {
  return 1;
}
void discardOutput(const char*, size_t, void*) {}

void BM_Libvterm(benchmark::State& state, const Input* in) {
  VTerm* vt = vterm_new(in->rows, in->cols);
  vterm_set_utf8(vt, 1);
  vterm_output_set_callback(vt, discardOutput, nullptr);
  VTermScreen* screen = vterm_obtain_screen(vt);
  static VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.sb_pushline = dropLine;
    return c;
  }();
  vterm_screen_set_callbacks(screen, &callbacks, nullptr);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  auto pass = [&] {
    for (const std::string_view chunk : in->chunks)
      benchmark::DoNotOptimize(vterm_input_write(vt, chunk.data(), chunk.size()));
  };
  pass();
  for (auto _ : state)
    pass();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->bytes.size()));
  vterm_free(vt);
}

// Collects each run's bytes per second for the table after the console output.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> speed;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) speed[r.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace
}  // namespace nuvix::bench

int main(int argc, char** argv) {
  using namespace nuvix::bench;
  std::string corpus = recordedCorpus();
  if (corpus.empty()) {
    std::fprintf(stderr, "bench_compare: cannot read the recorded corpus %s\n",
                 recordedCorpusPath());
    return 1;
  }
  addInput("recorded", std::move(corpus));
  addInput("ascii", plainAscii());
  addInput("sgr", sgrDense());
  addInput("hyperlinks", hyperlinked());
  addInput("graphemes", graphemes());
  addInput("margin_lf", marginLinefeeds());
  for (Recording& r : recordedSessions())
    addInput(std::move(r));
  for (Recording& r : recordedSessions(generatedSessionsDir())) {
    if (r.name.starts_with("cjk")) {
      Recording clustered = r;
      clustered.name += "+2027";
      addInput(std::move(clustered), true);
    }
    addInput(std::move(r));
  }
  for (const Input& in : inputs()) {
    benchmark::RegisterBenchmark(("ours/" + in.name).c_str(), BM_Ours, &in)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ours_empty/" + in.name).c_str(), BM_OursEmpty, &in)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("libvterm/" + in.name).c_str(), BM_Libvterm, &in)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  // Per input: ours with a full scrollback and from an empty one, libvterm, and both
  // ratios; the growth cost is how much slower the empty pass is than the full one.
  std::printf("\n%-16s %10s %10s %10s %8s %8s %8s\n", "input", "full MB/s", "empty MB/s",
              "vterm MB/s", "full", "empty", "growth");
  struct Totals {
    double ours_seconds = 0, empty_seconds = 0, theirs_seconds = 0, bytes = 0;
    double weakest = 0, weakest_empty = 0;
    std::string weakest_name, weakest_empty_name;
  } sessions;
  double worst_growth = 0;
  std::string worst_growth_name;
  for (const Input& in : inputs()) {
    const double ours = collector.speed["ours/" + in.name] / 1e6;
    const double empty = collector.speed["ours_empty/" + in.name] / 1e6;
    const double theirs = collector.speed["libvterm/" + in.name] / 1e6;
    if (ours == 0 && theirs == 0 && empty == 0) continue;
    const double ratio = theirs > 0 ? ours / theirs : 0.0;
    const double empty_ratio = theirs > 0 ? empty / theirs : 0.0;
    const double growth = empty > 0 ? ours / empty : 0.0;
    std::printf("%-16s %10.1f %10.1f %10.1f %7.2fx %7.2fx %7.2fx\n", in.name.c_str(), ours, empty,
                theirs, ratio, empty_ratio, growth);
    if (growth > worst_growth) {
      worst_growth = growth;
      worst_growth_name = in.name;
    }
    if (!in.session || ours == 0 || theirs == 0 || empty == 0) continue;
    if (!in.clustered) {
      const double mb = static_cast<double>(in.bytes.size()) / 1e6;
      sessions.bytes += mb;
      sessions.ours_seconds += mb / ours;
      sessions.empty_seconds += mb / empty;
      sessions.theirs_seconds += mb / theirs;
    }
    if (sessions.weakest_name.empty() || ratio < sessions.weakest) {
      sessions.weakest = ratio;
      sessions.weakest_name = in.name;
    }
    if (sessions.weakest_empty_name.empty() || empty_ratio < sessions.weakest_empty) {
      sessions.weakest_empty = empty_ratio;
      sessions.weakest_empty_name = in.name;
    }
  }
  if (sessions.bytes > 0) {
    const Totals& t = sessions;
    std::printf(
        "\nsessions, full scrollback: all %.1f MB at %.1f MB/s against %.1f MB/s, %.2fx; "
        "weakest %s %.2fx (goal >= 5x)\n",
        t.bytes, t.bytes / t.ours_seconds, t.bytes / t.theirs_seconds,
        t.theirs_seconds / t.ours_seconds, t.weakest_name.c_str(), t.weakest);
    std::printf(
        "sessions, empty scrollback: all at %.1f MB/s, %.2fx; weakest %s %.2fx (goal >= 5x)\n",
        t.bytes / t.empty_seconds, t.theirs_seconds / t.empty_seconds, t.weakest_empty_name.c_str(),
        t.weakest_empty);
  }
  if (worst_growth > 0)
    std::printf(
        "growth: an empty scrollback at worst %.2fx slower than a full one, %s "
        "(goal <= 1x)\n",
        worst_growth, worst_growth_name.c_str());
  return 0;
}
