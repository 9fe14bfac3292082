/*
 * Measures, wraps and draws the chrome's text and shapes with Cairo's own text calls. Measuring
 * and drawing both select their font through useTextStyle, so lines broken by wrapText are painted
 * in the face and size they were measured in. Each measurement builds its own 1×1 context, which
 * lets callers lay text out before they have anything to draw on. No state is kept between calls.
 */
#include "shell/chrome_paint.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace velmoterm::shell {

namespace {

constexpr const char* kChromeFontFamily = "DejaVu Sans";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// A context on a 1×1 image surface, for measuring.
struct Measure {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  ~Measure() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

// The length of the UTF-8 sequence starting with `lead` (1 for a stray byte).
size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xf0 && lead < 0xf8) return 4;
  if (lead >= 0xe0) return lead < 0xf0 ? 3 : 1;
  if (lead >= 0xc0) return 2;
  return 1;
}

// The longest prefix of `text` (whole code points) that fits `width`; at least one code
// point.
size_t fittingPrefix(const TextStyle& style, std::string_view text, double width) {
  size_t end = 0;
  while (end < text.size()) {
    // The min stops at the end of the text when its last sequence is cut short.
    const size_t next =
        std::min(text.size(), end + sequenceLength(static_cast<unsigned char>(text[end])));
    // The test on end lets the first code point through even when it alone is too wide; without it
    // wrapText could take nothing and loop forever.
    if (end > 0 && textWidth(style, text.substr(0, next)) > width) break;
    end = next;
  }
  return end;
}

// Cuts `line` so that it fits `width` with the ellipsis after it.
std::string withEllipsis(const TextStyle& style, std::string line, double width) {
  while (!line.empty() && textWidth(style, line + std::string(kEllipsis)) > width) {
    size_t cut = line.size() - 1;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so that a whole code point goes, never
    // part of one.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80)
      --cut;
    line.resize(cut);
  }
  // Spaces go last, so the ellipsis follows a word directly. A line cut down to nothing becomes
  // the ellipsis alone, whatever the width.
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  return line + std::string(kEllipsis);
}

}  // namespace

void setColor(cairo_t* cr, const runtime::Color& c, double opacity) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * opacity);
}

void roundedRectPath(cairo_t* cr, double x, double y, double width, double height, double radius) {
  // A 100 by 38 rectangle with radius 30 gets 19, a full capsule; a negative radius gives square
  // corners.
  const double r = std::max(0.0, std::min(radius, std::min(width, height) / 2));
  // Without a new sub-path Cairo would draw a line from the current point to the first arc. The
  // arcs run clockwise from the top right and Cairo joins them with the straight edges.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + width - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + width - r, y + height - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + height - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void useTextStyle(cairo_t* cr, const TextStyle& style) {
  cairo_select_font_face(cr, kChromeFontFamily, CAIRO_FONT_SLANT_NORMAL,
                         style.semibold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, style.size);
}

double textWidth(const TextStyle& style, std::string_view text) {
  Measure m;
  useTextStyle(m.cr, style);
  // Cairo reads up to a NUL, which a string_view need not have.
  const std::string s(text);
  cairo_text_extents_t extents;
  cairo_text_extents(m.cr, s.c_str(), &extents);
  return extents.x_advance;
}

double lineHeight(const TextStyle& style) {
  Measure m;
  useTextStyle(m.cr, style);
  cairo_font_extents_t extents;
  cairo_font_extents(m.cr, &extents);
  // Rounded up to whole units, while ascent stays exact; drawLines combines the two.
  return std::ceil(extents.ascent + extents.descent);
}

double ascent(const TextStyle& style) {
  Measure m;
  useTextStyle(m.cr, style);
  cairo_font_extents_t extents;
  cairo_font_extents(m.cr, &extents);
  return extents.ascent;
}

std::vector<std::string> wrapText(const TextStyle& style, std::string_view text, double width,
                                  size_t maxLines) {
  std::vector<std::string> lines;
  bool cut = false;
  size_t start = 0;
  while (start <= text.size() && !cut) {
    const size_t feed = text.find('\n', start);
    std::string_view paragraph =
        text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    // Greedy breaking of one paragraph.
    do {
      // Reached only with text still to place, so exactly maxLines lines are not marked as cut.
      // "a\nb" with one line allowed gives "a…".
      if (lines.size() == maxLines) {
        cut = true;
        break;
      }
      std::string_view rest = paragraph;
      size_t take = fittingPrefix(style, rest, width);
      if (take < rest.size()) {
        // Looks one byte past what fits, so a word that ends exactly at the limit stays whole: if
        // "hello" fits out of "hello world", the space at 5 is found and take remains 5. A space
        // at 0 is ignored, as it would give an empty line.
        const size_t space = rest.substr(0, take + 1).rfind(' ');
        if (space != std::string_view::npos && space > 0) take = space;
      }
      std::string line(rest.substr(0, take));
      while (!line.empty() && line.back() == ' ')
        line.pop_back();
      lines.push_back(std::move(line));
      // Spaces at the break are dropped from both sides. The loop tests at its end, so an empty
      // paragraph still yields one empty line.
      paragraph.remove_prefix(take);
      while (!paragraph.empty() && paragraph.front() == ' ')
        paragraph.remove_prefix(1);
    } while (!paragraph.empty());
    if (feed == std::string_view::npos) break;
    start = feed + 1;
    if (start > text.size()) break;
  }
  // With maxLines of 0 there is no line to carry the ellipsis.
  if (cut && !lines.empty()) lines.back() = withEllipsis(style, lines.back(), width);
  return lines;
}

void drawLines(cairo_t* cr, const TextStyle& style, const std::vector<std::string>& lines, double x,
               double y) {
  useTextStyle(cr, style);
  const double a = ascent(style);
  const double h = lineHeight(style);
  for (size_t i = 0; i < lines.size(); ++i) {
    cairo_move_to(cr, x, y + a + h * static_cast<double>(i));
    cairo_show_text(cr, lines[i].c_str());
  }
}

}  // namespace velmoterm::shell
