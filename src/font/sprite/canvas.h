// The canvas a sprite glyph is drawn on, and the trimmed bitmap it hands on.
//
// One canvas per glyph: an A8 surface (one alpha byte per pixel, rows top to bottom,
// `stride` bytes apart as the 2D kit wants them) that holds the glyph box plus a quarter
// of its width and height of padding on every side. Drawing works in cell coordinates:
// the origin is the cell's top-left corner, x to the right, y downward, one unit a pixel;
// cell point (x, y) is surface point (x + padding_x, y + padding_y). Ink that lands in the
// padding stays part of the glyph unless the drawing clips to the cell.
//
// Rectangles and single pixels are written straight into the bytes (replacing, not
// blending); paths go through a DrawContext over Cairo with the standard settings:
// tolerance 0.1, the default antialiasing, non-zero winding, source over, an opaque source.
// Writes outside the surface are dropped, never an error.
//
// After drawing, trim() grows the four margins over blank edge rows and columns and
// bitmap() views what is left, ready to be copied row by row into an atlas.
#pragma once

#include <cstddef>
#include <cstdint>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "font/sprite/error.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace nuvix::font::sprite {

struct Point {
  double x = 0;
  double y = 0;
};

// The inked part of a trimmed canvas. `pixels` points at its top-left byte; row r starts
// `r * stride` bytes further. The offsets place it against the cell: offset_x runs from the
// cell's left edge to the bitmap's left edge (negative when it reaches into the left
// padding), offset_y from the cell's bottom edge up to the bitmap's top edge. The pixels
// belong to the canvas: copy them out before it goes.
struct Bitmap {
  const uint8_t* pixels = nullptr;
  uint32_t stride = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t offset_x = 0;
  int32_t offset_y = 0;

  const uint8_t* row(uint32_t r) const { return pixels + size_t{r} * stride; }
  bool empty() const { return width == 0 || height == 0; }
};

class Canvas {
 public:
  // An empty canvas: no surface, an empty bitmap. What a codepoint without a drawing gets.
  Canvas() = default;
  // A zero-filled canvas for a glyph box of width × height pixels, padded by width/4 and
  // height/4 on each side. InvalidWidth or InvalidHeight when the padded size is 0.
  static Result<Canvas, Error> create(Allocator allocator, uint32_t width, uint32_t height);

  Canvas(Canvas&& other) noexcept;
  Canvas& operator=(Canvas&& other) noexcept;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas();

  int32_t width() const { return width_; }    // padded surface width
  int32_t height() const { return height_; }  // padded surface height
  uint32_t stride() const { return stride_; }
  const uint8_t* data() const { return data_; }

  // The byte at cell point (x, y); 0 outside the surface.
  uint8_t at(int64_t x, int64_t y) const;

  // Replaces the byte at cell point (x, y).
  void pixel(int64_t x, int64_t y, uint8_t alpha) { rect(x, y, x + 1, y + 1, alpha); }
  // Replaces the bytes of columns x0 to x1 and rows y0 to y1 (ends excluded); nothing
  // when either range is empty.
  void rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t alpha = 255);
  // Fills the triangle p0, p1, p2 with the standard fill settings.
  Status triangle(Point p0, Point p1, Point p2, uint8_t alpha = 255);

  // Keeps whatever is drawn outside the cell out of the glyph.
  void clipToCell();
  // Every byte b of the surface, padding included, becomes 255 − b.
  void invert();
  // Mirrors the surface left to right (about the cell's vertical centre line).
  void flipHorizontal();

  // Grows the margins over rows and columns that hold only zeros: top, bottom, left,
  // right, each scan inside the margins found so far. A blank canvas trims to nothing.
  void trim();
  Bitmap bitmap() const;

  uint32_t padding_x = 0;
  uint32_t padding_y = 0;
  uint32_t trim_top = 0;
  uint32_t trim_left = 0;
  uint32_t trim_right = 0;
  uint32_t trim_bottom = 0;

 private:
  friend class DrawContext;
  // The Cairo surface over the bytes, created on first use; nullptr when Cairo fails.
  cairo_surface_t* surface();
  void release();

  Allocator allocator_{};
  uint8_t* data_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint32_t stride_ = 0;
  cairo_surface_t* surface_ = nullptr;
};

enum class LineCap : uint8_t { butt, round };

// A Cairo drawing context on a canvas, translated by the padding so that paths are built in
// cell coordinates. Each fill or stroke consumes the path built so far. The context is
// released when it goes out of scope, also on error.
class DrawContext {
 public:
  explicit DrawContext(Canvas& canvas);
  ~DrawContext();
  DrawContext(const DrawContext&) = delete;
  DrawContext& operator=(const DrawContext&) = delete;

  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point c1, Point c2, Point end);
  // A circular arc about `centre` from angle a0 to a1 (radians, clockwise on screen).
  void arc(Point centre, double radius, double a0, double a1);
  void newSubPath();
  void closePath();

  Status fill(uint8_t alpha = 255);
  // Miter joins with limit 10; no dashes.
  Status stroke(double width, LineCap cap = LineCap::butt);
  // Strokes the path so that a line of `width` lies wholly inside the region the path
  // encloses (an open path is closed for the region): the path is stroked twice as wide
  // through a mask of its own filled area, so only the inner half survives.
  Status innerStroke(double width);

 private:
  Status finish();

  Canvas& canvas_;
  cairo_t* cr_ = nullptr;
};

}  // namespace nuvix::font::sprite
