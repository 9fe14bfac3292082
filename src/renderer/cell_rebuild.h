// The cell rebuild: the renderer's snapshot of the viewport turned into what the draw
// uploads, one background colour per cell and a list of glyph instances per row, for the
// rows that changed. Text is cut into runs, shaped through a cache of shaped runs and
// drawn cell by cell with its decorations in a fixed order: underline, overline, glyphs,
// strikethrough. The cursor or the preedit comes last.
//
//   CellBuilder builder(&grid, features);
//   auto r = builder.rebuildCells(snapshot, buffers, uniforms, frame, links);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "datastruct/result.h"
#include "font/shaper/run.h"
#include "font/shaper/shaper.h"
#include "font/shared_grid.h"
#include "renderer/cell_buffers.h"
#include "renderer/cell_colors.h"
#include "renderer/cursor.h"
#include "renderer/glyph.h"
#include "renderer/link_search.h"
#include "renderer/run_cache.h"
#include "terminal/render/render_state.h"

namespace nuvix::renderer {

// The configuration values of the cell rebuild.
struct CellConfig {
  CellColorConfig colors;
  CursorConfig cursor;
  config::WindowPaddingColor padding_color = config::WindowPaddingColor::background;
  bool thicken = false;
  uint8_t thicken_strength = 255;
  bool shaping_break_cursor = true;  // font-shaping-break contains cursor

  static CellConfig fromConfig(const config::Config& config);
};

// What the rebuild writes into the uniforms.
struct CellUniforms {
  uint16_t grid_size[2] = {};
  uint8_t padding_extend = 0;
  CursorUniforms cursor;
};

// What one frame draws besides the snapshot.
struct CellFrame {
  std::optional<std::span<const PreeditCodepoint>> preedit;
  std::optional<CursorStyle> cursor;
  const LinkSet* links = nullptr;  // none: no link cells
  bool focused = true;
};

// What the last rebuild did: the rows it rebuilt, the text runs they drew and how many of
// those were shaped (not found in the cache of shaped runs).
struct RebuildStats {
  uint32_t rows = 0;
  uint32_t runs = 0;
  uint32_t shaped = 0;
  bool full = false;       // every row started afresh
  uint16_t first_row = 0;  // the first and last rows rebuilt, when `rows` is not 0
  uint16_t last_row = 0;
};

class CellBuilder {
 public:
  CellBuilder(font::SharedGrid* grid, std::span<const std::string> font_features = {});

  // A new font grid: the shaped runs of the old one are dropped.
  void setGrid(font::SharedGrid* grid);
  // A new configuration (a new shaper when its features changed).
  void setConfig(const CellConfig& config);
  void setFeatures(std::span<const std::string> font_features);

  // Rebuilds the rows of `buffers` that changed in `snapshot` (all of them when the
  // buffers had another size or the snapshot says full), then the cursor or preedit, and
  // resets the snapshot's dirty state, also on failure. Errors: those of run iteration and
  // shaping, OutOfMemory.
  Result<void, font::Error> rebuildCells(terminal::render::RenderState& snapshot,
                                         CellBuffers& buffers, CellUniforms& uniforms,
                                         const CellFrame& frame);

  // The atlas pixels the rebuilds since the last call placed or needed, greyscale
  // (`text`) or colour (`emoji`): what the renderer's textures still lack of them.
  AtlasDamage takeAtlasDamage(font::Presentation atlas) { return glyphs_.takeDamage(atlas); }

  // The grid's reset count the rebuilt cells' atlas places belong to.
  std::optional<uint64_t> atlasResets() const { return glyphs_.resets(); }
  font::SharedGrid* grid() const { return grid_; }
  const RunCache& runCache() const { return cache_; }
  const RebuildStats& lastRebuild() const { return stats_; }
  RunCache& runCache() { return cache_; }

 private:
  // One rebuild of the rows that changed (all when `full`), then the cursor or preedit.
  Result<void, font::Error> rebuildPass(terminal::render::RenderState& snapshot,
                                        CellBuffers& buffers, CellUniforms& uniforms,
                                        const CellFrame& frame, bool full);
  Result<void, font::Error> rebuildRow(const terminal::render::RenderState& snapshot, uint16_t y,
                                       CellBuffers& buffers, const CellFrame& frame,
                                       const std::optional<PreeditSpan>& span);
  // The row as the run iterator reads it, in storage kept across rows.
  font::shaper::Row runRow(const terminal::render::RenderState::Row& row, uint16_t cols);
  void addDecoration(std::vector<CellText>& list, uint32_t sprite, uint16_t x, uint16_t y,
                     RGB color, uint8_t alpha, std::string_view what);

  font::SharedGrid* grid_;
  font::shaper::Shaper shaper_;
  font::shaper::AsciiFaces ascii_faces_;
  GlyphMemo glyphs_;
  RunCache cache_;
  CellConfig config_;
  std::vector<font::shaper::RowCell> run_cells_;
  std::vector<font::shaper::CellStyle> run_styles_;
  std::optional<uint16_t> preedit_row_;  // the row the last preedit was drawn in
  RebuildStats stats_;
};

}  // namespace nuvix::renderer
