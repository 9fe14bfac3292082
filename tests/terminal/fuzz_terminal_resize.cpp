// Fuzzes resizing: a terminal with the smallest scrollback budget takes text (wide
// characters, clusters, styles, hyperlinks, soft wraps, prompt marks) and is resized with
// and without reflow, to widths from one column to 300, by DECCOLM and on either
// screen, with a saved cursor, a selection and a scrolled viewport to carry along. Wide
// rows take many pages, so resizes drop the oldest scrollback to keep the budget. Every
// invariant must hold after each resize, and the list must be within its budget.
//
// An input makes at most kMaxResizes resizes: each one rewrites every row into new pages,
// and two already take text to a narrow width and back (wrapping and unwrapping it)
// while keeping an input cheap enough for the run to cover many of them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "terminal/terminal.h"
#include "terminal/terminal_fuzzing.h"

using namespace nuvix::terminal;

namespace {

constexpr uint32_t kText[] = {'a', 'Z', ' ', 0x4E2D, 0x0301, 0x200D, 0xFE0F, 0x1F600, 0x1F1E9};
constexpr uint16_t kWidths[] = {1, 2, 3, 5, 7, 9, 13, 80, 215, 300};
constexpr unsigned kMaxResizes = 2;  // resizes and DECCOLM switches per input

// Aborts when a screen's list ended a resize over its budget (a list of one page, or one
// whose active area needs every page, is allowed past it). Pages grown for their cells'
// data count as standard ones: restoring the cursor's hyperlink after the resize may
// grow a page, as printing one may at any time.
void checkBudget(const Terminal& t) {
  for (auto key : {ScreenSet::Key::primary, ScreenSet::Key::alternate}) {
    const Screen* s = t.screens().get(key);
    if (s == nullptr) continue;
    const page::PageList& l = s->pages();
    size_t standard_bytes = 0;
    for (const page::PageList::Node* n = l.first(); n; n = n->next)
      standard_bytes += page::std_page_size;
    if (standard_bytes <= l.maxSize() || l.first() == l.last()) continue;
    if (l.totalRows() - l.first()->data.size.rows < l.rows()) continue;
    std::fprintf(stderr, "page list over its budget after a resize: %zu pages > %zu bytes\n",
                 standard_bytes / page::std_page_size, l.maxSize());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Terminal& t = testing::beginInput(7, 4, 1);
  size_t i = 0;
  auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  unsigned steps = 0;
  unsigned resizes = 0;
  page::PageList::Pin* selection = nullptr;
  page::PageList* selection_list = nullptr;
  while (i < size && steps++ < 256) {
    const uint8_t op = next();
    switch (op % 12) {
      case 0:
      case 1:
      case 2:
        (void)t.print(kText[next() % std::size(kText)]);
        break;
      case 3:
        t.carriageReturn();
        (void)t.linefeed();
        break;
      case 4: {
        // Rows of a few lines each, quickly: wide widths then take many pages.
        for (uint8_t n = next() % 32; n > 0; --n)
          (void)t.index();
        break;
      }
      case 5: {
        if (resizes++ >= kMaxResizes) break;
        const uint8_t arg = next();
        (void)t.setMode(ansi::Mode::wraparound, (arg & 0x80) == 0);
        const uint16_t cols = kWidths[(arg & 0x7F) % std::size(kWidths)];
        const auto rows = static_cast<uint16_t>(1 + next() % 8);
        (void)t.resize(cols, rows);
        testing::abortIfBroken(t, 5, testing::Depth::used_rows);
        checkBudget(t);
        break;
      }
      case 6: {
        if (resizes++ >= kMaxResizes) break;
        (void)t.setMode(ansi::Mode::enable_mode_3, true);
        (void)t.deccolm((next() & 1) != 0);
        testing::abortIfBroken(t, 6, testing::Depth::used_rows);
        checkBudget(t);
        break;
      }
      case 7: {
        const uint8_t arg = next();
        (void)t.switchScreenMode(static_cast<Terminal::AltScreenMode>(arg % 3), (arg & 4) != 0);
        break;
      }
      case 8: {
        const uint8_t arg = next();
        if (arg & 1)
          t.saveCursor();
        else
          t.setCursorPos(static_cast<uint16_t>(1 + (arg >> 4)),
                         static_cast<uint16_t>(1 + (arg & 0xE)));
        break;
      }
      case 9: {
        const uint8_t arg = next();
        Screen& s = t.screen();
        page::Style style = s.cursor().style;
        style.bg_color = arg & 1 ? page::Color::fromPalette(arg) : page::Color::none();
        style.flags = arg & 2 ? page::Style::kBold : 0;
        if (!s.cursorSetStyle(style)) {
          (void)s.cursorSetStyle(page::Style());
        }
        if (arg & 4)
          (void)s.startHyperlink(arg & 8 ? "https://a.example" : "https://b.example", std::nullopt);
        else if (arg & 8)
          s.endHyperlink();
        s.cursor().page_row->setSemanticPrompt(
            static_cast<page::Row::SemanticPrompt>((arg >> 4) % 5));
        break;
      }
      case 10: {
        // A selection end somewhere in the list, carried through what follows.
        if (selection) selection_list->untrackPin(selection);
        selection = nullptr;
        page::PageList& l = t.screen().pages();
        const auto y = static_cast<uint32_t>(next() * l.totalRows() / 256);
        if (auto p = l.pin(page::Point::screen(0, y))) {
          if (auto tracked = l.trackPin(*p)) {
            selection = *tracked;
            selection_list = &l;
          }
        }
        break;
      }
      case 11:
        t.screen().pages().scroll(page::PageList::Scroll::toRow(next()));
        break;
    }
  }
  // The selection stays on the screen it was made on; both screens live until the reset.
  if (selection) selection_list->untrackPin(selection);
  testing::endInput(t);
  return 0;
}
