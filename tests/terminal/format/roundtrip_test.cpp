// A screen exported as VT sequences and fed into a fresh terminal of the same size looks
// like the screen it came from, cell by cell (text, colours, every style flag, blank cells
// included); an HTML export read back from its markup does too.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "simd/text.h"
#include "terminal/format/formatter.h"
#include "terminal/handlers/readonly.h"
#include "terminal/terminal.h"
#include "terminal/vt/stream.h"

namespace nuvix::terminal::format_roundtrip {
namespace {

using format::Format;
using page::Style;

// A terminal fed through the stream and the read-only handler, as replayed output is.
struct Fed {
  Terminal term;

  // Each Fed owns its terminal, so modes, palette changes and cells left by one input cannot reach
  // the next comparison.
  Fed(uint16_t cols, uint16_t rows) {
    Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    o.max_scrollback = 1'000'000;
    EXPECT_TRUE(term.init(Allocator::heap(), o).ok());
  }
  void feed(std::string_view bytes) {
    // The stream lasts for one call while its effects land in `term` through the handler's
    // pointer. An escape sequence therefore has to be whole within one call; the callers here pass
    // a complete input or export at once.
    vt::Stream<handlers::ReadonlyHandler> s(handlers::ReadonlyHandler{&term}, Allocator::heap());
    EXPECT_TRUE(s.nextSlice(bytes).ok());
  }
};

// What a cell shows: its text (none for a blank: no text or a space), whether it is
// wide, and its style with colours as RGB. A blank whose style shows nothing on a blank
// is the unstyled blank.
struct Look {
  std::u32string text;
  bool wide = false;
  uint16_t flags = 0;
  // An empty colour means the style sets none. That stays different from an explicit colour that
  // happens to equal the terminal's default.
  std::optional<ansi::RGB> fg, bg, underline;
  // Equality covers every field, so a field added here has to be filled by both looks() and the
  // HTML reader, or the two sides stop matching.
  friend bool operator==(const Look&, const Look&) = default;
};

std::string describe(const Look& l) {
  std::ostringstream o;
  o << "'";
  for (char32_t c : l.text)
    o << (c < 0x80 ? std::string(1, static_cast<char>(c)) : "U+" + std::to_string(c));
  o << "'" << (l.wide ? " wide" : "") << " flags=" << l.flags;
  auto rgb = [&](const char* name, const std::optional<ansi::RGB>& c) {
    // The casts make the channels print as numbers; a uint8_t would go to the stream as a
    // character.
    if (c) o << " " << name << "=" << int(c->r) << "," << int(c->g) << "," << int(c->b);
  };
  rgb("fg", l.fg);
  rgb("bg", l.bg);
  rgb("ul", l.underline);
  return o.str();
}

// Both sides of a comparison pass through here, so a written space and a cell that was never
// written compare equal. A bold space becomes the default Look, as bold shows nothing without a
// glyph. A space on red loses its text but keeps its background and flags, so losing that
// background in an export is still a difference.
Look normalised(Look l) {
  if (l.text == U" ") l.text.clear();
  const bool shows = l.bg || (l.flags & (Style::kInverse | Style::kStrikethrough |
                                         Style::kOverline | Style::kUnderlineMask)) != 0;
  if (l.text.empty() && !shows) return Look{};
  return l;
}

// Palette indexes are resolved to RGB so that an indexed colour equals the same colour given
// directly. The HTML side depends on this, as its colours are read back as RGB values.
std::optional<ansi::RGB> rgbOf(const page::Color& c, const ansi::Palette& palette) {
  switch (c.tag) {
    case page::Color::Tag::none:
      return std::nullopt;
    case page::Color::Tag::palette:
      return palette[c.index];
    case page::Color::Tag::rgb:
      return c.rgb;
  }
  return std::nullopt;
}

// The active area as it looks, row by row; spacer cells are left out of their rows'
// columns as the wide character before them covers them.
using Grid = std::vector<std::vector<Look>>;

Grid looks(const Terminal& t) {
  const Screen& s = t.screen();
  const ansi::Palette& palette = t.colors().palette.current;
  // Cells start as the default Look, which is what a position without a pin and the spacer cells
  // skipped below keep. readHtml() likewise leaves the column after a wide character at the
  // default.
  Grid grid(t.rows(), std::vector<Look>(t.cols()));
  for (uint16_t y = 0; y < t.rows(); ++y) {
    for (uint16_t x = 0; x < t.cols(); ++x) {
      const auto pin = s.pages().pin(page::Point::active(x, y));
      if (!pin) continue;
      const page::Page& p = pin->node->readable();
      const page::Cell& c = *pin->cell();
      if (c.wide() == page::Cell::Wide::spacer_tail || c.wide() == page::Cell::Wide::spacer_head)
        continue;
      // Id 0 stands for the default style and is not looked up. Other ids belong to the page that
      // holds the cell, so the lookup has to use that page's own table.
      Style st = c.styleId() == 0 ? Style{} : p.styles.get(p.memory, c.styleId());
      // A cell without text can carry its background in its content instead of in a style. It is
      // copied into the local style so that both forms give the same Look.
      if (c.contentTag() == page::Cell::ContentTag::bg_color_palette)
        st.bg_color = page::Color::fromPalette(c.colorPalette());
      if (c.contentTag() == page::Cell::ContentTag::bg_color_rgb)
        st.bg_color = page::Color::fromRgb(c.colorRgb());
      Look l;
      if (c.hasText()) {
        // The base character goes first and its combining marks follow in stored order; readHtml()
        // builds its text in the same order, since the strings are compared whole.
        l.text.push_back(static_cast<char32_t>(c.codepoint()));
        if (c.hasGrapheme())
          for (uint32_t cp : p.lookupGrapheme(&c))
            l.text.push_back(static_cast<char32_t>(cp));
      }
      l.wide = c.wide() == page::Cell::Wide::wide;
      l.flags = st.flags;
      l.fg = rgbOf(st.fg_color, palette);
      l.bg = rgbOf(st.bg_color, palette);
      l.underline = rgbOf(st.underline_color, palette);
      grid[y][x] = normalised(l);
    }
  }
  return grid;
}

// The differences between two grids, at most a few of them.
std::string differences(const Grid& want, const Grid& got) {
  std::string out;
  // The limit of eight keeps a failure readable when a shifted row makes nearly every cell differ.
  // An empty result means the grids are equal. The loops follow the size of `want`, so `got` must
  // be at least as large.
  int left = 8;
  for (size_t y = 0; y < want.size() && left > 0; ++y)
    for (size_t x = 0; x < want[y].size() && left > 0; ++x)
      if (!(want[y][x] == got[y][x])) {
        out += "row " + std::to_string(y) + " col " + std::to_string(x) + ": want " +
               describe(want[y][x]) + ", got " + describe(got[y][x]) + "\n";
        --left;
      }
  return out;
}

// The active area exported as the surface exports a screen: joined soft wraps, the
// palette and default colours, reverse video when the terminal is in it.
std::string exportActive(const Terminal& t, Format emit, bool trim) {
  format::ScreenFormatter f;
  f.screen = &t.screen();
  f.opts.emit = emit;
  // Soft-wrapped rows come out joined, so the reader has to wrap them again at the same column.
  // This is why both round trips rebuild the screen at the source terminal's width.
  f.opts.unwrap = true;
  f.opts.trim = trim;
  // The copy resolves indexed colours through its own palette, so the export is given the source's
  // current one; otherwise a session that changed its palette would compare different colours.
  f.opts.palette = &t.colors().palette.current;
  f.opts.background = t.colors().background.get();
  f.opts.foreground = t.colors().foreground.get();
  f.opts.reverse_colors = t.modes().get(ansi::Mode::reverse_colors);
  const page::PageList& pages = t.screen().pages();
  // The selection runs from the first to the last cell of the active area, the same area looks()
  // reads. Scrollback is left out, as its rows would push the copied screen down.
  f.content = format::ScreenFormatter::Content{page::Selection(
      pages.getTopLeft(page::Tag::active), *pages.getBottomRight(page::Tag::active), false)};
  format::AllocatingWriter w;
  EXPECT_TRUE(f.format(w));
  // The bytes are copied into a string because the writer is local and ends with this function.
  return std::string(w.view());
}

// Makes an export readable in a failure message. A line feed is shown as a visible escape followed
// by a real break, so the printed export keeps its rows.
std::string printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes)
    out += c == '\x1b' ? std::string("\\e")
           : c == '\r' ? "\\r"
           : c == '\n' ? "\\n\n"
                       : std::string(1, c);
  return out;
}

