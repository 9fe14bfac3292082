// Kitty graphics placements as the renderer draws them: the size and source rectangle of
// a pinned placement, the slice of a virtual placement that one run of placeholder cells
// shows, the placeholder marks, and the stacking order that splits the draws into the
// three layers (below the cell backgrounds, below the text, above the text).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "datastruct/result.h"
#include "renderer/image.h"

namespace nuvix::renderer::kitty_placement {

// A cell showing a virtual placement holds this code point.
inline constexpr uint32_t kPlaceholder = 0x10EEEE;
// Below this z an image is drawn under the cell backgrounds; from 0 on, above the text.
inline constexpr int32_t kBelowBackground = -1'073'741'824;
// The largest grid of a virtual placement, in rows and in columns.
inline constexpr uint32_t kMaxVirtualGrid = 65'535;

// The row and column marks: a mark's value is its index here.
std::span<const uint32_t> diacritics();
std::optional<uint32_t> diacriticIndex(uint32_t codepoint);

enum class Error : uint8_t { PlacementMissingPlacement, PlacementGridOutOfBounds };
std::string_view errorName(Error e);

// What a pinned placement asks for (fields of the storage's placement).
struct PinnedRequest {
  uint32_t source_x = 0, source_y = 0, source_width = 0, source_height = 0;
  uint32_t columns = 0, rows = 0;
  uint32_t cell_offset_x = 0, cell_offset_y = 0;
  int32_t z = 0;
};

// The terminal's size: grid and pixels.
struct Grid {
  uint32_t cols = 0, rows = 0;
  uint32_t width_px = 0, height_px = 0;
};

// The draw of a pinned placement of an image of `width` by `height` whose top-left cell
// is at column `x`, row `y` of the viewport; none when it has no size on screen.
std::optional<image::Placement> pinned(uint32_t image_id, uint32_t width, uint32_t height,
                                       const PinnedRequest& p, const Grid& grid, uint32_t x,
                                       int32_t y);

// One run of placeholder cells in a viewport row.
struct Run {
  uint32_t x = 0;  // start column
  int32_t y = 0;   // viewport row
  uint32_t image_id_low = 0;
  std::optional<uint32_t> placement_id;
  std::optional<uint8_t> high;
  uint32_t row = 0;  // row value
  uint32_t col = 0;  // column value of the first cell
  uint32_t width = 1;

  uint32_t imageId() const { return image_id_low + (high ? uint32_t{*high} << 24 : 0); }
};

// One placeholder cell: its ids and marks as read from the cell.
struct PlaceholderCell {
  uint32_t image_id_low = 0;
  std::optional<uint32_t> placement_id;
  std::optional<uint32_t> row, col;
  std::optional<uint8_t> high;
};

// Whether `cell` at column `x` continues `run`.
bool continues(const Run& run, const PlaceholderCell& cell, uint32_t x);
Run startRun(const PlaceholderCell& cell, uint32_t x, int32_t y);

// The draw of `run` of a virtual placement with the given grid (0: from the image and
// the cell size) of an image of `width` by `height`; none when the slice shows nothing.
Result<std::optional<image::Placement>, Error> virtualSlice(const Run& run, uint32_t width,
                                                            uint32_t height, uint32_t columns,
                                                            uint32_t rows, uint32_t cell_width,
                                                            uint32_t cell_height);

// Sorts by z then image id and finds the first index of each upper layer.
void sortAndSplit(std::vector<image::Placement>& placements, uint32_t& bg_end, uint32_t& text_end);

}  // namespace nuvix::renderer::kitty_placement
