// A face: one loaded font at one size, plus what the core knows of it beyond what the
// platform answers: its requested size, whether and which glyphs are drawn in colour,
// the stroke of a synthetic bold, and the face metrics read from its own tables.
//
//   auto face = font::Face::init(bytes, font::RequestedSize{12, 96, 96});
//   if (!face) ...;                       // OutOfMemory, FontInitFailure, InvalidSVGTable
//   font::FaceMetrics m = face->getMetrics();
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datastruct/result.h"
#include "font/metrics.h"
#include "font/opentype.h"
#include "platform/text/font.h"

namespace nuvix::font {

enum class Error : uint8_t {
  OutOfMemory,
  FontInitFailure,
  InvalidSVGTable,
  SetSizeFailed,
  CollectionFull,
  DeferredLoadingUnavailable,
  SpecialHasNoFace,
  IndexOutOfBounds,
  Utf8CannotEncodeSurrogateHalf,
  CodepointTooLarge,
  DefaultUnavailable,
  // Rendering glyphs into the grid's atlases.
  AtlasFull,
  InvalidAtlasFormat,
  InvalidWidth,
  InvalidHeight,
  DrawFailed,
  // Building a grid.
  CannotLoadPrimaryFont,
  // A cell that no face can draw, not even as a replacement character or a space.
  NoFaceForCell,
};
std::string_view errorName(Error e);

// The size a grid asks for: points at a resolution. Pixel size = points × ydpi / 72.
// A host may ask for any float: points past kMaxPoints are taken as kMaxPoints, and
// not-a-number or points of 0 or less as the default 12, before the size reaches an
// integer conversion.
struct RequestedSize {
  static constexpr float kMaxPoints = 255;
  float points = 12;
  uint16_t xdpi = 96;
  uint16_t ydpi = 96;
  double pixels() const {
    const float p = points > 0 && points <= kMaxPoints ? points : points > 0 ? kMaxPoints : 12.0f;
    return double(p * float(ydpi) / 72.0f);
  }
  friend bool operator==(const RequestedSize&, const RequestedSize&) = default;
};

// An OpenType variation-axis setting; `id` is the tag packed big-endian.
struct Variation {
  uint32_t id = 0;
  double value = 0;
};

class Face {
 public:
  // Which glyphs are drawn in colour: every glyph of a bitmap-colour font (sbix, CBDT),
  // glyphs with COLR layers, and glyphs named by the SVG table.
  struct ColorState {
    bool bitmap = false;  // a non-empty sbix or CBDT table
    bool colr = false;    // the font has a COLR table
    std::optional<opentype::SvgDocuments> svg;
    std::shared_ptr<const std::vector<uint8_t>> svg_data;  // what `svg` points into
  };

  // Takes over `font`, already at the wanted pixel size.
  static Result<Face, Error> initFont(platform::text::Font font, RequestedSize size);
  // A face over font file bytes held in memory; the bytes are not copied and must outlive
  // the face.
  static Result<Face, Error> init(std::span<const uint8_t> bytes, RequestedSize size);

  // Rebuilds the face at another size; the rebuilt face has no synthetic bold. On failure
  // the face is unchanged.
  Result<void, Error> setSize(RequestedSize size);
  // Applies the axis settings in order; an empty list changes nothing.
  Result<void, Error> setVariations(std::span<const Variation> variations);

  // The family name.
  std::string name() const { return font_.familyName(); }
  bool isColorGlyph(uint32_t glyph) const;
  bool hasColor() const { return color_.has_value(); }
  // Never fails: table problems are logged and the affected values fall back.
  FaceMetrics getMetrics() const;

  const platform::text::Font& font() const { return font_; }
  RequestedSize size() const { return size_; }
  std::optional<double> syntheticBold() const { return synthetic_bold_; }
  void setSyntheticBold(double stroke) { synthetic_bold_ = stroke; }
  const std::optional<ColorState>& color() const { return color_; }

  // The shear of synthetic italic: about 15 degrees.
  static constexpr platform::text::Matrix italic_skew{1, 0, 0.267949, 1, 0, 0};

 private:
  platform::text::Font font_;
  std::optional<double> synthetic_bold_;
  std::optional<ColorState> color_;
  RequestedSize size_;
};

}  // namespace nuvix::font
