// A CPU model of the frame draw: the three built-in programs' maths per pixel, blended
// and stored as an 8-bit target would store them after each step. Frames drawn on the GPU
// are compared with it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "renderer/renderer.h"

namespace nuvix::renderer::testing {

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
  Color operator*(double k) const { return {r * k, g * k, b * k, a * k}; }
  Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
};

inline double linearize(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
inline double unlinearize(double v) {
  return v <= 0.0031308 ? v * 12.92 : std::pow(v, 1 / 2.4) * 1.055 - 0.055;
}
inline double luminance(const Color& c) {
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

inline Color loadColor(const uint8_t* in, bool p3, bool linear) {
  Color c{in[0] / 255.0, in[1] / 255.0, in[2] / 255.0, in[3] / 255.0};
  if (!p3 || linear) {
    c = {linearize(c.r), linearize(c.g), linearize(c.b), c.a};
    if (!p3) {
      c = {0.8225454 * c.r + 0.1773586 * c.g + 0.0000209 * c.b,
           0.0331759 * c.r + 0.9668829 * c.g - 0.0000707 * c.b,
           0.0171495 * c.r + 0.0724234 * c.g + 0.9108230 * c.b, c.a};
    }
    if (!linear) c = {unlinearize(c.r), unlinearize(c.g), unlinearize(c.b), c.a};
  }
  return {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}

inline Color reencode(const Color& c) {
  if (c.a <= 0) return c;
  return {unlinearize(c.r / c.a) * c.a, unlinearize(c.g / c.a) * c.a, unlinearize(c.b / c.a) * c.a,
          c.a};
}

inline double contrastRatio(const Color& a, const Color& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Scene {
  uint32_t width, height;
  Uniforms uniforms;
  const CellBuffers* cells;
  const Atlas* grayscale;
  const Atlas* color;
};

// An 8-bit RGBA target; `srgb` stores colour encoded and blends in linear light.
class TargetModel {
 public:
  TargetModel(uint32_t w, uint32_t h, bool srgb) : w_(w), srgb_(srgb), bytes_(size_t{w} * h * 4) {}

  Color read(uint32_t x, uint32_t y) const {
    const uint8_t* p = &bytes_[(size_t{y} * w_ + x) * 4];
    auto ch = [&](int i) { return srgb_ ? linearize(p[i] / 255.0) : p[i] / 255.0; };
    return {ch(0), ch(1), ch(2), p[3] / 255.0};
  }
  void write(uint32_t x, uint32_t y, const Color& c) {
    uint8_t* p = &bytes_[(size_t{y} * w_ + x) * 4];
    auto store = [&](double v, bool colour) {
      v = std::clamp(v, 0.0, 1.0);
      if (srgb_ && colour) v = unlinearize(v);
      return static_cast<uint8_t>(std::lround(v * 255));
    };
    p[0] = store(c.r, true);
    p[1] = store(c.g, true);
    p[2] = store(c.b, true);
    p[3] = store(c.a, false);
  }
  void blend(uint32_t x, uint32_t y, const Color& src) {
    write(x, y, src + read(x, y) * (1 - src.a));
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  uint32_t w_;
  bool srgb_;
  std::vector<uint8_t> bytes_;
};

inline std::vector<uint8_t> referenceFrame(const Scene& s) {
  const Uniforms& u = s.uniforms;
  const bool p3 = u.use_display_p3;
  const bool linear = u.use_linear_blending;
  TargetModel target(s.width, s.height, linear);
  const int cols = u.grid_size[0];
  const int rows = u.grid_size[1];
  const double cw = u.cell_size[0];
  const double ch = u.cell_size[1];
  const double top = u.grid_padding[0];
  const double left = u.grid_padding[3];
  const auto* cells = reinterpret_cast<const uint8_t*>(s.cells->bg_colors.data());

  // Background colour, then the cell backgrounds.
  const Color bg = loadColor(u.bg_color, p3, linear);
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x) {
      target.write(x, y, bg);
      int gx = static_cast<int>(std::floor((x + 0.5 - left) / cw));
      int gy = static_cast<int>(std::floor((y + 0.5 - top) / ch));
      const uint8_t e = u.padding_extend;
      // Outside the grid on a side that does not extend, the fragment is transparent.
      bool outside = false;
      if (gx < 0 || gx > cols - 1) {
        outside |= !(e & (gx < 0 ? padding_extend::left : padding_extend::right));
        gx = std::clamp(gx, 0, cols - 1);
      }
      if (gy < 0 || gy > rows - 1) {
        outside |= !(e & (gy < 0 ? padding_extend::up : padding_extend::down));
        gy = std::clamp(gy, 0, rows - 1);
      }
      if (!outside) target.blend(x, y, loadColor(cells + (gy * cols + gx) * 4, p3, linear));
    }

  // Glyphs in list order.
  for (const auto& list : s.cells->text_lists)
    for (const CellText& g : list) {
      Color fg = loadColor(g.color, p3, true);
      const Color cell_bg = loadColor(cells + (g.grid_pos[1] * cols + g.grid_pos[0]) * 4, p3, true);
      const Color vbg = cell_bg + loadColor(u.bg_color, p3, true) * (1 - cell_bg.a);
      if (u.min_contrast > 1 && !(g.bools & CellText::kNoMinContrast) &&
          contrastRatio(fg, vbg) < u.min_contrast) {
        fg = contrastRatio({1, 1, 1, 1}, vbg) > contrastRatio({0, 0, 0, 1}, vbg)
                 ? Color{1, 1, 1, 1}
                 : Color{0, 0, 0, 1};
      }
      const bool in_cursor = g.grid_pos[1] == u.cursor_pos[1] &&
                             (g.grid_pos[0] == u.cursor_pos[0] ||
                              (u.cursor_wide && g.grid_pos[0] == u.cursor_pos[0] + 1));
      if (in_cursor && !(g.bools & CellText::kIsCursorGlyph))
        fg = loadColor(u.cursor_color, p3, true);

      const int x0 = static_cast<int>(left + g.grid_pos[0] * cw + g.bearings[0]);
      const int y0 = static_cast<int>(top + g.grid_pos[1] * ch + ch - g.bearings[1]);
      for (uint32_t dy = 0; dy < g.glyph_size[1]; ++dy)
        for (uint32_t dx = 0; dx < g.glyph_size[0]; ++dx) {
          const int x = x0 + static_cast<int>(dx);
          const int y = y0 + static_cast<int>(dy);
          if (x < 0 || y < 0 || x >= static_cast<int>(s.width) || y >= static_cast<int>(s.height))
            continue;
          const uint32_t tx = g.glyph_pos[0] + dx;
          const uint32_t ty = g.glyph_pos[1] + dy;
          Color out;
          if (g.atlas == CellText::kColorAtlas) {
            const uint8_t* t = &s.color->data[(size_t{ty} * s.color->size + tx) * 4];  // B G R A
            Color c{linearize(t[2] / 255.0), linearize(t[1] / 255.0), linearize(t[0] / 255.0),
                    t[3] / 255.0};
            out = linear ? c : reencode(c);
          } else {
            const Color c = linear ? fg : reencode(fg);
            double a = s.grayscale->data[size_t{ty} * s.grayscale->size + tx] / 255.0;
            if (u.use_linear_correction) {
              const double fl = luminance(c);
              const double bl = luminance(vbg);
              if (std::abs(fl - bl) > 0.001) {
                const double mixed = unlinearize(bl) * (1 - a) + unlinearize(fl) * a;
                a = std::clamp((linearize(mixed) - bl) / (fl - bl), 0.0, 1.0);
              }
            }
            out = c * a;
          }
          target.blend(static_cast<uint32_t>(x), static_cast<uint32_t>(y), out);
        }
    }
  return target.bytes();
}

}  // namespace nuvix::renderer::testing
