// Screens where every cell gets a colour of its own, drawn over and over (as dashboards
// draw their graphs): the page's style set runs through far more styles than it holds at
// once, and every cell must still show the colours last written to it.
#include <gtest/gtest.h>

#include <string>

#include "terminal/handlers/readonly.h"
#include "terminal/terminal.h"
#include "terminal/terminal_check.h"
#include "terminal/vt/stream.h"

namespace nuvix::terminal {
namespace {

using testing::checkTerminal;
using testing::terminalOptions;

constexpr uint16_t kCols = 40;
constexpr uint16_t kRows = 12;

ansi::RGB fgOf(int frame, int x, int y) {
  return {static_cast<uint8_t>(frame * 7 + x), static_cast<uint8_t>(y * 13 + frame),
          static_cast<uint8_t>((x * 31 + y * 17 + frame * 5) & 0xFF)};
}

std::string frame(int f) {
  std::string out = "\x1b[H";
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kCols; ++x) {
      const ansi::RGB c = fgOf(f, x, y);
      out += "\x1b[38;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" +
             std::to_string(c.b) + ";48;2;" + std::to_string(f % 200) + ";" + std::to_string(x) +
             ";" + std::to_string(y) + "m" + static_cast<char>('a' + (x + y + f) % 26);
    }
    if (y + 1 < kRows) out += "\r\n";
  }
  return out;
}

TEST(StyleChurnTest, EveryCellKeepsTheColoursLastWritten) {
  for (const bool alternate : {false, true}) {
    Terminal t;
    ASSERT_TRUE(t.init(Allocator::heap(), terminalOptions(kCols, kRows, 10000)));
    vt::Stream<handlers::ReadonlyHandler> stream(handlers::ReadonlyHandler{&t}, Allocator::heap());
    if (alternate) {
      ASSERT_TRUE(stream.nextSlice("\x1b[?1049h"));
    }
    constexpr int kFrames = 60;  // 28,800 styles through a screen of 480 cells
    for (int f = 0; f < kFrames; ++f) {
      ASSERT_TRUE(stream.nextSlice(frame(f)));
      if (f % 15 == 0) {
        ASSERT_EQ(checkTerminal(t), "") << "frame " << f;
      }
    }
    ASSERT_EQ(checkTerminal(t), "");
    const Screen& s = t.screen();
    for (uint16_t y = 0; y < kRows; ++y) {
      for (uint16_t x = 0; x < kCols; ++x) {
        const auto pin = s.pages().pin(page::Point::active(x, y));
        ASSERT_TRUE(pin);
        const page::Cell& cell = *pin->cell();
        const page::Page& p = pin->node->data;
        ASSERT_NE(cell.styleId(), 0) << x << "," << y;
        const page::Style& st = p.styles.get(p.memory, cell.styleId());
        const int last = kFrames - 1;
        EXPECT_EQ(st.fg_color, page::Color::fromRgb(fgOf(last, x, y))) << x << "," << y;
        EXPECT_EQ(st.bg_color,
                  page::Color::fromRgb({static_cast<uint8_t>(last % 200), static_cast<uint8_t>(x),
                                        static_cast<uint8_t>(y)}))
            << x << "," << y;
        EXPECT_EQ(cell.codepoint(), static_cast<uint32_t>('a' + (x + y + last) % 26));
      }
    }
  }
}

}  // namespace
}  // namespace nuvix::terminal
