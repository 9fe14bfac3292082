// The core against libvterm on the same bytes. Each input is cut once into chunks of
// 4-64 KiB, as a pty read hands them over, and both sides are fed exactly those chunks:
// - ours: Stream<ReadonlyHandler> into a Terminal with the default scrollback;
// - libvterm: a VTerm of the same size with its screen layer attached (alternate screen
//   on, lines scrolled off handed to a scrollback callback that drops them, replies
//   discarded).
// After the runs a table prints both speeds per input and how many times faster ours is,
// then the sessions' figures: the weakest ratio and the ratio over all their bytes.
//
// The recorded corpus is real output of many programs at 120x40, and the sessions are
// full-screen programs recorded one by one at 80x24, 120x40 and 200x60
// (tools/replay/record-corpus.sh); each session is replayed at its own size, repeated up
// to at least 1 MB. NUVIX_RECORDED_CORPUS and NUVIX_RECORDED_SESSIONS in the environment
// point at other recordings (a file, and a folder of NAME-COLSxROWS.raw files).
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/alloc_counter.h"
#include "terminal/handlers/readonly.h"
#include "terminal/stream_inputs.h"
#include "terminal/terminal.h"
#include "terminal/vt/stream.h"

namespace nuvix::bench {
namespace {

constexpr int kCols = 120;
constexpr int kRows = 40;
constexpr size_t kSessionBytes = size_t{1} << 20;

struct Input {
  std::string name;
  std::string bytes;
  std::vector<std::string_view> chunks;
  uint16_t cols = kCols;
  uint16_t rows = kRows;
  bool session = false;
};

// Cuts `bytes` into chunks of 4-64 KiB from a fixed pseudo-random sequence.
std::vector<std::string_view> chunked(const std::string& bytes) {
  std::vector<std::string_view> out;
  uint32_t seed = 0x2545F491u;
  for (size_t at = 0; at < bytes.size();) {
    seed = seed * 1664525u + 1013904223u;
    const size_t len = 4096 + (seed >> 8) % (60 * 1024 + 1);
    const size_t n = std::min(len, bytes.size() - at);
    out.emplace_back(bytes.data() + at, n);
    at += n;
  }
  return out;
}

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return {};
  return bytes;
}

std::vector<Input>& inputs() {
  static std::vector<Input> all;
  return all;
}

void addInput(std::string name, std::string bytes, uint16_t cols = kCols, uint16_t rows = kRows,
              bool session = false) {
  Input in{std::move(name), std::move(bytes), {}, cols, rows, session};
  in.chunks = chunked(in.bytes);
  inputs().push_back(std::move(in));
}

// Every NAME-COLSxROWS.raw of a folder, in name order, repeated up to kSessionBytes.
void addSessions(const std::string& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ".raw") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    const std::string name = f.stem().string();
    unsigned cols = 0, rows = 0;
    const size_t dash = name.rfind('-');
    if (dash == std::string::npos ||
        std::sscanf(name.c_str() + dash + 1, "%ux%u", &cols, &rows) != 2 || cols == 0 ||
        rows == 0 || cols > 1000 || rows > 1000) {
      std::fprintf(stderr, "bench_compare: %s is not NAME-COLSxROWS.raw, skipped\n", f.c_str());
      continue;
    }
    const std::string once = readFile(f.c_str());
    if (once.empty()) continue;
    std::string bytes;
    while (bytes.size() < kSessionBytes)
      bytes += once;
    addInput(name, std::move(bytes), static_cast<uint16_t>(cols), static_cast<uint16_t>(rows),
             true);
  }
}

void oursPass(terminal::vt::Stream<terminal::handlers::ReadonlyHandler>& s, const Input& in) {
  for (const std::string_view chunk : in.chunks) {
    auto r = s.nextSlice(chunk);
    benchmark::DoNotOptimize(r);
  }
}

void BM_Ours(benchmark::State& state, const Input* in) {
  terminal::Terminal t;
  terminal::Terminal::Options o;
  o.cols = in->cols;
  o.rows = in->rows;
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
  const char* env = std::getenv("NUVIX_RECORDED_CORPUS");
  const char* path = env ? env : NUVIX_RECORDED_CORPUS;
  std::string corpus = readFile(path);
  if (corpus.empty()) {
    std::fprintf(stderr, "bench_compare: cannot read the recorded corpus %s\n", path);
    return 1;
  }
  addInput("recorded", std::move(corpus));
  addInput("ascii", plainAscii());
  addInput("sgr", sgrDense());
  addInput("hyperlinks", hyperlinked());
  addInput("graphemes", graphemes());
  addInput("margin_lf", marginLinefeeds());
  const char* sessions = std::getenv("NUVIX_RECORDED_SESSIONS");
  addSessions(sessions ? sessions : NUVIX_RECORDED_SESSIONS);
  for (const Input& in : inputs()) {
    benchmark::RegisterBenchmark(("ours/" + in.name).c_str(), BM_Ours, &in)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("libvterm/" + in.name).c_str(), BM_Libvterm, &in)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  std::printf("\n%-16s %12s %12s %8s\n", "input", "ours MB/s", "libvterm MB/s", "ratio");
  double ours_seconds = 0, theirs_seconds = 0, bytes = 0, weakest = 0;
  std::string weakest_name;
  for (const Input& in : inputs()) {
    const double ours = collector.speed["ours/" + in.name] / 1e6;
    const double theirs = collector.speed["libvterm/" + in.name] / 1e6;
    if (ours == 0 && theirs == 0) continue;
    const double ratio = theirs > 0 ? ours / theirs : 0.0;
    std::printf("%-16s %12.1f %12.1f %7.2fx\n", in.name.c_str(), ours, theirs, ratio);
    if (!in.session || ours == 0 || theirs == 0) continue;
    const double mb = static_cast<double>(in.bytes.size()) / 1e6;
    bytes += mb;
    ours_seconds += mb / ours;
    theirs_seconds += mb / theirs;
    if (weakest_name.empty() || ratio < weakest) {
      weakest = ratio;
      weakest_name = in.name;
    }
  }
  if (bytes > 0) {
    std::printf("\nsessions: all %.1f MB at %.1f MB/s against %.1f MB/s, %.2fx; weakest %s %.2fx\n",
                bytes, bytes / ours_seconds, bytes / theirs_seconds, theirs_seconds / ours_seconds,
                weakest_name.c_str(), weakest);
  }
  return 0;
}
