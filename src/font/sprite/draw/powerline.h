// Powerline separators of the private use area (U+E0B0 to U+E0BF, U+E0D2, U+E0D4):
// triangles, chevrons, half circles and diagonals that join the cells beside them.
#pragma once

#include "font/sprite/draw/common.h"

namespace nuvix::font::sprite::draw::powerline {

// The signatures match DrawFn, but none of these functions checks `cp`: each draws one fixed
// shape, so the caller must pick the right function for the codepoint.
Status drawE0B0(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status drawE0B1(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status drawE0B2(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
// Draws drawE0B1 and then flips the canvas, so call it before anything else is drawn there. The
// same holds for drawE0B6, drawE0B7 and drawE0D4 with their counterparts.
Status drawE0B3(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status drawE0B4(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status drawE0B5(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status drawE0B6(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status drawE0B7(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status drawE0B8(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
// Sized by the metrics' cell, like drawE0BB; `width` and `height` have no effect.
Status drawE0B9(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status drawE0BA(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status drawE0BB(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status drawE0BC(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status drawE0BE(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
// Two fills with a gap of box_thickness between them; an error from either is returned.
Status drawE0D2(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status drawE0D4(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);

}  // namespace nuvix::font::sprite::draw::powerline
