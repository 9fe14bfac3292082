// Rasterising one glyph into an atlas: the sprite face's trimmed canvas, or a glyph of a
// font drawn at its sub-pixel position, fitted by its constraint, centred in the cell and,
// for bitmap colour glyphs, snapped to whole pixels.
#include <cmath>
#include <vector>

#include "font/codepoint_resolver.h"
#include "os/log.h"

namespace nuvix::font {
namespace {

constexpr log::Scoped kLog{"font_face"};

// Only a full atlas keeps its own error; other atlas errors are reported as out of memory.
Error fromAtlas(Atlas::Error e) {
  return e == Atlas::Error::AtlasFull ? Error::AtlasFull : Error::OutOfMemory;
}

Error fromSprite(sprite::Error e) {
  switch (e) {
    case sprite::Error::OutOfMemory:
      return Error::OutOfMemory;
    case sprite::Error::InvalidWidth:
      return Error::InvalidWidth;
    case sprite::Error::InvalidHeight:
      return Error::InvalidHeight;
    case sprite::Error::DrawFailed:
      return Error::DrawFailed;
  }
  // Reached only by a value outside the enum.
  return Error::DrawFailed;
}

// Rounding to the nearest whole number, halves away from zero.
double roundAway(double v) {
  return std::round(v);
}

}  // namespace

// `glyph` has two meanings: for a special index it is the codepoint the sprite face draws,
// otherwise a glyph id within the indexed face.
Result<Glyph, Error> CodepointResolver::renderGlyph(Allocator allocator, Atlas& atlas,
                                                    Collection::Index index, uint32_t glyph,
                                                    const RenderOptions& opts) {
  if (index.special()) return renderSprite(allocator, atlas, glyph, opts);
  return renderFace(allocator, atlas, index, glyph, opts);
}

Result<Glyph, Error> CodepointResolver::renderSprite(Allocator allocator, Atlas& atlas,
                                                     uint32_t codepoint,
                                                     const RenderOptions& opts) {
  if (!sprite) return Err(Error::SpecialHasNoFace);
  // Sprites are one-byte masks, so the atlas format is checked before any drawing is done.
  if (atlas.format() != Atlas::Format::greyscale) {
    kLog.warn("font atlas color depth doesn't equal font color depth atlas={} font=1",
              atlas.bytesPerPixel());
    return Err(Error::InvalidAtlasFormat);
  }
  // A copy, so that this call's metrics do not alter the resolver's own sprite face.
  sprite::Face face = *sprite;
  face.metrics = spriteMetrics(opts.grid_metrics);
  auto canvas = face.renderGlyph(allocator, codepoint, opts.cell_count.value_or(1));
  if (!canvas) return Err(fromSprite(canvas.error()));
  const sprite::Bitmap bm = canvas->bitmap();
  // Nothing was drawn: the zero-sized glyph takes no atlas space.
  if (bm.empty()) return Glyph{};
  auto region = atlas.reserve(bm.width, bm.height);
  if (!region) return Err(fromAtlas(region.error()));
  // The bitmap is a window on a larger canvas, so rows are copied by stride.
  atlas.setRows(*region, bm.pixels, bm.stride);
  return Glyph{bm.width, bm.height, bm.offset_x, bm.offset_y, region->x, region->y};
}

Result<Glyph, Error> CodepointResolver::renderFace(Allocator allocator, Atlas& atlas,
                                                   Collection::Index index, uint32_t glyph,
                                                   const RenderOptions& opts) {
  (void)allocator;  // the bitmap is a short-lived buffer of this call
  auto entry = collection.getEntry(index);
  if (!entry) return Err(entry.error());
  auto loaded = collection.getFaceFromEntry(**entry);
  if (!loaded) return Err(loaded.error());
  const Face& face = **loaded;
  const Metrics& m = opts.grid_metrics;
  const uint32_t g16 = glyph & 0xFFFF;

  platform::text::Rect rect = face.font().boundingRect(std::span<const uint32_t>(&g16, 1));
  const bool color = face.isColorGlyph(g16);
  const bool bitmap_color = color && face.color() && face.color()->bitmap;
  const std::optional<double> bold = face.syntheticBold();
  // The stroke adds half its width on each side. With a stroke of 1, a box at x 0.5 and 6 wide
  // becomes x 0 and 7 wide. Bitmap glyphs have no outline to stroke.
  if (!bitmap_color && bold) {
    rect.width += *bold;
    rect.height += *bold;
    rect.x -= *bold / 2;
    rect.y -= *bold / 2;
  }
  // Blank glyphs such as a space end here without atlas space. This also keeps the scale divisions
  // below away from zero.
  if (rect.width < 0.25 || rect.height < 0.25) return Glyph{};

  // From here y is measured upward from the cell's bottom edge instead of from the baseline.
  GlyphBox box{rect.width, rect.height, rect.x, rect.y + double(m.cell_baseline)};
  const Constraint& c = opts.constraint;
  bool centre = true;
  // Stretching fits the glyph to the whole cell rather than to the face's box, with negative
  // padding taken as 0. Centring is then skipped, as it would shift the glyph off the cell edges.
  if (c.size == Constraint::Size::stretch) {
    Constraint padded = c;
    padded.pad_top = std::max(0.0, c.pad_top);
    padded.pad_left = std::max(0.0, c.pad_left);
    padded.pad_right = std::max(0.0, c.pad_right);
    padded.pad_bottom = std::max(0.0, c.pad_bottom);
    Metrics cell = m;
    cell.face_width = double(m.cell_width);
    cell.face_height = double(m.cell_height);
    cell.face_y = 0;
    box = padded.constrainInner(box, cell, opts.constraint_width);
    centre = false;
  } else if (c.doesAnything()) {
    box = c.constrainInner(box, m, opts.constraint_width);
  }
  if (centre) {
    // A face narrower than the cell moves right by half the difference. For a wider one only the
    // fraction is kept: cell 8 and face 11 give -1.5, a shift of -0.5.
    const double off = (double(m.cell_width) - m.face_width) / 2;
    box.x += off >= 0 ? off : off - std::trunc(off);
  }
  if (bitmap_color) {
    const double cw = double(m.cell_width), ch = double(m.cell_height);
    const double x = roundAway(box.x), y = roundAway(box.y);
    // Rounds the gaps on both sides, not the width, so both edges land on whole pixels. In a cell
    // 20 wide, x 1.4 and width 17.2 leave a right gap of 1.4; x becomes 1 and the width 20 - 1 - 1
    // = 18.
    const double w = cw - roundAway(cw - box.width - box.x) - x;
    const double h = ch - roundAway(ch - box.height - box.y) - y;
    box = GlyphBox{w, h, x, y};
  }

  // One spare pixel on each side leaves room for the thickened outline.
  const uint32_t pad = opts.thicken && !bitmap_color ? 1 : 0;
  // The fraction is drawn inside the bitmap and the whole part goes into the offset. For x 2.3 and
  // width 7.9, `fx` is 0.3 and the bitmap ceil(8.2) = 9 wide, plus padding.
  const double fx = box.x - std::floor(box.x), fy = box.y - std::floor(box.y);
  const auto width = uint32_t(2 * pad + std::max(0.0, std::ceil(box.width + fx)));
  const auto height = uint32_t(2 * pad + std::max(0.0, std::ceil(box.height + fy)));
  const uint32_t depth = color ? 4 : 1;
  if (atlas.bytesPerPixel() != depth) {
    kLog.warn("font atlas color depth doesn't equal font color depth atlas={} font={}",
              atlas.bytesPerPixel(), depth);
    return Err(Error::InvalidAtlasFormat);
  }

  // Zeroed, so pixels that are not drawn stay transparent; `size_t` keeps the product from
  // wrapping at 32 bits.
  std::vector<uint8_t> pixels(size_t{width} * height * depth, 0);
  platform::text::RasterRequest req;
  req.glyph = g16;
  req.bounds = rect;
  req.dx = fx + pad;
  req.dy = fy + pad;
  // `bounds` is the unfitted box, and the scale carries it to the fitted one: 8 wide fitted to 12
  // gives 1.5.
  req.scale_x = box.width / rect.width;
  req.scale_y = box.height / rect.height;
  // A synthetic bold strokes the outline; thickening stands in for font smoothing with a
  // widening of up to half a pixel, as strong as font-thicken-strength asks.
  double embolden = bold && !bitmap_color ? *bold : 0.0;
  // Adds to a synthetic bold: a strength of 51 widens by 0.1 pixel.
  if (opts.thicken && !color) embolden += 0.5 * opts.thicken_strength / 255.0;
  req.embolden = embolden;
  req.color = color;
  req.width = width;
  req.height = height;
  if (auto e = face.font().rasterize(req, pixels.data()); e == platform::text::Error::OutOfMemory) {
    return Err(Error::OutOfMemory);
  } else if (e != platform::text::Error::none) {
    // A glyph the font cannot draw is placed blank rather than failing the row; it is
    // said once per glyph of a face, however often it is drawn again.
    if (raster_failures_.insert((uint64_t{index.value} << 32) | glyph).second)
      kLog.warn("glyph could not be rasterized, drawing it blank face={} glyph={} err={}",
                face.name(), glyph, platform::text::errorName(e));
  }

  // Reserved after drawing, so running out of memory above uses no atlas space.
  auto region = atlas.reserve(width, height);
  if (!region) return Err(fromAtlas(region.error()));
  atlas.set(*region, pixels.data());
  // The vertical offset is the bitmap's top edge above the cell bottom. With y -2.6, height 10.2
  // and no padding, the bitmap is 11 high and the offset -3 + 11 = 8.
  return Glyph{width,
               height,
               int32_t(std::floor(box.x)) - int32_t(pad),
               int32_t(std::floor(box.y)) - int32_t(pad) + int32_t(height),
               region->x,
               region->y};
}

}  // namespace nuvix::font
