// Text shaping on HarfBuzz.
//
// A ShapingFont is a HarfBuzz font over a Font's tables, read from its file or bytes and
// never through its FreeType face, so a shaper on one thread never shares a face with the
// rasteriser or with another shaper.
// `shape` lays out UTF-16 text left to right with the given OpenType features; each glyph's
// cluster is the index of the UTF-16 unit it came from.
//
//   ShapingFont sf;
//   if (ShapingFont::create(font, sf) != Error::none) ...;
//   std::vector<ShapedGlyph> glyphs;
//   sf.shape(utf16, features, glyphs);
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/text/font.h"
#include "platform/text/plain_text.h"

struct hb_font_t;
struct hb_buffer_t;
struct hb_feature_t;

namespace platform::text {

struct Feature {
  uint32_t tag = 0;  // packed big-endian, as tag("liga")
  uint32_t value = 1;
};

// One positioned glyph, in pixels: the offsets move the glyph from the pen position, the
// advance moves the pen afterwards.
struct ShapedGlyph {
  uint32_t glyph = 0;
  uint32_t cluster = 0;
  double x_advance = 0, y_advance = 0;
  double x_offset = 0, y_offset = 0;
};

// A glyph from HarfBuzz's glyph id, cluster and positions (26.6 fixed point pixels).
inline ShapedGlyph shapedGlyph(uint32_t glyph, uint32_t cluster, int32_t x_advance,
                               int32_t y_advance, int32_t x_offset, int32_t y_offset) {
  constexpr double k = 1.0 / 64.0;
  return {glyph, cluster, x_advance * k, y_advance * k, x_offset * k, y_offset * k};
}

class ShapingFont {
 public:
  ShapingFont();
  ~ShapingFont();
  ShapingFont(ShapingFont&& o) noexcept;
  ShapingFont& operator=(ShapingFont&& o) noexcept;
  ShapingFont(const ShapingFont&) = delete;
  ShapingFont& operator=(const ShapingFont&) = delete;

  // Errors: OutOfMemory, FontInitFailure.
  static Error create(const Font& font, ShapingFont& out);

  // Replaces `out` with the glyphs of the text in visual (left-to-right) order. Error:
  // OutOfMemory.
  Error shape(std::span<const uint16_t> utf16, std::span<const Feature> features,
              std::vector<ShapedGlyph>& out);

  // Whether runs that no lookup of the font acts on are laid out without HarfBuzz (on by
  // default; off shapes every run, which gives the same glyphs, for comparison).
  void setPlainText(bool on) { plain_on_ = on; }
  // How many runs were laid out without HarfBuzz.
  uint64_t plainRuns() const { return plain_runs_; }

 private:
  void reset();

  hb_font_t* hb_ = nullptr;
  hb_buffer_t* buffer_ = nullptr;
  std::vector<hb_feature_t> hb_features_;
  std::unique_ptr<PlainText> plain_;
  // The font has Graphite tables ('Silf'): HarfBuzz may shape with them.
  bool graphite_ = false;
  bool plain_on_ = true;
  uint64_t plain_runs_ = 0;
};

}  // namespace platform::text