// Exports the terminal's screen as vt and feeds the export into a fresh terminal of the
// same size: every cell must look the same, and reverse video must carry over.
void expectVtRoundTrip(const Terminal& t, const std::string& name) {
  // Trimming may change the bytes but not the picture, so both settings are held to the same grid.
  for (bool trim : {false, true}) {
    const std::string bytes = exportActive(t, Format::vt, trim);
    Fed copy(t.cols(), t.rows());
    copy.feed(bytes);
    EXPECT_EQ(differences(looks(t), looks(copy.term)), "")
        << name << (trim ? " (trim)" : "") << "\nexport:\n"
        << printable(bytes);
    // Checked on its own because looks() reads cells and colours but not modes; a lost reverse
    // video mode would leave the two grids equal.
    EXPECT_EQ(copy.term.modes().get(ansi::Mode::reverse_colors),
              t.modes().get(ansi::Mode::reverse_colors))
        << name;
  }
}

// ---- HTML read back ----

std::optional<ansi::RGB> parseRgb(std::string_view v) {
  unsigned r = 0, g = 0, b = 0;
  // The view is copied to a string because sscanf needs a terminating null. Unless all three
  // channels are read, the result is no colour, the same as a missing declaration.
  if (std::sscanf(std::string(v).c_str(), "rgb(%u, %u, %u)", &r, &g, &b) != 3) return std::nullopt;
  return ansi::RGB{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
}

// The look an inline div's declarations give its text.
Look parseStyle(std::string_view css) {
  Look l;
  while (!css.empty()) {
    const size_t semi = css.find(';');
    std::string_view decl = css.substr(0, semi);
    // The last declaration may lack its semicolon, in which case the rest of the text is consumed
    // and the loop ends.
    css.remove_prefix(semi == std::string_view::npos ? css.size() : semi + 1);
    const size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    // The name is compared exactly, without stripping spaces, so it has to start right after the
    // previous semicolon. Spaces before the value are dropped.
    const std::string_view name = decl.substr(0, colon);
    std::string_view value = decl.substr(colon + 1);
    while (!value.empty() && value.front() == ' ')
      value.remove_prefix(1);
    if (name == "color") l.fg = parseRgb(value);
    if (name == "background-color") l.bg = parseRgb(value);
    if (name == "text-decoration-color") l.underline = parseRgb(value);
    if (name == "text-decoration-line") {
      if (value.find("underline") != std::string_view::npos)
        l.flags |= Style::kUnderlineMask & (1 << Style::kUnderlineShift);
      if (value.find("line-through") != std::string_view::npos) l.flags |= Style::kStrikethrough;
      if (value.find("overline") != std::string_view::npos) l.flags |= Style::kOverline;
      if (value.find("blink") != std::string_view::npos) l.flags |= Style::kBlink;
    }
    if (name == "text-decoration-style") {
      // The position in the table is the underline kind stored in the flags: "wavy" is at 3, so it
      // gives 3 shifted by kUnderlineShift. The kind replaces the bits set by
      // text-decoration-line, so that declaration has to come first; in the other order, double
      // (2) combined with single (1) would read as 3, wavy.
      static constexpr std::string_view kKinds[] = {"",     "solid",  "double",
                                                    "wavy", "dotted", "dashed"};
      for (uint16_t k = 1; k < std::size(kKinds); ++k)
        if (value == kKinds[k])
          l.flags = static_cast<uint16_t>((l.flags & ~Style::kUnderlineMask) |
                                          (k << Style::kUnderlineShift));
    }
    if (name == "font-weight" && value == "bold") l.flags |= Style::kBold;
    if (name == "font-style" && value == "italic") l.flags |= Style::kItalic;
    if (name == "opacity" && value == "0.5") l.flags |= Style::kFaint;
    if (name == "visibility" && value == "hidden") l.flags |= Style::kInvisible;
    if (name == "filter" && value == "invert(100%)") l.flags |= Style::kInverse;
  }
  return l;
}

// Lays the text of an HTML export out on a grid of `cols` columns, each character in the
// look of the div it stands in.
Grid readHtml(std::string_view html, uint16_t cols, uint16_t rows) {
  Grid grid(rows, std::vector<Look>(cols));
  Look style;
  size_t depth = 0;
  uint16_t x = 0;
  uint32_t y = 0;
  // The character that a following combining mark joins. It points into the grid, whose rows are
  // not resized while the text is read, so it stays valid.
  Look* last = nullptr;
  auto put = [&](char32_t cp) {
    const int width = CodepointWidth(cp);
    if (width == 0 && last) return last->text.push_back(cp);
    // Wrapping waits until the next character needs room. After 40 characters in 40 columns x is
    // 40, and a line break then moves down one row, not two. A wide character at column 39 needs
    // 41 columns and moves to the next row whole, as it does in the terminal.
    if (x + width > cols) {
      ++y;
      x = 0;
    }
    // Text below the last row is dropped, which keeps the write below inside the grid.
    if (y >= rows) return;
    Look l = style;
    l.text = std::u32string(1, cp);
    l.wide = width == 2;
    grid[y][x] = l;
    last = &grid[y][x];
    x = static_cast<uint16_t>(x + width);
  };
  while (!html.empty()) {
    if (html.starts_with("<div style=\"")) {
      const size_t end = html.find("\">");
      const std::string_view css = html.substr(12, end - 12);
      // The outermost div is not parsed, so its declarations reach no cell. For an inner div the
      // first declaration is cut off and the rest gives the style; without a semicolon, npos + 1
      // wraps to 0 and the whole text is parsed.
      if (depth++ > 0) style = parseStyle(css.substr(css.find(';') + 1));
      html.remove_prefix(end + 2);
    } else if (html.starts_with("</div>")) {
      // Back at depth 1 the text stands directly in the outermost div again and is unstyled.
      if (--depth == 1) style = Look{};
      html.remove_prefix(6);
    } else if (html.front() == '\n') {
      ++y;
      x = 0;
      // A combining mark at the start of a row must not join the last character of the row above.
      last = nullptr;
      html.remove_prefix(1);
    } else if (html.front() == '&') {
      const size_t semi = html.find(';');
      const std::string_view entity = html.substr(1, semi - 1);
      // An entity the reader does not know becomes a question mark, so it shows up as a difference
      // in the grid.
      char32_t cp = '?';
      if (entity == "lt") cp = '<';
      if (entity == "gt") cp = '>';
      if (entity == "amp") cp = '&';
      if (entity == "quot") cp = '"';
      if (entity.starts_with('#'))
        cp = static_cast<char32_t>(std::stoul(std::string(entity.substr(1))));
      put(cp);
      html.remove_prefix(semi + 1);
    } else {
      // One byte is taken as one character, so text beyond ASCII has to arrive as a decimal
      // reference, such as 26085 for U+65E5.
      put(static_cast<unsigned char>(html.front()));
      html.remove_prefix(1);
    }
  }
  // Done after reading, since a space may still gain a combining mark while the text is being laid
  // out.
  for (auto& row : grid)
    for (Look& l : row)
      l = normalised(l);
  return grid;
}

void expectHtmlRoundTrip(const Terminal& t, const std::string& name) {
  for (bool trim : {false, true}) {
    const std::string html = exportActive(t, Format::html, trim);
    EXPECT_EQ(differences(looks(t), readHtml(html, t.cols(), t.rows())), "")
        << name << (trim ? " (trim)" : "") << "\nexport:\n"
        << html;
  }
}

// ---- the cases ----

struct HandCase {
  std::string name;
  std::string input;
};

std::vector<HandCase> handCases() {
  // The inputs are written for the 40 by 10 terminal of both tests. Row 10 is the bottom row, so
  // line feeds there scroll. 40 letters fill a row, so "rap" lands on the next, and 39 letters
  // leave one column, too few for the wide character. With 45 letters, erasing from column 30 of
  // row 1 colours the tail of a row that wraps.
  std::vector<HandCase> cases = {
      {"ED below", "top\r\n\x1b[44m\x1b[J\x1b[0mafter"},
      {"ED above", "\x1b[5;10H\x1b[45;33m\x1b[1J\x1b[0m"},
      {"ED all", "\x1b[46m\x1b[2J\x1b[H\x1b[30mtext on the backdrop\x1b[0m"},
      {"EL right", "ab\x1b[41m\x1b[K\x1b[0m"},
      {"EL left", "\x1b[1;30H\x1b[42m\x1b[1K\x1b[0m"},
      {"EL all", "\x1b[2;5Hx\x1b[48;2;10;20;30m\x1b[2K\x1b[0m"},
      {"EL short to the margin", "\x1b[1;38H\x1b[41m\x1b[K\x1b[0m"},
      {"ECH", "hello world\x1b[1;3H\x1b[43m\x1b[5X\x1b[0m"},
      {"IL", "one\r\ntwo\r\nthree\x1b[2;1H\x1b[44m\x1b[2L\x1b[0m"},
      {"DL", "one\r\ntwo\r\nthree\r\nfour\x1b[2;1H\x1b[45m\x1b[M\x1b[0m"},
      {"SU", "one\r\ntwo\x1b[41m\x1b[2S\x1b[0m"},
      {"SD", "one\r\ntwo\x1b[42m\x1b[T\x1b[0m"},
      {"scroll by line feed", "\x1b[43m\x1b[10;1H\n\n\n\x1b[0mbottom"},
      {"scroll in margins", "\x1b[2;4r\x1b[4;1H\x1b[44mx\n\n\x1b[0m\x1b[r"},
      {"reverse status line", "\x1b[10;1H\x1b[7m  NORMAL  file.txt   \x1b[0m"},
      {"underlined blanks", "a\x1b[4m    \x1b[0mb\x1b[4:3m   \x1b[0m"},
      {"wide characters", "\u65e5\u672c\x1b[41m\u8a9e\x1b[0m x \x1b[7m\u4e16\x1b[0m"},
      {"combining mark", "e\u0301 \x1b[1ma\u0308\x1b[0m"},
      {"wrapped row",
       std::string(40, 'w') + "\x1b[41mrap\x1b[0m   after\r\n" + std::string(39, 'z') + "\u65e5"},
      {"wrapped row with a coloured tail",
       std::string(45, 'v') + "\x1b[1;30H\x1b[44m\x1b[K\x1b[0m"},
      {"reverse video", "\x1b[?5hreverse \x1b[41m red \x1b[0m"},
      {"gaps and spaces", "\x1b[1mbold words\x1b[0m  \x1b[3m   \x1b[0mx"},
  };
  // A gap after each style: the blanks after it are unstyled.
  const char* sgrs[] = {"1",
                        "2",
                        "3",
                        "4",
                        "4:2",
                        "4:3",
                        "5",
                        "7",
                        "8",
                        "9",
                        "53",
                        "31",
                        "41",
                        "38;2;1;2;3",
                        "48;5;200",
                        "4;58;5;3",
                        "1;7;33",
                        "2;9;44",
                        "3;53;48;2;9;9;9"};
  // X takes column 1 and the cursor then moves five to the right, so Y lands in column 7 and
  // columns 2 to 6 stay unwritten; they must not pick up the style. On row 3 the two blanks after
  // Z are written in the style and must keep whatever it shows on a blank, such as the background
  // of 41.
  for (const char* sgr : sgrs)
    cases.push_back(
        {std::string("gap after SGR ") + sgr,
         std::string("\x1b[") + sgr + "mX\x1b[0m\x1b[5CY\x1b[3;1H\x1b[" + sgr + "mZ  \x1b[0m"});
  return cases;
}

TEST(FormatterRoundTrip, HandCasesThroughVt) {
  for (const HandCase& c : handCases()) {
    Fed f(40, 10);
    f.feed(c.input);
    expectVtRoundTrip(f.term, c.name);
  }
}

TEST(FormatterRoundTrip, HandCasesThroughHtml) {
  for (const HandCase& c : handCases()) {
    Fed f(40, 10);
    f.feed(c.input);
    expectHtmlRoundTrip(f.term, c.name);
  }
}

std::filesystem::path replayFixtures() {
  // An empty variable counts as unset. The fallback climbs from this source file's directory to
  // tests and goes down into its fixtures.
  if (const char* dir = std::getenv("NUVIX_FIXTURES"); dir && *dir)
    return std::filesystem::path(dir) / "terminal" / "replay";
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" /
         "terminal" / "replay";
}

std::string slurp(const std::filesystem::path& p) {
  // Binary mode keeps carriage returns and control bytes as recorded. A file that cannot be opened
  // gives an empty string, so a session without an .args file runs at 80 by 24.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every recorded session of the replay fixtures, at its own size (and after its resize),
// through vt and through html.
TEST(FormatterRoundTrip, RecordedSessions) {
  size_t sessions = 0;
  for (const auto& entry : std::filesystem::directory_iterator(replayFixtures())) {
    if (entry.path().extension() != ".raw") continue;
    unsigned cols = 80, rows = 24, resize_cols = 0, resize_rows = 0;
    std::istringstream args(slurp(std::filesystem::path(entry.path()).replace_extension(".args")));
    for (std::string arg; args >> arg;) {
      if (arg == "--cols") args >> cols;
      if (arg == "--rows") args >> rows;
      if (arg == "--resize") {
        std::string size;
        args >> size;
        // A size such as 100x30 gives 100 columns and 30 rows. Columns left at 0 mean the session
        // has no resize.
        std::sscanf(size.c_str(), "%ux%u", &resize_cols, &resize_rows);
      }
    }
    Fed f(static_cast<uint16_t>(cols), static_cast<uint16_t>(rows));
    f.feed(slurp(entry.path()));
    // The resize comes after the whole recording is fed, so the exports are taken from the resized
    // screen, and both round trips use the new size.
    if (resize_cols > 0) {
      ASSERT_TRUE(
          f.term.resize(static_cast<uint16_t>(resize_cols), static_cast<uint16_t>(resize_rows)));
    }
    expectVtRoundTrip(f.term, entry.path().filename().string());
    expectHtmlRoundTrip(f.term, entry.path().filename().string());
    ++sessions;
  }
  // Without this check a directory holding no recordings would pass, having compared nothing.
  EXPECT_GT(sessions, 0u) << "no recorded sessions in " << replayFixtures();
}

}  // namespace
}  // namespace nuvix::terminal::format_roundtrip
