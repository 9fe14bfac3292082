// Support for fuzz targets that drive one terminal: log lines silenced, and a terminal
// made once for the run and brought back to its first state at the end of each input,
// so that every input starts from the same state and a kept input replays alone as it
// ran inside a long run. (A terminal made and freed per input costs about as much as the
// input itself: the mapping and unmapping of its page blocks and the laying out of its
// pages.) What an input leaves in the process's block cache and page pools only decides
// whether a page block is fresh or reused, never what the terminal holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "os/log.h"
#include "terminal/terminal.h"
#include "terminal/terminal_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  nuvix::log::setDestinations(0);
  return 0;
}

namespace nuvix::terminal::testing {

// What every input must start from, compared when it starts: the terminal's size and
// scrollback budget, one screen whose pages hold its rows alone, the modes and colours it
// was made with, and no pixel size, pointer shape or reported directory left over.
struct StartState {
  uint16_t cols = 0;
  uint16_t rows = 0;
  size_t max_scrollback = 0;
  page::Capacity capacity{};
  Terminal::Flags flags;
  ansi::ModeState modes;
  Terminal::Colors colors;

  explicit StartState(const Terminal& t)
      : cols(t.cols()),
        rows(t.rows()),
        max_scrollback(t.screen().pages().maxSize()),
        capacity(t.screen().pages().first()->data.capacity),
        flags(t.flags()),
        modes(t.modes()),
        colors(t.colors()) {}

  // The first difference from `t`, or nullptr.
  const char* differs(const Terminal& t) const {
    const page::PageList& l = t.screen().pages();
    if (t.cols() != cols || t.rows() != rows) return "size";
    if (t.screens().has(ScreenSet::Key::alternate) || t.isAlternateActive()) return "screens";
    if (l.maxSize() != max_scrollback) return "scrollback budget";
    if (l.first() != l.last() || l.totalRows() != rows) return "pages";
    const page::Page& p = l.first()->data;
    if (p.capacity.cols != capacity.cols || p.capacity.rows != capacity.rows ||
        p.memory_len != page::Layout::init(capacity).total_size)
      return "page capacity";
    if (t.flags().bits != flags.bits) return "flags";
    if (t.modes().values.bits != modes.values.bits || t.modes().saved.bits != modes.saved.bits)
      return "modes";
    if (t.colors().palette.current != colors.palette.current ||
        t.colors().palette.mask != colors.palette.mask ||
        t.colors().background.get() != colors.background.get() ||
        t.colors().foreground.get() != colors.foreground.get() ||
        t.colors().cursor.get() != colors.cursor.get())
      return "colours";
    if (t.widthPx() != 0 || t.heightPx() != 0) return "pixel size";
    if (t.mouseShape() != ansi::MouseShape::text) return "pointer shape";
    if (t.pwd().len != 0) return "directory";
    return nullptr;
  }
};

// The run's terminal and what it started from.
struct RunTerminal {
  Terminal terminal;
  StartState start;

  RunTerminal(uint16_t cols, uint16_t rows, size_t scrollback)
      : start((init(cols, rows, scrollback), terminal)) {}

  static RunTerminal*& instance() {
    static RunTerminal* run = nullptr;
    return run;
  }

 private:
  void init(uint16_t cols, uint16_t rows, size_t scrollback) {
    if (!terminal.init(Allocator::heap(), terminalOptions(cols, rows, scrollback))) std::abort();
  }
};

// Starts an input: the run's terminal, made by the first call as cols x rows with
// `scrollback` bytes of scrollback, and checked to be in the state it was made in.
inline Terminal& beginInput(uint16_t cols, uint16_t rows, size_t scrollback) {
  RunTerminal*& run = RunTerminal::instance();
  if (run == nullptr) run = new RunTerminal(cols, rows, scrollback);
  if (const char* what = run->start.differs(run->terminal)) {
    std::fprintf(stderr, "input started from another state than the first: %s\n", what);
    std::abort();
  }
  return run->terminal;
}

// With NUVIX_FUZZ_STATE set in the environment, prints a digest of what the terminal
// holds (size, modes, margins, and on both screens the cursor and every row's text and
// soft wrap): run at the end of each input, it shows that a kept input ends the same
// whether it runs alone or after others.
inline void printStateDigest(const Terminal& t) {
  static const bool wanted = std::getenv("NUVIX_FUZZ_STATE") != nullptr;
  if (!wanted) return;
  uint64_t h = 0xcbf29ce484222325;  // FNV-1a
  auto mix = [&h](const void* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h ^= static_cast<const uint8_t*>(data)[i];
      h *= 0x100000001b3;
    }
  };
  auto mixValue = [&mix](auto v) { mix(&v, sizeof v); };
  mixValue(t.cols());
  mixValue(t.rows());
  mixValue(t.modes().values.bits);
  mixValue(t.scrollingRegion());
  for (auto key : {ScreenSet::Key::primary, ScreenSet::Key::alternate}) {
    const Screen* s = t.screens().get(key);
    mixValue(s != nullptr);
    if (s == nullptr) continue;
    mixValue(s->cursor().x);
    mixValue(s->cursor().y);
    const page::PageList& l = s->pages();
    for (uint32_t y = 0; y < l.totalRows(); ++y) {
      const std::string text = rowText(l, y, page::Tag::screen);
      mix(text.data(), text.size());
      mixValue(l.pin(page::Point::screen(0, y))->row()->wrap());
    }
  }
  std::fprintf(stderr, "input state %016llx\n", static_cast<unsigned long long>(h));
}

// Ends an input: the invariants are checked (`near`: all but the blank rows never
// written), then the terminal is brought back to the state it was made in. A full reset
// keeps the size (as the program's reset does), so a resized terminal is reset and then
// resized, which lays its one page out for the first size again (the next input's start
// check proves it); what a reset leaves alone is set back too. The reset also frees what the input
// allocated within the same execution: libFuzzer runs an input again and scans the heap for leaks
// whenever it allocated more than it freed.
inline void endInput(Terminal& t) {
  abortIfBroken(t, -1, Depth::near);
  printStateDigest(t);
  const StartState& start = RunTerminal::instance()->start;
  t.fullReset();
  if (t.cols() != start.cols || t.rows() != start.rows) {
    if (!t.resize(start.cols, start.rows)) {
      std::fprintf(stderr, "resize back to %ux%u after the input failed\n", start.cols, start.rows);
      std::abort();
    }
  }
  t.resetPaletteColors();
  for (auto which : {Terminal::Colors::Dynamic::foreground, Terminal::Colors::Dynamic::background,
                     Terminal::Colors::Dynamic::cursor})
    t.resetDynamicColor(which);
  t.clearDirty();
  t.setPixelSize(0, 0);
  t.setMouseShape(ansi::MouseShape::text);
}

}  // namespace nuvix::terminal::testing
