// Every sprite codepoint rendered at several cell sizes: none fails, none writes outside
// its canvas, and a contact sheet of all of them is written as a PNG for a person to look
// at (sprite_sheet_*.png next to the test binary).
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "font/sprite/face.h"
#include "font/sprite/sprite_check.h"

namespace nuvix::font::sprite {
namespace {

using testing::cellMetrics;

// The blocks of sixteen codepoints that hold at least one sprite, in order.
std::vector<uint32_t> spriteRows() {
  std::vector<uint32_t> rows;
  const uint32_t ranges[][2] = {{0x2500, 0x28FF},   {0xE0B0, 0xE0DF},   {0xF5D0, 0xF60F},
                                {0x1CC00, 0x1CEBF}, {0x1FB00, 0x1FBEF}, {0x200000, 0x20000F}};
  for (const auto& r : ranges) {
    for (uint32_t base = r[0] & ~0xFu; base <= r[1]; base += 16) {
      for (uint32_t cp = base; cp < base + 16; ++cp) {
        if (Face::hasCodepoint(cp)) {
          rows.push_back(base);
          break;
        }
      }
    }
  }
  return rows;
}

TEST(SpriteSheet, EveryCodepointRendersAtEverySize) {
  struct Size {
    uint32_t w, h, t;
  };
  const Size sizes[] = {{9, 18, 1}, {10, 20, 2}, {8, 17, 1},  {1, 1, 1}, {2, 3, 0},
                        {3, 6, 1},  {4, 4, 3},   {30, 60, 4}, {7, 40, 9}};
  size_t drawn = 0;
  for (const Size& s : sizes) {
    const Metrics m = cellMetrics(s.w, s.h, s.t);
    for (uint32_t base : spriteRows()) {
      for (uint32_t cp = base; cp < base + 16; ++cp) {
        if (!Face::hasCodepoint(cp)) continue;
        for (uint32_t cells : {1u, 2u}) {
          Face face{m};
          auto r = face.renderGlyph(Allocator::heap(), cp, cells);
          ASSERT_TRUE(r.ok()) << std::hex << "U+" << cp << std::dec << " " << s.w << "x" << s.h;
          const Bitmap b = r->bitmap();
          if (b.empty()) continue;
          ++drawn;
          // The bitmap lies within the padded canvas.
          EXPECT_GE(b.offset_x, -int32_t(r->padding_x));
          EXPECT_LE(b.offset_x + int64_t(b.width), int64_t(s.w * cells + r->padding_x));
          EXPECT_LE(b.offset_y, int32_t(s.h + r->padding_y));
          EXPECT_GE(b.offset_y - int64_t(b.height), -int64_t(r->padding_y));
        }
      }
    }
  }
  EXPECT_GT(drawn, 0u);
}

// A 3 × 5 pixel hexadecimal digit font for the row labels (the 2D kit's own text would
// pull in the system's font configuration).
void drawHex(cairo_t* cr, double x, double y, uint32_t value) {
  static constexpr uint16_t kDigits[16] = {
      0x7B6F, 0x2C97, 0x73E7, 0x72CF, 0x5BC9, 0x79CF, 0x79EF, 0x7292,
      0x7BEF, 0x7BCF, 0x2BED, 0x6BAE, 0x7927, 0x6B6E, 0x79E7, 0x79E4,
  };
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%X", value);
  for (int i = 0; i < n; ++i) {
    const int d = text[i] <= '9' ? text[i] - '0' : text[i] - 'A' + 10;
    for (int bit = 0; bit < 15; ++bit) {
      if ((kDigits[d] >> (14 - bit) & 1) == 0) continue;
      cairo_rectangle(cr, x + i * 4 + bit % 3, y + bit / 3, 1, 1);
    }
  }
  cairo_fill(cr);
}

// Draws every sprite at one cell size onto a white sheet, one block of sixteen per row,
// each cell outlined in light grey, scaled up so that single pixels can be seen.
void writeSheet(const Metrics& m, int scale, const std::vector<uint32_t>& rows,
                const std::string& path) {
  const int cw = int(m.cell_width), ch = int(m.cell_height);
  const int gap_x = cw, gap_y = ch / 2, label = 30;
  const int pitch_x = cw + gap_x, pitch_y = ch + gap_y;
  const int width = (label + 16 * pitch_x) * scale;
  const int height = (int(rows.size()) * pitch_y + gap_y) * scale;
  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(sheet);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  for (size_t row = 0; row < rows.size(); ++row) {
    const int y = int(row) * pitch_y + gap_y;
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    drawHex(cr, 2, y + ch / 2.0 - 2, rows[row]);
    for (uint32_t i = 0; i < 16; ++i) {
      const uint32_t cp = rows[row] + i;
      const int x = label + int(i) * pitch_x;
      cairo_set_source_rgb(cr, 0.85, 0.85, 1.0);
      cairo_rectangle(cr, x, y, cw, ch);
      cairo_fill(cr);
      if (!Face::hasCodepoint(cp)) continue;
      Face face{m};
      auto r = face.renderGlyph(Allocator::heap(), cp);
      if (!r || r->bitmap().empty()) continue;
      const Bitmap b = r->bitmap();
      cairo_surface_t* mask =
          cairo_image_surface_create_for_data(const_cast<uint8_t*>(b.pixels), CAIRO_FORMAT_A8,
                                              int(b.width), int(b.height), int(b.stride));
      cairo_save(cr);
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
      cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
      cairo_matrix_t matrix;
      cairo_matrix_init_translate(&matrix, -(x + b.offset_x), -(y + ch - b.offset_y));
      cairo_pattern_set_matrix(pattern, &matrix);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_mask(cr, pattern);
      cairo_pattern_destroy(pattern);
      cairo_restore(cr);
      cairo_surface_destroy(mask);
    }
  }
  cairo_destroy(cr);
  EXPECT_EQ(cairo_surface_write_to_png(sheet, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
  cairo_surface_destroy(sheet);
}

TEST(SpriteSheet, WritesAContactSheetOfEverySprite) {
  const std::string dir = NUVIX_FONT_TEST_OUTPUT_DIR;
  const std::vector<uint32_t> rows = spriteRows();
  writeSheet(cellMetrics(10, 20, 1), 3, rows, dir + "/sprite_sheet_10x20.png");
  writeSheet(cellMetrics(9, 18, 2), 3, rows, dir + "/sprite_sheet_9x18_t2.png");
  // The same in pages of twelve rows, easier on a screen.
  for (size_t first = 0, page = 1; first < rows.size(); first += 12, ++page) {
    const std::vector<uint32_t> part(rows.begin() + first,
                                     rows.begin() + std::min(rows.size(), first + 12));
    const std::string n = std::to_string(page);
    writeSheet(cellMetrics(10, 20, 1), 3, part, dir + "/sprite_sheet_10x20_page" + n + ".png");
    writeSheet(cellMetrics(9, 18, 2), 3, part, dir + "/sprite_sheet_9x18_t2_page" + n + ".png");
  }
  std::FILE* f = std::fopen((dir + "/sprite_sheet_10x20.png").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

}  // namespace
}  // namespace nuvix::font::sprite
