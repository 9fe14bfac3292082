// Box drawing (U+2500 to U+257F): line sets with their junction rules, dashed lines,
// rounded corners and diagonals, drawn into the metrics' cell so that lines meet exactly
// at cell edges. The line engine also serves the branch symbols, powerline separators and
// some legacy computing symbols.
#pragma once

#include "font/sprite/draw/common.h"

namespace nuvix::font::sprite::draw::box {

enum class Style : uint8_t { none = 0, light = 1, heavy = 2, double_ = 3 };

// Four arms; packed as a byte two bits each: up (bits 0-1), right, down, left (bits 6-7).
struct Lines {
  Style up = Style::none;
  Style right = Style::none;
  Style down = Style::none;
  Style left = Style::none;

  static constexpr Lines fromByte(uint8_t b) {
    return {Style(b & 3), Style((b >> 2) & 3), Style((b >> 4) & 3), Style((b >> 6) & 3)};
  }
};

enum class Corner : uint8_t { down_right, down_left, up_left, up_right };  // ╭ ╮ ╯ ╰

Status draw2500_257F(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                     const Metrics& m);

// Draws one line set; light lines are box_thickness wide, heavy twice that, a double
// line two light lines with a light line's width between them.
void linesChar(const Metrics& m, Canvas& canvas, Lines lines);
// A rounded corner: a stroked path from the middle of one edge to the middle of another.
Status arc(const Metrics& m, Canvas& canvas, Corner corner);
// ╱ and ╲, extended past the cell corners so that neighbouring cells join.
void lightDiagonalUpperRightToLowerLeft(const Metrics& m, Canvas& canvas);
void lightDiagonalUpperLeftToLowerRight(const Metrics& m, Canvas& canvas);
// `n` dashes of `thickness` separated by gaps of up to `gap`.
void dashHorizontal(const Metrics& m, Canvas& canvas, uint32_t n, uint32_t thickness, uint32_t gap);
void dashVertical(const Metrics& m, Canvas& canvas, uint32_t n, uint32_t thickness, uint32_t gap);

}  // namespace nuvix::font::sprite::draw::box
