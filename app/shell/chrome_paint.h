// Drawing helpers of the app's chrome: colours, rounded rectangles and one-font text with
// wrapping and truncation, on Cairo's own text API (DejaVu Sans from fontconfig).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/theme.h"

typedef struct _cairo cairo_t;

namespace velmoterm::shell {

void setColor(cairo_t* cr, const runtime::Color& c, double opacity = 1);
// A rectangle with round corners of `radius` (at most half the shorter side).
void roundedRectPath(cairo_t* cr, double x, double y, double width, double height, double radius);

struct TextStyle {
  double size = 12;
  bool semibold = false;
};

// Selects the style's face and size on `cr`.
void useTextStyle(cairo_t* cr, const TextStyle& style);
// The advance width of `text` in the style.
double textWidth(const TextStyle& style, std::string_view text);
// The height of one line (ascent plus descent) in the style.
double lineHeight(const TextStyle& style);
double ascent(const TextStyle& style);

// `text` broken into lines that fit `width`: at spaces where it can, inside a word where
// a word alone is too wide; line feeds start a new line. At most `maxLines`: the last
// one kept ends in "…" when text was cut.
std::vector<std::string> wrapText(const TextStyle& style, std::string_view text, double width,
                                  size_t maxLines);

// Draws `lines` with their first baseline `ascent` below `y`, one line height apart.
void drawLines(cairo_t* cr, const TextStyle& style, const std::vector<std::string>& lines, double x,
               double y);

}  // namespace velmoterm::shell
