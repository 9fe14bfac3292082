// Throughput of the SIMD text helpers: the UTF-8 decoder of the remote-output road (up to
// ESC), base64 decoding and the code point width, in bytes of input per second.
//
// Each figure is given for the dispatched build (the one the terminal uses, named in the
// "simd_target" context line), for every other build this processor runs
// (".../target:SSE4"), and for the scalar reference that defines the results
// (".../reference"). The decoder's "allocs" counter is the heap allocations per call.
#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "nuvix.h"
#include "simd/reference.h"
#include "simd/text.h"
#include "support/alloc_counter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Shell output: lines of ASCII text, no ESC.
Bytes asciiText(size_t size) {
  const std::string line =
      "drwxr-xr-x  12 user staff   384 Dec 15 13:02 src/simd/text.cpp and more text\r\n";
  Bytes out;
  while (out.size() < size)
    out.insert(out.end(), line.begin(), line.end());
  out.resize(size);
  out.back() = '\n';
  return out;
}

// CJK, emoji, accented Latin and ASCII mixed, no ESC; whole sequences only.
Bytes mixedText(size_t size) {
  const std::string line =
      "日本語のテキスト 😀👍 naïve café — 中文字符 ✓ 한국어 🇩🇪 plain ascii words here\r\n";
  Bytes out;
  while (out.size() + line.size() <= size)
    out.insert(out.end(), line.begin(), line.end());
  while (out.size() < size)
    out.push_back('.');
  return out;
}

// Japanese and Chinese text only: three-byte sequences with a few ASCII line breaks.
Bytes cjkText(size_t size) {
  const std::string line = "日本語のテキストと中文字符が混ざった行です。漢字仮名交じり文\n";
  Bytes out;
  while (out.size() + line.size() <= size)
    out.insert(out.end(), line.begin(), line.end());
  while (out.size() < size)
    out.push_back('.');
  return out;
}

// Russian and Greek text: two-byte sequences between ASCII spaces and punctuation.
Bytes cyrillicText(size_t size) {
  const std::string line =
      "Съешь же ещё этих мягких французских булок, да выпей чаю. Ξεσκεπάζω την ψυχοφθόρα.\n";
  Bytes out;
  while (out.size() + line.size() <= size)
    out.insert(out.end(), line.begin(), line.end());
  while (out.size() < size)
    out.push_back('.');
  return out;
}

// base64 of random bytes, as one run or in lines of 76 characters.
std::string base64Text(size_t decoded_size, bool lines) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(7);
  std::string out;
  for (size_t i = 0; i < decoded_size; i += 3) {
    const uint32_t bits = rng() & 0xFFFFFF;
    for (int k = 0; k < 4; ++k)
      out.push_back(kAlphabet[(bits >> (18 - 6 * k)) & 63]);
    if (lines && out.size() % 77 == 76) out.push_back('\n');
  }
  return out;
}

// Code points as a terminal sees them: mostly ASCII and Latin, some CJK, marks and emoji.
std::vector<uint32_t> codePoints(size_t count) {
  std::mt19937 rng(11);
  const uint32_t pool[] = {'a',    'Z',    ' ',     0xE9,    0x0301,  0x4E2D, 0x65E5, 0xAC00,
                           0x2500, 0x25B6, 0x1F600, 0x1F44D, 0x1F1E9, 0xFE0F, 0x200D, 0x0627,
                           0x05D0, 0x0915, 0x093F,  0x3042,  0xFF21,  0x2713, 0x20AC, 0x1D11E};
  std::vector<uint32_t> out(count);
  for (auto& cp : out)
    cp = pool[rng() % std::size(pool)];
  return out;
}

