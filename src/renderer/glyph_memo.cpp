#include "renderer/glyph_memo.h"

#include <shared_mutex>

namespace nuvix::renderer {

void GlyphMemo::sync(const font::SharedGrid& grid) {
  uint64_t resets = 0;
  {
    std::shared_lock read(grid.lock);
    resets = grid.resets();
  }
  if (resets != resets_) {
    resets_ = resets;
    clear();
  }
}

Result<font::SharedGrid::Render, font::Error> GlyphMemo::render(font::SharedGrid& grid,
                                                                font::Collection::Index index,
                                                                uint32_t glyph,
                                                                const font::RenderOptions& opts) {
  const uint64_t key = font::SharedGrid::glyphKey(index, glyph, opts);
  Slot& slot = slots_[(key * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits)];
  if (slot.generation == generation_ && slot.key == key) return slot.render;
  auto render = grid.renderGlyph(index, glyph, opts);
  if (!render) return render;
  slot = {key, generation_, *render};
  return render;
}

}  // namespace nuvix::renderer
