// The cursor and the preedit: at the end of every cell rebuild either the cursor's glyph
// (in one of the two cursor lists, and for a block the uniforms that recolour the text
// under it) or, while an input method composes text, the preedit drawn as inverted cells
// at the cursor, moved left when it would run past the right edge.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "config/types.h"
#include "font/shared_grid.h"
#include "renderer/cell_buffers.h"
#include "renderer/cell_colors.h"
#include "renderer/glyph.h"

namespace nuvix::renderer {

// The cursor shape of a frame; no value: no cursor.
enum class CursorStyle : uint8_t { block = 0, block_hollow = 1, bar = 2, underline = 3, lock = 4 };
std::string_view enumName(CursorStyle s);

struct PreeditCodepoint {
  uint32_t codepoint = 0;
  bool wide = false;
  friend bool operator==(const PreeditCodepoint&, const PreeditCodepoint&) = default;
};

// The columns the preedit covers in the cursor's row, both inclusive, and the first
// codepoint drawn (the leading ones that do not fit are dropped).
struct PreeditSpan {
  uint16_t row = 0;
  size_t cp_offset = 0;
  uint16_t start = 0;
  uint16_t end = 0;
  bool covers(uint16_t x, uint16_t y) const { return y == row && x >= start && x <= end; }
};

PreeditSpan preeditSpan(std::span<const PreeditCodepoint> preedit, uint16_t cursor_x,
                        uint16_t cursor_y, uint16_t cols);

struct CursorConfig {
  std::optional<config::TerminalColor> color;  // cursor-color
  std::optional<config::TerminalColor> text;   // cursor-text
  double opacity = 1;                          // cursor-opacity, 0..1
};

// The cursor as the snapshot shows it in the viewport.
struct CursorCell {
  uint16_t x = 0;
  uint16_t y = 0;
  bool wide_tail = false;  // on the right half of a wide character
  terminal::page::Cell cell;
  const terminal::page::Style* style = nullptr;
};

// What the text program needs of a block cursor.
struct CursorUniforms {
  uint16_t pos[2] = {0xFFFF, 0xFFFF};
  bool wide = false;
  uint8_t color[4] = {};
};

struct CursorFrame {
  std::optional<CursorCell> cursor;  // none: not in the viewport
  std::optional<CursorStyle> style;
  std::optional<std::span<const PreeditCodepoint>> preedit;
  std::optional<RGB> dynamic_color;  // set by the program
  bool focused = true;
};

// Empties the cursor lists and draws the cursor or the preedit. The preedit span must be
// the one the row loop skipped.
void addCursorAndPreedit(CellBuffers& buffers, CursorUniforms& uniforms, font::SharedGrid& grid,
                         GlyphMemo& memo, const font::Metrics& metrics,
                         const CursorConfig& cursor_config, const CellColorConfig& color_config,
                         const TerminalColors& colors, const CursorFrame& frame,
                         const std::optional<PreeditSpan>& span);

}  // namespace nuvix::renderer
