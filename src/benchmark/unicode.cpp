/*
 * Times lookups made for each code point of a UTF-8 file. A shared loop reads the file in chunks,
 * pushes each byte through the decoder and calls the step's operation for every code point that
 * comes out. The operation passes its answer to an empty assembly statement, so the lookup is not
 * optimised away. Setup opens the file outside the timed part, while rewinding, reading and
 * decoding count towards the steps that use the loop.
 */
#include "benchmark/unicode.h"

#include <array>
#include <cwchar>

#include "benchmark/parser_stream.h"
#include "nuvix.h"
#include "unicode/grapheme.h"
#include "unicode/props.h"
#include "unicode/symbols.h"

namespace nuvix::benchmark {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// The symbol set in the layout of a build-time property table: two stages, 4-byte
// entries, the symbol flag in bit 0 of the third byte.
using BuildtimeEntry = std::array<uint8_t, 4>;
// Being constexpr, the tables are built during compilation, so no step pays for filling them.
constexpr auto kBuildtimeTables = unicode::symbols::buildStageTables<BuildtimeEntry, 8>(
    unicode::symbols::kRanges, BuildtimeEntry{0, 0, 0, 0}, BuildtimeEntry{0, 0, 1, 0});

// Keeps a result live so that an optimising build keeps the lookup.
template <class T>
void keep(T value) {
  // The "r" constraint asks for the value in a general register, so T must be a type that fits
  // one, such as the integers and bools passed here.
  asm volatile("" : : "r"(value) : "memory");
}

}  // namespace

// Collects the payload bits of the lead byte, then shifts in six bits for each continuation byte.
// For E2 82 AC, cp_ goes 0x02, 0x82, 0x20AC while need_ goes 2, 1, 0, and the last byte returns
// U+20AC.
std::optional<uint32_t> Utf8Dfa::next(uint8_t b) {
  if (need_ == 0) {
    if (b < 0x80) return b;
    lower_ = 0x80;
    upper_ = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) {
      need_ = 1;
      cp_ = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need_ = 2;
      cp_ = b & 0x0Fu;
      // After E0 a second byte below A0 would be an overlong form of a code point under U+0800;
      // after ED one above 9F would give a surrogate, U+D800 to U+DFFF.
      if (b == 0xE0) lower_ = 0xA0;
      if (b == 0xED) upper_ = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need_ = 3;
      cp_ = b & 0x07u;
      // The same for four bytes: F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay
      // within U+10FFFF.
      if (b == 0xF0) lower_ = 0x90;
      if (b == 0xF4) upper_ = 0x8F;
    } else {
      return kReplacement;
    }
    return std::nullopt;
  }
  if (b < lower_ || b > upper_) {
    // The bounds may stay narrowed here, since the next lead byte sets them again.
    need_ = 0;
    return kReplacement;
  }
  // Only the second byte of a sequence has a narrowed range; later ones may be anything from 80 to
  // BF.
  lower_ = 0x80;
  upper_ = 0xBF;
  cp_ = (cp_ << 6) | (b & 0x3Fu);
  if (--need_ != 0) return std::nullopt;
  return cp_;
}

template <class Op>
Res forEachCodepoint(DataFile& file, const log::Scoped& log, Op&& op) {
  if (!file.held()) return ok();
  file.rewind();
  // Lives across chunks, so a character split at a 4096-byte boundary still decodes as one. A
  // sequence cut off by the end of the file is dropped without a replacement.
  Utf8Dfa dfa;
  std::array<uint8_t, DataFile::kChunk> buffer;
  while (true) {
    auto n = file.read(buffer);
    if (!n) return file.readFailed(log);
    if (*n == 0) return ok();
    for (size_t i = 0; i < *n; ++i) {
      if (auto cp = dfa.next(buffer[i])) op(*cp);
    }
  }
}

uint8_t tableWidth(uint32_t cp) {
  // Answers without touching the table, and so gives 1 for control characters too, such as U+000A.
  if (cp <= 0xFF) return 1;
  return unicode::properties(cp).width();
}

Res CodepointWidth::setup(void* self) {
  auto& b = *static_cast<CodepointWidth*>(self);
  return b.file.open(b.data, kStreamBenchLog);
}

void CodepointWidth::teardown(void* self) {
  static_cast<CodepointWidth*>(self)->file.close();
}

