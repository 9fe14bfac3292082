// Rendered glyphs remembered by one renderer, so that the glyphs and decorations of a
// rebuild do not each take the shared grid's lock and hash.
//
// The grid keeps a rendered glyph where it is until an atlas is started afresh, so an
// entry stays right for as long as the grid's reset count does not move: `sync` reads it
// (once per rebuild) and forgets everything when it moved, `clear` when the grid is
// replaced. Entries are keyed exactly as the grid keys them; a slot holds one key and a
// colliding key replaces it.
//
//   memo.sync(grid);
//   auto render = memo.render(grid, index, glyph, opts);
#pragma once

#include <cstdint>
#include <vector>

#include "datastruct/result.h"
#include "font/shared_grid.h"

namespace nuvix::renderer {

class GlyphMemo {
 public:
  GlyphMemo() : slots_(kSlots) {}

  // Forgets every entry when the grid's atlases were started afresh since the last call.
  void sync(const font::SharedGrid& grid);
  void clear() { ++generation_; }

  // The grid's render of the glyph, from the memo when it has it. Errors: those of
  // SharedGrid::renderGlyph (nothing is remembered then).
  Result<font::SharedGrid::Render, font::Error> render(font::SharedGrid& grid,
                                                       font::Collection::Index index,
                                                       uint32_t glyph,
                                                       const font::RenderOptions& opts);

 private:
  static constexpr size_t kSlotBits = 11;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;

  struct Slot {
    uint64_t key = 0;
    uint32_t generation = 0;  // the memo's generation it was filled in; 0: never
    font::SharedGrid::Render render;
  };

  std::vector<Slot> slots_;
  uint32_t generation_ = 1;
  uint64_t resets_ = 0;
};

}  // namespace nuvix::renderer
