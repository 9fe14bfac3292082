// Exporting a long scrollback as VT sequences, as "Copy Screen as ANSI Sequences" writes a
// screen file: a terminal of 80 columns holding 10,000 rows written by the stream (a
// directory listing with coloured names, a log with coloured levels, and full-width bars
// and dialog rows erased with a background colour, as full-screen programs draw them),
// exported whole through the palette. The counter rows/s is the scrollback's rows
// exported per second of CPU.
#include <benchmark/benchmark.h>

#include <string>

#include "terminal/format/formatter.h"
#include "terminal/handlers/readonly.h"
#include "terminal/terminal.h"
#include "terminal/vt/stream.h"

namespace nuvix::bench {
namespace {

constexpr uint32_t kRows = 10'000;

std::string scrollbackInput() {
  std::string s;
  for (uint32_t i = 0; s.size() < 4 << 20 && i < kRows; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 5) {
      case 0:  // a listing row, name in colour, gaps after the name
        s += "-rw-r--r--  1 user staff  " + n + " Dec 15 \x1b[01;34mdir-" + n + "\x1b[0m/\r\n";
        break;
      case 1:  // a log row, the level in reverse video
        s += "12:00:" + n + " \x1b[7m WARN \x1b[0m  job " + n + " took longer\r\n";
        break;
      case 2:  // a bar: text on a background colour erased to the right margin
        s += "\x1b[44;37m CPU [||||||||      ] " + n + "%\x1b[K\x1b[0m\r\n";
        break;
      case 3:  // a dialog row: a backdrop with a box inside it
        s += "\x1b[46m\x1b[K\x1b[10C\x1b[47;30m\u2502 item " + n +
             "\x1b[20X\x1b[20C\u2502\x1b[0m\r\n";
        break;
      default:  // a plain row with spaces between words
        s += "plain text " + n + "   with    gaps\r\n";
        break;
    }
  }
  return s;
}

terminal::Terminal& filled() {
  static terminal::Terminal* t = [] {
    auto* term = new terminal::Terminal();
    terminal::Terminal::Options o;
    o.cols = 80;
    o.rows = 24;
    o.max_scrollback = 100'000'000;
    if (!term->init(Allocator::heap(), o)) std::abort();
    terminal::vt::Stream<terminal::handlers::ReadonlyHandler> stream(
        terminal::handlers::ReadonlyHandler{term}, Allocator::heap());
    if (!stream.nextSlice(scrollbackInput())) std::abort();
    return term;
  }();
  return *t;
}

void BM_FormatScrollbackVt(benchmark::State& state) {
  terminal::Terminal& t = filled();
  terminal::format::ScreenFormatter f;
  f.screen = &t.screen();
  f.opts.emit = terminal::format::Format::vt;
  f.opts.unwrap = true;
  f.opts.palette = &terminal::ansi::kDefaultPalette;
  f.opts.foreground = terminal::ansi::RGB{0xdd, 0xdd, 0xdd};
  f.opts.background = terminal::ansi::RGB{0x11, 0x11, 0x11};
  size_t bytes = 0;
  for (auto _ : state) {
    terminal::format::CountingWriter w;
    if (!f.format(w)) state.SkipWithError("format failed");
    bytes += w.count;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(t.screen().pages().totalRows()),
                                                benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes/export"] =
      static_cast<double>(bytes) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_FormatScrollbackVt)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nuvix::bench
