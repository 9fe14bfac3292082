/*
 * Allocates a padded block of alpha bytes and lets two writers share it: direct byte writes, and
 * Cairo through a surface laid over the same memory. The surface is made at the first path
 * drawing, and each drawing context marks it dirty on entry and flushes it after drawing, so both
 * writers see each other's ink. Margins are kept apart from the bytes: clipping and trimming move
 * them, and the final view is cut by them. Clip before trimming, since clipping overwrites the
 * margins and trimming grows them.
 */
#include "font/sprite/canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace nuvix::font::sprite {

Result<Canvas, Error> Canvas::create(Allocator allocator, uint32_t width, uint32_t height) {
  // Integer quarters: a 10 × 20 box gets 2 and 5 pixels of padding a side, so the surface is 14 ×
  // 30. The sums are made in 64 bits, so a huge width cannot wrap past the checks below.
  const uint64_t pad_x = width / 4;
  const uint64_t pad_y = height / 4;
  const uint64_t w = width + 2 * pad_x;
  const uint64_t h = height + 2 * pad_y;
  if (w == 0) return Err(Error::InvalidWidth);
  if (h == 0) return Err(Error::InvalidHeight);
  constexpr uint64_t kMax = std::numeric_limits<int32_t>::max();
  if (w > kMax || h > kMax) return Err(Error::OutOfMemory);
  // Cairo rounds rows up to its own alignment (14 bytes become 16) and returns -1 for a width it
  // cannot represent.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, static_cast<int>(w));
  if (stride <= 0) return Err(Error::OutOfMemory);
  const uint64_t bytes = static_cast<uint64_t>(stride) * h;
  if (bytes > std::numeric_limits<size_t>::max() / 2) return Err(Error::OutOfMemory);

  auto* data = static_cast<uint8_t*>(allocator.alloc(bytes, 16));
  if (data == nullptr) return Err(Error::OutOfMemory);
  std::memset(data, 0, bytes);

  Canvas c;
  c.allocator_ = allocator;
  c.data_ = data;
  c.width_ = static_cast<int32_t>(w);
  c.height_ = static_cast<int32_t>(h);
  c.stride_ = static_cast<uint32_t>(stride);
  c.padding_x = static_cast<uint32_t>(pad_x);
  c.padding_y = static_cast<uint32_t>(pad_y);
  return c;
}

Canvas::Canvas(Canvas&& o) noexcept {
  *this = std::move(o);
}

// The bytes stay where they are and only their pointer moves, so a Cairo surface already laid over
// them remains valid. The source ends up with null pointers, and its destructor frees nothing.
Canvas& Canvas::operator=(Canvas&& o) noexcept {
  if (this == &o) return *this;
  release();
  allocator_ = o.allocator_;
  data_ = std::exchange(o.data_, nullptr);
  width_ = std::exchange(o.width_, 0);
  height_ = std::exchange(o.height_, 0);
  stride_ = std::exchange(o.stride_, 0);
  surface_ = std::exchange(o.surface_, nullptr);
  padding_x = std::exchange(o.padding_x, 0);
  padding_y = std::exchange(o.padding_y, 0);
  trim_top = std::exchange(o.trim_top, 0);
  trim_left = std::exchange(o.trim_left, 0);
  trim_right = std::exchange(o.trim_right, 0);
  trim_bottom = std::exchange(o.trim_bottom, 0);
  return *this;
}

Canvas::~Canvas() {
  release();
}

// The surface goes before the bytes it points into. Stride times height gives the size that create
// allocated, so neither may change while the bytes are held.
void Canvas::release() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  surface_ = nullptr;
  if (data_ != nullptr) allocator_.free(data_, size_t{stride_} * static_cast<size_t>(height_), 16);
  data_ = nullptr;
}

cairo_surface_t* Canvas::surface() {
  if (surface_ == nullptr && data_ != nullptr) {
    cairo_surface_t* s = cairo_image_surface_create_for_data(data_, CAIRO_FORMAT_A8, width_,
                                                             height_, static_cast<int>(stride_));
    // Cairo reports failure through an error surface, not a null pointer. Nothing is stored on
    // failure, so the next call tries again.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return nullptr;
    }
    surface_ = s;
  }
  return surface_;
}

