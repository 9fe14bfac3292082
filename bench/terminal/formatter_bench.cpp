// Formatter benchmarks: a terminal with 2,000 rows of printed, partly styled output
// (80 columns) written out whole as plain text, VT and HTML, and as the selection text
// with its byte-to-cell map.
#include <benchmark/benchmark.h>

#include <string>

#include "terminal/format/formatter.h"
#include "terminal/terminal.h"

namespace {

using nuvix::Allocator;
using namespace nuvix::terminal;

// Builds the terminal once, in the initialiser of a static pointer, and hands the same instance to
// both benchmarks. It is never deleted, so the filling stays out of the timed loops, and a
// benchmark that changed it would change what the next one measures.
Terminal& filled() {
  static Terminal* t = [] {
    auto* term = new Terminal();
    Terminal::Options o;
    o.cols = 80;
    o.rows = 24;
    o.max_scrollback = 10'000'000;
    if (!term->init(Allocator::heap(), o)) std::abort();
    auto bold = ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::bold);
    auto reset = ansi::SgrAttribute::make(ansi::SgrAttribute::Tag::unset);
    // The longest line is 66 columns (39 before the name, 14 for "directory-1999", 13 after it),
    // so one that starts at the left margin fits in 80 without wrapping. It also carries markup
    // characters and a two-byte UTF-8 letter.
    for (int i = 0; i < 2000; ++i) {
      (void)term->printString("drwxr-xr-x  2 user staff   4096 Dec 15 ");
      (void)term->setAttribute(bold);
      (void)term->printString("directory-" + std::to_string(i));
      (void)term->setAttribute(reset);
      (void)term->printString(" <a & b> caf\xc3\xa9\n");
    }
    return term;
  }();
  return *t;
}

void BM_FormatScreen(benchmark::State& state) {
  Terminal& t = filled();
  format::ScreenFormatter f;
  f.screen = &t.screen();
  // The benchmark's argument is cast straight to the enum, so the values registered below must
  // remain valid formats; the label shows which one ran.
  f.opts.emit = static_cast<format::Format>(state.range(0));
  f.opts.trim = true;
  size_t bytes = 0;
  for (auto _ : state) {
    // A fresh writer for each pass, so its size is that of one export and its buffer's growth is
    // timed too.
    format::AllocatingWriter w;
    if (!f.format(w)) state.SkipWithError("format failed");
    bytes += w.view().size();
    benchmark::DoNotOptimize(w.view().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetLabel(std::string(format::enumName(f.opts.emit)));
}
BENCHMARK(BM_FormatScreen)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_SelectionStringWithMap(benchmark::State& state) {
  Terminal& t = filled();
  const Screen& s = t.screen();
  auto all = s.selectAll();
  if (!all) {
    state.SkipWithError("nothing to select");
    return;
  }
  Screen::SelectionStringOptions o;
  o.sel = *all;
  o.trim = true;
  size_t bytes = 0;
  for (auto _ : state) {
    // Map and text are both released inside the loop, with the allocator that made them, so the
    // time includes freeing them.
    page::SelectionStringMap map;
    o.map = &map;
    auto text = s.selectionString(Allocator::heap(), o);
    if (!text) state.SkipWithError("selection string failed");
    bytes += text->len;
    map.deinit(Allocator::heap());
    text->deinit(Allocator::heap());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SelectionStringWithMap)->Unit(benchmark::kMillisecond);

}  // namespace
