// Fuzzes printing: a small terminal takes code points chosen to hit wide characters,
// clusters, variation selectors and placeholders, interleaved with the state printing
// reads (modes, margins, charsets, styles, hyperlinks, screens, full reset). Every page
// invariant must hold every few steps and at the end of the input.
#include <cstddef>
#include <cstdint>

#include "terminal/terminal.h"
#include "terminal/terminal_fuzzing.h"

using namespace nuvix::terminal;

namespace {

constexpr uint32_t kPool[] = {
    'a',    'Z',    '#',    'q',    ' ',     0xE9,    0x0301,  0x0302,  0x200D,  0xFE0F,  0xFE0E,
    0x4E2D, 0x6587, 0x2764, 0x231A, 0x1F600, 0x1F468, 0x1F469, 0x1F1E9, 0x1F1EA, 0x1F3FB, 0x10EEEE,
    0x200B, 0xAC00, 0x1100, 0x1161, 0x11A8,  0x0915,  0x093F,  0x2500,  0xFF21,  0x00A3,
};

constexpr ansi::Mode kModes[] = {ansi::Mode::wraparound, ansi::Mode::insert,
                                 ansi::Mode::grapheme_cluster, ansi::Mode::origin};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Terminal& t = testing::beginInput(7, 4, 2'000'000);
  size_t i = 0;
  auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  // Steps per input: bounded so each input stays cheap and the run covers more of them.
  constexpr unsigned kMaxSteps = 256;
  unsigned steps = 0;
  while (i < size && steps < kMaxSteps) {
    const uint8_t op = next();
    switch (op % 16) {
      case 8: {
        const uint8_t arg = next();
        (void)t.setMode(kModes[arg % 4], (arg & 0x80) != 0);
        break;
      }
      case 9: {
        const uint8_t arg = next();
        t.setCursorPos(static_cast<uint16_t>(arg >> 4), static_cast<uint16_t>(arg & 0xF));
        break;
      }
      case 10: {
        const uint8_t arg = next();
        t.configureCharset(static_cast<ansi::CharsetSlot>(arg & 3),
                           static_cast<ansi::Charset>((arg >> 2) & 3));
        t.invokeCharset(ansi::CharsetActiveSlot::GL, static_cast<ansi::CharsetSlot>((arg >> 4) & 3),
                        (arg & 0x40) != 0);
        break;
      }
      case 11: {
        const uint8_t arg = next();
        (void)t.setMode(ansi::Mode::enable_left_and_right_margin, true);
        t.setLeftAndRightMargin(static_cast<uint16_t>(arg >> 4), static_cast<uint16_t>(arg & 0xF));
        const uint8_t tb = next();
        t.setTopAndBottomMargin(static_cast<uint16_t>(tb >> 4), static_cast<uint16_t>(tb & 0xF));
        break;
      }
      case 12: {
        const uint8_t arg = next();
        Screen& s = t.screen();
        page::Style style = s.cursor().style;
        style.bg_color = arg & 1 ? page::Color::fromPalette(arg) : page::Color::none();
        style.flags = arg & 2 ? page::Style::kBold : 0;
        if (!s.cursorSetStyle(style)) {
          (void)s.cursorSetStyle(page::Style());
        }
        s.cursorSetProtected((arg & 4) != 0);
        break;
      }
      case 13: {
        const uint8_t arg = next();
        if (arg & 1)
          (void)t.screen().startHyperlink(arg & 2 ? "https://a.example" : "https://b.example",
                                          std::nullopt);
        else
          t.screen().endHyperlink();
        break;
      }
      case 14: {
        const uint8_t arg = next();
        (void)t.switchScreenMode(static_cast<Terminal::AltScreenMode>(arg % 3), (arg & 4) != 0);
        break;
      }
      case 15:
        if (next() == 0) t.fullReset();
        break;
      default:
        (void)t.print(kPool[next() % std::size(kPool)]);
        break;
    }
    // Every few steps the rows in use, to keep a fault near its cause (the message names
    // the last step); the whole of every page at the end.
    if (++steps % 32 == 0) testing::abortIfBroken(t, op % 16, testing::Depth::used_rows);
  }
  testing::endInput(t);
  return 0;
}
