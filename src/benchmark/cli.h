// The benchmark command line: a benchmark's name and its options as one string of
// "--key=value" words. The benchmark runs once; only success or failure is reported.
#pragma once

#include <cstdint>
#include <string_view>

#include "os/log.h"

namespace nuvix::benchmark {

enum class Action : uint8_t {
  codepoint_width = 0,
  grapheme_break = 1,
  screen_clone = 2,
  terminal_parser = 3,
  terminal_stream = 4,
  is_symbol = 5,
  osc_parser = 6,
};

inline constexpr log::Scoped kBenchmarkLog{"benchmark"};

// Runs the benchmark `action` names with `options`: true when it ran to the end. An
// unknown name logs "unknown action=…", any other failure "failed to run action=…".
bool runCli(std::string_view action, std::string_view options);

}  // namespace nuvix::benchmark
