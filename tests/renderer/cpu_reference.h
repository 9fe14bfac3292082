// A CPU model of the frame draw: the three built-in programs' maths per pixel, blended
// and stored as an 8-bit target would store them after each step. Frames drawn on the GPU
// are compared with it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "font/atlas.h"
#include "renderer/renderer.h"

namespace nuvix::renderer::testing {

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
  Color operator*(double k) const { return {r * k, g * k, b * k, a * k}; }
  Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
};

// Decodes one sRGB channel in 0 to 1 to linear light. 0.5 becomes about 0.214, while values up to
// 0.04045 take the straight segment near black.
inline double linearize(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// The inverse of linearize(). Its threshold is where the other one's straight segment ends, since
// 0.04045 / 12.92 is about 0.0031308, so a round trip switches branch at the same point.
inline double unlinearize(double v) {
  return v <= 0.0031308 ? v * 12.92 : std::pow(v, 1 / 2.4) * 1.055 - 0.055;
}
// The weights apply to linear light, so callers must decode the colour first.
inline double luminance(const Color& c) {
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

// The target is sRGB: colours keep their primaries whatever the colour-space flag says.
inline Color loadColor(const uint8_t* in, bool linear) {
  Color c{in[0] / 255.0, in[1] / 255.0, in[2] / 255.0, in[3] / 255.0};
  // Decoding has to come before the multiplication by alpha, because the curve is not linear and
  // would give another colour for premultiplied values. Alpha itself is never decoded.
  if (linear) c = {linearize(c.r), linearize(c.g), linearize(c.b), c.a};
  // The result is premultiplied, as TargetModel::blend() expects: bytes {255, 0, 0, 128} give r
  // and a both near 0.502.
  return {c.r * c.a, c.g * c.a, c.b * c.a, c.a};
}

// Takes a premultiplied linear colour to a premultiplied encoded one. The colour is divided by
// alpha, encoded and multiplied again, and zero alpha returns early because there is nothing to
// divide by.
inline Color reencode(const Color& c) {
  if (c.a <= 0) return c;
  return {unlinearize(c.r / c.a) * c.a, unlinearize(c.g / c.a) * c.a, unlinearize(c.b / c.a) * c.a,
          c.a};
}

// The order of the arguments does not matter. Equal colours give 1, and white against black gives
// 1.05 / 0.05 = 21.
inline double contrastRatio(const Color& a, const Color& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Straight-alpha RGBA pixels, rows top to bottom, sRGB-encoded.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

// The image is borrowed, so it must outlive the model and must not be null when drawImages() runs.
struct ImageModel {
  const RgbaImage* image;
  ImageInstance instance;
};

// A font atlas of `size` × `size` pixels holding `pixels` (rows top first), its border
// included.
inline font::Atlas atlasOf(const std::vector<uint8_t>& pixels, uint32_t size,
                           font::Atlas::Format format) {
  auto atlas = font::Atlas::init(Allocator::heap(), size, format);
  // A function that returns a value cannot use ASSERT_TRUE, so a failed init is recorded here and
  // an empty atlas is returned below.
  EXPECT_TRUE(atlas);
  if (!atlas) return {};
  // Only a raw pointer is handed over, so `pixels` must hold size × size entries in the given
  // format.
  atlas->set({0, 0, size, size}, pixels.data());
  return std::move(*atlas);
}

// What referenceFrame() draws from. The pointers are borrowed and must stay valid during the call;
// `bg_image` may be null, and an atlas is read only when a glyph refers to it.
struct Scene {
  uint32_t width, height;
  Uniforms uniforms;
  const CellBuffers* cells;
  const font::Atlas* grayscale;
  const font::Atlas* color;
  std::vector<ImageModel> images[3] = {};  // by ImageLayer
  const RgbaImage* bg_image = nullptr;     // with its record below
  BgImageInstance bg_record = {};
};

// The sample of an sRGB texture at a texel: colour decoded, alpha as stored.
inline Color texel(const RgbaImage& image, int x, int y) {
  // There is no bounds check here: callers clamp the texel or test its range first. Widening to
  // size_t before multiplying keeps large images from overflowing 32 bits.
  const uint8_t* p = &image.rgba[(size_t(y) * image.width + size_t(x)) * 4];
  return {linearize(p[0] / 255.0), linearize(p[1] / 255.0), linearize(p[2] / 255.0), p[3] / 255.0};
}

// An 8-bit RGBA target; `srgb` stores colour encoded and blends in linear light.
class TargetModel {
 public:
  // The bytes start at zero, which is transparent black.
  TargetModel(uint32_t w, uint32_t h, bool srgb) : w_(w), srgb_(srgb), bytes_(size_t{w} * h * 4) {}

  Color read(uint32_t x, uint32_t y) const {
    const uint8_t* p = &bytes_[(size_t{y} * w_ + x) * 4];
    auto ch = [&](int i) { return srgb_ ? linearize(p[i] / 255.0) : p[i] / 255.0; };
    return {ch(0), ch(1), ch(2), p[3] / 255.0};
  }
  void write(uint32_t x, uint32_t y, const Color& c) {
    uint8_t* p = &bytes_[(size_t{y} * w_ + x) * 4];
    auto store = [&](double v, bool colour) {
      // Clamping comes before encoding, and rounding is to the nearest byte. On an sRGB target
      // linear 0.5 encodes to about 0.7354 and is stored as 188; alpha 0.5 would be stored as 128.
      v = std::clamp(v, 0.0, 1.0);
      if (srgb_ && colour) v = unlinearize(v);
      return static_cast<uint8_t>(std::lround(v * 255));
    };
    p[0] = store(c.r, true);
    p[1] = store(c.g, true);
    p[2] = store(c.b, true);
    p[3] = store(c.a, false);
  }
  // A target without colour encoding blends at its own precision, as GL allows for
  // fixed-point buffers: the fragment's colour is stored as 8 bits first.
  void blend(uint32_t x, uint32_t y, const Color& src) {
    // Quantizing the source first matters for exact comparison: 0.25 becomes 64 / 255, about
    // 0.251, before it is mixed with the target.
    const Color s = srgb_ ? src : Color{q(src.r), q(src.g), q(src.b), q(src.a)};
    // The "over" operator for premultiplied colour. A source that is not premultiplied would come
    // out too bright, and each blend is rounded to bytes again by write().
    write(x, y, s + read(x, y) * (1 - s.a));
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  // Rounds a value to the nearest of the 256 levels that a byte can hold.
  static double q(double v) { return std::lround(std::clamp(v, 0.0, 1.0) * 255) / 255.0; }

  uint32_t w_;
  bool srgb_;
  std::vector<uint8_t> bytes_;
};

inline void drawImages(TargetModel& target, const Scene& s, ImageLayer layer) {
  const Uniforms& u = s.uniforms;
  for (const ImageModel& m : s.images[static_cast<size_t>(layer)]) {
    const ImageInstance& in = m.instance;
    // The padding is indexed top first and left last, so [3] is the left edge and [0] the top.
    const double x0 = u.grid_padding[3] + u.cell_size[0] * in.grid_pos[0] + in.cell_offset[0];
    const double y0 = u.grid_padding[0] + u.cell_size[1] * in.grid_pos[1] + in.cell_offset[1];
    for (uint32_t y = 0; y < s.height; ++y)
      for (uint32_t x = 0; x < s.width; ++x) {
        const double fx = (x + 0.5 - x0) / in.dest_size[0];
        const double fy = (y + 0.5 - y0) / in.dest_size[1];
        // Pixel centres are tested against a half-open range, so two images that share an edge do
        // not both cover the pixels along it.
        if (fx < 0 || fy < 0 || fx >= 1 || fy >= 1) continue;
        // Nearest sampling, with the edge texel repeated when the source rectangle leaves the
        // image. With a source x of 2 and width of 4 drawn 8 pixels wide, the fourth pixel has fx
        // = 3.5 / 8, which gives 2 + 1.75 and so texel 3.
        const int tx = std::clamp(int(std::floor(in.source_rect[0] + fx * in.source_rect[2])), 0,
                                  int(m.image->width) - 1);
        const int ty = std::clamp(int(std::floor(in.source_rect[1] + fy * in.source_rect[3])), 0,
                                  int(m.image->height) - 1);
        Color c = texel(*m.image, tx, ty);
        // texel() always decodes, so blending in encoded values needs the colour encoded again,
        // before it is premultiplied.
        if (!u.use_linear_blending) c = {unlinearize(c.r), unlinearize(c.g), unlinearize(c.b), c.a};
        target.blend(x, y, {c.r * c.a, c.g * c.a, c.b * c.a, c.a});
      }
  }
}

// Gives the premultiplied background at one pixel, with the image laid over the background colour.
// In `info` the low four bits are the position, the next two the fit and bit 6 the repeat flag.
inline Color backgroundImagePixel(const Scene& s, uint32_t x, uint32_t y) {
  const Uniforms& u = s.uniforms;
  const double sx = u.screen_size[0], sy = u.screen_size[1];
  const double tw = s.bg_image->width, th = s.bg_image->height;
  const uint8_t info = s.bg_record.info;
  const int fit = (info >> 4) & 3;
  double dw = tw, dh = th;
  if (fit == 0 || fit == 1) {
    // Fit 0 shows the whole image and fit 1 fills the screen. A 100 × 50 image on a 200 × 200
    // screen has ratios 2 and 4, so it is drawn at 200 × 100 or at 400 × 200. Fit 3 matches no
    // branch and keeps the image's own size.
    const double k = fit == 0 ? std::min(sx / tw, sy / th) : std::max(sx / tw, sy / th);
    dw = tw * k;
    dh = th * k;
  } else if (fit == 2) {
    dw = sx;
    dh = sy;
  }
  int position = info & 15;
  // Positions 0 to 8 number a 3 × 3 grid row by row, and larger ones fall back to the centre.
  // Position 5 has column 2 and row 1: flush right and vertically centred.
  if (position > 8) position = 4;
  const double ox = (position % 3) * 0.5 * (sx - dw);
  const double oy = (position / 3) * 0.5 * (sy - dh);
  const double bg_alpha = u.bg_color[3] / 255.0;
  const Color bg = loadColor(u.bg_color, u.use_linear_blending);
  // The colour is made opaque here because the last line multiplies the whole mix by the
  // background's alpha. Zero alpha has no colour to recover and uses black.
  const Color bg_rgb = bg_alpha > 0 ? Color{bg.r / bg_alpha, bg.g / bg_alpha, bg.b / bg_alpha, 1}
                                    : Color{0, 0, 0, 1};
  double tx = (x + 0.5 - ox) * tw / dw;
  double ty = (y + 0.5 - oy) * th / dh;
  if (info & 64) {
    // fmod keeps the sign of its first argument, so the width is added and the remainder taken
    // again: for a width of 10, -3 becomes 7 and 13 becomes 3.
    tx = std::fmod(std::fmod(tx, tw) + tw, tw);
    ty = std::fmod(std::fmod(ty, th) + th, th);
  }
  Color c;
  // Outside an image that does not repeat, the colour stays transparent and the background colour
  // shows.
  if (tx >= 0 && ty >= 0 && tx < tw && ty < th) c = texel(*s.bg_image, int(tx), int(ty));
  if (!u.use_linear_blending) c = {unlinearize(c.r), unlinearize(c.g), unlinearize(c.b), c.a};
  const Color image{c.r * c.a, c.g * c.a, c.b * c.a, c.a};
  // The cap keeps the final alpha within 1. With a background alpha of 0.5, an opacity of 3 is
  // limited to 2, and an opaque texel ends at 2 × 0.5 = 1.
  const double k =
      bg_alpha > 0 ? std::min<double>(s.bg_record.opacity, 1 / bg_alpha) : s.bg_record.opacity;
  return (image * k + bg_rgb * std::max(0.0, 1 - image.a * k)) * bg_alpha;
}

// Paints in layers whose order decides the result: background, images below it, cell backgrounds,
// images below text, glyphs, then images above text. The grid must not be empty, and `bg_colors`
// needs an entry for each cell.
inline std::vector<uint8_t> referenceFrame(const Scene& s) {
  const Uniforms& u = s.uniforms;
  const bool linear = u.use_linear_blending;
  TargetModel target(s.width, s.height, linear);
  const int cols = u.grid_size[0];
  const int rows = u.grid_size[1];
  const double cw = u.cell_size[0];
  const double ch = u.cell_size[1];
  const double top = u.grid_padding[0];
  const double left = u.grid_padding[3];
  const auto* cells = reinterpret_cast<const uint8_t*>(s.cells->bg_colors.data());

  // The background: the image when there is one, else the colour.
  const Color bg = loadColor(u.bg_color, linear);
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x)
      target.write(x, y, s.bg_image ? backgroundImagePixel(s, x, y) : bg);
  drawImages(target, s, ImageLayer::below_background);

  // The cell backgrounds.
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x) {
      // Rounding down, not toward zero, puts pixels before the grid at -1: with left 4 and a width
      // of 8, pixel 3 gives -0.5 / 8, which truncation would count as column 0.
      int gx = static_cast<int>(std::floor((x + 0.5 - left) / cw));
      int gy = static_cast<int>(std::floor((y + 0.5 - top) / ch));
      const uint8_t e = u.padding_extend;
      // Outside the grid on a side that does not extend, the fragment is transparent.
      bool outside = false;
      if (gx < 0 || gx > cols - 1) {
        outside |= !(e & (gx < 0 ? padding_extend::left : padding_extend::right));
        // Clamping lets an extending side take the colour of the nearest edge cell. In a corner
        // both sides must extend, since either one can mark the pixel as outside.
        gx = std::clamp(gx, 0, cols - 1);
      }
      if (gy < 0 || gy > rows - 1) {
        outside |= !(e & (gy < 0 ? padding_extend::up : padding_extend::down));
        gy = std::clamp(gy, 0, rows - 1);
      }
      if (!outside) target.blend(x, y, loadColor(cells + (gy * cols + gx) * 4, linear));
    }
  drawImages(target, s, ImageLayer::below_text);
  // Glyphs in list order.
  for (const auto& list : s.cells->text_lists)
    for (const CellText& g : list) {
      // Text colours are worked out in linear light in both modes, because the contrast test needs
      // it; reencode() converts them later if blending is not linear.
      Color fg = loadColor(g.color, true);
      const Color cell_bg = loadColor(cells + (g.grid_pos[1] * cols + g.grid_pos[0]) * 4, true);
      // The colour the text is judged against: the cell's background over the window's. Images are
      // not taken into account.
      const Color vbg = cell_bg + loadColor(u.bg_color, true) * (1 - cell_bg.a);
      if (u.min_contrast > 1 && !(g.bools & CellText::kNoMinContrast) &&
          contrastRatio(fg, vbg) < u.min_contrast) {
        // Picks whichever of white and black stands out more, with black on a tie. The replacement
        // is opaque, whatever alpha the glyph's colour had.
        fg = contrastRatio({1, 1, 1, 1}, vbg) > contrastRatio({0, 0, 0, 1}, vbg)
                 ? Color{1, 1, 1, 1}
                 : Color{0, 0, 0, 1};
      }
      const bool in_cursor = g.grid_pos[1] == u.cursor_pos[1] &&
                             (g.grid_pos[0] == u.cursor_pos[0] ||
                              (u.cursor_wide && g.grid_pos[0] == u.cursor_pos[0] + 1));
      // This comes after the contrast step, so the cursor's text colour is used as configured. The
      // cursor's own glyph keeps its colour.
      if (in_cursor && !(g.bools & CellText::kIsCursorGlyph)) fg = loadColor(u.cursor_color, true);

      const int x0 = static_cast<int>(left + g.grid_pos[0] * cw + g.bearings[0]);
      // The vertical bearing is measured up from the cell's bottom: with top 3, row 1, height 16
      // and a bearing of 14, the glyph starts at 3 + 16 + 16 - 14 = 21.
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
            const uint8_t* t =
                &s.color->data()[(size_t{ty} * s.color->size() + tx) * 4];  // B G R A
            // A colour glyph ignores `fg`, and its texel is taken as already premultiplied.
            Color c{linearize(t[2] / 255.0), linearize(t[1] / 255.0), linearize(t[0] / 255.0),
                    t[3] / 255.0};
            out = linear ? c : reencode(c);
          } else {
            const Color c = linear ? fg : reencode(fg);
            double a = s.grayscale->data()[size_t{ty} * s.grayscale->size() + tx] / 255.0;
            // Bends the coverage so that blending in linear light gives the luminance that
            // blending encoded values would. At coverage 0.5, white on black becomes about 0.214
            // and black on white about 0.786. Nearly equal luminances are skipped because their
            // difference is the divisor.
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
  drawImages(target, s, ImageLayer::above_text);
  return target.bytes();
}

}  // namespace nuvix::renderer::testing
