/*
 * Sets colours, adds rounded rectangles and paints blurred shadows on a Cairo context. For a
 * shadow, the caller's function draws into a coverage mask as large as the clip in device pixels;
 * box blurs soften the mask, and the colour is then painted through it. Nothing is kept between
 * calls, and paintShadow() restores the context's transform and source.
 */
#include "keyboard/key_drawing.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmoterm::keyboard {

namespace {

// One pass of a box blur of `width` (odd) samples along rows (`step` 1) or columns
// (`step` stride) of an A8 image.
void boxBlur(uint8_t* data, int count, int lines, int step, int lineStep, int width) {
  const int half = width / 2;
  // Each line is copied first, because the results overwrite samples that later windows still
  // need.
  std::vector<uint8_t> line(static_cast<size_t>(count));
  for (int l = 0; l < lines; ++l) {
    uint8_t* base = data + static_cast<ptrdiff_t>(l) * lineStep;
    for (int i = 0; i < count; ++i)
      line[static_cast<size_t>(i)] = base[static_cast<ptrdiff_t>(i) * step];
    // The running sum starts as the window around sample 0 and then slides, so the cost does not
    // grow with `width`. Samples past the ends count as 0: width 3 over 0, 255, 0 gives 85, 85,
    // 85.
    int sum = 0;
    for (int i = -half; i <= half; ++i)
      if (i >= 0 && i < count) sum += line[static_cast<size_t>(i)];
    for (int i = 0; i < count; ++i) {
      base[static_cast<ptrdiff_t>(i) * step] = static_cast<uint8_t>(sum / width);
      const int out = i - half, in = i + half + 1;
      if (out >= 0) sum -= line[static_cast<size_t>(out)];
      if (in < count) sum += line[static_cast<size_t>(in)];
    }
  }
}

}  // namespace

void setSourceColor(cairo_t* cr, KeyColor c) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

void appendRoundedRect(cairo_t* cr, double x, double y, double width, double height,
                       KeyCornerRadii r) {
  // Half the shorter side at most, so neighbouring corners cannot overlap; the floor of 0 keeps
  // the range valid for std::clamp when a size is negative.
  const double limit = std::max(0.0, std::min(width, height) / 2);
  const auto clamp = [limit](double v) { return std::clamp(v, 0.0, limit); };
  const double tl = clamp(r.topLeft), tr = clamp(r.topRight);
  const double br = clamp(r.bottomRight), bl = clamp(r.bottomLeft);
  // Without a new sub-path, cairo_arc would draw a line from the current point to the first
  // corner. The straight edges come from that same joining between the arcs.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + width - tr, y + tr, tr, -M_PI / 2, 0);
  cairo_arc(cr, x + width - br, y + height - br, br, 0, M_PI / 2);
  cairo_arc(cr, x + bl, y + height - bl, bl, M_PI / 2, M_PI);
  cairo_arc(cr, x + tl, y + tl, tl, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void paintShadow(cairo_t* cr, const std::function<void(cairo_t*)>& draw, KeyColor color,
                 double blurRadius, double dx, double dy) {
  if (color.alpha <= 0) return;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  double sx = 1, sy = 0;
  cairo_user_to_device_distance(cr, &sx, &sy);
  // Pixels per point, measured along a transformed unit vector so that a rotation does not change
  // it; the floor keeps 1 / scale finite.
  const double scale = std::max(std::hypot(sx, sy), 1e-3);
  const double w = std::ceil((x2 - x1) * scale), h = std::ceil((y2 - y1) * scale);
  // Written as a negation so that NaN sizes are turned away too, along with empty and very large
  // clips.
  if (!(w >= 1 && h >= 1 && w < 8192 && h < 8192)) return;
  cairo_surface_t* mask =
      cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(w), static_cast<int>(h));
  cairo_t* m = cairo_create(mask);
  cairo_scale(m, scale, scale);
  cairo_translate(m, dx - x1, dy - y1);
  draw(m);
  cairo_destroy(m);
  cairo_surface_flush(mask);
  // A Gaussian of sigma = radius / 2 as three box blurs in each direction.
  const double sigma = blurRadius / 2 * scale;
  // Three boxes of width n have a variance of (n² - 1) / 4, hence this root; `| 1` makes it odd.
  // Radius 4 at scale 1 gives sigma 2, root 4.12, width 5; radius 0 gives 1, no blur.
  const int box = static_cast<int>(std::lround(std::sqrt(4 * sigma * sigma + 1))) | 1;
  if (box > 1) {
    uint8_t* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    const int iw = static_cast<int>(w), ih = static_cast<int>(h);
    for (int pass = 0; pass < 3; ++pass) {
      boxBlur(data, iw, ih, 1, stride, box);
      boxBlur(data, ih, iw, stride, 1, box);
    }
    cairo_surface_mark_dirty(mask);
  }
  cairo_save(cr);
  // Puts the mask's corner back at the clip's and undoes the scale, so one mask pixel lands on one
  // device pixel.
  cairo_translate(cr, x1, y1);
  cairo_scale(cr, 1 / scale, 1 / scale);
  setSourceColor(cr, color);
  cairo_mask_surface(cr, mask, 0, 0);
  cairo_restore(cr);
  cairo_surface_destroy(mask);
}

}  // namespace velmoterm::keyboard
