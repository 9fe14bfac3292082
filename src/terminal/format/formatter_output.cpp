// The pieces the formatter writes: writers, colours, code points and style openings.
#include <algorithm>
#include <charconv>
#include <string>

#include "terminal/format/formatter.h"
#include "terminal/format/sequences.h"
#include "unicode/utf8.h"

namespace nuvix::terminal::format {

using page::Cell;

std::string_view enumName(Format f) {
  switch (f) {
    case Format::plain:
      return "plain";
    case Format::vt:
      return "vt";
    case Format::html:
      return "html";
  }
  return "unknown";
}

// Error has a single enumerator, so the argument is not looked at; a second one would need a
// switch here.
std::string_view errorName(Error) {
  return "WriteFailed";
}

// A failed append leaves the buffer as it was, so view() still shows the bytes of the earlier
// writes.
Result<void, Error> AllocatingWriter::write(std::string_view bytes) {
  if (!bytes_.appendSlice(bytes.data(), bytes.size())) return Err(Error::WriteFailed);
  return ok();
}

void StickyWriter::number(uint64_t n) {
  // The largest uint64_t has 20 digits, so the conversion cannot run out of room and its error
  // code needs no check.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  put({buf, static_cast<size_t>(r.ptr - buf)});
}

void StickyWriter::hex2(uint8_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // High nibble first, with leading zeros kept: 0x0A gives "0a".
  const char buf[2] = {kDigits[v >> 4], kDigits[v & 0xF]};
  put({buf, 2});
}

void StickyWriter::spaces(size_t n) {
  static constexpr std::string_view kSpaces = "                                ";
  // A run longer than kSpaces goes out in several writes, the last one cut to what is left. The
  // error check ends the loop early, since put would do nothing for the rest of a long run.
  while (n > 0 && !error_) {
    const size_t k = std::min(n, kSpaces.size());
    put(kSpaces.substr(0, k));
    n -= k;
  }
}

// ---- colours ----

void VTFormatter::formatColor(const ansi::Palette* palette, StickyWriter& w, int code,
                              const page::Color& c) {
  ansi::RGB rgb = c.rgb;
  switch (c.tag) {
    case page::Color::Tag::none:
      // Writing nothing leaves the default colour, because formatStyleOpen resets all attributes
      // before it calls this.
      return;
    case page::Color::Tag::palette:
      // Code 38 with index 1 becomes ESC[38;5;1m here, which leaves the actual colour to the
      // receiving terminal. With a palette the entry's RGB replaces c.rgb and takes the direct
      // form below, ESC[38;2;r;g;bm.
      if (palette == nullptr) {
        w.write(kEsc, "[");
        w.number(static_cast<uint64_t>(code));
        w.write(";5;");
        w.number(c.index);
        w.write("m");
        return;
      }
      rgb = (*palette)[c.index];
      break;
    case page::Color::Tag::rgb:
      break;
  }
  w.write(kEsc, "[");
  w.number(static_cast<uint64_t>(code));
  w.write(";2;");
  w.number(rgb.r);
  w.write(";");
  w.number(rgb.g);
  w.write(";");
  w.number(rgb.b);
  w.write("m");
}

void HtmlFormatter::formatColor(const ansi::Palette* palette, StickyWriter& w,
                                std::string_view name, const page::Color& c) {
  ansi::RGB rgb = c.rgb;
  switch (c.tag) {
    case page::Color::Tag::none:
      return;
    case page::Color::Tag::palette:
      // Index 4 for "color" becomes "color: var(--vt-palette-4);", so the page that embeds the
      // fragment has to define that variable for the colour to show.
      if (palette == nullptr) {
        w.write(name, ": var(--vt-palette-");
        w.number(c.index);
        w.write(");");
        return;
      }
      rgb = (*palette)[c.index];
      break;
    case page::Color::Tag::rgb:
      break;
  }
  w.write(name, ": rgb(");
  w.number(rgb.r);
  w.write(", ");
  w.number(rgb.g);
  w.write(", ");
  w.number(rgb.b);
  w.write(");");
}

// ---- cells and code points ----

void PageFormatter::writeCodepoint(Format emit, StickyWriter& w, uint32_t cp) {
  // These five characters could otherwise be read as markup, so cell text containing "<" would
  // open a tag in the output.
  if (emit == Format::html) {
    switch (cp) {
      case 0x22:
        return w.write("&quot;");
      case 0x26:
        return w.write("&amp;");
      case 0x27:
        return w.write("&#39;");
      case 0x3C:
        return w.write("&lt;");
      case 0x3E:
        return w.write("&gt;");
      default:
        break;
    }
    // A numeric reference keeps the output pure ASCII, so it reads the same in any ASCII-based
    // document encoding: U+00E9 becomes "&#233;".
    if (cp > 0x7F) {
      w.write("&#");
      w.number(cp);
      w.write(";");
      return;
    }
    const char b = static_cast<char>(cp);
    return w.write(std::string_view(&b, 1));
  }
  // Surrogates and values above 0x10FFFF have no UTF-8 encoding, so the replacement character
  // stands in for them.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  std::string buf;  // at most four bytes: stays in the string's inline storage
  unicode::appendUtf8(buf, cp);
  w.write(buf);
}

void PageFormatter::writeCodepointWithReplacement(StickyWriter& w, uint32_t cp) const {
  if (opts.codepoint_map) {
    const CodepointMap map = *opts.codepoint_map;
    // Scanning from the back makes the last matching entry win, and the first hit ends the search.
    // What it writes is not looked up again, so entries that map two code points to each other
    // cannot loop.
    for (size_t i = map.size(); i-- > 0;) {
      const CodepointMapEntry& e = map[i];
      if (cp < e.first || cp > e.last) continue;
      if (e.replacement.tag == Replacement::Tag::codepoint)
        return writeCodepoint(opts.emit, w, e.replacement.codepoint);
      std::string_view s = e.replacement.string;
      // The string is decoded rather than copied so that html escaping applies to it as well: "<b"
      // comes out as "&lt;b". A byte that does not decode yields U+FFFD and is skipped alone. An
      // empty string drops the code point.
      while (!s.empty()) {
        const auto d = unicode::decodeUtf8(s);
        writeCodepoint(opts.emit, w, d ? d->cp : 0xFFFD);
        s.remove_prefix(d ? d->len : 1);
      }
      return;
    }
  }
  writeCodepoint(opts.emit, w, cp);
}

// The base code point goes first and the rest of its grapheme follows, each mapped on its own. The
// lookup takes the cell's address, so pass a reference into the page, not a copy.
void PageFormatter::writeCell(StickyWriter& w, const Cell& cell) const {
  writeCodepointWithReplacement(w, cell.codepoint());
  if (!cell.hasGrapheme()) return;
  for (uint32_t cp : page->lookupGrapheme(&cell))
    writeCodepointWithReplacement(w, cp);
}

// ---- styles ----

void PageFormatter::formatStyleOpen(StickyWriter& w, const page::Style& s,
                                    bool close_previous) const {
  using page::Style;
  using page::Underline;
  if (opts.emit == Format::vt) {
    // The sequences below only switch things on, so without this reset the previous style's
    // attributes would carry over. It also makes close_previous irrelevant in this form.
    w.write(kEsc, "[0m");
    static constexpr std::pair<uint16_t, std::string_view> kFlags[] = {
        {Style::kBold, "[1m"},          {Style::kFaint, "[2m"},     {Style::kItalic, "[3m"},
        {Style::kBlink, "[5m"},         {Style::kInverse, "[7m"},   {Style::kInvisible, "[8m"},
        {Style::kStrikethrough, "[9m"}, {Style::kOverline, "[53m"},
    };
    for (const auto& [flag, seq] : kFlags)
      if (s.flags & flag) w.write(kEsc, seq);
    // Indexed by the underline kind: none, single, double, curly, dotted, dashed.
    static constexpr std::string_view kUnderline[] = {"",      "[4m",   "[4:2m",
                                                      "[4:3m", "[4:4m", "[4:5m"};
    const auto kind = static_cast<size_t>(s.underline());
    // A kind beyond the table is treated like none instead of reading past its end.
    const std::string_view underline = kind < std::size(kUnderline) ? kUnderline[kind] : "";
    if (!underline.empty()) w.write(kEsc, underline);
    VTFormatter::formatColor(opts.palette, w, 38, s.fg_color);
    VTFormatter::formatColor(opts.palette, w, 48, s.bg_color);
    VTFormatter::formatColor(opts.palette, w, 58, s.underline_color);
    return;
  }
  if (opts.emit != Format::html) return;

  // Closing first keeps the divs side by side. Nested ones would compound their effects: faint
  // inside faint would show at opacity 0.25.
  if (close_previous) w.write("</div>");
  w.write("<div style=\"display: inline;");
  HtmlFormatter::formatColor(opts.palette, w, "color", s.fg_color);
  HtmlFormatter::formatColor(opts.palette, w, "background-color", s.bg_color);
  HtmlFormatter::formatColor(opts.palette, w, "text-decoration-color", s.underline_color);
  const bool underlined = s.underline() != Underline::none;
  const bool strike = s.flags & Style::kStrikethrough;
  const bool over = s.flags & Style::kOverline;
  const bool blink = s.flags & Style::kBlink;
  // All the lines share one declaration, because a second text-decoration-line would override the
  // first. Underline with strikethrough gives "text-decoration-line: underline line-through;".
  if (underlined || strike || over || blink) {
    w.write("text-decoration-line:");
    if (underlined) w.write(" underline");
    if (strike) w.write(" line-through");
    if (over) w.write(" overline");
    if (blink) w.write(" blink");
    w.write(";");
    // Indexed by the underline kind, as above.
    static constexpr std::string_view kStyle[] = {"",     "solid",  "double",
                                                  "wavy", "dotted", "dashed"};
    const auto u = static_cast<size_t>(s.underline());
    const std::string_view kind = u < std::size(kStyle) ? kStyle[u] : "";
    if (!kind.empty()) w.write("text-decoration-style: ", kind, ";");
  }
  static constexpr std::pair<uint16_t, std::string_view> kCss[] = {
      {Style::kBold, "font-weight: bold;"},       {Style::kItalic, "font-style: italic;"},
      {Style::kFaint, "opacity: 0.5;"},           {Style::kInvisible, "visibility: hidden;"},
      {Style::kInverse, "filter: invert(100%);"},
  };
  for (const auto& [flag, css] : kCss)
    if (s.flags & flag) w.write(css);
  // The div stays open for the cell text; the next opening with close_previous set, or
  // formatStyleClose, ends it.
  w.write("\">");
}

// After a failure the sink may already hold part of the opening, since each piece is a separate
// write.
Result<void, Error> PageFormatter::formatStyleOpen(Writer& out, const page::Style& s,
                                                   bool close_previous) const {
  StickyWriter w(out);
  formatStyleOpen(w, s, close_previous);
  return w.status();
}

void PageFormatter::formatStyleClose(StickyWriter& w) const {
  switch (opts.emit) {
    case Format::plain:
      return;
    case Format::vt:
      return w.write(kEsc, "[0m");
    case Format::html:
      return w.write("</div>");
  }
}

}  // namespace nuvix::terminal::format
