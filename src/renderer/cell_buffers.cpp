/*
 * Turns the per-cell background grid into horizontal runs for drawing, then separates those by
 * opacity. Both functions refill the caller's vectors, so their capacity is reused.
 */
#include "renderer/cell_buffers.h"

#include <algorithm>

namespace nuvix::renderer {

void backgroundRuns(const CellBuffers& cells, std::vector<CellBgRun>& out) {
  out.clear();
  const size_t cols = cells.size.columns;
  if (cols == 0) return;
  // Rows without a full set of colours are left out: 170 entries at 80 columns cover 2 rows.
  const size_t rows = std::min<size_t>(cells.size.rows, cells.bg_colors.size() / cols);
  for (size_t y = 0; y < rows; ++y) {
    const uint32_t* row = cells.bg_colors.data() + y * cols;
    for (size_t x = 0; x < cols;) {
      const uint32_t color = row[x];
      size_t end = x + 1;
      while (end < cols && row[end] == color)
        ++end;
      const uint8_t alpha = uint8_t(color >> 24);
      if (alpha != 0) {
        CellBgRun run;
        run.grid_pos[0] = uint16_t(x);
        run.grid_pos[1] = uint16_t(y);
        run.cells = uint16_t(end - x);
        run.color[0] = uint8_t(color);
        run.color[1] = uint8_t(color >> 8);
        run.color[2] = uint8_t(color >> 16);
        run.color[3] = alpha;
        out.push_back(run);
      }
      x = end;
    }
  }
}

void splitOpaqueRuns(std::vector<CellBgRun>& runs, std::vector<CellBgRun>& blended) {
  // The two vectors must be distinct, or this would empty the input.
  blended.clear();
  // Opaque runs are compacted in place: kept never passes the run being read, so no unread run is
  // overwritten.
  size_t kept = 0;
  for (const CellBgRun& run : runs) {
    if (run.color[3] == 255)
      runs[kept++] = run;
    else
      blended.push_back(run);
  }
  runs.resize(kept);
}

}  // namespace nuvix::renderer
