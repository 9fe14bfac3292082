#include "renderer/cell_rebuild.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "os/log.h"

namespace nuvix::renderer {

namespace {

using terminal::render::RenderState;

constexpr log::Scoped kLog{"generic_renderer"};

config::TerminalColor terminalColor(const config::TerminalColor& c) {
  return c;
}

// New buffers for a grid: zeroed backgrounds, row lists with room for three glyphs per
// cell and cursor lists with room for their one entry. False when memory runs out.
bool makeBuffers(CellBuffers& out, uint16_t cols, uint16_t rows) {
  try {
    CellBuffers fresh;
    fresh.size = {cols, rows};
    fresh.bg_colors.assign(size_t{cols} * rows, 0);
    fresh.text_lists.resize(size_t{rows} + 2);
    for (size_t i = 0; i < fresh.text_lists.size(); ++i) {
      const bool cursor_list = i == 0 || i == size_t{rows} + 1;
      fresh.text_lists[i].reserve(cursor_list ? 1 : size_t{cols} * 3);
    }
    out = std::move(fresh);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

CellConfig CellConfig::fromConfig(const config::Config& c) {
  CellConfig out;
  CellColorConfig& colors = out.colors;
  colors.selection_foreground = c.selection_foreground;
  colors.selection_background = c.selection_background;
  colors.search_foreground = terminalColor(c.search_foreground);
  colors.search_background = terminalColor(c.search_background);
  colors.search_selected_foreground = terminalColor(c.search_selected_foreground);
  colors.search_selected_background = terminalColor(c.search_selected_background);
  if (c.bold_color) {
    colors.bold_color = c.bold_color->tag == config::BoldColor::Tag::bright
                            ? terminal::page::BoldColor::bright()
                            : terminal::page::BoldColor::fromRgb(c.bold_color->color);
  }
  colors.faint_opacity =
      static_cast<uint8_t>(std::ceil(std::clamp(c.faint_opacity, 0.0, 1.0) * 255));
  colors.background_opacity = std::clamp(c.background_opacity, 0.0, 1.0);
  colors.background_opacity_cells = c.background_opacity_cells;
  out.cursor.color = c.cursor_color;
  out.cursor.text = c.cursor_text;
  out.cursor.opacity = std::clamp(c.cursor_opacity, 0.0, 1.0);
  out.padding_color = c.window_padding_color;
  out.thicken = c.font_thicken;
  out.thicken_strength = c.font_thicken_strength;
  out.shaping_break_cursor = c.font_shaping_break.cursor;
  return out;
}

namespace {

font::shaper::Shaper makeShaper(std::span<const std::string> features) {
  std::vector<std::string_view> views(features.begin(), features.end());
  return font::shaper::Shaper(views);
}

}  // namespace

CellBuilder::CellBuilder(font::SharedGrid* grid, std::span<const std::string> font_features)
    : grid_(grid), shaper_(makeShaper(font_features)) {}

void CellBuilder::setGrid(font::SharedGrid* grid) {
  grid_ = grid;
  ascii_faces_.clear();
  glyphs_.clear();
  cache_.clear();
}

void CellBuilder::setConfig(const CellConfig& config) {
  config_ = config;
}

void CellBuilder::setFeatures(std::span<const std::string> font_features) {
  shaper_ = makeShaper(font_features);
  cache_.clear();
}

Result<void, font::Error> CellBuilder::rebuildCells(RenderState& snapshot, CellBuffers& buffers,
                                                    CellUniforms& uniforms,
                                                    const CellFrame& frame) {
  bool full = snapshot.dirty == RenderState::Dirty::full;
  if (buffers.size != GridSize{snapshot.cols, snapshot.rows} || buffers.text_lists.empty()) {
    if (!makeBuffers(buffers, snapshot.cols, snapshot.rows)) {
      snapshot.dirty = RenderState::Dirty::false_;
      return Err(font::Error::OutOfMemory);
    }
    uniforms.grid_size[0] = snapshot.cols;
    uniforms.grid_size[1] = snapshot.rows;
    full = true;
  }
  // Once an atlas started afresh (by this renderer or another one sharing the grid),
  // every glyph drawn before points at pixels that are gone: the memo forgets its entries
  // and every row is drawn again, clean ones too. A reset in the middle of a rebuild
  // moves the glyphs the rebuild placed before it, so the rebuild then starts over, whole;
  // a second one in the same frame means the screen needs more glyphs than an atlas holds,
  // and the frame is drawn as it came out.
  if (glyphs_.sync(*grid_)) full = true;
  Result<void, font::Error> result = ok();
  for (int pass = 0; pass < 2; ++pass) {
    stats_ = {};
    result = rebuildPass(snapshot, buffers, uniforms, frame, full);
    if (!result || !glyphs_.sync(*grid_)) break;
    if (pass == 1) kLog.warn("glyph atlas started afresh twice in one rebuild");
    full = true;
  }
  snapshot.dirty = RenderState::Dirty::false_;
  shaper_.endFrame();
  return result;
}

Result<void, font::Error> CellBuilder::rebuildPass(RenderState& snapshot, CellBuffers& buffers,
                                                   CellUniforms& uniforms, const CellFrame& frame,
                                                   bool full) {
  const auto& cur = snapshot.cursor;
  std::optional<PreeditSpan> span;
  if (frame.preedit && cur.viewport)
    span = preeditSpan(*frame.preedit, cur.viewport->x, cur.viewport->y, snapshot.cols);

  using Padding = config::WindowPaddingColor;
  stats_.full = full;
  if (full) {
    std::fill(buffers.bg_colors.begin(), buffers.bg_colors.end(), 0);
    for (auto& list : buffers.text_lists)
      list.clear();
    // Worked out afresh on every full rebuild, so switching back to the background
    // colour stops extending.
    uniforms.padding_extend = config_.padding_color == Padding::background ? 0 : 15;
  }

  const uint16_t rows = std::min<uint16_t>(buffers.size.rows, uint16_t(snapshot.row_data.size()));
  const uint16_t cols = buffers.size.columns;
  const RGB default_bg = snapshot.colors.background;
  for (uint16_t y = 0; y < rows; ++y) {
    RenderState::Row& row = snapshot.row_data[y];
    // The preedit's entries are appended to its row's list at every rebuild, so that row
    // is rebuilt whenever a preedit is drawn.
    const bool preedit_row = (span && span->row == y) || preedit_row_ == y;
    if (!full && !row.dirty && !preedit_row) continue;
    if (!full) {
      std::fill_n(buffers.bg_colors.begin() + ptrdiff_t(size_t{y} * cols), cols, 0);
      buffers.row(y).clear();
    }
    row.dirty = false;
    if (stats_.rows == 0) stats_.first_row = y;
    stats_.last_row = y;
    ++stats_.rows;
    if (config_.padding_color == Padding::extend && (y == 0 || y == buffers.size.rows - 1)) {
      const uint8_t bit = y == 0 ? padding_extend::up : padding_extend::down;
      const bool never = neverExtendBg(row.raw, row.cells.raw.span(), row.cells.style.span(),
                                       snapshot.colors.palette, default_bg);
      uniforms.padding_extend =
          never ? uniforms.padding_extend & ~bit : uniforms.padding_extend | bit;
    }
    if (auto r = rebuildRow(snapshot, y, buffers, frame, span); !r) return r;
  }

  preedit_row_ = span ? std::optional<uint16_t>(span->row) : std::nullopt;

  CursorFrame cursor;
  if (cur.viewport) {
    CursorCell c;
    c.x = cur.viewport->x;
    c.y = cur.viewport->y;
    c.wide_tail = cur.viewport->wide_tail;
    c.cell = cur.cell;
    // The style of the cell under the cursor, as its row shows it.
    if (c.y < snapshot.row_data.size() && c.x < snapshot.row_data[c.y].cells.size()) {
      const auto& cells = snapshot.row_data[c.y].cells;
      c.cell = cells.raw[c.x];
      if (c.cell.styleId() != 0) c.style = &cells.style[c.x];
    }
    cursor.cursor = c;
  }
  cursor.style = frame.cursor;
  cursor.preedit = frame.preedit;
  cursor.dynamic_color = snapshot.colors.cursor;
  cursor.focused = frame.focused;
  const TerminalColors colors{snapshot.colors.background, snapshot.colors.foreground,
                              &snapshot.colors.palette};
  if (buffers.text_lists.size() >= 2) {
    addCursorAndPreedit(buffers, uniforms.cursor, *grid_, glyphs_, grid_->metrics(), config_.cursor,
                        config_.colors, colors, cursor, span);
  }
  return ok();
}

}  // namespace nuvix::renderer
