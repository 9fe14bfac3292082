// The renderer's cell data: one RGBA background per cell (row-major) and the glyph lists,
// drawn in list order. List 0 holds the block cursor (drawn before the text), lists 1 to
// rows the glyphs of row y in list y + 1, and list rows + 1 every other cursor shape.
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/shader_types.h"
#include "renderer/size.h"

namespace nuvix::renderer {

struct CellBuffers {
  GridSize size;
  std::vector<uint32_t> bg_colors;
  std::vector<std::vector<CellText>> text_lists;

  std::vector<CellText>& row(uint16_t y) { return text_lists[size_t{y} + 1]; }
  std::vector<CellText>& blockCursor() { return text_lists.front(); }
  std::vector<CellText>& otherCursor() { return text_lists.back(); }
};

// An RGBA8 background entry as the draw uploads it: R, G, B, A in memory order.
constexpr uint32_t packRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24;
}

// Replaces `out` with the runs of equal, not fully transparent backgrounds of `cells`, row
// by row from the left: what the cell-background program draws.
void backgroundRuns(const CellBuffers& cells, std::vector<CellBgRun>& out);

// Moves the runs of `runs` that are not opaque to `blended` (replacing it), keeping both in
// order. Runs never overlap, so the opaque ones can be stored without blending: over any
// target an opaque colour blends to itself.
void splitOpaqueRuns(std::vector<CellBgRun>& runs, std::vector<CellBgRun>& blended);

}  // namespace nuvix::renderer
