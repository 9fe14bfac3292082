// The benchmark drivers' own steps under Google Benchmark: the same records and step
// functions that nuvix_benchmark_cli runs once, here repeated by the library, over a
// generated 1 MiB file of mixed UTF-8 text with SGR and OSC sequences (the screen
// benchmark copies a terminal filled by its own setup, 1000 copies a step).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "benchmark/parser_stream.h"
#include "benchmark/screen_clone.h"
#include "benchmark/unicode.h"

namespace nuvix::bench {
namespace {

// Whole lines are appended until the size reaches 1 MiB, so no character or escape sequence is cut
// at the end. One line is 63 bytes, so the loop stops after 16645 lines at 1048635 bytes, 59 past
// the mark.
std::string mixedInput() {
  std::string out;
  const std::string line =
      "plain text \x1b[1;38;2;10;20;30m\xe4\xb8\x80\xe4\xba\x8c\x1b[0m caf\xc3\xa9 "
      "\xf0\x9f\x98\x80 \x1b]0;title\x07\r\n";
  while (out.size() < (size_t{1} << 20))
    out += line;
  return out;
}

std::string oscInput() {
  std::string out;
  const std::string payloads[] = {"0;a window title", "8;;https://example.com/a/b",
                                  "52;c;aGVsbG8gd29ybGQ=", "4;1;rgb:ff/00/00"};
  // The size is tested once per round of four payloads, so the input ends on a complete record.
  while (out.size() < (size_t{1} << 20)) {
    for (const auto& p : payloads) {
      // Each payload is preceded by its length as eight bytes, lowest first, whatever the
      // machine's byte order: the 16-byte window title gets 0x10 and seven zero bytes.
      for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((p.size() >> (8 * i)) & 0xFF));
      out += p;
    }
  }
  return out;
}

// A data file for the whole process, removed at exit.
struct GeneratedFile {
  std::string path;
  // The process id in the path keeps benchmark processes running at the same time from overwriting
  // each other's input.
  explicit GeneratedFile(const std::string& name, const std::string& bytes)
      : path("/tmp/nuvix-drivers-bench-" + std::to_string(getpid()) + "-" + name) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a driver can open it by path.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~GeneratedFile() { std::remove(path.c_str()); }
};

// The file is written on the first call and shared by later ones. Callers get a reference because
// a copy's destructor would remove the file too.
const GeneratedFile& mixedFile() {
  static const GeneratedFile f("mixed", mixedInput());
  return f;
}
const GeneratedFile& oscFile() {
  static const GeneratedFile f("osc", oscInput());
  return f;
}

// Runs the steps; each counts `bytes_per_step` bytes processed (0: none).
template <class Record>
void runSteps(::benchmark::State& state, Record& record, nuvix::benchmark::Benchmark b,
              int64_t bytes_per_step = int64_t{1} << 20) {
  // Setup runs outside the timed loop. When it fails, teardown is not called.
  if (b.setup != nullptr && !b.setup(&record)) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    if (!b.step(&record)) {
      state.SkipWithError("step failed");
      // SkipWithError does not leave the loop by itself; after the break, teardown still runs
      // because setup had succeeded.
      break;
    }
  }
  if (b.teardown != nullptr) b.teardown(&record);
  if (bytes_per_step > 0)
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes_per_step);
}

void BM_DriverTerminalParser(::benchmark::State& state) {
  nuvix::benchmark::TerminalParser r;
  r.data = mixedFile().path;
  runSteps(state, r, r.benchmark());
}

void BM_DriverOscParser(::benchmark::State& state) {
  nuvix::benchmark::OscParser r;
  r.data = oscFile().path;
  runSteps(state, r, r.benchmark());
}

void BM_DriverTerminalStream(::benchmark::State& state) {
  nuvix::benchmark::TerminalStream r;
  r.data = mixedFile().path;
  // The terminal must be ready before runSteps, which goes straight to the driver's setup and
  // steps.
  if (!nuvix::benchmark::initBenchTerminal(r.terminal, r.cols, r.rows)) {
    state.SkipWithError("terminal init failed");
    return;
  }
  runSteps(state, r, r.benchmark());
}

void BM_DriverCodepointWidth(::benchmark::State& state) {
  nuvix::benchmark::CodepointWidth r;
  r.data = mixedFile().path;
  // The argument is both the driver's mode and the index of its label, so the registered range
  // must stay within the mode table.
  r.mode = static_cast<size_t>(state.range(0));
  state.SetLabel(std::string(nuvix::benchmark::kCodepointWidthModes[*r.mode]));
  runSteps(state, r, r.benchmark());
}

void BM_DriverGraphemeBreak(::benchmark::State& state) {
  nuvix::benchmark::GraphemeBreak r;
  r.data = mixedFile().path;
  r.mode = static_cast<size_t>(state.range(0));
  state.SetLabel(std::string(nuvix::benchmark::kGraphemeBreakModes[*r.mode]));
  runSteps(state, r, r.benchmark());
}

void BM_DriverIsSymbol(::benchmark::State& state) {
  nuvix::benchmark::IsSymbol r;
  r.data = mixedFile().path;
  r.mode = static_cast<size_t>(state.range(0));
  state.SetLabel(std::string(nuvix::benchmark::kIsSymbolModes[*r.mode]));
  runSteps(state, r, r.benchmark());
}

void BM_DriverScreenClone(::benchmark::State& state) {
  nuvix::benchmark::ScreenClone r;
  r.mode = static_cast<size_t>(state.range(0));
  state.SetLabel(std::string(nuvix::benchmark::kScreenCloneModes[*r.mode]));
  if (!nuvix::benchmark::initBenchTerminal(r.terminal, r.cols, r.rows)) {
    state.SkipWithError("terminal init failed");
    return;
  }
  // Zero turns off the byte rate, as this driver reads no input file.
  runSteps(state, r, r.benchmark(), 0);
  // Items are single copies, so the reported rate is copies per second, not steps.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          nuvix::benchmark::ScreenClone::kRepeat);
}

BENCHMARK(BM_DriverTerminalParser);
BENCHMARK(BM_DriverOscParser);
BENCHMARK(BM_DriverTerminalStream);
// DenseRange includes both ends: 0 to 3 registers four runs, one per mode.
BENCHMARK(BM_DriverCodepointWidth)->DenseRange(0, 3);
BENCHMARK(BM_DriverGraphemeBreak)->DenseRange(0, 1);
BENCHMARK(BM_DriverIsSymbol)->DenseRange(0, 1);
BENCHMARK(BM_DriverScreenClone)->DenseRange(0, 2)->Unit(::benchmark::kMillisecond);

}  // namespace
}  // namespace nuvix::bench
