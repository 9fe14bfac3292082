// Shaping one text run of a row into positioned glyphs, with the configured OpenType
// features, and mapping every glyph back to the cell it came from.
//
// The run iterator (or a caller of its own) fills `run_state` with the run's codepoints,
// each with its cluster (the run-relative column of its cell), and `shape` returns one
// Cell per glyph: the column it belongs to and its offset from where that column's glyphs
// start. So a ligature shows up as one glyph in the column of its first letter, and a
// combining mark as a second glyph of its base's column, moved by its offsets.
//
// Each renderer owns one shaper. Per face of the grid it keeps a shaping font over its own
// copy of the face, made under the grid's read lock the first time the face is shaped and
// dropped when runs of another grid arrive.
//
//   Shaper shaper(config_features);
//   shaper.run_state.clear();
//   shaper.run_state.add('f', 0); shaper.run_state.add('i', 1);
//   auto cells = shaper.shape(TextRun{.grid = &grid, .cells = 2, .font_index = index});
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "datastruct/result.h"
#include "font/collection.h"
#include "font/shaper/feature.h"
#include "font/shared_grid.h"
#include "platform/text/shape.h"

namespace nuvix::font::shaper {

// One glyph to draw: x is the run-relative column, the offsets are whole pixels from where
// that column's glyphs begin; glyph_index is a glyph of the run's face (for the sprite
// face, the codepoint).
struct Cell {
  uint16_t x = 0;
  int16_t x_offset = 0;
  int16_t y_offset = 0;
  uint32_t glyph_index = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// A run of cells that one face shapes.
struct TextRun {
  uint64_t hash = 0;
  SharedGrid* grid = nullptr;
  uint16_t offset = 0;  // the run's first column
  uint16_t cells = 0;   // columns covered
  Collection::Index font_index;
};

class Shaper {
 public:
  struct Codepoint {
    uint32_t codepoint = 0;  // 0 for the second unit of a surrogate pair
    uint32_t cluster = 0;
  };
  // The current run's input: one codepoint entry per UTF-16 unit, and the text.
  struct RunState {
    std::vector<Codepoint> codepoints;
    std::vector<uint16_t> unichars;
    void clear() {
      codepoints.clear();
      unichars.clear();
    }
    void add(uint32_t codepoint, uint32_t cluster);
  };

  // `font_features` are the font-feature configuration values.
  explicit Shaper(std::span<const std::string_view> font_features = {});

  // The glyphs of the run in `run_state`, valid until the next call. Errors:
  // IndexOutOfBounds, OutOfMemory, the face's loading errors.
  Result<std::span<const Cell>, Error> shape(const TextRun& run);
  // The end of a frame's shaping; nothing is held across frames but the font cache.
  void endFrame() {}

  std::span<const Feature> features() const { return features_; }

  RunState run_state;

 private:
  Result<platform::text::ShapingFont*, Error> fontFor(const TextRun& run);

  std::vector<Feature> features_;
  std::vector<Cell> cell_buf_;
  std::vector<platform::text::ShapedGlyph> glyphs_;
  std::vector<std::unique_ptr<platform::text::ShapingFont>> cached_fonts_;
  const SharedGrid* cached_font_grid_ = nullptr;
};

}  // namespace nuvix::font::shaper
