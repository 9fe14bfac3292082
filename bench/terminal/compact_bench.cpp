// Encoding a history page compact: a page of 80-column lines of text, encoded again and
// again while its cells stay in the cache, and the same over many pages in turn, whose
// cells come from memory as a page leaving a long scrollback's active area does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "terminal/page/page.h"
#include "terminal/page/page_compact.h"
#include "terminal/page/page_memory.h"

namespace {

using namespace nuvix::terminal;

// `count` standard pages at `cols` columns, every row holding 80 characters of text.
std::vector<page::Page> textPages(size_t count, uint16_t cols) {
  std::vector<page::Page> pages;
  const auto cap = page::std_capacity.adjust(cols);
  if (!cap) return pages;
  const page::Layout layout = page::Layout::init(*cap);
  for (size_t i = 0; i < count; ++i) {
    const page::Block block = page::mapBlock(page::std_page_size, page::Paging::huge);
    if (block.memory == nullptr) break;
    page::Page p = page::Page::initEmpty(block.memory, page::std_page_size, layout, block.zeroed);
    p.setRows(p.capacity.rows);
    for (uint16_t y = 0; y < p.size.rows; ++y) {
      page::Cell* cells = p.getCells(p.getRow(y));
      for (uint16_t x = 0; x < 80 && x < cols; ++x)
        cells[x].bits = uint64_t{static_cast<uint8_t>('a' + (x + y) % 26)}
                        << page::Cell::kContentShift;
    }
    pages.push_back(p);
  }
  return pages;
}

void encodePages(benchmark::State& state, size_t count) {
  const auto cols = static_cast<uint16_t>(state.range(0));
  std::vector<page::Page> pages = textPages(count, cols);
  if (pages.size() != count) {
    state.SkipWithError("no memory for the pages");
    return;
  }
  std::vector<uint8_t> out;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(page::encodeCompact(pages[i], out));
    i = (i + 1) % pages.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pages[0].size.rows));
  for (page::Page& p : pages)
    page::unmapBlock(p.memory, p.memory_len);
}

// Rows per second from the cache.
void BM_CompactEncodeHotPage(benchmark::State& state) {
  encodePages(state, 1);
}
BENCHMARK(BM_CompactEncodeHotPage)->Arg(80)->Arg(120);

// Rows per second from memory: 256 pages (100 MB) in turn.
void BM_CompactEncodeColdPages(benchmark::State& state) {
  encodePages(state, 256);
}
BENCHMARK(BM_CompactEncodeColdPages)->Arg(80)->Arg(120);

}  // namespace
