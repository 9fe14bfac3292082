// Eight triangles of the Geometric Shapes block, filled or outlined inside the cell.
#pragma once

#include "font/sprite/draw/common.h"

namespace nuvix::font::sprite::draw::geometric_shapes {

Status draw25E2_25E5(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                     const Metrics& m);
Status draw25F8_25FA(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                     const Metrics& m);
Status draw25FF(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);

}  // namespace nuvix::font::sprite::draw::geometric_shapes
