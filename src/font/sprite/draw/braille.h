// Braille patterns (U+2800 to U+28FF): up to eight square dots laid out over the glyph box.
#pragma once

#include "font/sprite/draw/common.h"

namespace nuvix::font::sprite::draw::braille {

Status draw2800_28FF(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                     const Metrics& m);

}  // namespace nuvix::font::sprite::draw::braille
