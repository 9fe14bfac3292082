// Benchmarks of the terminal's input path on recorded data:
// - TerminalParser: every byte of the file through a fresh escape-sequence parser;
// - OscParser: a file of OSC payloads, each an 8-byte little-endian length (at most
//   4096) and that many bytes, through the OSC parser;
// - TerminalStream: the whole VT stream feeding a terminal, of which only printing is
//   applied (controls and sequences are parsed and dropped).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "benchmark/data_file.h"
#include "benchmark/runner.h"
#include "terminal/terminal.h"
#include "terminal/vt/osc.h"
#include "terminal/vt/stream.h"

namespace nuvix::benchmark {

inline constexpr log::Scoped kStreamBenchLog{"terminal-stream-bench"};
inline constexpr log::Scoped kOscBenchLog{"osc-parser-bench"};

struct TerminalParser {
  std::optional<std::string> data;
  DataFile file;

  static Res setup(void* self);
  static Res step(void* self);
  static void teardown(void* self);
  Benchmark benchmark() { return {this, &step, &setup, &teardown}; }
};

struct OscParser {
  std::optional<std::string> data;
  terminal::vt::OscParser parser{Allocator::heap()};
  DataFile file;

  static Res setup(void* self);
  static Res step(void* self);
  static void teardown(void* self);
  Benchmark benchmark() { return {this, &step, &setup, &teardown}; }
};

struct TerminalStream {
  // Applies only `print` to the terminal.
  struct Handler {
    using Error = terminal::Terminal::Error;
    terminal::Terminal* terminal = nullptr;

    template <terminal::vt::Action A>
    Result<void, Error> vt(const terminal::vt::Payload<A>& p) {
      if constexpr (A == terminal::vt::Action::print) {
        return terminal->print(p);
      } else {
        (void)p;
        return ok();
      }
    }
  };

  std::optional<std::string> data;
  std::optional<uint64_t> rows = 80;
  std::optional<uint64_t> cols = 120;
  terminal::Terminal terminal;
  terminal::vt::Stream<Handler> stream{Handler{&terminal}, Allocator::heap()};
  DataFile file;

  static Res setup(void* self);
  static Res step(void* self);
  static void teardown(void* self);
  Benchmark benchmark() { return {this, &step, &setup, &teardown}; }
};

// The terminal of the stream and screen benchmarks: cols x rows (zero refused with
// InvalidValue), 10000 bytes of scrollback, default colours and modes.
Res initBenchTerminal(terminal::Terminal& t, std::optional<uint64_t> cols,
                      std::optional<uint64_t> rows);

}  // namespace nuvix::benchmark
