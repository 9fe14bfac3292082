// SGR sequences change the cursor's style without looking it up; the next print takes
// the style's reference. Everything that reads the style in between must see the new
// style, not the reference still held for the old one: the saved cursor, erasing with
// the background, scrolling inside margins, and prints after the cursor moved to
// another page.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "terminal/handlers/readonly.h"
#include "terminal/terminal_check.h"
#include "terminal/vt/stream.h"

namespace nuvix::terminal::handlers {
namespace {

using page::Cell;
using page::Color;
using testing::checkTerminal;

struct PendingFed {
  Terminal term;
  vt::Stream<ReadonlyHandler> stream{ReadonlyHandler{&term}, Allocator::heap()};

  PendingFed(uint16_t cols, uint16_t rows, size_t scrollback = 0) {
    Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback = scrollback;
    EXPECT_TRUE(term.init(Allocator::heap(), o).ok());
  }
  void feed(std::string_view bytes) {
    (void)stream.nextSlice(bytes);
    EXPECT_EQ(checkTerminal(term), "") << "after " << bytes;
  }
  const page::PageList::Pin pin(uint16_t x, uint16_t y) const {
    return *term.screen().pages().pin(page::Point::active(x, y));
  }
  page::Style style(uint16_t x, uint16_t y) const {
    const auto p = pin(x, y);
    const uint16_t id = p.cell()->styleId();
    if (id == 0) return page::Style();
    return p.node->data.styles.get(p.node->data.memory, id);
  }
  Color fg(uint16_t x, uint16_t y) const { return style(x, y).fg_color; }
  const Cell& cell(uint16_t x, uint16_t y) const { return *pin(x, y).cell(); }
};

std::string cup(uint32_t row, uint32_t col) {
  std::string out = "\x1b[";
  out.append(std::to_string(row)).append(";").append(std::to_string(col)).append("H");
  return out;
}

TEST(PendingStyleTest, TheSavedCursorKeepsAStyleSetSinceTheLastPrint) {
  PendingFed f(10, 3);
  // Red is saved before anything was printed in it; blue is pending when the cursor
  // comes back; the restored red is pending again at the print.
  f.feed(
      "\x1b[31m\x1b"
      "7\x1b[34m\x1b[1;5HA\x1b"
      "8B");
  EXPECT_EQ(f.fg(4, 0), Color::fromPalette(4));
  EXPECT_EQ(f.fg(0, 0), Color::fromPalette(1));
  // Saving right after a print in one style and an SGR to another saves the other.
  f.feed(
      "\x1b[32m\x1b"
      "7\x1b[0m\x1b[2;1HC\x1b"
      "8D");
  EXPECT_EQ(f.style(0, 1), page::Style());
  EXPECT_EQ(f.fg(1, 0), Color::fromPalette(2));
  // Restoring the style the cursor holds, with another one pending, keeps the held one.
  f.feed(
      "\x1b[32m\x1b"
      "7\x1b[33m\x1b"
      "8E");
  EXPECT_EQ(f.fg(2, 0), Color::fromPalette(2));
  EXPECT_EQ(f.style(2, 0), f.style(1, 0));
}

TEST(PendingStyleTest, ErasingFillsWithTheBackgroundOfTheStyleSetLast) {
  PendingFed f(8, 3);
  // The cursor still holds red's reference from the print; the default style set after
  // it must erase to empty cells.
  f.feed("\x1b[41mA\x1b[0m\x1b[K");
  EXPECT_EQ(f.style(0, 0).bg_color, Color::fromPalette(1));
  for (uint16_t x = 1; x < 8; ++x)
    EXPECT_TRUE(f.cell(x, 0).isZero()) << x;
  // A background set without a print fills erased cells with its colour.
  f.feed("\x1b[2;1H\x1b[44m\x1b[3X");
  for (uint16_t x = 0; x < 3; ++x)
    EXPECT_EQ(f.cell(x, 1), Cell::bgPalette(4)) << x;
  EXPECT_TRUE(f.cell(3, 1).isZero());
  // Back to the style held (yellow, from the print) before erasing.
  f.feed("\x1b[3;1H\x1b[0;33mZ\x1b[42m\x1b[0;33m\x1b[K");
  EXPECT_EQ(f.style(0, 2).fg_color, Color::fromPalette(3));
  EXPECT_EQ(f.style(0, 2).bg_color, Color::none());
  for (uint16_t x = 1; x < 8; ++x)
    EXPECT_TRUE(f.cell(x, 2).isZero()) << x;
}

TEST(PendingStyleTest, ALineFeedAtTheBottomMarginBlanksWithThePendingBackground) {
  // With a background the region scrolls and the new row takes the colour; without one
  // the row is erased in place. Either way the style of the last SGR decides.
  PendingFed f(6, 5);
  f.feed("\x1b[2;4r\x1b[4;1H\x1b[41mA\x1b[0m\n");
  for (uint16_t x = 0; x < 6; ++x)
    EXPECT_TRUE(f.cell(x, 3).isZero()) << x;
  EXPECT_EQ(f.style(0, 2).bg_color, Color::fromPalette(1));
  f.feed("\x1b[43m\n");
  for (uint16_t x = 0; x < 6; ++x)
    EXPECT_EQ(f.cell(x, 3), Cell::bgPalette(3)) << x;
}

// Wide rows make pages of few rows: the active area spans several.
constexpr uint16_t kWideCols = 1500;
constexpr uint16_t kWideRows = 40;

TEST(PendingStyleTest, AStyleSetOnOnePageIsTakenInThePageOfThePrint) {
  PendingFed f(kWideCols, kWideRows, 10 * page::std_page_size);
  const Screen& s = f.term.screen();
  const page::PageList::Pin top = s.pages().getTopLeft(page::Tag::active);
  const auto boundary = static_cast<uint16_t>(top.node->data.size.rows - top.y);
  ASSERT_LT(boundary, kWideRows);
  ASSERT_NE(f.pin(0, 0).node, f.pin(0, boundary).node);
  // Red printed above the boundary, green set there and printed below it, red set below
  // and printed above, then blue set above and printed after two more moves.
  f.feed(cup(boundary, 1) + "\x1b[31mr\x1b[32m" + cup(boundary + 1, 1) + "g\x1b[31m" +
         cup(boundary, 2) + "R\x1b[34m" + cup(boundary + 1, 2) + cup(1, 1) + "b");
  EXPECT_EQ(f.fg(0, boundary - 1), Color::fromPalette(1));
  EXPECT_EQ(f.fg(0, boundary), Color::fromPalette(2));
  EXPECT_EQ(f.fg(1, boundary - 1), Color::fromPalette(1));
  EXPECT_EQ(f.fg(0, 0), Color::fromPalette(4));
  // The green cell's page holds green once, for the cell: the cursor holds blue on the
  // first page now.
  const auto g = f.pin(0, boundary);
  EXPECT_EQ(g.node->data.styles.refCount(g.node->data.memory, g.cell()->styleId()), 1);
}

TEST(PendingStyleTest, AStyleSetBeforeTheScrollbackTakesANewPageIsTakenThere) {
  PendingFed f(kWideCols, kWideRows, 10 * page::std_page_size);
  const Screen& s = f.term.screen();
  f.feed(cup(kWideRows, 1) + "\x1b[31mr\x1b[32m");
  const page::PageList::Node* first = s.cursor().page_pin->node;
  int feeds = 0;
  while (s.cursor().page_pin->node == first) {
    ASSERT_LT(++feeds, 1000);
    f.feed("\r\n");
  }
  // The line feeds blanked each new row with the pending style's background: none.
  f.feed("\x1b[44m\r\ng");
  EXPECT_EQ(f.fg(0, kWideRows - 1), Color::fromPalette(2));
  EXPECT_EQ(f.style(0, kWideRows - 1).bg_color, Color::fromPalette(4));
  EXPECT_EQ(f.cell(1, kWideRows - 1), Cell::bgPalette(4));
  EXPECT_TRUE(f.cell(1, kWideRows - 2).isZero());
  // The red cell went into the scrollback with its style.
  const auto red = *s.pages().pin(page::Point::screen(0, static_cast<uint32_t>(kWideRows - 1)));
  const uint16_t id = red.cell()->styleId();
  ASSERT_NE(id, 0);
  EXPECT_EQ(red.node->data.styles.get(red.node->data.memory, id).fg_color, Color::fromPalette(1));
}

}  // namespace
}  // namespace nuvix::terminal::handlers
