/*
 * Checks how a Style resolves its stored colours to concrete RGB values and how RGB reads
 * intensity text. The colour tests walk tables of cases: each case fills a fresh Style, resolves
 * it against the default palette and compares the result, so no state passes from one case to the
 * next. The foreground depends on the bold flag, the bold option and the default colour handed in,
 * the background on the cell as well as the style.
 */
#include <gtest/gtest.h>

#include <optional>

#include "terminal/ansi/color.h"
#include "terminal/page/page.h"
#include "terminal/page/style.h"

namespace nuvix::terminal {
namespace {

using ansi::RGB;
using page::BoldColor;
using page::Color;
using page::Style;

// Also used as an explicit RGB colour in the cases below: a colour equal to the default is treated
// as the default, by value.
constexpr RGB kDefaultFg{200, 200, 200};
const ansi::Palette& palette() {
  return ansi::kDefaultPalette;
}

struct FgCase {
  const char* name;
  Color fg;
  bool bold;
  std::optional<BoldColor> bold_color;
  RGB want;
};

// With a bold option set, bold text moves palette 1 to 9 and 7 to 15, even if the option is a
// colour; 8 and 9 stay. The option's own colour replaces the default foreground only.
TEST(StyleColors, Foreground) {
  const RGB gold{250, 200, 0};
  const FgCase cases[] = {
      {"none", Color::none(), false, std::nullopt, kDefaultFg},
      {"none, bold, bright", Color::none(), true, BoldColor::bright(), kDefaultFg},
      {"none, bold, colour", Color::none(), true, BoldColor::fromRgb(gold), gold},
      {"none, not bold, colour", Color::none(), false, BoldColor::fromRgb(gold), kDefaultFg},
      {"palette 1", Color::fromPalette(1), false, BoldColor::bright(), palette()[1]},
      {"palette 1, bold, bright", Color::fromPalette(1), true, BoldColor::bright(), palette()[9]},
      {"palette 1, bold, no option", Color::fromPalette(1), true, std::nullopt, palette()[1]},
      {"palette 7, bold, colour", Color::fromPalette(7), true, BoldColor::fromRgb(gold),
       palette()[15]},
      {"palette 8, bold, bright", Color::fromPalette(8), true, BoldColor::bright(), palette()[8]},
      {"palette 9, bold, bright", Color::fromPalette(9), true, BoldColor::bright(), palette()[9]},
      {"rgb", Color::fromRgb({1, 2, 3}), true, BoldColor::fromRgb(gold), RGB{1, 2, 3}},
      {"rgb default fg, bold, colour", Color::fromRgb(kDefaultFg), true, BoldColor::fromRgb(gold),
       gold},
      {"rgb default fg, bold, bright", Color::fromRgb(kDefaultFg), true, BoldColor::bright(),
       kDefaultFg},
      {"rgb default fg, not bold", Color::fromRgb(kDefaultFg), false, BoldColor::fromRgb(gold),
       kDefaultFg},
  };
  for (const FgCase& c : cases) {
    Style s;
    s.fg_color = c.fg;
    if (c.bold) s.flags = Style::kBold;
    const RGB got = s.fg(palette(), kDefaultFg, c.bold_color);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// A colour held by the cell itself beats the style's; with neither there is no value, so the
// caller can tell "no background" from black.
TEST(StyleColors, Background) {
  using page::Cell;
  struct Case {
    const char* name;
    Cell cell;
    Color bg;
    std::optional<RGB> want;
  };
  const Case cases[] = {
      {"none", Cell::init('a'), Color::none(), std::nullopt},
      {"style palette", Cell::init('a'), Color::fromPalette(4), palette()[4]},
      {"style rgb", Cell{}, Color::fromRgb({9, 8, 7}), RGB{9, 8, 7}},
      {"cell rgb wins", Cell::bgRgb({10, 20, 30}), Color::fromPalette(4), RGB{10, 20, 30}},
      {"cell palette wins", Cell::bgPalette(200), Color::fromRgb({1, 1, 1}), palette()[200]},
      {"cell palette without style", Cell::bgPalette(3), Color::none(), palette()[3]},
  };
  for (const Case& c : cases) {
    Style s;
    s.bg_color = c.bg;
    EXPECT_EQ(s.bg(c.cell, palette()), c.want) << c.name;
  }
  // Inverse is the renderer's concern: the colours stay as they are.
  Style inverse;
  inverse.flags = Style::kInverse;
  inverse.bg_color = Color::fromPalette(2);
  EXPECT_EQ(inverse.bg(Cell::init('x'), palette()), palette()[2]);
  EXPECT_EQ(inverse.fg(palette(), kDefaultFg, std::nullopt), kDefaultFg);
}

TEST(StyleColors, IntensityAcceptsOnlyFiniteNumbersInRange) {
  struct Case {
    const char* text;
    // Fractions round down: 0.5 * 255 = 127.5 gives 127, and 1e-1 gives 25.
    int want;  // -1: InvalidFormat
  };
  const Case cases[] = {
      {"0", 0},     {"1", 255},   {"0.5", 127}, {"1e-1", 25}, {"-0", 0},   {"1.5", -1},
      {"-0.1", -1}, {"inf", -1},  {"-inf", -1}, {"nan", -1},  {"NaN", -1}, {"1e400", -1},
      {" 0.5", -1}, {"0.5 ", -1}, {"+0.5", -1}, {"0x1", -1},  {"", -1},    {".", -1},
  };
  for (const Case& c : cases) {
    auto r = RGB::fromIntensity(c.text);
    // Widened to int so that -1 stays distinct from every channel value.
    EXPECT_EQ(r ? int{*r} : -1, c.want) << '"' << c.text << '"';
  }
  auto rgbi = RGB::parse("rgbi:1/0.5/0");
  ASSERT_TRUE(rgbi);
  EXPECT_EQ(*rgbi, (RGB{255, 127, 0}));
  // One bad channel rejects the whole colour.
  EXPECT_FALSE(RGB::parse("rgbi:1/nan/0"));
}

}  // namespace
}  // namespace nuvix::terminal
