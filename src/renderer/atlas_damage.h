// The part of a glyph atlas a texture has not received yet: nothing, the smallest
// rectangle that holds every glyph placed since, or all of it (a new grid, an atlas
// started afresh).
//
//   AtlasDamage d;
//   d.add(x, y, width, height);   // a glyph the texture lacks
//   if (d.all) upload whole; else if (!d.empty()) upload d's rectangle;
#pragma once

#include <algorithm>
#include <cstdint>

namespace nuvix::renderer {

struct AtlasDamage {
  // [x0, x1) × [y0, y1) in atlas pixels; empty when x1 <= x0.
  uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
  bool all = false;

  static AtlasDamage whole() {
    AtlasDamage d;
    d.all = true;
    return d;
  }
  bool empty() const { return !all && (x1 <= x0 || y1 <= y0); }
  void add(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x + width);
    y1 = std::max(y1, y + height);
  }
  void add(const AtlasDamage& o) {
    all = all || o.all;
    if (!o.empty() && !o.all) add(o.x0, o.y0, o.x1 - o.x0, o.y1 - o.y0);
  }
  friend bool operator==(const AtlasDamage&, const AtlasDamage&) = default;
};

}  // namespace nuvix::renderer
