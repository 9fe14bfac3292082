// Column reflow of a full 10 MB scrollback from 80 to 120 columns: time per reflow, the
// page bytes before and after, and the resident memory the reflow added at its peak and
// once it returned (source pages are released, and their blocks reused, as their last
// row is written; the page bytes at the peak are the bytes before plus the peak growth).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "terminal/page/page.h"
#include "terminal/page/page_list.h"

namespace {

using nuvix::Allocator;
using namespace nuvix::terminal;

// Fills every row: lines of varied length, one in three soft-wrapped over two rows.
void fill(page::PageList& list) {
  while (list.pageSize() + page::std_page_size <= list.maxSize())
    (void)list.grow();
  uint32_t n = 0;
  auto it = list.rowIterator(page::PageList::Direction::right_down, page::Point::screen(0, 0));
  while (auto r = it.next()) {
    page::Page& p = r->node->data;
    page::Row* row = r->row();
    page::Cell* cs = p.getCells(row);
    const bool wrapped = n % 3 == 0;
    const uint16_t len = wrapped ? p.size.cols : static_cast<uint16_t>(5 + (n * 37) % 70);
    for (uint16_t x = 0; x < len; ++x)
      cs[x] = page::Cell::init('a' + (n + x) % 26);
    if (wrapped) {
      row->set(page::Row::kWrap, true);
      if (auto below = r->down(1)) below->row()->set(page::Row::kWrapContinuation, true);
    }
    ++n;
  }
}

long statusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  return -1;
}

void resetPeakRss() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

void BM_ReflowFullScrollback80To120(benchmark::State& state) {
  double before = 0, after = 0, rss_peak_growth = 0, rss_change = 0;
  for (auto _ : state) {
    state.PauseTiming();
    page::PageList list;
    if (!list.init(Allocator::heap(), 80, 24, 10'000'000)) {
      state.SkipWithError("init failed");
      return;
    }
    fill(list);
    before = static_cast<double>(list.pageSize());
    resetPeakRss();
    const long rss = statusKb("VmRSS:");
    state.ResumeTiming();
    auto r = list.resizeCols(120, page::PageList::CursorPos{0, 23});
    state.PauseTiming();
    if (!r) {
      state.SkipWithError("reflow failed");
      return;
    }
    after = static_cast<double>(list.pageSize());
    rss_peak_growth = static_cast<double>(statusKb("VmHWM:") - rss) * 1024.0;
    rss_change = static_cast<double>(statusKb("VmRSS:") - rss) * 1024.0;
    benchmark::DoNotOptimize(list.totalRows());
    list.deinit();
    state.ResumeTiming();
  }
  state.counters["page_bytes_before"] = before;
  state.counters["page_bytes_after"] = after;
  state.counters["page_bytes_peak"] = before + rss_peak_growth;
  state.counters["rss_peak_growth"] = rss_peak_growth;
  state.counters["rss_change"] = rss_change;
}
BENCHMARK(BM_ReflowFullScrollback80To120)->Unit(benchmark::kMillisecond);

// A one-column terminal holding 320,000 short lines widened to 1000 x 1000, with reflow
// (argument 1) or without: the rows take 1000 times the cells, so the oldest go to keep
// the 10 MB budget. Counters: page bytes before and after, and the most page-block bytes
// mapped beyond those before at any moment of the resize.
void BM_WidenOneColumnTo1000(benchmark::State& state) {
  double before = 0, after = 0, mapped_peak_growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    page::PageList list;
    if (!list.init(Allocator::heap(), 1, 24, 10'000'000)) {
      state.SkipWithError("init failed");
      return;
    }
    for (uint32_t i = 0; i < 320'000; ++i) {
      if (i >= list.rows()) (void)list.grow();
      page::Page& p = list.last()->data;
      *p.getCell(static_cast<uint16_t>(p.size.rows - 1), 0) = page::Cell::init('a' + i % 26);
    }
    before = static_cast<double>(list.pageSize());
    const size_t mapped = page::PageList::mappedBytes();
    page::PageList::resetMappedPeak();
    page::PageList::ResizeOptions o;
    o.cols = 1000;
    o.rows = 1000;
    o.reflow = state.range(0) != 0;
    o.cursor = page::PageList::CursorPos{0, 23};
    state.ResumeTiming();
    auto r = list.resize(o);
    state.PauseTiming();
    if (!r) {
      state.SkipWithError("resize failed");
      return;
    }
    after = static_cast<double>(list.pageSize());
    mapped_peak_growth = static_cast<double>(page::PageList::mappedPeak() - mapped);
    list.deinit();
    state.ResumeTiming();
  }
  state.counters["page_bytes_before"] = before;
  state.counters["page_bytes_after"] = after;
  state.counters["mapped_peak_growth"] = mapped_peak_growth;
}
BENCHMARK(BM_WidenOneColumnTo1000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
