// Per-code-point lookups over a UTF-8 data file, in the implementations a mode selects:
// - CodepointWidth: noop (file not read), the C library's wcwidth, the SIMD helper's
//   width, the core's property table;
// - GraphemeBreak: noop (decoding only), the core's break table;
// - IsSymbol: the symbol property in a two-stage layout of 4-byte entries ("uucode") or
//   in the core's three-stage table that the renderer consults ("table").
// Invalid UTF-8 decodes to U+FFFD; the results are kept live and otherwise dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "benchmark/data_file.h"
#include "benchmark/runner.h"

namespace nuvix::benchmark {

// A UTF-8 decoder that takes one byte at a time: a byte that makes the sequence invalid
// is consumed with it and yields one U+FFFD; an incomplete sequence yields nothing.
class Utf8Dfa {
 public:
  // The code point this byte completes, U+FFFD for a rejection, or nothing.
  std::optional<uint32_t> next(uint8_t byte);

 private:
  uint32_t cp_ = 0;
  uint8_t need_ = 0;
  uint8_t lower_ = 0x80;
  uint8_t upper_ = 0xBF;
};

inline constexpr std::string_view kCodepointWidthModes[] = {"noop", "wcwidth", "simd", "table"};
inline constexpr std::string_view kGraphemeBreakModes[] = {"noop", "table"};
inline constexpr std::string_view kIsSymbolModes[] = {"uucode", "table"};

inline constexpr log::Scoped kIsSymbolLog{"is-symbol-bench"};

struct CodepointWidth {
  enum class Mode : uint8_t { noop, wcwidth, simd, table };
  std::optional<std::string> data;
  std::optional<size_t> mode = 0;
  DataFile file;

  static Res setup(void* self);
  static void teardown(void* self);
  static Res stepNoop(void* self);
  static Res stepWcwidth(void* self);
  static Res stepSimd(void* self);
  static Res stepTable(void* self);
  Benchmark benchmark();
};

struct GraphemeBreak {
  enum class Mode : uint8_t { noop, table };
  std::optional<std::string> data;
  std::optional<size_t> mode = 1;
  DataFile file;

  static Res stepNoop(void* self);
  static Res stepTable(void* self);
  Benchmark benchmark();
};

struct IsSymbol {
  enum class Mode : uint8_t { uucode, table };
  std::optional<std::string> data;
  std::optional<size_t> mode = 0;
  DataFile file;

  static Res setup(void* self);
  static void teardown(void* self);
  static Res stepUucode(void* self);
  static Res stepTable(void* self);
  Benchmark benchmark();
};

// The symbol property as each is-symbol mode answers it.
bool uucodeIsSymbol(uint32_t cp);
bool tableIsSymbol(uint32_t cp);

// The width the table mode answers: 1 up to U+00FF, else the property table's.
uint8_t tableWidth(uint32_t cp);

}  // namespace nuvix::benchmark