uint8_t Canvas::at(int64_t x, int64_t y) const {
  const int64_t sx = x + padding_x;
  const int64_t sy = y + padding_y;
  if (sx < 0 || sy < 0 || sx >= width_ || sy >= height_) return 0;
  return data_[sy * stride_ + sx];
}

void Canvas::rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t alpha) {
  // Clamped to the surface, not the cell: with padding 2, columns -5 to 3 become surface columns 0
  // to 5. An empty canvas has width 0 and returns below before its null bytes are touched.
  const int64_t sx0 = std::max<int64_t>(x0 + padding_x, 0);
  const int64_t sx1 = std::min<int64_t>(x1 + padding_x, width_);
  const int64_t sy0 = std::max<int64_t>(y0 + padding_y, 0);
  const int64_t sy1 = std::min<int64_t>(y1 + padding_y, height_);
  if (sx0 >= sx1 || sy0 >= sy1) return;
  for (int64_t y = sy0; y < sy1; ++y) {
    std::memset(data_ + y * stride_ + sx0, alpha, static_cast<size_t>(sx1 - sx0));
  }
}

Status Canvas::triangle(Point p0, Point p1, Point p2, uint8_t alpha) {
  DrawContext ctx(*this);
  ctx.moveTo(p0);
  ctx.lineTo(p1);
  ctx.lineTo(p2);
  ctx.closePath();
  return ctx.fill(alpha);
}

// Moves the margins without erasing ink, so at() still sees what lies in the padding.
void Canvas::clipToCell() {
  trim_top = trim_bottom = padding_y;
  trim_left = trim_right = padding_x;
}

// On an unclipped canvas the blank padding turns to 255 and becomes part of the glyph. The filler
// bytes at the end of each row are left alone.
void Canvas::invert() {
  for (int32_t y = 0; y < height_; ++y) {
    uint8_t* row = data_ + size_t(y) * stride_;
    for (int32_t x = 0; x < width_; ++x)
      row[x] = static_cast<uint8_t>(255 - row[x]);
  }
}

void Canvas::flipHorizontal() {
  for (int32_t y = 0; y < height_; ++y) {
    uint8_t* row = data_ + size_t(y) * stride_;
    std::reverse(row, row + width_);
  }
  // The margins belong to the ink and so change sides with it.
  std::swap(trim_left, trim_right);
}

// Margins are added and compared with the size, never subtracted from it, so the unsigned values
// cannot wrap. On a blank canvas the top margin takes all rows; columns then have no rows to test,
// count as blank, and the left margin takes the rest.
void Canvas::trim() {
  const uint32_t w = static_cast<uint32_t>(width_);
  const uint32_t h = static_cast<uint32_t>(height_);
  auto rowBlank = [&](uint32_t y) {
    for (uint32_t x = trim_left; x + trim_right < w; ++x) {
      if (data_[size_t(y) * stride_ + x] != 0) return false;
    }
    return true;
  };
  auto columnBlank = [&](uint32_t x) {
    for (uint32_t y = trim_top; y + trim_bottom < h; ++y) {
      if (data_[size_t(y) * stride_ + x] != 0) return false;
    }
    return true;
  };
  while (trim_top + trim_bottom < h && rowBlank(trim_top))
    ++trim_top;
  while (trim_top + trim_bottom < h && rowBlank(h - 1 - trim_bottom))
    ++trim_bottom;
  while (trim_left + trim_right < w && columnBlank(trim_left))
    ++trim_left;
  while (trim_left + trim_right < w && columnBlank(w - 1 - trim_right))
    ++trim_right;
}

