// Glyph rasterising on FreeType: outlines filled into coverage bitmaps, colour glyphs
// (CBDT strikes, COLR layers) rendered to BGRA and resampled into their box.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/text/font.h"
#include "platform/text/library.h"

#include FT_BITMAP_H
#include FT_OUTLINE_H

namespace platform::text {

namespace {

FT_Fixed fixed(double v) {
  return FT_Fixed(std::lround(v * 65536.0));
}
FT_Pos pos(double v) {
  return FT_Pos(std::lround(v * 64.0));
}

// Fills the outline, placed as the request says, into a coverage bitmap.
Error fillOutline(FT_Outline& outline, const RasterRequest& r, uint8_t* out) {
  if (r.embolden > 0) FT_Outline_Embolden(&outline, pos(r.embolden));
  FT_Outline_Translate(&outline, -pos(r.bounds.x), -pos(r.bounds.y));
  FT_Matrix m{fixed(r.scale_x), 0, 0, fixed(r.scale_y)};
  FT_Outline_Transform(&outline, &m);
  FT_Outline_Translate(&outline, pos(r.dx), pos(r.dy));

  FT_Bitmap target;
  FT_Bitmap_Init(&target);
  target.rows = r.height;
  target.width = r.width;
  target.pitch = int(r.width);
  target.buffer = out;
  target.num_grays = 256;
  target.pixel_mode = FT_PIXEL_MODE_GRAY;
  std::lock_guard guard(fontLibraryLock());
  const FT_Error err = FT_Outline_Get_Bitmap(fontLibrary(), &outline, &target);
  if (err == FT_Err_Out_Of_Memory) return Error::OutOfMemory;
  return err == 0 ? Error::none : Error::NotFound;
}

// Resamples a rendered glyph bitmap (BGRA or grey) into the request's box: each target
// pixel averages a grid of samples, enough to cover the source pixels it spans.
void resample(const FT_Bitmap& src, const RasterRequest& r, uint8_t* out) {
  const double bw = r.bounds.width * r.scale_x, bh = r.bounds.height * r.scale_y;
  if (src.width == 0 || src.rows == 0 || bw <= 0 || bh <= 0) return;
  const double ux = src.width / bw, uy = src.rows / bh;  // source pixels per target pixel
  const int kx = std::clamp(int(std::ceil(ux)), 1, 8), ky = std::clamp(int(std::ceil(uy)), 1, 8);
  const bool bgra = src.pixel_mode == FT_PIXEL_MODE_BGRA;
  const size_t depth = r.color ? 4 : 1;
  for (uint32_t row = 0; row < r.height; ++row) {
    for (uint32_t col = 0; col < r.width; ++col) {
      double acc[4] = {0, 0, 0, 0};
      for (int sy = 0; sy < ky; ++sy) {
        // y upwards from the bitmap's bottom edge, then rows of the source from its top.
        const double y = double(r.height - row) - (sy + 0.5) / ky;
        const double v = (r.dy + bh - y) * uy;
        if (v < 0 || v >= src.rows) continue;
        const uint8_t* line = src.buffer + ptrdiff_t(v) * src.pitch;
        for (int sx = 0; sx < kx; ++sx) {
          const double x = col + (sx + 0.5) / kx;
          const double u = (x - r.dx) * ux;
          if (u < 0 || u >= src.width) continue;
          if (bgra) {
            const uint8_t* p = line + size_t(u) * 4;
            for (int c = 0; c < 4; ++c)
              acc[c] += p[c];
          } else {
            acc[3] += line[size_t(u)];
          }
        }
      }
      const double n = double(kx * ky);
      uint8_t* o = out + (size_t{row} * r.width + col) * depth;
      if (r.color) {
        for (int c = 0; c < 4; ++c)
          o[c] = uint8_t(std::lround(acc[c] / n));
        if (!bgra) o[0] = o[1] = o[2] = o[3];  // grey coverage as white ink
      } else {
        o[0] = uint8_t(std::lround(acc[3] / n));
      }
    }
  }
}

}  // namespace

Error Font::rasterize(const RasterRequest& r, uint8_t* out) const {
  if (face_ == nullptr) return Error::NotFound;
  if (r.width == 0 || r.height == 0) return Error::none;
  if (!r.color && FT_Load_Glyph(face_, r.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
    return fillOutline(face_->glyph->outline, r, out);

  // A colour glyph, or a glyph that exists only as a bitmap.
  if (FT_Load_Glyph(face_, r.glyph, FT_LOAD_COLOR) != 0) return Error::NotFound;
  FT_GlyphSlot slot = face_->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && !r.color)
    return fillOutline(slot->outline, r, out);
  if (slot->format != FT_GLYPH_FORMAT_BITMAP) {
    std::lock_guard guard(fontLibraryLock());
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return Error::NotFound;
  }
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_BGRA && bm.pixel_mode != FT_PIXEL_MODE_GRAY)
    return Error::NotFound;
  resample(bm, r, out);
  return Error::none;
}

}  // namespace platform::text
