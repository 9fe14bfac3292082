/*
 * Serves glyph renders from a direct-mapped table and records which atlas areas have new pixels. A
 * rebuild calls sync first, then render or codepoint for its glyphs, and takeDamage hands over and
 * empties what they gathered.
 */
#include "renderer/glyph_memo.h"

#include <shared_mutex>

namespace nuvix::renderer {

bool GlyphMemo::sync(const font::SharedGrid& grid) {
  uint64_t resets = 0;
  {
    std::shared_lock read(grid.lock);
    resets = grid.resets();
  }
  if (resets_ == resets) return false;
  // Has to be read before clear(), which empties resets_. On a first sync nothing was drawn from
  // an older atlas, so no full damage is raised.
  const bool known = resets_.has_value();
  clear();
  resets_ = resets;
  // An atlas started afresh: its old pixels are gone from the grid, and every texture
  // takes it whole.
  if (known) damage_[0].all = damage_[1].all = true;
  return true;
}

void GlyphMemo::damage(const font::SharedGrid::Render& render) {
  AtlasDamage& d = damage_[render.presentation == font::Presentation::emoji ? 1 : 0];
  d.add(render.glyph.atlas_x, render.glyph.atlas_y, render.glyph.width, render.glyph.height);
}

AtlasDamage GlyphMemo::takeDamage(font::Presentation atlas) {
  AtlasDamage& d = damage_[atlas == font::Presentation::emoji ? 1 : 0];
  const AtlasDamage out = d;
  d = {};
  return out;
}

Result<font::SharedGrid::Render, font::Error> GlyphMemo::render(font::SharedGrid& grid,
                                                                font::Collection::Index index,
                                                                uint32_t glyph,
                                                                const font::RenderOptions& opts) {
  const uint64_t key = font::SharedGrid::glyphKey(index, glyph, opts);
  // The top 11 bits of the product choose one of 2048 slots.
  Slot& slot = slots_[(key * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits)];
  // Comparing generations lets clear() drop every entry by raising one counter, without touching
  // the slots.
  if (slot.generation == generation_ && slot.key == key) return slot.render;
  auto render = grid.renderGlyph(index, glyph, opts);
  if (!render) return render;
  slot = {key, generation_, *render};
  damage(*render);
  return render;
}

Result<std::optional<font::SharedGrid::Render>, font::Error> GlyphMemo::codepoint(
    font::SharedGrid& grid, uint32_t codepoint, std::optional<font::Presentation> presentation,
    const font::RenderOptions& opts) {
  auto render = grid.renderCodepoint(codepoint, presentation, opts);
  // The call can succeed without a glyph, so both levels are checked before the damage is added.
  if (render && *render) damage(**render);
  return render;
}

}  // namespace nuvix::renderer
