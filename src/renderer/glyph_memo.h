// Rendered glyphs remembered by one renderer, so that the glyphs and decorations of a
// rebuild do not each take the shared grid's lock and hash; and the renderer's one way to
// the grid's glyphs, so that it knows which atlas pixels its textures still lack.
//
// The grid keeps a rendered glyph where it is until an atlas is started afresh, so an
// entry stays right for as long as the grid's reset count does not move: `sync` reads it
// and forgets everything when it moved (the caller then rebuilds every row, since rows
// drawn before hold positions in the old atlas), `clear` when the grid is replaced.
// Entries are keyed exactly as the grid keys them; a slot holds one key and a colliding
// key replaces it.
//
// Every glyph the memo did not have is added to the damage of its atlas: a glyph found
// in the memo was drawn by an earlier rebuild, whose damage went to the textures then.
//
//   memo.sync(grid);
//   auto render = memo.render(grid, index, glyph, opts);
//   AtlasDamage gray = memo.takeDamage(font::Presentation::text);
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "datastruct/result.h"
#include "font/shared_grid.h"
#include "renderer/atlas_damage.h"

namespace nuvix::renderer {

class GlyphMemo {
 public:
  GlyphMemo() : slots_(kSlots) {}

  // Forgets every entry when the grid's atlases were started afresh since the last call;
  // true then (and on the first call after `clear`).
  bool sync(const font::SharedGrid& grid);
  // The grid's reset count at the last sync: the atlas the remembered places belong to.
  std::optional<uint64_t> resets() const { return resets_; }
  void clear() {
    ++generation_;
    resets_.reset();
  }

  // The grid's render of the glyph, from the memo when it has it. Errors: those of
  // SharedGrid::renderGlyph (nothing is remembered then).
  Result<font::SharedGrid::Render, font::Error> render(font::SharedGrid& grid,
                                                       font::Collection::Index index,
                                                       uint32_t glyph,
                                                       const font::RenderOptions& opts);
  // SharedGrid::renderCodepoint, not remembered (the lock symbol and the preedit), its
  // glyph added to the damage.
  Result<std::optional<font::SharedGrid::Render>, font::Error> codepoint(
      font::SharedGrid& grid, uint32_t codepoint, std::optional<font::Presentation> presentation,
      const font::RenderOptions& opts);

  // The damage gathered since the last call, for the greyscale (`text`) or the colour
  // (`emoji`) atlas; emptied.
  AtlasDamage takeDamage(font::Presentation atlas);

 private:
  static constexpr size_t kSlotBits = 11;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;

  struct Slot {
    uint64_t key = 0;
    uint32_t generation = 0;  // the memo's generation it was filled in; 0: never
    font::SharedGrid::Render render;
  };

  void damage(const font::SharedGrid::Render& render);

  std::vector<Slot> slots_;
  uint32_t generation_ = 1;
  std::optional<uint64_t> resets_;  // the grid's reset count at the last sync
  AtlasDamage damage_[2];           // greyscale, colour
};

}  // namespace nuvix::renderer
