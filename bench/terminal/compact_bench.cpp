// Encoding a history page compact: a page of 80-column lines of text, encoded again and
// again while its cells stay in the cache, and the same over many pages in turn, whose
// cells come from memory as a page leaving a long scrollback's active area does. The text
// is ASCII, or CJK: every ideograph a wide cell and its spacer, with a comma and a space
// now and then and a styled stretch in some rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "terminal/page/page.h"
#include "terminal/page/page_compact.h"
#include "terminal/page/page_memory.h"

namespace {

using namespace nuvix::terminal;

enum class Text { ascii, cjk };

// One row of CJK text over its first 80 cells.
void cjkRow(page::Page& p, uint16_t y, uint16_t cols, uint16_t style) {
  using page::Cell;
  page::Cell* cells = p.getCells(p.getRow(y));
  const uint16_t end = cols < 80 ? cols : 80;
  uint16_t x = 0;
  for (unsigned k = 0; x < end; ++k) {
    const uint64_t styled = (style != 0 && k % 16 < 5) ? uint64_t{style} << Cell::kStyleShift : 0;
    if (k % 9 == 8) {
      cells[x++].bits = (uint64_t{k % 18 == 17 ? 0x20u : 0x2Cu} << Cell::kContentShift) | styled;
      continue;
    }
    if (x + 2 > end) break;
    const uint64_t cp = 0x4E00 + (k * 37 + y * 11) % 0x5000;
    cells[x].bits = (cp << Cell::kContentShift) | styled |
                    (uint64_t{static_cast<uint8_t>(Cell::Wide::wide)} << Cell::kWideShift);
    cells[x + 1].bits =
        styled | (uint64_t{static_cast<uint8_t>(Cell::Wide::spacer_tail)} << Cell::kWideShift);
    x = static_cast<uint16_t>(x + 2);
  }
}

// `count` standard pages at `cols` columns, every row holding 80 cells of text.
std::vector<page::Page> textPages(size_t count, uint16_t cols, Text text) {
  std::vector<page::Page> pages;
  const auto cap = page::std_capacity.adjust(cols);
  if (!cap) return pages;
  const page::Layout layout = page::Layout::init(*cap);
  for (size_t i = 0; i < count; ++i) {
    const page::Block block = page::mapBlock(page::std_page_size, page::Paging::huge);
    if (block.memory == nullptr) break;
    page::Page p = page::Page::initEmpty(block.memory, page::std_page_size, layout, block.zeroed);
    p.setRows(p.capacity.rows);
    uint16_t style = 0;
    if (text == Text::cjk) {
      page::Style bold;
      bold.flags = page::Style::kBold;
      const auto id = p.styles.add(p.memory, {}, bold);
      if (!id) break;
      style = *id;
    }
    for (uint16_t y = 0; y < p.size.rows; ++y) {
      if (text == Text::cjk) {
        cjkRow(p, y, cols, y % 4 == 0 ? style : 0);
        continue;
      }
      page::Cell* cells = p.getCells(p.getRow(y));
      for (uint16_t x = 0; x < 80 && x < cols; ++x)
        cells[x].bits = uint64_t{static_cast<uint8_t>('a' + (x + y) % 26)}
                        << page::Cell::kContentShift;
    }
    pages.push_back(p);
  }
  return pages;
}

void encodePages(benchmark::State& state, size_t count, Text text = Text::ascii) {
  const auto cols = static_cast<uint16_t>(state.range(0));
  std::vector<page::Page> pages = textPages(count, cols, text);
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
  state.counters["form_bytes"] = static_cast<double>(out.size());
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

// A page of CJK text from the cache.
void BM_CompactEncodeHotCjkPage(benchmark::State& state) {
  encodePages(state, 1, Text::cjk);
}
BENCHMARK(BM_CompactEncodeHotCjkPage)->Arg(80)->Arg(120);

// Pages of CJK text from memory.
void BM_CompactEncodeColdCjkPages(benchmark::State& state) {
  encodePages(state, 256, Text::cjk);
}
BENCHMARK(BM_CompactEncodeColdCjkPages)->Arg(80)->Arg(120);

}  // namespace