void decodeUntilEsc(benchmark::State& state, const Bytes& in, bool reference) {
  std::vector<uint32_t> out(in.size());
  nuvix::testing::AllocationCounter allocations;
  for (auto _ : state) {
    size_t n = 0;
    const size_t consumed =
        reference ? nuvix::simd::reference::DecodeUTF8UntilControlSeq(in.data(), in.size(),
                                                                      out.data(), &n)
                  : nuvix_simd_decode_utf8_until_control_seq(in.data(), in.size(), out.data(), &n);
    benchmark::DoNotOptimize(consumed);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations.allocations()),
                                                benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// Coloured shell output as the stream meets it: decode up to an ESC, skip the SGR sequence
// (to its final 'm'), decode on. Short runs show the cost per call.
Bytes coloredText(size_t size) {
  const std::string line =
      "\x1b[01;34msrc\x1b[0m  \x1b[01;32mbuild.sh\x1b[0m  README.md  \x1b[01;34mtests\x1b[0m  "
      "日本語.txt\r\n";
  Bytes out;
  while (out.size() + line.size() <= size)
    out.insert(out.end(), line.begin(), line.end());
  return out;
}

void decodeStream(benchmark::State& state, const Bytes& in, bool reference) {
  std::vector<uint32_t> out(in.size());
  nuvix::testing::AllocationCounter allocations;
  for (auto _ : state) {
    size_t i = 0;
    while (i < in.size()) {
      size_t n = 0;
      const uint8_t* p = in.data() + i;
      const size_t left = in.size() - i;
      i += reference ? nuvix::simd::reference::DecodeUTF8UntilControlSeq(p, left, out.data(), &n)
                     : nuvix_simd_decode_utf8_until_control_seq(p, left, out.data(), &n);
      benchmark::DoNotOptimize(out.data());
      while (i < in.size() && in[i] == 0x1B) {
        while (i < in.size() && in[i] != 'm')
          ++i;
        ++i;
      }
    }
    benchmark::ClobberMemory();
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations.allocations()),
                                                benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void base64Decode(benchmark::State& state, const std::string& text, bool reference) {
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  std::vector<uint8_t> out(nuvix_simd_base64_max_length(in, text.size()));
  for (auto _ : state) {
    const ptrdiff_t n = reference
                            ? nuvix::simd::reference::Base64Decode(in, text.size(), out.data())
                            : nuvix_simd_base64_decode(in, text.size(), out.data());
    if (n < 0) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void codepointWidth(benchmark::State& state, const std::vector<uint32_t>& cps, bool reference) {
  for (auto _ : state) {
    int sum = 0;
    for (const uint32_t cp : cps) {
      sum +=
          reference ? nuvix::simd::reference::CodepointWidth(cp) : nuvix_simd_codepoint_width(cp);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * cps.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cps.size() * sizeof(uint32_t)));
}

// Registers `fn` for the dispatched build, each other build and the reference. A run for
// a given build pins Highway's choice to it for its duration.
template <class Fn>
void registerAll(const std::string& name, Fn fn) {
  benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& s) { fn(s, false); });
  const int64_t dispatched = nuvix::simd::dispatchedTarget();
  for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
    if (target == dispatched) continue;
    const std::string full = name + "/target:" + hwy::TargetName(target);
    benchmark::RegisterBenchmark(full.c_str(), [fn, target](benchmark::State& s) {
      hwy::SetSupportedTargetsForTest(target);
      fn(s, false);
      hwy::SetSupportedTargetsForTest(0);
    });
  }
  const std::string ref = name + "/reference";
  benchmark::RegisterBenchmark(ref.c_str(), [fn](benchmark::State& s) { fn(s, true); });
}

const bool registered = [] {
  benchmark::AddCustomContext("simd_target", hwy::TargetName(nuvix::simd::dispatchedTarget()));
  std::string targets;
  for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
    targets += targets.empty() ? "" : " ";
    targets += hwy::TargetName(target);
  }
  benchmark::AddCustomContext("simd_targets_run_here", targets);
#ifdef NDEBUG
  benchmark::AddCustomContext("nuvix_build",
                              "optimised (a DEBUG warning below is about the "
                              "installed benchmark library, not this code)");
#else
  benchmark::AddCustomContext("nuvix_build", "DEBUG: figures are not meaningful");
#endif
  static const Bytes ascii32 = asciiText(32);
  static const Bytes ascii4k = asciiText(4 << 10);
  static const Bytes colored64k = coloredText(64 << 10);
  static const Bytes ascii64k = asciiText(64 << 10);
  static const Bytes mixed64k = mixedText(64 << 10);
  static const Bytes cjk64k = cjkText(64 << 10);
  static const Bytes cyrillic64k = cyrillicText(64 << 10);
  static const std::string b64 = base64Text(48 << 10, false);
  static const std::string b64lines = base64Text(48 << 10, true);
  static const std::vector<uint32_t> cps = codePoints(4096);

  registerAll("decode_until_esc/ascii/32B",
              [](benchmark::State& s, bool r) { decodeUntilEsc(s, ascii32, r); });
  registerAll("decode_until_esc/ascii/4KiB",
              [](benchmark::State& s, bool r) { decodeUntilEsc(s, ascii4k, r); });
  registerAll("decode_until_esc/ascii/64KiB",
              [](benchmark::State& s, bool r) { decodeUntilEsc(s, ascii64k, r); });
  registerAll("decode_until_esc/mixed/64KiB",
              [](benchmark::State& s, bool r) { decodeUntilEsc(s, mixed64k, r); });
  registerAll("decode_until_esc/cjk/64KiB",
              [](benchmark::State& s, bool r) { decodeUntilEsc(s, cjk64k, r); });
  registerAll("decode_until_esc/cyrillic_greek/64KiB",
              [](benchmark::State& s, bool r) { decodeUntilEsc(s, cyrillic64k, r); });
  registerAll("decode_until_esc/colored_stream/64KiB",
              [](benchmark::State& s, bool r) { decodeStream(s, colored64k, r); });
  registerAll("base64_decode/64KiB", [](benchmark::State& s, bool r) { base64Decode(s, b64, r); });
  registerAll("base64_decode/64KiB_lines",
              [](benchmark::State& s, bool r) { base64Decode(s, b64lines, r); });
  registerAll("codepoint_width/4096",
              [](benchmark::State& s, bool r) { codepointWidth(s, cps, r); });
  return true;
}();

}  // namespace
