// Block elements (U+2580 to U+259F): eighths, halves, shades and quadrants of the
// metrics' cell.
#pragma once

#include "font/sprite/draw/common.h"

namespace nuvix::font::sprite::draw::block {

Status draw2580_259F(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                     const Metrics& m);

}  // namespace nuvix::font::sprite::draw::block
