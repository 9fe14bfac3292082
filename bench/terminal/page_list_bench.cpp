// Page list and style set benchmarks: rows appended with a full scrollback (pages are
// recycled, nothing is allocated), and style set add/lookup/release.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "counting_allocator.h"
#include "terminal/page/page.h"
#include "terminal/page/page_list.h"
#include "terminal/page/style.h"

namespace {

using nuvix::Allocator;
using namespace nuvix::terminal;
using nuvix::bench::CountingAllocator;

// Measures growth in the steady state: the warm-up uses up the page budget, then each timed
// iteration appends one row. The counters compare allocations and page bytes with their values
// after the warm-up, so zero in both means that the timed rows reused existing memory.
void BM_PageListGrowFullScrollback(benchmark::State& state) {
  CountingAllocator counting;
  page::PageList list;
  if (!list.init(counting.allocator(), 80, 24, 10'000'000)) {
    state.SkipWithError("init failed");
    return;
  }
  // Fill the budget and go on until pages are being recycled.
  while (list.pageSize() + page::std_page_size <= list.maxSize())
    (void)list.grow();
  // The loop above stops once another standard page would exceed the budget, but the last page may
  // still have free rows; these further rows use them up.
  for (int i = 0; i < 1000; ++i)
    (void)list.grow();
  const size_t allocs = counting.count;
  const size_t bytes = list.pageSize();
  for (auto _ : state) {
    auto r = list.grow();
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["allocations"] = static_cast<double>(counting.count - allocs);
  state.counters["page_bytes_changed"] = static_cast<double>(list.pageSize() - bytes);
}
BENCHMARK(BM_PageListGrowFullScrollback);

// One page of standard capacity in its own block, which lives as long as this object; the style
// set's calls are given the page's memory each time.
struct StylePage {
  StylePage() {
    const page::Layout layout = page::Layout::init(page::std_capacity);
    len = layout.total_size;
    block = static_cast<uint8_t*>(std::aligned_alloc(page::kBlockAlign, len));
    // aligned_alloc leaves the bytes indeterminate, so they are cleared before the page is laid
    // out in them.
    std::memset(block, 0, len);
    p = page::Page::init(block, len, layout);
  }
  ~StylePage() { std::free(block); }
  uint8_t* block;
  size_t len;
  page::Page p;
};

// Styles differ for indexes below 256, since red is the index's low byte: 40 gives red 40, green
// 24 (280 mod 256) and flags 40. Index 256 would repeat index 0.
std::vector<page::Style> distinctStyles(size_t n) {
  std::vector<page::Style> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i].fg_color = page::Color::fromRgb({static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7), 3});
    v[i].flags = static_cast<uint16_t>(i & 0xFF);
  }
  return v;
}

// Each add is matched by a release in the same iteration, so references don't pile up however long
// the loop runs. One item is an add and its release.
void BM_StyleSetAddRelease(benchmark::State& state) {
  StylePage sp;
  const auto styles = distinctStyles(64);
  std::vector<uint16_t> ids(styles.size());
  for (auto _ : state) {
    for (size_t i = 0; i < styles.size(); ++i)
      ids[i] = *sp.p.styles.add(sp.p.memory, {}, styles[i]);
    for (uint16_t id : ids)
      sp.p.styles.release(sp.p.memory, id);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(styles.size()));
}
BENCHMARK(BM_StyleSetAddRelease);

// The styles are added once and never released, so every timed lookup is for a style still in use.
void BM_StyleSetLookup(benchmark::State& state) {
  StylePage sp;
  const auto styles = distinctStyles(100);
  for (const auto& s : styles)
    (void)sp.p.styles.add(sp.p.memory, {}, s);
  size_t i = 0;
  for (auto _ : state) {
    auto id = sp.p.styles.lookup(sp.p.memory, {}, styles[i]);
    benchmark::DoNotOptimize(id);
    i = i + 1 == styles.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StyleSetLookup);

void BM_StyleSetAddExisting(benchmark::State& state) {
  StylePage sp;
  const auto styles = distinctStyles(100);
  for (const auto& s : styles)
    (void)sp.p.styles.add(sp.p.memory, {}, s);
  size_t i = 0;
  for (auto _ : state) {
    const uint16_t id = *sp.p.styles.add(sp.p.memory, {}, styles[i]);
    // Gives back the reference just taken; the one from the setup loop remains, so the next add of
    // this style finds it present again.
    sp.p.styles.release(sp.p.memory, id);
    i = i + 1 == styles.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StyleSetAddExisting);

}  // namespace
