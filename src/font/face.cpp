/*
 * Builds a Face from font bytes or an open platform font, and derives its metrics from the font's
 * own tables. Creation, resizing and axis changes all pass through `initFont`, so the colour state
 * that `isColorGlyph` reads is worked out again from the font it is stored with. `getMetrics`
 * reads the tables afresh at each call and scales font units to pixels. A table that is absent or
 * fails to parse leaves its values unset or taken from the platform, whereas an unparsable SVG
 * table makes the face itself fail.
 */
#include "font/face.h"

#include <algorithm>

#include "os/log.h"

namespace nuvix::font {

// The switch has no default, so a compiler can point out an enumerator added without a name;
// "Unknown" is left for values outside the enum.
std::string_view errorName(Error e) {
  switch (e) {
    case Error::OutOfMemory:
      return "OutOfMemory";
    case Error::FontInitFailure:
      return "FontInitFailure";
    case Error::InvalidSVGTable:
      return "InvalidSVGTable";
    case Error::SetSizeFailed:
      return "SetSizeFailed";
    case Error::CollectionFull:
      return "CollectionFull";
    case Error::DeferredLoadingUnavailable:
      return "DeferredLoadingUnavailable";
    case Error::SpecialHasNoFace:
      return "SpecialHasNoFace";
    case Error::IndexOutOfBounds:
      return "IndexOutOfBounds";
    case Error::Utf8CannotEncodeSurrogateHalf:
      return "Utf8CannotEncodeSurrogateHalf";
    case Error::CodepointTooLarge:
      return "CodepointTooLarge";
    case Error::DefaultUnavailable:
      return "DefaultUnavailable";
    case Error::AtlasFull:
      return "AtlasFull";
    case Error::InvalidAtlasFormat:
      return "InvalidAtlasFormat";
    case Error::InvalidWidth:
      return "InvalidWidth";
    case Error::InvalidHeight:
      return "InvalidHeight";
    case Error::DrawFailed:
      return "DrawFailed";
    case Error::CannotLoadPrimaryFont:
      return "CannotLoadPrimaryFont";
    case Error::NoFaceForCell:
      return "NoFaceForCell";
  }
  return "Unknown";
}

namespace {

constexpr log::Scoped kLog{"font_face"};
using platform::text::tag;

// Out of memory stays distinct; every other platform error becomes FontInitFailure.
Error fromPlatform(platform::text::Error e) {
  return e == platform::text::Error::OutOfMemory ? Error::OutOfMemory : Error::FontInitFailure;
}

bool nonEmptyTable(const platform::text::Font& font, uint32_t table) {
  return font.tableLength(table) > 0;
}

}  // namespace

// The colour tables are looked at only when the platform reports the colour trait, so `hasColor()`
// mirrors that trait even if none of the tables is found.
Result<Face, Error> Face::initFont(platform::text::Font font, RequestedSize size) {
  std::optional<ColorState> color;
  if (font.symbolicTraits() & platform::text::kTraitColorGlyphs) {
    ColorState state;
    state.bitmap = nonEmptyTable(font, tag("sbix")) || nonEmptyTable(font, tag("CBDT"));
    state.colr = nonEmptyTable(font, tag("COLR"));
    if (auto svg = font.copyTable(tag("SVG "))) {
      // The parsed documents point into these bytes. Sharing one heap vector keeps its address the
      // same when the Face is moved or copied.
      auto data = std::make_shared<const std::vector<uint8_t>>(std::move(*svg));
      auto docs = opentype::SvgDocuments::init(*data);
      if (!docs) return Err(Error::InvalidSVGTable);
      // A table may parse and still yield no documents; `svg` then stays empty and its bytes are
      // released.
      if (*docs) {
        state.svg = **docs;
        state.svg_data = std::move(data);
      }
    }
    color = std::move(state);
  }
  // `font` is moved only here, after the last table lookup on it.
  Face face;
  face.font_ = std::move(font);
  face.color_ = std::move(color);
  face.size_ = size;
  return face;
}

Result<Face, Error> Face::init(std::span<const uint8_t> bytes, RequestedSize size) {
  platform::text::Font font;
  if (auto e = platform::text::Font::fromBytes(bytes, size.pixels(), font);
      e != platform::text::Error::none)
    return Err(fromPlatform(e));
  return initFont(std::move(font), size);
}

Result<void, Error> Face::setSize(RequestedSize size) {
  if (font_.setPixelSize(size.pixels()) != platform::text::Error::none)
    return Err(Error::OutOfMemory);
  auto rebuilt = initFont(std::move(font_), size);
  if (!rebuilt) return Err(rebuilt.error());
  *this = std::move(*rebuilt);
  return ok();
}

// Works on a copy of the font, so a failure at any step leaves this face as it was. The rebuilt
// face keeps the size but carries no synthetic bold.
Result<void, Error> Face::setVariations(std::span<const Variation> variations) {
  if (variations.empty()) return ok();
  std::vector<platform::text::AxisValue> values;
  values.reserve(variations.size());
  for (const Variation& v : variations)
    values.push_back({v.id, v.value});
  platform::text::Font copy;
  if (font_.copyWithVariations(values, copy) != platform::text::Error::none)
    return Err(Error::OutOfMemory);
  auto rebuilt = initFont(std::move(copy), size_);
  if (!rebuilt) return Err(rebuilt.error());
  *this = std::move(*rebuilt);
  return ok();
}

// A bitmap-colour font answers for all its glyphs without a lookup; COLR and SVG are asked glyph
// by glyph.
bool Face::isColorGlyph(uint32_t glyph) const {
  if (!color_) return false;
  if (color_->bitmap) return true;
  if (color_->colr && font_.hasColorLayers(glyph)) return true;
  return color_->svg && color_->svg->contains(glyph);
}

namespace {

// The vertical metrics by the first rule that applies.
void verticalMetrics(const platform::text::Font& f, double scale,
                     const std::optional<opentype::Hhea>& hhea,
                     const std::optional<opentype::OS2>& os2, FaceMetrics& m) {
  // The platform's descent is a positive distance, while `m.descent` is negative below the
  // baseline as in hhea, hence the sign change.
  if (!hhea) {
    m.ascent = f.ascent();
    m.descent = -f.descent();
    m.line_gap = f.leading();
  } else if (!os2 || (os2->fsSelection & opentype::OS2::kUseTypoMetrics) == 0) {
    // Without the typo flag, hhea wins unless its ascender and descender are both 0; then come the
    // typo values, and last the Windows ones, whose descent is positive and has to be negated.
    const bool hhea_set = hhea->ascender != 0 || hhea->descender != 0;
    if (!os2 || hhea_set) {
      m.ascent = hhea->ascender * scale;
      m.descent = hhea->descender * scale;
      m.line_gap = hhea->lineGap * scale;
    } else if (os2->sTypoAscender != 0 || os2->sTypoDescender != 0) {
      m.ascent = os2->sTypoAscender * scale;
      m.descent = os2->sTypoDescender * scale;
      m.line_gap = os2->sTypoLineGap * scale;
    } else {
      m.ascent = os2->usWinAscent * scale;
      m.descent = -(os2->usWinDescent * scale);
      m.line_gap = 0;
    }
  } else {
    m.ascent = os2->sTypoAscender * scale;
    m.descent = os2->sTypoDescender * scale;
    m.line_gap = os2->sTypoLineGap * scale;
  }
}

// An absent table gives nothing silently, a malformed one is logged first; callers see the same
// empty result. `T` must hold values and not views, as `bytes` is freed on return.
template <class T>
std::optional<T> readTable(const platform::text::Font& f, const char (&name)[5],
                           std::string_view message) {
  auto bytes = f.copyTable(tag(name));
  if (!bytes) return std::nullopt;
  auto parsed = T::init(*bytes);
  if (!parsed) {
    kLog.warn("{}{}", message, parsed.error());
    return std::nullopt;
  }
  return *parsed;
}

}  // namespace

FaceMetrics Face::getMetrics() const {
  const platform::text::Font& f = font_;
  FaceMetrics m;

  // Bitmap-only fonts may carry `bhed`, which has the same layout, in place of `head`.
  std::optional<opentype::Head> head =
      f.tableLength(tag("head")) > 0
          ? readTable<opentype::Head>(f, "head", "error parsing head table: ")
          : readTable<opentype::Head>(f, "bhed", "error parsing head table: ");
  // A missing or zero unitsPerEm falls back to the platform's value, and a scale of 0 avoids
  // dividing by zero. At 16 pixels per em and 1000 units the scale is 0.016, so an ascender of
  // 1020 becomes 16.32 pixels.
  const double units = head && head->unitsPerEm > 0 ? head->unitsPerEm : f.unitsPerEm();
  m.px_per_em = f.size();
  const double scale = units > 0 ? m.px_per_em / units : 0;

  if (auto post = readTable<opentype::Post>(f, "post", "error parsing post table: ")) {
    if (post->underlineThickness == 0 && post->underlinePosition == 0) {
      // neither metric
    } else {
      // A thickness of 0 beside a real position counts as not given: the position is kept and the
      // thickness left unset.
      m.underline_position = scale * post->underlinePosition;
      if (post->underlineThickness != 0) m.underline_thickness = scale * post->underlineThickness;
    }
  }

  const auto os2 = readTable<opentype::OS2>(f, "OS/2", "error parsing OS/2 table: ");
  const auto hhea = readTable<opentype::Hhea>(f, "hhea", "error parsing hhea table: ");
  verticalMetrics(f, scale, hhea, os2, m);

  if (os2 && (os2->yStrikeoutSize != 0 || os2->yStrikeoutPosition != 0)) {
    m.strikethrough_position = scale * os2->yStrikeoutPosition;
    if (os2->yStrikeoutSize != 0) m.strikethrough_thickness = scale * os2->yStrikeoutSize;
  }
  // Both heights are optional in the parsed table, since early OS/2 versions lack the fields.
  m.cap_height = os2 && os2->sCapHeight ? scale * *os2->sCapHeight : f.capHeight();
  m.ex_height = os2 && os2->sxHeight ? scale * *os2->sxHeight : f.xHeight();

  // Printable ASCII, 0x20 to 0x7E, is 95 characters. The widest advance becomes the cell width, so
  // none of them advances past its cell.
  uint32_t glyphs[95];
  for (uint32_t c = 0x20; c <= 0x7E; ++c)
    glyphs[c - 0x20] = f.glyphForCodepoint(c);
  double widest = 0;
  for (uint32_t g : glyphs)
    widest = std::max(widest, f.advance(g));
  m.cell_width = widest;
  m.ascii_height = f.boundingRect(glyphs).height;

  // U+6C34 stands for full-width ideographs. Its advance is used only if the drawn glyph fits
  // inside it; otherwise `ic_width` stays unset.
  if (const uint32_t ic = f.glyphForCodepoint(0x6C34); ic != 0) {
    const double advance = f.advance(ic);
    const double width = f.boundingRect(std::span<const uint32_t>(&ic, 1)).width;
    if (width > advance) {
      std::string family = name();
      if (family.empty()) family = "<Error getting font name>";
      kLog.warn(
          "(getMetrics) Width of glyph '\xE6\xB0\xB4' for font \"{}\" is greater than its "
          "advance ({} > {}), discarding ic_width metric.",
          family, width, advance);
    } else {
      m.ic_width = advance;
    }
  }
  return m;
}

}  // namespace nuvix::font
