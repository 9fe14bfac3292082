#include "terminal/format/formatter.h"

#include <gtest/gtest.h>

#include "support/failing_allocator.h"
#include "terminal/screen_fill.h"

namespace nuvix::terminal {
namespace {

using format::Format;
using format::Options;
using format::ScreenFormatter;
using page::Cell;
using page::Coordinate;
using Pin = page::PageList::Pin;
using testing::FilledScreen;

std::string format(const FilledScreen& f, const Options& o,
                   std::optional<page::Selection> sel = std::nullopt) {
  ScreenFormatter sf;
  sf.screen = &f.screen;
  sf.opts = o;
  sf.content = ScreenFormatter::Content{sel};
  format::AllocatingWriter w;
  EXPECT_TRUE(sf.format(w));
  return std::string(w.view());
}

Options with(Format emit, bool unwrap = false, bool trim = false) {
  Options o;
  o.emit = emit;
  o.unwrap = unwrap;
  o.trim = trim;
  return o;
}

constexpr std::string_view kHtmlHead = "<div style=\"font-family: monospace; white-space: pre;\">";

std::string html(std::string_view body) {
  return std::string(kHtmlHead) + std::string(body) + "</div>";
}

// ---- plain text ----

TEST(FormatterPlain, BlankRowsOweBreaksThatTrailingRowsNeverWrite) {
  FilledScreen f(10, 5);
  f.text(0, 0, U"abc");
  f.text(2, 0, U"de");
  EXPECT_EQ(format(f, with(Format::plain)), "abc\n\nde");
}

TEST(FormatterPlain, SoftWrapsJoinOnlyWhenUnwrapping) {
  FilledScreen f(10, 3);
  f.text(0, 0, U"hello worl");
  f.text(1, 0, U"d");
  f.wrap(0);
  f.text(2, 0, U"next");
  EXPECT_EQ(format(f, with(Format::plain, false)), "hello worl\nd\nnext");
  EXPECT_EQ(format(f, with(Format::plain, true)), "hello world\nnext");
}

TEST(FormatterPlain, BlanksSpacesAndTrim) {
  FilledScreen f(10, 4);
  f.text(0, 0, U"a  b  ");
  f.text(1, 0, U"x");
  f.text(1, 4, U"y");    // three empty cells between
  f.text(2, 0, U"   ");  // spaces only
  EXPECT_EQ(format(f, with(Format::plain, false, false)), "a  b  \nx   y\n   ");
  // With trim a row of spaces is as empty as a row of empty cells: no break is owed to it.
  EXPECT_EQ(format(f, with(Format::plain, false, true)), "a  b\nx   y");
}

TEST(FormatterPlain, BlanksOwedAtARowEndSurviveOnlyIntoItsContinuation) {
  FilledScreen f(6, 3);
  f.text(0, 0, U"ab");  // four empty cells end the row
  f.wrap(0);
  f.text(1, 1, U"c");
  EXPECT_EQ(format(f, with(Format::plain, true)), "ab     c");
  EXPECT_EQ(format(f, with(Format::plain, false)), "ab\n c");
}

TEST(FormatterPlain, BackgroundOnlyCellsAreBlanks) {
  FilledScreen f(10, 2);
  f.text(0, 0, U"a");
  *f.at(1, 0).cell() = Cell::bgPalette(4);
  f.text(0, 2, U"b");
  EXPECT_EQ(format(f, with(Format::plain)), "a b");
}

TEST(FormatterPlain, WideCharactersAndGraphemes) {
  FilledScreen f(10, 3);
  f.wide(0, 0, 0x65E5);  // 日
  f.text(0, 2, U"x");
  f.text(1, 0, U"e");
  f.grapheme(1, 0, 0x0301);
  EXPECT_EQ(format(f, with(Format::plain)), "\u65e5x\ne\u0301");
  // Selected from the wide character's right half: written whole.
  EXPECT_EQ(format(f, with(Format::plain), page::Selection(f.at(1, 0), f.at(2, 0), false)),
            "\u65e5x");
}

TEST(FormatterPlain, SpacerHeadPullsTheWideCharacterIn) {
  FilledScreen f(10, 3);
  f.text(0, 0, U"abcdefghi");
  f.spacerHead(0);
  f.wide(1, 0, 0x4E16);  // 世
  f.text(1, 2, U"z");
  const page::Selection first_row(f.at(0, 0), f.at(9, 0), false);
  EXPECT_EQ(format(f, with(Format::plain, true), first_row), "abcdefghi\u4e16");
  EXPECT_EQ(format(f, with(Format::plain, false), first_row), "abcdefghi");
  EXPECT_EQ(format(f, with(Format::plain, true)), "abcdefghi\u4e16z");
  EXPECT_EQ(f.check(), "");
}

TEST(FormatterPlain, RectangleSelection) {
  FilledScreen f(10, 4);
  f.text(0, 0, U"abcdef");
  f.text(1, 0, U"ghijkl");
  f.text(2, 0, U"mnopqr");
  EXPECT_EQ(format(f, with(Format::plain), page::Selection(f.at(1, 0), f.at(3, 2), true)),
            "bcd\nhij\nnop");
  EXPECT_EQ(format(f, with(Format::plain), page::Selection(f.at(3, 2), f.at(1, 0), true)),
            "bcd\nhij\nnop");
  EXPECT_EQ(format(f, with(Format::plain), page::Selection(f.at(3, 0), f.at(1, 2), true)),
            "bcd\nhij\nnop");
  // The same corners as a stream.
  EXPECT_EQ(format(f, with(Format::plain), page::Selection(f.at(1, 0), f.at(3, 2), false)),
            "bcdef\nghijkl\nmnop");
}

TEST(FormatterPlain, RectangleAcrossPagesKeepsItsLineBreaks) {
  FilledScreen f(215, 5, 10 * page::std_page_size);
  const uint32_t y = f.screen.pages().first()->data.capacity.rows - 1;  // last row of page 1
  f.growTo(y + 10);
  f.text(y, 0, U"abcdef");
  f.text(y + 1, 0, U"ghijkl");
  ASSERT_NE(f.at(0, y).node, f.at(0, y + 1).node);
  EXPECT_EQ(format(f, with(Format::plain), page::Selection(f.at(2, y), f.at(4, y + 1), true)),
            "cde\nijk");
}

TEST(FormatterPlain, CodepointMapLaterEntriesWin) {
  FilledScreen f(20, 2);
  f.text(0, 0, U"\u250c\u2500\u2510 abc");
  const format::CodepointMapEntry entries[] = {
      {0x2500, 0x257F, format::Replacement::of(uint32_t{'-'})},
      {'a', 'z', format::Replacement::of(uint32_t{'*'})},
      {'b', 'b', format::Replacement::of(std::string_view("B\xc3\xa9"))},
  };
  Options o = with(Format::plain);
  o.codepoint_map = format::CodepointMap(entries);
  EXPECT_EQ(format(f, o), "--- *B\u00e9*");
}

TEST(FormatterPlain, PlainTextEntryPoint) {
  FilledScreen f(10, 3, 10 * page::std_page_size);
  f.text(0, 0, U"old  ");
  f.growTo(6);  // rows 0-2 are history now
  f.text(3, 0, U"top");
  f.text(5, 0, U"end   ");
  auto active = format::plainText(f.screen, format::Area::active);
  ASSERT_TRUE(active);
  EXPECT_EQ(*active, "top\n\nend");
  auto all = format::plainText(f.screen, format::Area::screen);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, "old\n\n\ntop\n\nend");
}

// ---- HTML ----

TEST(FormatterHtml, EscapesMarkupAndNonAscii) {
  FilledScreen f(30, 2);
  f.text(0, 0, U"a < b & c \"q\" 'x' \u00e9>");
  f.text(1, 0, U"e");
  f.grapheme(1, 0, 0x0301);
  f.wide(1, 1, 0x1F600);
  EXPECT_EQ(format(f, with(Format::html)),
            html("a &lt; b &amp; c &quot;q&quot; &#39;x&#39; &#233;&gt;\ne&#769;&#128512;"));
}

TEST(FormatterHtml, HeaderColoursAndStyles) {
  FilledScreen f(10, 2);
  page::Style curly;
  curly.setUnderline(page::Underline::curly);
  curly.fg_color = page::Color::fromPalette(3);
  f.text(0, 0, U"wv", &curly);
  f.text(0, 2, U"n");
  Options o = with(Format::html);
  o.background = ansi::RGB{0xaa, 0xbb, 0xcc};
  o.foreground = ansi::RGB{1, 2, 3};
  EXPECT_EQ(format(f, o),
            "<div style=\"font-family: monospace; white-space: pre;background-color: "
            "#aabbcc;color: #010203;\">"
            "<div style=\"display: inline;color: var(--vt-palette-3);text-decoration-line: "
            "underline;text-decoration-style: wavy;\">wv</div>n</div>");
}

TEST(FormatterHtml, StyleOpenings) {
  using page::Style;
  struct Case {
    Style style;
    const char* want;
  };
  auto make = [](uint16_t flags, page::Underline u = page::Underline::none) {
    Style s;
    s.flags = flags;
    s.setUnderline(u);
    return s;
  };
  Style colours;
  colours.fg_color = page::Color::fromRgb({1, 2, 3});
  colours.bg_color = page::Color::fromPalette(1);
  colours.underline_color = page::Color::fromRgb({9, 8, 7});
  const Case cases[] = {
      {make(Style::kBold | Style::kItalic | Style::kFaint | Style::kInvisible | Style::kInverse),
       "<div style=\"display: inline;font-weight: bold;font-style: italic;opacity: "
       "0.5;visibility: hidden;filter: invert(100%);\">"},
      {make(Style::kStrikethrough | Style::kOverline | Style::kBlink, page::Underline::double_),
       "<div style=\"display: inline;text-decoration-line: underline line-through overline "
       "blink;text-decoration-style: double;\">"},
      {make(Style::kStrikethrough),
       "<div style=\"display: inline;text-decoration-line: line-through;\">"},
      {make(0, page::Underline::single),
       "<div style=\"display: inline;text-decoration-line: underline;text-decoration-style: "
       "solid;\">"},
      {make(0, page::Underline::dotted),
       "<div style=\"display: inline;text-decoration-line: underline;text-decoration-style: "
       "dotted;\">"},
      {make(0, page::Underline::dashed),
       "<div style=\"display: inline;text-decoration-line: underline;text-decoration-style: "
       "dashed;\">"},
      {colours,
       "<div style=\"display: inline;color: rgb(1, 2, 3);background-color: rgb(204, 102, "
       "102);text-decoration-color: rgb(9, 8, 7);\">"},
  };
  format::PageFormatter pf;
  pf.opts = with(Format::html);
  pf.opts.palette = &ansi::kDefaultPalette;
  for (const auto& c : cases) {
    format::AllocatingWriter w;
    ASSERT_TRUE(pf.formatStyleOpen(w, c.style, false));
    EXPECT_EQ(w.view(), c.want);
  }
  format::AllocatingWriter w;
  ASSERT_TRUE(pf.formatStyleOpen(w, make(Style::kBold), true));
  EXPECT_EQ(w.view(), "</div><div style=\"display: inline;font-weight: bold;\">");
}

TEST(FormatterHtml, OnePagePerDivAndBreaksCarriedAcross) {
  FilledScreen f(215, 5, 10 * page::std_page_size);
  const uint32_t rows1 = f.screen.pages().first()->data.capacity.rows;
  f.growTo(rows1 * 2 + 3);
  const uint32_t rows2 = f.screen.pages().first()->next->data.size.rows;
  f.text(rows1 - 1, 0, U"A");  // last row of page 1
  f.text(rows1, 0, U"B");      // first row of page 2
  f.text(rows1 + rows2, 0, U"C");
  ASSERT_NE(f.screen.pages().first()->next->next, nullptr);
  const std::string got = format(f, with(Format::html));
  // The first page's leading blank rows owe breaks too, but nothing is written before the
  // first text; they are written at its row.
  EXPECT_EQ(got, std::string(kHtmlHead) + std::string(rows1 - 1, '\n') + "A</div>" + html("\nB") +
                     html(std::string(rows2, '\n') + "C"));
}

// ---- VT ----

TEST(FormatterVt, BoldPaletteWord) {
  FilledScreen f(10, 2);
  page::Style st;
  st.flags = page::Style::kBold;
  st.fg_color = page::Color::fromPalette(1);
  f.text(0, 0, U"hi", &st);
  EXPECT_EQ(format(f, with(Format::vt)), "\x1b[0m\x1b[1m\x1b[38;5;1mhi\x1b[0m");
  Options o = with(Format::vt);
  o.palette = &ansi::kDefaultPalette;
  EXPECT_EQ(format(f, o), "\x1b[0m\x1b[1m\x1b[38;2;204;102;102mhi\x1b[0m");
  // An unstyled blank is written after the style before it is closed; CR LF between rows.
  f.text(0, 3, U"x");
  f.text(1, 2, U"z", &st);
  EXPECT_EQ(format(f, with(Format::vt)),
            "\x1b[0m\x1b[1m\x1b[38;5;1mhi\x1b[0m x\r\n  \x1b[0m\x1b[1m\x1b[38;5;1mz\x1b[0m");
}

// Each blank is written in the style of the cell it stands for: a gap after a coloured
// cell is unstyled, a cell with only a background is written in it, and a blank in the
// style already current (spaces between bold words, with trim) needs no change.
TEST(FormatterVt, BlanksInTheStyleOfTheirCells) {
  page::Style red;
  red.bg_color = page::Color::fromPalette(1);
  page::Style bold;
  bold.flags = page::Style::kBold;
  page::Style under;
  under.setUnderline(page::Underline::single);
  FilledScreen f(20, 4);
  f.text(0, 0, U"X", &red);
  f.text(0, 6, U"Y");
  *f.at(2, 1).cell() = Cell::bgPalette(4);
  f.text(1, 4, U"b");
  f.text(2, 0, U"foo bar", &bold);
  f.text(3, 0, U"u", &under);
  f.text(3, 1, U"  ", &under);
  Options o = with(Format::vt, false, true);
  o.palette = &ansi::kDefaultPalette;
  EXPECT_EQ(format(f, o),
            "\x1b[0m\x1b[48;2;204;102;102mX\x1b[0m     Y\r\n"
            "  \x1b[0m\x1b[48;2;129;162;190m \x1b[0m b\r\n"
            "\x1b[0m\x1b[1mfoo bar\r\n"
            "\x1b[0m\x1b[4mu  \x1b[0m");
  // The plain form is as before: no styles, background-only cells and trailing blanks
  // left out.
  EXPECT_EQ(format(f, with(Format::plain, false, true)), "X     Y\n    b\nfoo bar\nu");
}

// A background to the right margin is kept: as EL in its colour where that is shorter than
// its spaces, else as spaces; html writes the spaces. A trailing blank that shows nothing
// is still left out.
TEST(FormatterVt, BackgroundToTheRightMargin) {
  FilledScreen f(10, 4);
  f.text(0, 0, U"a");
  for (uint16_t x = 2; x < 10; ++x)
    *f.at(x, 0).cell() = Cell::bgPalette(4);
  f.text(1, 0, U"b");
  for (uint16_t x = 7; x < 10; ++x)
    *f.at(x, 1).cell() = Cell::bgPalette(4);
  f.text(2, 0, U"c");
  for (uint16_t x = 2; x < 9; ++x)  // the last cell is unstyled: no EL
    *f.at(x, 2).cell() = Cell::bgPalette(4);
  for (uint16_t x = 0; x < 10; ++x)  // a whole row of background
    *f.at(x, 3).cell() = Cell::bgRgb({1, 2, 3});
  EXPECT_EQ(format(f, with(Format::vt)),
            "a \x1b[0m\x1b[48;5;4m\x1b[K\r\n"
            "\x1b[0mb      \x1b[0m\x1b[48;5;4m   \r\n"
            "\x1b[0mc \x1b[0m\x1b[48;5;4m       \r\n"
            "\x1b[0m\x1b[48;2;1;2;3m\x1b[K\x1b[0m");
  const std::string bg4 = "<div style=\"display: inline;background-color: var(--vt-palette-4);\">";
  EXPECT_EQ(format(f, with(Format::html)),
            html("a " + bg4 + "        \n</div>b      " + bg4 + "   \n</div>c " + bg4 +
                 "       \n</div><div style=\"display: inline;background-color: rgb(1, 2, "
                 "3);\">          </div>"));
  // A soft-wrapped row joined to the next is written with spaces: EL would leave the
  // cursor short of the margin.
  f.wrap(0);
  EXPECT_TRUE(
      format(f, with(Format::vt, true)).starts_with("a \x1b[0m\x1b[48;5;4m        \x1b[0mb  "));
}

// A screen in reverse video: vt sets the mode after the default colours, html swaps them.
TEST(FormatterVt, ReverseVideoScreen) {
  FilledScreen f(10, 2);
  f.text(0, 0, U"r");
  Options o = with(Format::vt);
  o.foreground = ansi::RGB{1, 2, 3};
  o.background = ansi::RGB{0xaa, 0xbb, 0xcc};
  o.reverse_colors = true;
  EXPECT_EQ(format(f, o), "\x1b]10;rgb:01/02/03\x1b\\\x1b]11;rgb:aa/bb/cc\x1b\\\x1b[?5hr");
  o.emit = Format::html;
  EXPECT_EQ(format(f, o),
            "<div style=\"font-family: monospace; white-space: pre;background-color: "
            "#010203;color: #aabbcc;\">r</div>");
}

TEST(FormatterVt, StyleOpenings) {
  using page::Style;
  auto make = [](uint16_t flags, page::Underline u = page::Underline::none) {
    Style s;
    s.flags = flags;
    s.setUnderline(u);
    return s;
  };
  Style colours;
  colours.fg_color = page::Color::fromRgb({1, 2, 3});
  colours.bg_color = page::Color::fromPalette(200);
  colours.underline_color = page::Color::fromPalette(7);
  const std::pair<Style, std::string_view> cases[] = {
      {make(0xFF), "\x1b[0m\x1b[1m\x1b[2m\x1b[3m\x1b[5m\x1b[7m\x1b[8m\x1b[9m\x1b[53m"},
      {make(0, page::Underline::single), "\x1b[0m\x1b[4m"},
      {make(0, page::Underline::double_), "\x1b[0m\x1b[4:2m"},
      {make(0, page::Underline::curly), "\x1b[0m\x1b[4:3m"},
      {make(0, page::Underline::dotted), "\x1b[0m\x1b[4:4m"},
      {make(0, page::Underline::dashed), "\x1b[0m\x1b[4:5m"},
      {colours, "\x1b[0m\x1b[38;2;1;2;3m\x1b[48;5;200m\x1b[58;5;7m"},
  };
  format::PageFormatter pf;
  pf.opts = with(Format::vt);
  for (const auto& [st, want] : cases) {
    format::AllocatingWriter w;
    ASSERT_TRUE(pf.formatStyleOpen(w, st, true));
    EXPECT_EQ(w.view(), want);
  }
}

TEST(FormatterVt, HeaderColours) {
  FilledScreen f(10, 2);
  f.text(0, 0, U"t");
  Options o = with(Format::vt);
  o.foreground = ansi::RGB{1, 2, 3};
  o.background = ansi::RGB{0xaa, 0xbb, 0xcc};
  EXPECT_EQ(format(f, o), "\x1b]10;rgb:01/02/03\x1b\\\x1b]11;rgb:aa/bb/cc\x1b\\t");
}

TEST(FormatterVt, CursorExtras) {
  FilledScreen f(20, 6);
  Screen& s = f.screen;
  f.text(0, 0, U"x");
  s.cursorAbsolute(7, 3);
  ScreenFormatter sf;
  sf.screen = &s;
  sf.opts = with(Format::vt);
  sf.extra.cursor = true;
  {
    format::AllocatingWriter w;
    ASSERT_TRUE(sf.format(w));
    EXPECT_EQ(w.view(), "x\x1b[4;8H");
  }
  ASSERT_TRUE(s.startHyperlink("http://h/", std::string_view("id1")));
  page::Style bold;
  bold.flags = page::Style::kBold;
  ASSERT_TRUE(s.cursorSetStyle(bold));
  s.cursorSetProtected(true);
  s.kittyKeyboard().push(0);
  s.kittyKeyboard().push(0x35);  // only the low five bits count
  Screen::CharsetState charsets;
  charsets.charsets = {3, 2, 0, 1};
  charsets.gl = 1;
  charsets.gr = 3;
  s.setCharset(charsets);
  sf.content.reset();
  sf.extra = {true, true, true, true, true, true};
  format::AllocatingWriter w;
  ASSERT_TRUE(sf.format(w));
  EXPECT_EQ(w.view(),
            "\x1b[0m\x1b[1m"
            "\x1b]8;id=id1;http://h/\x1b\\"
            "\x1b[1\"q"
            "\x1b[=21;1u"
            "\x1b(0\x1b)A\x1b+B\x0e\x1b|"
            "\x1b[4;8H");
  ASSERT_TRUE(s.cursorSetStyle({}));
  s.endHyperlink();
  ASSERT_TRUE(s.startHyperlink("http://i/", std::nullopt));
  sf.extra = {};
  sf.extra.hyperlink = true;
  format::AllocatingWriter w2;
  ASSERT_TRUE(sf.format(w2));
  EXPECT_EQ(w2.view(), "\x1b]8;;http://i/\x1b\\");
  // Only the vt form writes them.
  sf.opts.emit = Format::plain;
  format::AllocatingWriter w3;
  ASSERT_TRUE(sf.format(w3));
  EXPECT_EQ(w3.view(), "");
  s.endHyperlink();
}

// ---- maps and failures ----

TEST(FormatterPointMap, OneCoordinatePerByte) {
  FilledScreen f(10, 4);
  f.text(0, 0, U"a b");
  f.text(2, 2, U"c");
  f.text(2, 4, U"\u00e9");
  format::PageFormatter pf;
  pf.page = &f.screen.pages().first()->readable();
  pf.opts = with(Format::plain);
  format::List<Coordinate> map;
  pf.point_map = &map;
  format::AllocatingWriter w;
  auto st = pf.formatWithState(w);
  ASSERT_TRUE(st);
  EXPECT_EQ(w.view(), "a b\n\n  c \u00e9");
  const std::vector<Coordinate> want = {
      {0, 0}, {1, 0}, {2, 0},  // a, space, b
      {2, 0}, {0, 1},          // the first break at the last cell, the next at the row below
      {0, 2}, {1, 2}, {2, 2},  // the two blanks, then c
      {3, 2}, {4, 2}, {4, 2},  // a blank, then both bytes of é
  };
  ASSERT_EQ(map.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(map[i], want[i]) << i;
  EXPECT_EQ(st->pending_newlines, 2u);  // owed: after row 2, for row 3
  EXPECT_EQ(st->pending_blanks, 5u);    // the empty cells after é
}

TEST(FormatterPointMap, StylesAndBreaksInVt) {
  FilledScreen f(10, 3);
  page::Style st;
  st.flags = page::Style::kItalic;
  f.text(0, 1, U"i", &st);
  f.text(1, 0, U"n");
  format::PageFormatter pf;
  pf.page = &f.screen.pages().first()->readable();
  pf.opts = with(Format::vt);
  format::List<Coordinate> map;
  pf.point_map = &map;
  format::AllocatingWriter w;
  ASSERT_TRUE(pf.formatWithState(w));
  const std::string_view out = w.view();
  // The style closes at the next default-style cell, after the break.
  ASSERT_EQ(out, " \x1b[0m\x1b[3mi\r\n\x1b[0mn");
  ASSERT_EQ(map.size(), out.size());
  EXPECT_EQ(map[0], (Coordinate{0, 0}));  // the blank
  for (size_t i = 1; i <= 9; ++i)         // the style opening and the text
    EXPECT_EQ(map[i], (Coordinate{1, 0})) << i;
  for (size_t i = 10; i <= 15; ++i)  // closing and CR LF: the last coordinate
    EXPECT_EQ(map[i], (Coordinate{1, 0})) << i;
  EXPECT_EQ(map[16], (Coordinate{0, 1}));
}

// Owed blanks of different styles are written each in its own style, and each space maps
// to the cell it stands for.
TEST(FormatterPointMap, StyledBlanksMapToTheirCells) {
  FilledScreen f(10, 2);
  page::Style bold;
  bold.flags = page::Style::kBold;
  f.text(0, 0, U"a ", &bold);  // with trim the bold space is a blank in bold
  f.text(0, 3, U"c");          // after an empty cell
  format::PageFormatter pf;
  pf.page = &f.screen.pages().first()->readable();
  pf.opts = with(Format::vt, false, true);
  format::List<Coordinate> map;
  pf.point_map = &map;
  format::AllocatingWriter w;
  ASSERT_TRUE(pf.formatWithState(w));
  ASSERT_EQ(w.view(), "\x1b[0m\x1b[1ma \x1b[0m c");
  std::vector<Coordinate> want(9, Coordinate{0, 0});  // the opening and a
  want.push_back({1, 0});                             // the bold blank
  want.insert(want.end(), 4, Coordinate{1, 0});       // the closing: the last coordinate
  want.push_back({2, 0});                             // the unstyled blank
  want.push_back({3, 0});
  ASSERT_EQ(map.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(map[i], want[i]) << i;
}

TEST(FormatterPageFormatter, RangeOutsideThePageWritesNothing) {
  FilledScreen f(10, 3);
  f.text(0, 0, U"x");
  format::PageFormatter pf;
  pf.page = &f.screen.pages().first()->readable();
  pf.opts = with(Format::html);
  pf.state = format::State{3, 2};
  struct Range {
    uint16_t sx, sy;
    std::optional<uint16_t> ex, ey;
  };
  const Range ranges[] = {{0, 3, {}, {}}, {10, 0, {}, {}}, {0, 2, {}, 1}, {5, 1, 4, 1}};
  for (const auto& r : ranges) {
    pf.start_x = r.sx;
    pf.start_y = r.sy;
    pf.end_x = r.ex;
    pf.end_y = r.ey;
    format::AllocatingWriter w;
    auto st = pf.formatWithState(w);
    ASSERT_TRUE(st);
    EXPECT_EQ(w.view(), "");
    EXPECT_EQ(*st, (format::State{3, 2}));
  }
  // In range at the page's first cell, the incoming state is used.
  pf.opts = with(Format::plain);
  pf.start_x = 0;
  pf.start_y = 0;
  pf.end_x.reset();
  pf.end_y.reset();
  format::AllocatingWriter w;
  ASSERT_TRUE(pf.formatWithState(w));
  EXPECT_EQ(w.view(), "\n\n\nx");
}

// A writer that fails once it has taken `room` bytes.
class FullWriter final : public format::Writer {
 public:
  explicit FullWriter(size_t room) : room_(room) {}
  Result<void, format::Error> write(std::string_view bytes) override {
    if (bytes.size() > room_) return Err(format::Error::WriteFailed);
    room_ -= bytes.size();
    taken += bytes;
    return ok();
  }
  std::string taken;

 private:
  size_t room_;
};

TEST(FormatterErrors, WriterFailureStopsAndKeepsWhatWasWritten) {
  FilledScreen f(10, 3);
  f.text(0, 0, U"abc");
  f.text(1, 0, U"def");
  for (size_t room = 0; room < 7; ++room) {
    ScreenFormatter sf;
    sf.screen = &f.screen;
    sf.opts = with(Format::plain);
    FullWriter w(room);
    auto r = sf.format(w);
    ASSERT_FALSE(r) << room;
    EXPECT_EQ(r.error(), format::Error::WriteFailed);
    EXPECT_EQ(w.taken, std::string("abc\ndef").substr(0, room));
  }
}

// A writer that takes the first `room` bytes and fails every write from the one that
// does not fit on, counting the writes it is asked for after it has failed.
class FailAtWriter final : public format::Writer {
 public:
  explicit FailAtWriter(size_t room) : room_(room) {}
  Result<void, format::Error> write(std::string_view bytes) override {
    if (failed_size > 0) {
      ++writes_after_failure;
      return Err(format::Error::WriteFailed);
    }
    if (bytes.size() > room_) {
      failed_size = bytes.size();
      return Err(format::Error::WriteFailed);
    }
    room_ -= bytes.size();
    taken += bytes;
    ++writes;
    return ok();
  }
  std::string taken;
  size_t writes = 0;
  size_t failed_size = 0;  // of the write that failed; 0 while none has
  size_t writes_after_failure = 0;

 private:
  size_t room_;
};

// An allocator that serves `budget` allocations and, at the first it refuses, notes how
// many writes `sink` had taken.
struct MapBudget {
  size_t budget;
  const FailAtWriter* sink;
  std::optional<size_t> writes_at_failure;

  Allocator allocator() {
    return {this,
            [](void* ctx, size_t size, size_t align) -> void* {
              auto* self = static_cast<MapBudget*>(ctx);
              if (self->budget == 0) {
                if (!self->writes_at_failure) self->writes_at_failure = self->sink->writes;
                return nullptr;
              }
              --self->budget;
              return Allocator::heap().alloc(size, align);
            },
            [](void*, void* ptr, size_t size, size_t align) {
              Allocator::heap().free(ptr, size, align);
            }};
  }
};

// Every form, with a header, styles, graphemes, a replacement map, blanks and (for vt)
// the cursor extras, through a byte map: a writer failing at any byte, or the map
// failing at any allocation, ends the call with the writer's error, leaves exactly the
// bytes before the failing write, and nothing is written after it.
TEST(FormatterErrors, FailureAtAnyPointIsReturnedAndEndsTheOutput) {
  FilledScreen f(12, 4);
  page::Style st;
  st.flags = page::Style::kBold | page::Style::kItalic;
  st.setUnderline(page::Underline::curly);
  st.fg_color = page::Color::fromPalette(2);
  st.bg_color = page::Color::fromRgb({10, 20, 30});
  f.text(0, 0, U"a<b", &st);
  f.text(0, 5, U"\u00e9&");
  f.grapheme(0, 5, 0x0301);
  f.wide(2, 1, 0x1F600, &st);
  f.text(2, 4, U"x~");
  f.screen.cursorAbsolute(3, 2);
  const format::CodepointMapEntry replace[] = {{'~', '~', format::Replacement::of("<->")}};
  for (auto emit : {Format::plain, Format::vt, Format::html}) {
    ScreenFormatter sf;
    sf.screen = &f.screen;
    sf.opts = with(emit);
    sf.opts.codepoint_map = format::CodepointMap(replace);
    sf.opts.foreground = ansi::RGB{1, 2, 3};
    sf.opts.background = ansi::RGB{4, 5, 6};
    sf.extra = {true, true, false, false, false, false};
    std::string full;
    {
      format::List<Pin> pins;
      sf.pin_map = &pins;
      format::AllocatingWriter w;
      ASSERT_TRUE(sf.format(w));
      full = std::string(w.view());
      ASSERT_EQ(pins.size(), full.size());
    }
    for (size_t room = 0; room < full.size(); ++room) {
      format::List<Pin> pins;
      sf.pin_map = &pins;
      FailAtWriter w(room);
      auto r = sf.format(w);
      ASSERT_FALSE(r) << enumName(emit) << " " << room;
      EXPECT_EQ(r.error(), format::Error::WriteFailed);
      EXPECT_EQ(w.taken, full.substr(0, w.taken.size())) << enumName(emit) << " " << room;
      EXPECT_GT(w.taken.size() + w.failed_size, room) << "stopped before the failing write";
      EXPECT_EQ(w.writes_after_failure, 0u) << enumName(emit) << " " << room;
    }
    bool succeeded = false;
    for (size_t budget = 0; !succeeded; ++budget) {
      FailAtWriter w(SIZE_MAX);
      MapBudget alloc{budget, &w, std::nullopt};
      format::List<Pin> pins(alloc.allocator());
      sf.pin_map = &pins;
      auto r = sf.format(w);
      succeeded = r.ok();
      if (succeeded) {
        EXPECT_EQ(w.taken, full);
        EXPECT_EQ(pins.size(), full.size());
        break;
      }
      EXPECT_EQ(r.error(), format::Error::WriteFailed);
      ASSERT_TRUE(alloc.writes_at_failure) << "failed with the map's allocations served";
      EXPECT_EQ(w.writes, *alloc.writes_at_failure) << enumName(emit) << " budget " << budget;
      EXPECT_EQ(w.taken, full.substr(0, w.taken.size()));
    }
  }
}

// ---- the selection's text ----

TEST(SelectionString, TextAndMap) {
  FilledScreen f(8, 4);
  f.text(0, 2, U"soft  ");
  f.wrap(0);
  f.text(1, 0, U" wrap x");
  f.text(2, 0, U"hard");
  Screen& s = f.screen;
  Screen::SelectionStringOptions o;
  o.sel = page::Selection(f.at(2, 0), f.at(7, 2), false);
  o.trim = true;
  page::SelectionStringMap map;
  o.map = &map;
  const Allocator heap = Allocator::heap();
  auto text = s.selectionString(heap, o);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->view(), "soft   wrap x\nhard");
  EXPECT_EQ(text->ptr[text->len], '\0');
  EXPECT_EQ(map.string.view(), text->view());
  EXPECT_NE(map.string.ptr, text->ptr);
  EXPECT_EQ(map.string.ptr[map.string.len], '\0');
  const std::string_view t = text->view();
  for (size_t i = 0; i < t.size(); ++i) {
    const Pin& p = map.map[i];
    if (t[i] == '\n') continue;
    const Cell* c = p.cell();
    if (t[i] == ' ')
      EXPECT_TRUE(!c->hasText() || c->codepoint() == ' ') << i;
    else
      EXPECT_EQ(c->codepoint(), static_cast<uint32_t>(t[i])) << i;
  }
  // The blank run across the soft wrap maps to the cells it stands for, in order.
  auto coord = [&](size_t i) { return page::screenCoordinate(s.pages(), map.map[i]); };
  EXPECT_EQ(coord(4), (Coordinate{6, 0}));
  EXPECT_EQ(coord(5), (Coordinate{7, 0}));
  EXPECT_EQ(coord(6), (Coordinate{0, 1})) << "trimmed space on the continuation row";
  map.deinit(heap);
  text->deinit(heap);

  o.trim = false;
  o.map = nullptr;
  auto untrimmed = s.selectionString(heap, o);
  ASSERT_TRUE(untrimmed);
  EXPECT_EQ(untrimmed->view(), "soft   wrap x\nhard");
  untrimmed->deinit(heap);
}

// A selection of blank cells trims to no text at all: the copy is an empty string with
// its terminator, with and without the map (this copied from a null view once).
TEST(SelectionString, EmptyText) {
  FilledScreen f(6, 3);
  Screen::SelectionStringOptions o;
  o.sel = page::Selection(f.at(0, 1), f.at(5, 1), false);
  o.trim = true;
  const Allocator heap = Allocator::heap();
  for (bool with_map : {false, true}) {
    page::SelectionStringMap map;
    o.map = with_map ? &map : nullptr;
    auto text = f.screen.selectionString(heap, o);
    ASSERT_TRUE(text) << with_map;
    EXPECT_EQ(text->view(), "");
    ASSERT_NE(text->ptr, nullptr);
    EXPECT_EQ(text->ptr[0], '\0');
    if (with_map) {
      EXPECT_EQ(map.string.view(), "");
      EXPECT_EQ(map.map, nullptr);
      map.deinit(heap);
    }
    text->deinit(heap);
  }
}

TEST(SelectionString, OutOfMemoryFreesEverything) {
  FilledScreen f(10, 3);
  f.text(0, 0, U"some text");
  f.text(1, 0, U"more");
  Screen::SelectionStringOptions o;
  o.sel = page::Selection(f.at(0, 0), f.at(9, 1), false);
  bool succeeded = false;
  for (size_t budget = 0; budget < 64 && !succeeded; ++budget) {
    nuvix::testing::FailingAllocator failing(budget);
    page::SelectionStringMap map;
    o.map = &map;
    auto text = f.screen.selectionString(failing.allocator(), o);
    if (text) {
      succeeded = true;
      EXPECT_EQ(text->view(), "some text\nmore");
      map.deinit(failing.allocator());
      text->deinit(failing.allocator());
    } else {
      EXPECT_EQ(map.string.ptr, nullptr) << "the map is left unfilled";
      EXPECT_EQ(map.map, nullptr);
    }
    EXPECT_EQ(failing.live(), 0u) << "budget " << budget;
  }
  EXPECT_TRUE(succeeded);
}

TEST(FormatterPointMap, BlanksCarriedOverAPageBoundary) {
  FilledScreen f(215, 5, 10 * page::std_page_size);
  const uint32_t y = f.screen.pages().first()->data.capacity.rows - 1;  // last row of page 1
  f.growTo(y + 10);
  f.text(y, 0, U"ab");
  f.wrap(y);
  f.text(y + 1, 2, U"c");
  Screen::SelectionStringOptions o;
  o.sel = page::Selection(f.at(0, y), f.at(214, y + 1), false);
  page::SelectionStringMap map;
  o.map = &map;
  auto text = f.screen.selectionString(Allocator::heap(), o);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->view(), "ab" + std::string(215, ' ') + "c");
  auto coord = [&](size_t i) { return page::screenCoordinate(f.screen.pages(), map.map[i]); };
  EXPECT_EQ(coord(1), (Coordinate{1, y}));
  // The 213 blanks owed by page 1 stand before page 2's first cell; page 2's own two
  // blanks are its columns 0 and 1.
  EXPECT_EQ(coord(2), (Coordinate{0, y + 1}));
  EXPECT_EQ(coord(214), (Coordinate{0, y + 1}));
  EXPECT_EQ(coord(215), (Coordinate{0, y + 1}));
  EXPECT_EQ(coord(216), (Coordinate{1, y + 1}));
  EXPECT_EQ(coord(217), (Coordinate{2, y + 1}));
  map.deinit(Allocator::heap());
  text->deinit(Allocator::heap());
}

}  // namespace
}  // namespace nuvix::terminal
