/*
 * Checks the rules that turn a cell's content, style and selection state into a background, a
 * background alpha and a text colour. A parameterised table runs cellColors over plain, inverse,
 * full-block, selected and search-match cells, and single tests cover faint, bold, background-only
 * and link cells. The remaining tests take the neighbouring decisions on their own: which
 * selection kind a column has, which palette entry a link gets, and whether a row's background
 * must stay out of the padding. Inputs are built by small helpers around a few fixed colours, so
 * an expected value can be traced back to its source.
 */
#include "renderer/cell_colors.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvix::renderer {
namespace {

using terminal::page::Cell;
using terminal::page::Color;
using terminal::page::Row;
using terminal::page::Style;
using TC = config::TerminalColor;

constexpr RGB kBg{0x10, 0x10, 0x10};
constexpr RGB kFg{0xe0, 0xe0, 0xe0};
constexpr RGB kRed{0xff, 0, 0};
constexpr RGB kBlue{0, 0, 0xff};
constexpr RGB kGreen{0, 0xff, 0};

// The palette goes in as a pointer, so a test that changes entries passes the address of its own
// Palette, which has to live until cellColors returns.
TerminalColors colors() {
  return {kBg, kFg, &terminal::ansi::kDefaultPalette};
}

Style styled(Color fg, Color bg, uint16_t flags = 0) {
  Style s;
  s.fg_color = fg;
  s.bg_color = bg;
  s.flags = flags;
  return s;
}

// These two tags stand for the cell's own colours as they are after inverse is applied. For red on
// blue, a selection background of cellFg gives red; with the inverse flag the same setting gives
// blue.
constexpr TC cellFg{TC::Tag::cell_foreground, {}};
constexpr TC cellBg{TC::Tag::cell_background, {}};

// One row of the table: config, style, codepoint and kind are the input, while bg, bg_alpha and
// text are the expected output. The name appears in failure messages and, cleaned up, in the name
// of the test.
struct ColorCase {
  const char* name;
  CellColorConfig config;
  Style style;
  uint32_t codepoint;
  SelectionKind kind;
  RGB bg;
  uint8_t bg_alpha;
  RGB text;
};

class CellColorTable : public ::testing::TestWithParam<ColorCase> {};

TEST_P(CellColorTable, GivesBackgroundTextAndAlpha) {
  const ColorCase& c = GetParam();
  const Style style = c.style;
  const CellColors got =
      cellColors(c.config, colors(), {Cell::init(c.codepoint), &style, c.kind, false});
  EXPECT_EQ(got.bg, c.bg) << c.name;
  EXPECT_EQ(got.bg_alpha, c.bg_alpha) << c.name;
  EXPECT_EQ(got.text, c.text) << c.name;
}

// Passing std::nullopt for a colour is the same as leaving it unconfigured, in which case the
// selection falls back to the swapped defaults.
CellColorConfig withSelection(std::optional<TC> fg, std::optional<TC> bg) {
  CellColorConfig c;
  c.selection_foreground = fg;
  c.selection_background = bg;
  return c;
}

// Lets the window opacity reach cells that have their own background. The table expects 127 for
// it: 0.5 × 255 is 127.5 and the fraction is dropped.
CellColorConfig opacityCells() {
  CellColorConfig c;
  c.background_opacity = 0.5;
  c.background_opacity_cells = true;
  return c;
}

const Color red = Color::fromRgb(kRed);
const Color blue = Color::fromRgb(kBlue);
const Color none = Color::none();

INSTANTIATE_TEST_SUITE_P(
    Rules, CellColorTable,
    ::testing::Values(
        // Plain cells: no own background shows the window through.
        ColorCase{"plain", {}, {}, 'a', SelectionKind::none, kBg, 0, kFg},
        ColorCase{"own bg", {}, styled(red, blue), 'a', SelectionKind::none, kBlue, 255, kRed},
        ColorCase{"own bg, opacity cells", opacityCells(), styled(red, blue), 'a',
                  SelectionKind::none, kBlue, 127, kRed},
        // Inverse without colours: the default foreground behind default-background text.
        ColorCase{"inverse",
                  {},
                  styled(none, none, Style::kInverse),
                  'a',
                  SelectionKind::none,
                  kFg,
                  255,
                  kBg},
        ColorCase{"inverse colours",
                  {},
                  styled(red, blue, Style::kInverse),
                  'a',
                  SelectionKind::none,
                  kRed,
                  255,
                  kBlue},
        // A full block is drawn as its foreground, but keeps alpha 0 without an own bg.
        ColorCase{"full block", {}, styled(red, none), 0x2588, SelectionKind::none, kRed, 0, kRed},
        ColorCase{"full block inverse",
                  {},
                  styled(red, blue, Style::kInverse),
                  0x2588,
                  SelectionKind::none,
                  kBlue,
                  255,
                  kBlue},
        ColorCase{"full block inverse, no bg",
                  {},
                  styled(red, none, Style::kInverse),
                  0x2588,
                  SelectionKind::none,
                  kBg,
                  255,
                  kBg},
        // Selection: unset colours swap the defaults whatever the cell's own colours.
        ColorCase{"selected", {}, styled(red, blue), 'a', SelectionKind::selected, kFg, 255, kBg},
        ColorCase{"selected colours", withSelection(TC::of(kGreen), TC::of(kRed)),
                  styled(none, blue), 'a', SelectionKind::selected, kRed, 255, kGreen},
        ColorCase{"selected cell colours", withSelection(cellBg, cellFg), styled(red, blue), 'a',
                  SelectionKind::selected, kRed, 255, kBlue},
        ColorCase{"selected cell colours, inverse", withSelection(cellBg, cellFg),
                  styled(red, blue, Style::kInverse), 'a', SelectionKind::selected, kBlue, 255,
                  kRed},
        // cell-background as a background, on a cell without one: the default background.
        ColorCase{"selected cell-background, none", withSelection(cellFg, cellBg),
                  styled(red, none), 'a', SelectionKind::selected, kBg, 255, kRed},
        // Search matches: the configured defaults.
        ColorCase{"search",
                  {},
                  styled(red, blue),
                  'a',
                  SelectionKind::search,
                  RGB{0xff, 0xe0, 0x82},
                  255,
                  RGB{0, 0, 0}},
        ColorCase{"selected match",
                  {},
                  styled(red, blue),
                  'a',
                  SelectionKind::search_selected,
                  RGB{0xf2, 0xa5, 0x7e},
                  255,
                  RGB{0, 0, 0}}),
    [](const auto& param_info) {
      // GoogleTest accepts only letters, digits and underscores here and needs the names to be
      // unique. "own bg, opacity cells" becomes "own_bg__opacity_cells", so two names that differ
      // only in punctuation would collide.
      std::string n = param_info.param.name;
      // The cast in the loop matters because isalnum is undefined for negative values, which a
      // plain char can hold.
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Faintness goes into text_alpha alone: the configured 128 comes back there, while the blue
// background stays at 255.
TEST(CellColors, FaintTextKeepsItsBackgroundOpaque) {
  CellColorConfig config;
  config.faint_opacity = 128;
  const Style faint = styled(none, blue, Style::kFaint);
  const CellColors got = cellColors(config, colors(), {Cell::init('a'), &faint});
  EXPECT_EQ(got.text_alpha, 128);
  EXPECT_EQ(got.bg_alpha, 255);
}

// A fixed bold colour replaces the default foreground. The bright setting works on palette colours
// instead and moves an entry of the first eight up by eight, so palette 1 becomes 9.
TEST(CellColors, BoldColorAppliesToDefaultForeground) {
  CellColorConfig config;
  config.bold_color = terminal::page::BoldColor::fromRgb(kGreen);
  const Style bold = styled(none, none, Style::kBold);
  EXPECT_EQ(cellColors(config, colors(), {Cell::init('a'), &bold}).text, kGreen);
  config.bold_color = terminal::page::BoldColor::bright();
  const Style bold_red = styled(Color::fromPalette(1), none, Style::kBold);
  EXPECT_EQ(cellColors(config, colors(), {Cell::init('a'), &bold_red}).text,
            terminal::ansi::kDefaultPalette[9]);
}

// A cell made by bgRgb carries the colour as its content, and that colour wins over the blue
// background of the style passed along with it.
TEST(CellColors, BackgroundColourCellIgnoresItsStyle) {
  const Style s = styled(none, blue);
  const CellColors got = cellColors({}, colors(), {Cell::bgRgb(kGreen), &s});
  EXPECT_EQ(got.bg, kGreen);
  EXPECT_EQ(got.bg_alpha, 255);
}

TEST(SelectionKind, SelectionThenFirstHighlight) {
  // Two highlights cover the same columns here, so their order in the list decides: column 3 takes
  // the selected match because that entry comes first.
  const std::vector<RowHighlight> hl = {
      {{2, 4}, kSelectedMatch}, {{2, 4}, kSearchMatch}, {{6, 8}, kSearchMatch}};
  const RowRange sel{0, 2};
  // Column 2 is in the selection and in two highlights. The selection is looked at first, and its
  // end column belongs to it.
  EXPECT_EQ(selectionKind(2, false, sel, hl), SelectionKind::selected);
  EXPECT_EQ(selectionKind(3, false, sel, hl), SelectionKind::search_selected);
  EXPECT_EQ(selectionKind(7, false, sel, hl), SelectionKind::search);
  EXPECT_EQ(selectionKind(5, false, sel, hl), SelectionKind::none);
  EXPECT_EQ(selectionKind(9, false, std::nullopt, hl), SelectionKind::none);
  // The right half of a wide character follows its left half.
  EXPECT_EQ(selectionKind(3, true, sel, {}), SelectionKind::selected);
  // Column 0 has no column to its left, so the step back to a left half must not wrap around below
  // zero.
  EXPECT_EQ(selectionKind(0, true, sel, {}), SelectionKind::selected);
}

TEST(LinkColor, KeepsPaletteFourteenWhenItContrastsEnough) {
  terminal::ansi::Palette p = terminal::ansi::kDefaultPalette;
  p[14] = {0x00, 0xc0, 0xc0};
  p[15] = {0xff, 0xff, 0xff};  // contrasts more, but 14 is good enough
  // Guards the premise of the test: should the contrast formula change and entry 14 fall under
  // 3.0, this line fails rather than the choice below.
  ASSERT_GE(RGB::contrast(p[14], RGB{0, 0, 0}), 3.0);
  EXPECT_EQ(linkColor(p, RGB{0, 0, 0}), p[14]);
}

TEST(LinkColor, PicksTheBestCandidateOnAPoorBackground) {
  terminal::ansi::Palette p = terminal::ansi::kDefaultPalette;
  // The background equals entry 14, so the preferred colour would be invisible and the other
  // candidates have to be compared.
  const RGB bg{0x00, 0xc0, 0xc0};
  p[14] = bg;                  // no contrast at all
  p[12] = {0x00, 0x00, 0x40};  // the best
  p[6] = {0x00, 0x00, 0x40};   // equal: does not replace 12
  p[4] = {0x00, 0x80, 0x80};
  p[15] = {0xff, 0xff, 0xff};
  EXPECT_EQ(linkColor(p, bg), p[12]);
  // A link cell uses it and keeps its background.
  const Style s = styled(none, Color::fromRgb(bg));
  // The last field marks the cell as a link; the table above passes false for it. The style has no
  // foreground of its own, so the text colour can only come from the link rule.
  const CellColors got = cellColors({}, {kBg, kFg, &p}, {Cell::init('h'), &s, {}, true});
  EXPECT_EQ(got.text, p[12]);
  EXPECT_EQ(got.bg, bg);
}

// The bar row is blue throughout and may extend. Each later variant changes one thing about it,
// either the row's prompt mark or a single cell, so a changed answer has one cause.
TEST(NeverExtendBg, PromptRowsAndDefaultBackgrounds) {
  const auto& pal = terminal::ansi::kDefaultPalette;
  std::vector<Style> styles(3, styled(none, blue));
  auto cell = [](uint32_t cp) {
    Cell c = Cell::init(cp);
    // With a style id set, the cell takes its blue background from styles. A cell straight from
    // Cell::init keeps the default style, hence the default background, and one such cell is
    // enough to stop the extension.
    c.setStyleId(1);
    return c;
  };
  std::vector<Cell> bar = {cell('a'), cell(' '), cell('b')};
  Row row;
  EXPECT_FALSE(neverExtendBg(row, bar, styles, pal, kBg));
  Row prompt;
  prompt.setSemanticPrompt(Row::SemanticPrompt::prompt);
  EXPECT_TRUE(neverExtendBg(prompt, bar, styles, pal, kBg));
  Row output;
  // A row marked as command is treated like an unmarked one; only the prompt mark tested above
  // forbids extending.
  output.setSemanticPrompt(Row::SemanticPrompt::command);
  EXPECT_FALSE(neverExtendBg(output, bar, styles, pal, kBg));

  std::vector<Cell> plain = bar;
  plain[1] = Cell::init(' ');  // default style
  EXPECT_TRUE(neverExtendBg(row, plain, styles, pal, kBg));
  std::vector<Cell> powerline = bar;
  powerline[1] = cell(0xE0B0);
  EXPECT_TRUE(neverExtendBg(row, powerline, styles, pal, kBg));
  std::vector<Cell> same_bg = bar;
  // The comparison is by colour value: an explicit background equal to kBg counts as the default
  // one, although the cell does set a colour.
  same_bg[2] = Cell::bgRgb(kBg);
  EXPECT_TRUE(neverExtendBg(row, same_bg, styles, pal, kBg));
  std::vector<Cell> other_bg = bar;
  other_bg[2] = Cell::bgRgb(kGreen);
  EXPECT_FALSE(neverExtendBg(row, other_bg, styles, pal, kBg));
}

}  // namespace
}  // namespace nuvix::renderer
