// Throughput of the property lookup and the grapheme breaker over a mixed text: ASCII prose,
// CJK, Hangul (syllables and jamo), Latin with combining marks, Devanagari, and emoji with
// modifiers, ZWJ sequences and flags.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "unicode/grapheme.h"
#include "unicode/props.h"

namespace nuvix::unicode {
namespace {

const std::vector<uint32_t>& mixedText() {
  static const std::vector<uint32_t> text = [] {
    const std::u32string_view pieces[] = {
        U"The quick brown fox jumps over the lazy dog; ls -la /usr/local/bin | grep nuvix\n",
        U"終端機は文字を表示します。日本語と中文の混合テキスト。",
        U"한국어 텍스트와 \u1100\u1161\u11A8 자모 조합.",
        U"Cafe\u0301 na\u0308ive re\u0301sume\u0301 a\u0300\u0301\u0302",
        U"हिन्दी पाठ क्षत्रिय",
        U"\U0001F600 \U0001F44D\U0001F3FB \U0001F468\u200D\U0001F469\u200D\U0001F467 "
        U"\U0001F1FA\U0001F1F8\U0001F1E9\U0001F1EA \u2764\uFE0F",
    };
    std::vector<uint32_t> out;
    while (out.size() < 64 * 1024)
      for (const auto piece : pieces)
        out.insert(out.end(), piece.begin(), piece.end());
    return out;
  }();
  return text;
}

void BM_PropertiesMixedText(benchmark::State& state) {
  const auto& text = mixedText();
  for (auto _ : state) {
    unsigned cells = 0;
    for (const uint32_t cp : text)
      cells += properties(cp).width();
    benchmark::DoNotOptimize(cells);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PropertiesMixedText);

// Code points spread over all planes, so the reads miss the small hot part of the table.
void BM_PropertiesScattered(benchmark::State& state) {
  std::vector<uint32_t> cps(64 * 1024);
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> any(0, 0x10FFFF);
  for (auto& cp : cps)
    cp = any(rng);
  for (auto _ : state) {
    unsigned sum = 0;
    for (const uint32_t cp : cps)
      sum += properties(cp).raw;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * cps.size()));
}
BENCHMARK(BM_PropertiesScattered);

// One call per adjacent pair, the state carried along and reset at each boundary (what the
// calling contract amounts to for a caller that keeps the state).
void BM_GraphemeBreakMixedText(benchmark::State& state) {
  const auto& text = mixedText();
  for (auto _ : state) {
    unsigned clusters = 1;
    BreakState s = 0;
    for (size_t i = 1; i < text.size(); ++i) {
      const bool boundary = graphemeBreak(text[i - 1], text[i], s);
      clusters += boundary;
      s = static_cast<BreakState>(s & (boundary ? 0 : 3));
    }
    benchmark::DoNotOptimize(clusters);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (text.size() - 1)));
}
BENCHMARK(BM_GraphemeBreakMixedText);

}  // namespace
}  // namespace nuvix::unicode
