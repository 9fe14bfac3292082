/*
 * Scales and places a glyph's box within one or more cells according to a constraint.
 * constrainInner widens the box to the group it belongs to, picks scale factors, resizes about the
 * centre, aligns the group and finally cuts the glyph's own box back out. Coordinates run
 * rightward and upward from the cell's bottom left corner.
 */
#include "font/render_options.h"

#include <cmath>

namespace nuvix::font {
namespace {

// Minimum and maximum that return the other operand when one is NaN.
double minOf(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? a : b;
}
double maxOf(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

}  // namespace

Constraint Constraint::colorGlyph() {
  // Padding is a fraction of one face width, not of the whole span: two cells with a face width of
  // 10 leave 19.5 pixels.
  Constraint c;
  c.size = Size::fit;
  c.align_horizontal = AlignHorizontal::center;
  c.align_vertical = AlignVertical::center;
  c.pad_left = 0.025;
  c.pad_right = 0.025;
  return c;
}

GlyphBox Constraint::constrainInner(GlyphBox g, const Metrics& m, uint8_t cw) const {
  const double n = (size == Size::stretch && m.face_width > 0.9 * m.face_height)
                       ? 1.0
                       : double(std::min(max_constraint_width, cw));

  // The group the glyph is scaled and placed with.
  const double gw = g.width / relative_width;
  const double gh = g.height / relative_height;
  const double gx = g.x - gw * relative_x;
  const double gy = g.y - gh * relative_y;

  double sx = 1, sy = 1;
  if (size != Size::none) {
    const double h = height == Height::cell ? m.face_height
                     : n >= 2               ? m.icon_height
                                            : m.icon_height_single;
    // Factors that would make the group exactly fill the padded space: two cells of face width 10
    // and a group 16 wide give 1.25.
    const double fx = (n - pad_left - pad_right) * m.face_width / gw;
    const double fy = (1 - pad_top - pad_bottom) * h / gh;
    switch (size) {
      case Size::none:
        break;
      case Size::shrink:
        sx = sy = minOf(minOf(fx, 1), fy);
        break;
      case Size::fit:
        sx = sy = minOf(fx, fy);
        break;
      case Size::fit_grow_one_cell: {
        double k = minOf(fx, fy);
        // Over two or three cells, growth stops at what one cell would hold, but the glyph is
        // never shrunk for it. With a face width of 10 and enough height, a group 8 wide grows by
        // 1.25, while one 16 wide keeps its size.
        if ((n == 2 || n == 3) && k > 1) {
          const double h1 = height == Height::icon ? m.icon_height_single : m.face_height;
          k = maxOf(minOf((1 - pad_left - pad_right) * m.face_width / gw,
                          (1 - pad_top - pad_bottom) * h1 / gh),
                    1);
        }
        sx = sy = k;
        break;
      }
      case Size::stretch:
      default:
        sx = fx;
        sy = fy;
        break;
    }
    // Only narrows: with a ratio of 1, a group scaled to 30 by 20 becomes 20 by 20.
    if (max_xy_ratio && gw * sx > *max_xy_ratio * gh * sy) sx = *max_xy_ratio * gh * sy / gw;
  }

  // Resize the group around its centre.
  const double nw = gw * sx, nh = gh * sy;
  double nx = gx + gw / 2 - nw / 2;
  double ny = gy + gh / 2 - nh / 2;

  if (size != Size::none || align_vertical != AlignVertical::none) {
    const double bottom = pad_bottom * m.face_height + m.face_y;
    // The highest place for the group's lower edge, so its own height is subtracted.
    const double top = m.face_y + m.face_height - nh - pad_top * m.face_height;
    const double mid = (bottom + top) / 2;
    switch (align_vertical) {
      case AlignVertical::none:
        // A group too tall for the space is centred so it overhangs equally: bottom 2 and top -4
        // give -1. Otherwise it moves only as far as needed to fit.
        ny = top < bottom ? mid : maxOf(bottom, minOf(ny, top));
        break;
      case AlignVertical::start:
        ny = bottom;
        break;
      case AlignVertical::end:
        ny = top;
        break;
      case AlignVertical::center:
      default:
        ny = mid;
        break;
    }
  }

  if (size != Size::none || align_horizontal != AlignHorizontal::none) {
    const double left = pad_left * m.face_width;
    const double cells = double((uint32_t(n) - 1) % 4);
    // Further cells advance by the whole-pixel cell_width, but the last one ends at face_width.
    // Widths of 10 and 9.6 over two cells put the limit at 19.6, less the group and padding.
    const double right =
        m.face_width + double(m.cell_width) * cells - nw - pad_right * m.face_width;
    switch (align_horizontal) {
      case AlignHorizontal::none:
        // The left limit is applied last here and in the cases below, so a group that is too wide
        // spills to the right.
        nx = maxOf(left, minOf(nx, right));
        break;
      case AlignHorizontal::start:
        nx = left;
        break;
      case AlignHorizontal::end:
        nx = maxOf(left, right);
        break;
      case AlignHorizontal::center:
        nx = maxOf(left, (left + right) / 2);
        break;
      case AlignHorizontal::center_first:
      default:
        nx = maxOf(left, (left + m.face_width - nw - pad_right * m.face_width) / 2);
        break;
    }
  }

  // Takes the glyph's share of the resized group, using the same fractions that built the group.
  return GlyphBox{g.width * sx, g.height * sy, nx + relative_x * nw, ny + relative_y * nh};
}

}  // namespace nuvix::font
