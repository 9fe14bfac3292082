// The cost of taking a copy of what the terminal shows, in the implementation a mode
// selects: a plain copy of the screen record (noop, the baseline), a deep clone of the
// viewport's rows (clone), or a full rebuild of the renderer's snapshot (render). Each
// step repeats its operation 1000 times.
//
// Setup fills the terminal: every row begins with "hello" on an RGB background, the
// cursor after the last one; then the data file, if any, is applied through the
// read-only handler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "benchmark/runner.h"
#include "terminal/terminal.h"

namespace nuvix::benchmark {

inline constexpr std::string_view kScreenCloneModes[] = {"noop", "clone", "render"};

struct ScreenClone {
  enum class Mode : uint8_t { noop, clone, render };
  static constexpr int kRepeat = 1000;

  std::optional<std::string> data;
  std::optional<size_t> mode = 1;
  std::optional<uint64_t> rows = 80;
  std::optional<uint64_t> cols = 120;
  terminal::Terminal terminal;

  static Res setup(void* self);
  static void teardown(void* self);
  static Res stepNoop(void* self);
  static Res stepClone(void* self);
  static Res stepRender(void* self);
  Benchmark benchmark();
};

}  // namespace nuvix::benchmark