Bitmap Canvas::bitmap() const {
  Bitmap b;
  if (data_ == nullptr) return b;
  const uint64_t w = static_cast<uint64_t>(width_);
  const uint64_t h = static_cast<uint64_t>(height_);
  // The min keeps margins larger than the surface from wrapping round to a huge size.
  b.width = static_cast<uint32_t>(w - std::min<uint64_t>(w, uint64_t{trim_left} + trim_right));
  b.height = static_cast<uint32_t>(h - std::min<uint64_t>(h, uint64_t{trim_top} + trim_bottom));
  if (b.width == 0 || b.height == 0) return Bitmap{};
  b.stride = stride_;
  b.pixels = data_ + size_t{trim_top} * stride_ + trim_left;
  b.offset_x = static_cast<int32_t>(int64_t{trim_left} - padding_x);
  // For a cell 20 high with padding 5 and ink in its bottom 4 rows, trim_bottom is 5 and the
  // offset is 4 + 5 - 5 = 4.
  b.offset_y = static_cast<int32_t>(int64_t{b.height} + trim_bottom - padding_y);
  return b;
}

// ---- DrawContext ----

DrawContext::DrawContext(Canvas& canvas) : canvas_(canvas) {
  cairo_surface_t* s = canvas.surface();
  if (s == nullptr) return;
  // Rectangles may have changed the bytes behind Cairo's back since its last drawing.
  cairo_surface_mark_dirty(s);
  cr_ = cairo_create(s);
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr_);
    // With a null context the path calls do nothing and the next fill or stroke reports the error.
    cr_ = nullptr;
    return;
  }
  cairo_set_tolerance(cr_, 0.1);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  cairo_set_miter_limit(cr_, 10.0);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  cairo_translate(cr_, canvas.padding_x, canvas.padding_y);
}

DrawContext::~DrawContext() {
  if (cr_ == nullptr) return;
  cairo_destroy(cr_);
  cairo_surface_flush(canvas_.surface_);
}

void DrawContext::moveTo(Point p) {
  if (cr_) cairo_move_to(cr_, p.x, p.y);
}
void DrawContext::lineTo(Point p) {
  if (cr_) cairo_line_to(cr_, p.x, p.y);
}
void DrawContext::curveTo(Point c1, Point c2, Point end) {
  if (cr_) cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
}
void DrawContext::arc(Point centre, double radius, double a0, double a1) {
  // Cairo joins an existing current point to the start of the arc with a line; newSubPath
  // beforehand prevents that.
  if (cr_) cairo_arc(cr_, centre.x, centre.y, radius, a0, a1);
}
void DrawContext::newSubPath() {
  if (cr_) cairo_new_sub_path(cr_);
}
void DrawContext::closePath() {
  if (cr_) cairo_close_path(cr_);
}

// Cairo's error status sticks to the context, so this one check also covers the path calls before
// it. The callers have ruled out a null context.
Status DrawContext::finish() {
  const cairo_status_t st = cairo_status(cr_);
  cairo_surface_flush(canvas_.surface_);
  if (st == CAIRO_STATUS_SUCCESS) return ok();
  if (st == CAIRO_STATUS_NO_MEMORY) return Err(Error::OutOfMemory);
  return Err(Error::DrawFailed);
}

Status DrawContext::fill(uint8_t alpha) {
  if (cr_ == nullptr) return Err(Error::OutOfMemory);
  // The surface stores alpha alone, so the black is irrelevant. Fills blend: alpha 128 over 128
  // gives about 192, where rect would leave 128.
  cairo_set_source_rgba(cr_, 0, 0, 0, alpha / 255.0);
  cairo_fill(cr_);
  return finish();
}

Status DrawContext::stroke(double width, LineCap cap) {
  if (cr_ == nullptr) return Err(Error::OutOfMemory);
  cairo_set_source_rgba(cr_, 0, 0, 0, 1);
  cairo_set_line_width(cr_, width);
  cairo_set_line_cap(cr_, cap == LineCap::round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_stroke(cr_);
  return finish();
}

Status DrawContext::innerStroke(double width) {
  if (cr_ == nullptr) return Err(Error::OutOfMemory);
  cairo_save(cr_);
  // The preserving form keeps the path for the stroke below; a plain clip would consume it. The
  // restore then lifts the clip, so later drawing on this context is not confined to this shape.
  cairo_clip_preserve(cr_);
  cairo_set_source_rgba(cr_, 0, 0, 0, 1);
  cairo_set_line_width(cr_, 2 * width);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
  cairo_stroke(cr_);
  cairo_restore(cr_);
  return finish();
}

}  // namespace nuvix::font::sprite
