// Part of the Symbols for Legacy Computing Supplement (U+1CC00 to U+1CEBF): box corner
// pieces, separated quadrants and sextants, twelfth and quarter circle pieces, octants,
// sixteenth blocks and circle halves.
#pragma once

#include "font/sprite/draw/common.h"

namespace nuvix::font::sprite::draw::symbols_for_legacy_computing_supplement {

Status draw1CC1B_1CC1E(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);
Status draw1CC21_1CC2F(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);
Status draw1CC30_1CC3F(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);
Status draw1CD00_1CDE5(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);
Status draw1CE00(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status draw1CE01(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status draw1CE0B(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status draw1CE0C(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status draw1CE16_1CE19(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);
Status draw1CE51_1CE8F(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);
Status draw1CE90_1CEAF(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);

// One quarter (q: 0 upper left, 1 upper right, 2 lower left, 3 lower right) of an ellipse
// a cells wide and b cells high (radii), as seen by the cell in column i and row j of the
// ellipse's bounding box, stroked with the light line width inside the box.
Status circlePiece(Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m, int q, int i,
                   int j, double a, double b);

}  // namespace nuvix::font::sprite::draw::symbols_for_legacy_computing_supplement
