// Helpers for the sprite tests: metrics for a cell size, rendering a codepoint, and
// reading the rendered glyph back in cell coordinates through its bitmap and offsets (the
// way the atlas and the renderer place it), as pictures of '#' (255), '.' (0) and '+'
// (anything between).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "font/sprite/face.h"

namespace nuvix::font::sprite::testing {

// Metrics of a W × H cell with light lines `t` wide, the underline two rows above the
// bottom, the strikethrough in the middle and the overline on the top row.
inline Metrics cellMetrics(uint32_t w, uint32_t h, uint32_t t) {
  Metrics m;
  m.cell_width = w;
  m.cell_height = h;
  m.cell_baseline = h / 4;
  m.underline_position = h - h / 4 + 1;
  m.underline_thickness = t;
  m.strikethrough_position = h / 2;
  m.strikethrough_thickness = t;
  m.overline_position = 0;
  m.overline_thickness = t;
  m.box_thickness = t;
  m.cursor_thickness = t;
  return m;
}

// A rendered glyph placed against its cell.
struct Glyph {
  Canvas canvas;
  Bitmap bitmap;
  uint32_t cell_height = 0;

  // The glyph's byte at cell point (x, y); 0 outside the bitmap.
  uint8_t at(int64_t x, int64_t y) const {
    const int64_t bx = x - bitmap.offset_x;
    const int64_t by = y - (int64_t{cell_height} - bitmap.offset_y);
    if (bx < 0 || by < 0 || bx >= bitmap.width || by >= bitmap.height) return 0;
    return bitmap.row(static_cast<uint32_t>(by))[bx];
  }

  // Rows y0..y1 and columns x0..x1 (ends excluded) as text, one line per row.
  std::string picture(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
    std::string out;
    for (int64_t y = y0; y < y1; ++y) {
      for (int64_t x = x0; x < x1; ++x) {
        const uint8_t a = at(x, y);
        out += a == 255 ? '#' : a == 0 ? '.' : '+';
      }
      out += '\n';
    }
    return out;
  }

  // Summed coverage (0 to 1 per pixel) of the rectangle, ends excluded.
  double coverage(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
    double sum = 0;
    for (int64_t y = y0; y < y1; ++y) {
      for (int64_t x = x0; x < x1; ++x)
        sum += at(x, y) / 255.0;
    }
    return sum;
  }
};

inline Glyph render(uint32_t cp, const Metrics& m, uint32_t cells = 1) {
  Face face{m};
  auto r = face.renderGlyph(Allocator::heap(), cp, cells);
  EXPECT_TRUE(r.ok()) << std::hex << "U+" << cp;
  Glyph g;
  if (!r) return g;
  g.canvas = std::move(*r);
  g.bitmap = g.canvas.bitmap();
  g.cell_height = m.cell_height;
  return g;
}

// A pixel rectangle in cell coordinates, ends excluded.
struct Rect {
  int64_t x0, y0, x1, y1;
};

// Checks every pixel of the cell and a cell's size around it: `alpha` inside the union of
// the rectangles, 0 elsewhere.
inline void expectOnly(const Glyph& g, uint32_t w, uint32_t h, const std::vector<Rect>& rects,
                       uint8_t alpha, const std::string& what) {
  for (int64_t y = -int64_t(h); y < 2 * int64_t(h); ++y) {
    for (int64_t x = -int64_t(w); x < 2 * int64_t(w); ++x) {
      bool in = false;
      for (const Rect& r : rects)
        in |= x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
      ASSERT_EQ(g.at(x, y), in ? alpha : 0) << what << " at " << x << "," << y;
    }
  }
}

// Joins rows into the text picture() produces.
inline std::string rows(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

}  // namespace nuvix::font::sprite::testing
