/*
 * Builds the branch-graph symbols from simple parts. Codepoints up to U+F5ED pick a row of kParts,
 * whose parts are drawn in order onto the same canvas by part(), which hands them to the shared
 * centred lines, fadingLine or the box-drawing arcs. From U+F5EE on, a bit code from kNodes goes
 * to branchNode, which draws lines and a circle. Sizes come from the metrics' cell, so the width
 * and height passed in play no role.
 */
#include "font/sprite/draw/branch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "font/sprite/draw/box.h"

namespace nuvix::font::sprite::draw::branch {

using box::Corner;
using common::sub;

namespace {

// U+F5D0 to U+F5ED, each a few parts drawn in order.
enum Part : uint8_t { none, hline, vline, fade_r, fade_l, fade_d, fade_u, dr, dl, ul, ur };

// Indexed by cp - 0xF5D0, so the order of rows is the order of codepoints: U+F5DA is row 10,
// {vline, ur}. Slots a row leaves out are zero, which is `none`, so `none` must stay the first
// enumerator.
constexpr Part kParts[30][3] = {
    {hline},
    {vline},
    {fade_r},
    {fade_l},
    {fade_d},
    {fade_u},
    {dr},
    {dl},
    {ur},
    {ul},  // ╭ ╮ ╰ ╯
    {vline, ur},
    {vline, dr},
    {ur, dr},
    {vline, ul},
    {vline, dl},
    {ul, dl},
    {dl, hline},
    {dr, hline},
    {dr, dl},
    {ul, hline},
    {ur, hline},
    {ur, ul},
    {vline, ul, ur},
    {vline, dl, dr},
    {hline, dl, ul},
    {hline, ur, dr},
    {vline, ul, dr},
    {vline, ur, dl},
    {hline, ul, dr},
    {hline, ur, dl},
};

// Node codes of U+F5EE to U+F60D: each filled node followed by its hollow twin.
constexpr uint8_t kNodes[32] = {16, 0,  18, 2, 24, 8, 26, 10, 20, 4,  17, 1,  21, 5,  22, 6,
                                28, 12, 19, 3, 25, 9, 23, 7,  29, 13, 30, 14, 27, 11, 31, 15};

Status part(const Metrics& m, Canvas& c, Part p) {
  switch (p) {
    case none:
      return ok();
    case hline:
      common::hlineMiddle(c, m);
      return ok();
    case vline:
      common::vlineMiddle(c, m);
      return ok();
    case fade_r:
      fadingLine(m, c, Fade::out_right);
      return ok();
    case fade_l:
      fadingLine(m, c, Fade::in_from_left);
      return ok();
    case fade_d:
      fadingLine(m, c, Fade::out_down);
      return ok();
    case fade_u:
      fadingLine(m, c, Fade::in_from_top);
      return ok();
    case dr:
      return box::arc(m, c, Corner::down_right);
    case dl:
      return box::arc(m, c, Corner::down_left);
    case ul:
      return box::arc(m, c, Corner::up_left);
    case ur:
      return box::arc(m, c, Corner::up_right);
  }
  return ok();
}

}  // namespace

void fadingLine(const Metrics& m, Canvas& c, Fade fade) {
  const uint32_t t = m.box_thickness;
  const bool horizontal = fade == Fade::out_right || fade == Fade::in_from_left;
  const uint32_t length = horizontal ? m.cell_width : m.cell_height;
  if (t == 0 || length == 0) return;
  const bool out = fade == Fade::out_right || fade == Fade::out_down;
  // The same centring as hlineMiddle and vlineMiddle, so a fading line meets a plain one in the
  // next cell. With a line thicker than the cell, sub gives 0 and the band starts at the edge.
  const int64_t band = sub(horizontal ? m.cell_height : m.cell_width, t) / 2;
  // One step per pixel, so the end value itself is not drawn: at length 10 the step is 25.5,
  // fading out runs from 255 to 26 and fading in from 0 to 230.
  const double step = 255.0 / length;
  double a = out ? 255.0 : 0.0;
  for (int64_t i = 0; i < length; ++i) {
    // Clamped before narrowing, because rounding errors added up over the loop must not wrap the
    // byte.
    const auto alpha = static_cast<uint8_t>(std::clamp<int64_t>(common::roundi(a), 0, 255));
    if (horizontal)
      c.rect(i, band, i + 1, band + t, alpha);
    else
      c.rect(band, i, band + t, i + 1, alpha);
    a += out ? -step : step;
  }
}

void branchNode(const Metrics& m, Canvas& c, uint8_t code) {
  const uint32_t t = m.box_thickness;
  const double W = m.cell_width;
  const double H = m.cell_height;
  const uint32_t light_l = sub(m.cell_width, t) / 2, light_r = light_l + t;
  const uint32_t light_t = sub(m.cell_height, t) / 2, light_b = light_t + t;
  // The centre comes from the line's pixel position rather than W / 2, so circle and lines stay
  // aligned when the space left over is odd: width 10 and t = 1 give light_l = 4 and cx = 4.5.
  const double cx = light_l + t / 2.0;
  const double cy = light_t + t / 2.0;
  const double r = std::min({cx, cy, W - cx, H - cy});
  const double half = t / 2.0;
  // Each line reaches half a line width into the circle's rim.
  if (code & node_up) c.rect(light_l, 0, light_r, int64_t(std::ceil(cy - r + half)));
  // Rounding goes towards the centre so that no gap opens at the rim. In a 10 by 20 cell with t =
  // 2, cx and r are 5 and the line covers columns 9 to 10.
  if (code & node_right) c.rect(int64_t(std::floor(cx + r - half)), light_t, m.cell_width, light_b);
  if (code & node_down) c.rect(light_l, int64_t(std::floor(cy + r - half)), light_r, m.cell_height);
  if (code & node_left) c.rect(0, light_t, int64_t(std::ceil(cx - r + half)), light_b);
  DrawContext ctx(c);
  if (code & node_filled) {
    ctx.arc({cx, cy}, r, 0, 2 * std::numbers::pi);
    ctx.closePath();
    (void)ctx.fill();  // the lines stand on their own if the circle fails
  } else {
    // A stroke lies half on each side of its path, so the radius shrinks by half a line to give
    // the hollow node the outer size of the filled one.
    ctx.arc({cx, cy}, std::max(0.0, r - half), 0, 2 * std::numbers::pi);
    ctx.closePath();
    (void)ctx.stroke(t);
  }
}

Status drawF5D0_F60D(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  if (cp >= 0xF5EE && cp <= 0xF60D) {
    // For example, U+F5F0 reads kNodes[2] = 18, which is node_filled plus node_right.
    branchNode(m, c, kNodes[cp - 0xF5EE]);
    return ok();
  }
  if (cp < 0xF5D0 || cp > 0xF5ED) return ok();
  // Stops at the first part that fails; parts drawn before it stay on the canvas.
  for (Part p : kParts[cp - 0xF5D0]) {
    if (auto st = part(m, c, p); !st) return st;
  }
  return ok();
}

}  // namespace nuvix::font::sprite::draw::branch
