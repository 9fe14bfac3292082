// One loaded font at one pixel size, on FreeType.
//
// A Font is what the font system asks its questions of: sizes and vertical metrics,
// symbolic traits, glyph indices for codepoints, advances and boxes, names, variation
// axes and raw OpenType tables. Copies at another size, with a shear matrix or with other
// variation coordinates are new Fonts over the same source (the same bytes or the same
// file), each with its own FreeType face, so one Font may be used by one thread while
// another Font of the same source is used by another.
//
//   platform::text::Font font;
//   if (auto e = platform::text::Font::fromBytes(bytes, 16.0, font); e != Error::none) ...
//   uint32_t g = font.glyphForCodepoint('A');
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace platform::text {

enum class Error : uint8_t {
  none,
  OutOfMemory,
  FontInitFailure,  // the bytes or the file are not a font FreeType can open
  NotFound,
};
const char* errorName(Error e);

// Symbolic traits, numbered as the font system's callers expect them.
inline constexpr uint32_t kTraitItalic = 1u << 0;
inline constexpr uint32_t kTraitBold = 1u << 1;
inline constexpr uint32_t kTraitMonoSpace = 1u << 10;
inline constexpr uint32_t kTraitColorGlyphs = 1u << 13;

// An OpenType tag: four ASCII bytes, the first in the most significant byte.
constexpr uint32_t tag(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
         (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

// An affine transformation of glyph outlines (x' = a x + c y + tx, y' = b x + d y + ty).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// One variation axis of a variable font and its current coordinate.
struct VariationAxis {
  uint32_t tag = 0;
  std::string name;  // the axis tag as text ("wght")
  double minimum = 0, fallback = 0, maximum = 0;
  double value = 0;
};

// How to draw one glyph into a bitmap: the glyph's box (in pixels, y upwards from the
// baseline) is scaled by (scale_x, scale_y) and its bottom-left corner put at (dx, dy),
// measured from the bitmap's bottom-left corner.
struct RasterRequest {
  uint32_t glyph = 0;
  Rect bounds;
  double dx = 0, dy = 0;
  double scale_x = 1, scale_y = 1;
  double embolden = 0;  // pixels the outline is widened by in total (both sides together)
  bool color = false;   // premultiplied BGRA, 4 bytes a pixel; otherwise 1-byte coverage
  uint32_t width = 0;   // bitmap size in pixels
  uint32_t height = 0;
};

struct AxisValue {
  uint32_t tag = 0;
  double value = 0;
};

class Font {
 public:
  Font() = default;
  ~Font();
  Font(Font&& o) noexcept;
  Font& operator=(Font&& o) noexcept;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // A font over bytes held in memory; the bytes are not copied and must outlive every
  // Font made from them. `index` selects a face of a collection (and, in its upper 16
  // bits, a named instance of a variable font).
  static Error fromBytes(std::span<const uint8_t> bytes, double pixel_size, Font& out,
                         uint32_t index = 0);
  static Error fromFile(const std::string& path, uint32_t index, double pixel_size, Font& out);

  // Copies over the same source. A size of 0 keeps the size.
  Error copyWithSize(double pixel_size, Font& out) const;
  // Changes this font's own size, without opening the source again (opening a large font
  // collection costs milliseconds). A size of 0 keeps the size.
  Error setPixelSize(double pixel_size);
  Error copyWithMatrix(const Matrix& matrix, Font& out) const;
  // The given coordinates replace those of the same axes; other axes keep theirs. Tags the
  // font has no axis for are ignored.
  Error copyWithVariations(std::span<const AxisValue> values, Font& out) const;

  bool valid() const { return face_ != nullptr; }
  double size() const { return pixel_size_; }
  uint32_t unitsPerEm() const;
  // Vertical metrics in pixels: ascent and descent are distances (descent positive below
  // the baseline), leading the line gap.
  double ascent() const;
  double descent() const;
  double leading() const;
  double capHeight() const;
  double xHeight() const;
  uint32_t glyphCount() const;
  uint32_t symbolicTraits() const;
  const Matrix& matrix() const { return matrix_; }

  // The table's bytes, or nothing when the font has no such table.
  std::optional<std::vector<uint8_t>> copyTable(uint32_t table_tag) const;
  // The table's length without reading it; 0 when the font has no such table.
  size_t tableLength(uint32_t table_tag) const;

  // The glyph of a codepoint, 0 when the font has none.
  uint32_t glyphForCodepoint(uint32_t codepoint) const;
  // Horizontal advance of a glyph in pixels.
  double advance(uint32_t glyph) const;
  // The union of the glyphs' boxes in pixels (y upwards from the baseline).
  Rect boundingRect(std::span<const uint32_t> glyphs) const;
  // Whether the glyph has colour layers (COLR).
  bool hasColorLayers(uint32_t glyph) const;

  // Draws a glyph into `out`, which holds width × height pixels (rows top first, no
  // padding) and is zero. Outlines are filled with antialiasing; colour glyphs (bitmap
  // strikes or colour layers) are resampled into the box. Errors: OutOfMemory,
  // NotFound (the font has no such glyph or cannot draw it).
  Error rasterize(const RasterRequest& request, uint8_t* out) const;

  std::string familyName() const;
  std::string styleName() const;
  std::string postScriptName() const;
  // Family and style, as a menu would show the font ("DejaVu Sans Mono Bold").
  std::string displayName() const;

  std::vector<VariationAxis> variationAxes() const;

  // The FreeType face, for the rasteriser. Owned by the Font.
  FT_Face ftFace() const { return face_; }

  struct Source;  // where the face is read from

  // The font's tables read straight from its file or bytes, never through its face: for a
  // reader on another thread (the shaper), as long as it keeps this.
  class Tables {
   public:
    // A copy of table `table_tag`; none when the font has no such table or is no sfnt.
    std::optional<std::vector<uint8_t>> copy(uint32_t table_tag) const;
    // Whether the font has table `table_tag`, without reading it.
    bool has(uint32_t table_tag) const;

   private:
    friend class Font;
    struct Place {
      uint64_t offset;
      uint64_t length;
    };
    // Where table `table_tag` lies in the font's file or bytes.
    std::optional<Place> find(uint32_t table_tag) const;
    std::shared_ptr<const Source> source_;
  };
  Tables tables() const;

 private:
  static Error open(std::shared_ptr<const Source> source, double pixel_size, const Matrix& matrix,
                    std::vector<AxisValue> coords, Font& out);
  void reset();

  std::shared_ptr<const Source> source_;
  std::unique_ptr<FT_StreamRec> stream_;  // a file's face reads through it
  FT_Face face_ = nullptr;
  double pixel_size_ = 0;
  Matrix matrix_;
  std::vector<AxisValue> coords_;  // the coordinates set on the face, in the order given
};

}  // namespace platform::text
