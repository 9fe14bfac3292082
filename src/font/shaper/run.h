// Cutting one row of cells into text runs: stretches of neighbouring cells that share one
// face and one text style, so ligatures form inside a run and never across a cut.
//
// The iterator walks the row left to right; each `next` chooses the face of every cell
// through the grid, feeds the run's codepoints (each with its run-relative column as its
// cluster) into the shaper's run state and returns the run, which the caller shapes before
// asking for the next one. Runs also break at the cursor (when asked), at the edges of a
// selection, between the letter pairs f i, f l and s t, and where the foreground,
// underline colour or style flags change. Each run carries a hash of its content, the key
// of a cache of shaped runs.
//
// The row is a small view of the renderer's snapshot: per cell its content, width class,
// style id and extra grapheme codepoints, and its resolved style.
//
//   RunIterator it{&shaper, &grid, row};
//   while (auto run = it.next()) { if (!*run) break; draw(shaper.shape(**run)); }
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "datastruct/result.h"
#include "font/shaper/shaper.h"
#include "font/shared_grid.h"

namespace nuvix::font::shaper {

struct Colour {
  enum class Tag : uint8_t { none, palette, rgb };
  Tag tag = Tag::none;
  uint32_t value = 0;  // a palette index or 0xRRGGBB
  friend bool operator==(const Colour&, const Colour&) = default;
};

struct CellStyle {
  static constexpr uint16_t kBold = 0x1, kItalic = 0x2, kFaint = 0x4, kBlink = 0x8, kInverse = 0x10,
                            kInvisible = 0x20, kStrikethrough = 0x40, kOverline = 0x80;
  Colour fg, bg, underline;
  uint16_t flags = 0;  // the flags above; the underline kind in bits 8-10
};

struct RowCell {
  enum class Content : uint8_t { codepoint, grapheme, bg_palette, bg_rgb };
  enum class Wide : uint8_t { narrow, wide, spacer_tail, spacer_head };
  Content content = Content::codepoint;
  Wide wide = Wide::narrow;
  uint32_t codepoint = 0;              // 0: empty
  uint16_t style_id = 0;               // 0: the default style
  std::span<const uint32_t> grapheme;  // the extra codepoints of a grapheme cell
};

struct Row {
  std::span<const RowCell> cells;
  std::span<const CellStyle> styles;  // one per cell, resolved
};

// The faces the grid chose for ASCII codepoints with no presentation asked for, in each
// style, kept by one renderer across rows and frames so that the cells of a run do not
// each take the grid's lock and hash. A grid never changes a face it has chosen, so the
// entries stay right for as long as the grid does: clear them when it is replaced.
class AsciiFaces {
 public:
  // The remembered face (itself nothing when no face has the codepoint), or null.
  const std::optional<Collection::Index>* find(uint32_t cp, Style style) const {
    if (cp >= kCodepoints) return nullptr;
    const size_t i = slot(cp, style);
    return known_[i] ? &faces_[i] : nullptr;
  }
  void remember(uint32_t cp, Style style, std::optional<Collection::Index> face) {
    if (cp >= kCodepoints) return;
    const size_t i = slot(cp, style);
    faces_[i] = face;
    known_[i] = true;
  }
  void clear() { known_.reset(); }

 private:
  static constexpr uint32_t kCodepoints = 128;
  static size_t slot(uint32_t cp, Style style) { return size_t(style) * kCodepoints + cp; }

  std::array<std::optional<Collection::Index>, 4 * kCodepoints> faces_{};
  std::bitset<4 * kCodepoints> known_;
};

class RunIterator {
 public:
  RunIterator(Shaper* shaper, SharedGrid* grid, Row row)
      : shaper_(shaper), grid_(grid), row_(row) {}

  // The next run, or nothing when the row is done. On an error the iterator stays where
  // it was. Errors: those of SharedGrid::getIndex, NoFaceForCell.
  Result<std::optional<TextRun>, Error> next();

  std::optional<uint64_t> cursor_x;                        // break around the cursor's cell
  std::optional<std::pair<uint16_t, uint16_t>> selection;  // first and last selected column
  AsciiFaces* ascii_faces = nullptr;  // remembered faces of the grid, kept by the caller

 private:
  Result<std::optional<Collection::Index>, Error> lookup(uint32_t cp, Style style,
                                                         std::optional<Presentation> p);
  bool hasCodepoint(Collection::Index index, uint32_t cp, Collection::PresentationMode mode);

  Shaper* shaper_;
  SharedGrid* grid_;
  Row row_;
  uint64_t i_ = 0;
};

}  // namespace nuvix::font::shaper