// Does not even decode, so it shows the cost of the runner alone; GraphemeBreak's noop, by
// contrast, includes reading and decoding.
Res CodepointWidth::stepNoop(void*) {
  return ok();
}

Res CodepointWidth::stepWcwidth(void* self) {
  auto& b = *static_cast<CodepointWidth*>(self);
  // The C library answers by the process's current locale, and gives -1 for characters it holds
  // unprintable.
  return forEachCodepoint(b.file, kStreamBenchLog,
                          [](uint32_t cp) { keep(wcwidth(static_cast<wchar_t>(cp))); });
}

Res CodepointWidth::stepSimd(void* self) {
  auto& b = *static_cast<CodepointWidth*>(self);
  return forEachCodepoint(b.file, kStreamBenchLog,
                          [](uint32_t cp) { keep(nuvix_simd_codepoint_width(cp)); });
}

Res CodepointWidth::stepTable(void* self) {
  auto& b = *static_cast<CodepointWidth*>(self);
  return forEachCodepoint(b.file, kStreamBenchLog, [](uint32_t cp) { keep(tableWidth(cp)); });
}

Benchmark CodepointWidth::benchmark() {
  Benchmark out{this, &stepNoop, &setup, &teardown};
  switch (static_cast<Mode>(mode.value_or(0))) {
    case Mode::noop:
      break;
    case Mode::wcwidth:
      out.step = &stepWcwidth;
      break;
    case Mode::simd:
      out.step = &stepSimd;
      break;
    case Mode::table:
      out.step = &stepTable;
      break;
  }
  return out;
}

namespace {
// Opens and closes the data file as CodepointWidth's setup and teardown do.
Res graphemeSetup(void* self) {
  auto& b = *static_cast<GraphemeBreak*>(self);
  return b.file.open(b.data, kStreamBenchLog);
}
void graphemeTeardown(void* self) {
  static_cast<GraphemeBreak*>(self)->file.close();
}
}  // namespace

Res GraphemeBreak::stepNoop(void* self) {
  auto& b = *static_cast<GraphemeBreak*>(self);
  return forEachCodepoint(b.file, kStreamBenchLog, [](uint32_t cp) { keep(cp); });
}

Res GraphemeBreak::stepTable(void* self) {
  auto& b = *static_cast<GraphemeBreak*>(self);
  // Kept outside the callback so that pairs spanning two chunks are tested as well. The first code
  // point is paired with U+0000: "ab" tests (0, a), then (a, b).
  uint32_t previous = 0;
  unicode::BreakState state = 0;
  return forEachCodepoint(b.file, kStreamBenchLog, [&](uint32_t cp) {
    keep(unicode::graphemeBreak(previous, cp, state));
    previous = cp;
  });
}

Benchmark GraphemeBreak::benchmark() {
  // An absent mode counts as 1, the table; any mode other than table runs the decoding-only step.
  const bool table = static_cast<Mode>(mode.value_or(1)) == Mode::table;
  return {this, table ? &stepTable : &stepNoop, &graphemeSetup, &graphemeTeardown};
}

bool uucodeIsSymbol(uint32_t cp) {
  // Each entry is four bytes and the flag is the lowest bit of the third, hence index 2 and mask
  // 1.
  return (kBuildtimeTables.lookup(cp)[2] & 1) != 0;
}

bool tableIsSymbol(uint32_t cp) {
  return unicode::isSymbol(cp);
}

Res IsSymbol::setup(void* self) {
  auto& b = *static_cast<IsSymbol*>(self);
  return b.file.open(b.data, kIsSymbolLog);
}

void IsSymbol::teardown(void* self) {
  static_cast<IsSymbol*>(self)->file.close();
}

Res IsSymbol::stepUucode(void* self) {
  auto& b = *static_cast<IsSymbol*>(self);
  return forEachCodepoint(b.file, kIsSymbolLog, [](uint32_t cp) { keep(uucodeIsSymbol(cp)); });
}

Res IsSymbol::stepTable(void* self) {
  auto& b = *static_cast<IsSymbol*>(self);
  return forEachCodepoint(b.file, kIsSymbolLog, [](uint32_t cp) { keep(tableIsSymbol(cp)); });
}

Benchmark IsSymbol::benchmark() {
  // Here an absent mode counts as 0, so the two-stage lookup is the default.
  const bool table = static_cast<Mode>(mode.value_or(0)) == Mode::table;
  return {this, table ? &stepTable : &stepUucode, &setup, &teardown};
}

}  // namespace nuvix::benchmark
