// Branch symbols (U+F5D0 to U+F60D): the lines, rounded corners, fading lines and nodes of
// branch graphs, built on the box-drawing engine.
#pragma once

#include "font/sprite/draw/common.h"

namespace nuvix::font::sprite::draw::branch {

enum class Fade : uint8_t { out_right, in_from_left, out_down, in_from_top };

// Node code bits: lines up, right, down, left, and a filled (else hollow) circle.
enum NodeBits : uint8_t {
  node_up = 1,
  node_right = 2,
  node_down = 4,
  node_left = 8,
  node_filled = 16
};

Status drawF5D0_F60D(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                     const Metrics& m);

// A light line whose alpha falls from 255 to 0 (or rises from 0) along its length.
void fadingLine(const Metrics& m, Canvas& canvas, Fade fade);
// A circle as large as fits the cell about the light lines' crossing, with lines from it.
void branchNode(const Metrics& m, Canvas& canvas, uint8_t code);

}  // namespace nuvix::font::sprite::draw::branch
