// Symbols for Legacy Computing (U+1FB00 to U+1FBEF): sextants, smooth mosaics, eighth and
// third blocks, checkerboards, diagonal fills and lines, and circle pieces, drawn into the
// metrics' cell so that they tile without gaps.
#pragma once

#include "font/sprite/draw/common.h"

namespace nuvix::font::sprite::draw::symbols_for_legacy_computing {

Status draw1FB00_1FB3B(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);
Status draw1FB3C_1FB67(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);
Status draw1FB68_1FB6F(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);
Status draw1FB70_1FB75(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);
Status draw1FB76_1FB7B(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);
Status draw1FB7C_1FB97(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);
Status draw1FB98(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status draw1FB99(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status draw1FB9A_1FB9F(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);
Status draw1FBA0_1FBAE(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);
Status draw1FBAF(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status draw1FBBD(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status draw1FBBE(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status draw1FBBF(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status draw1FBCE(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status draw1FBCF(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status draw1FBD0_1FBDF(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);
Status draw1FBE0_1FBEF(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);

enum class Edge : uint8_t { left, upper, right, lower };

// The triangle between the cell's centre (rounded to whole pixels) and one edge's corners.
Status edgeTriangle(const Metrics& m, Canvas& canvas, Edge edge);
// Alternating quarter-width columns in bands of about a quarter width's height.
void checkerboardFill(const Metrics& m, Canvas& canvas, uint32_t parity);
// A circle of radius min(W, H)/2 about a point of the cell, clipped to the cell: a ring
// of the line thickness whose outer edge lies on the radius, or a disc.
void circle(const Metrics& m, Canvas& canvas, Point centre, bool filled);

}  // namespace nuvix::font::sprite::draw::symbols_for_legacy_computing
