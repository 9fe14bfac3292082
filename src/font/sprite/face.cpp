/*
 * Maps a codepoint to the function that draws it and runs that function on a new canvas to make a
 * glyph. The coverage test hasCodepoint and the rendering both go through getDrawFn, so a
 * codepoint added there is at once reported as present and drawable. Two ranges index a table by
 * the offset from their first codepoint; the others share one function per range, which receives
 * the codepoint to tell the glyphs apart. Nothing is kept between calls: the lookup is static and
 * rendering reads only the face's metrics.
 */
#include "font/sprite/face.h"

#include "font/sprite/draw/block.h"
#include "font/sprite/draw/box.h"
#include "font/sprite/draw/braille.h"
#include "font/sprite/draw/branch.h"
#include "font/sprite/draw/geometric_shapes.h"
#include "font/sprite/draw/powerline.h"
#include "font/sprite/draw/special.h"
#include "font/sprite/draw/symbols_for_legacy_computing.h"
#include "font/sprite/draw/symbols_for_legacy_computing_supplement.h"

namespace nuvix::font::sprite {

namespace {

// Indexed by codepoint minus 0x200000, so the order must be that of the Sprite enum: cursor_rect
// is 0x200007 and therefore entry 7. A new entry needs its enumerator and a wider range in
// getDrawFn as well.
constexpr DrawFn kSpecial[] = {
    draw::special::underline,          draw::special::underline_double,
    draw::special::underline_dotted,   draw::special::underline_dashed,
    draw::special::underline_curly,    draw::special::strikethrough,
    draw::special::overline,           draw::special::cursor_rect,
    draw::special::cursor_hollow_rect, draw::special::cursor_bar,
    draw::special::cursor_underline,
};

namespace pl = draw::powerline;
namespace lc = draw::symbols_for_legacy_computing;
namespace lcs = draw::symbols_for_legacy_computing_supplement;

// U+E0B0 to U+E0BF; the two diagonals serve twice.
constexpr DrawFn kPowerline[16] = {
    pl::drawE0B0, pl::drawE0B1, pl::drawE0B2, pl::drawE0B3, pl::drawE0B4, pl::drawE0B5,
    pl::drawE0B6, pl::drawE0B7, pl::drawE0B8, pl::drawE0B9, pl::drawE0BA, pl::drawE0BB,
    pl::drawE0BC, pl::drawE0BB, pl::drawE0BE, pl::drawE0B9,
};

// Both ends are inclusive, so a range is written with its real first and last codepoint.
constexpr bool in(uint32_t cp, uint32_t first, uint32_t last) {
  return cp >= first && cp <= last;
}

}  // namespace

// The ranges do not overlap, so the order of the tests has no effect on the result. Codepoints in
// the gaps between them, such as 0x25E6 or 0x1CC20, fall through to the end.
DrawFn Face::getDrawFn(uint32_t cp) {
  // The range test is also the bounds check of the table: 0x20000A gives index 10, the last of the
  // eleven entries.
  if (in(cp, 0x200000, 0x20000A)) return kSpecial[cp - 0x200000];
  if (in(cp, 0x2500, 0x257F)) return draw::box::draw2500_257F;
  if (in(cp, 0x2580, 0x259F)) return draw::block::draw2580_259F;
  if (in(cp, 0x25E2, 0x25E5)) return draw::geometric_shapes::draw25E2_25E5;
  if (in(cp, 0x25F8, 0x25FA)) return draw::geometric_shapes::draw25F8_25FA;
  if (cp == 0x25FF) return draw::geometric_shapes::draw25FF;
  if (in(cp, 0x2800, 0x28FF)) return draw::braille::draw2800_28FF;
  // 0xE0BF gives index 15, the last of the sixteen entries. 0xE0BD gives index 13, which holds
  // drawE0BB, so that function can be called with either codepoint.
  if (in(cp, 0xE0B0, 0xE0BF)) return kPowerline[cp - 0xE0B0];
  if (cp == 0xE0D2) return pl::drawE0D2;
  if (cp == 0xE0D4) return pl::drawE0D4;
  if (in(cp, 0xF5D0, 0xF60D)) return draw::branch::drawF5D0_F60D;
  if (in(cp, 0x1CC1B, 0x1CC1E)) return lcs::draw1CC1B_1CC1E;
  if (in(cp, 0x1CC21, 0x1CC2F)) return lcs::draw1CC21_1CC2F;
  if (in(cp, 0x1CC30, 0x1CC3F)) return lcs::draw1CC30_1CC3F;
  if (in(cp, 0x1CD00, 0x1CDE5)) return lcs::draw1CD00_1CDE5;
  if (cp == 0x1CE00) return lcs::draw1CE00;
  if (cp == 0x1CE01) return lcs::draw1CE01;
  if (cp == 0x1CE0B) return lcs::draw1CE0B;
  if (cp == 0x1CE0C) return lcs::draw1CE0C;
  if (in(cp, 0x1CE16, 0x1CE19)) return lcs::draw1CE16_1CE19;
  if (in(cp, 0x1CE51, 0x1CE8F)) return lcs::draw1CE51_1CE8F;
  if (in(cp, 0x1CE90, 0x1CEAF)) return lcs::draw1CE90_1CEAF;
  if (in(cp, 0x1FB00, 0x1FB3B)) return lc::draw1FB00_1FB3B;
  if (in(cp, 0x1FB3C, 0x1FB67)) return lc::draw1FB3C_1FB67;
  if (in(cp, 0x1FB68, 0x1FB6F)) return lc::draw1FB68_1FB6F;
  if (in(cp, 0x1FB70, 0x1FB75)) return lc::draw1FB70_1FB75;
  if (in(cp, 0x1FB76, 0x1FB7B)) return lc::draw1FB76_1FB7B;
  if (in(cp, 0x1FB7C, 0x1FB97)) return lc::draw1FB7C_1FB97;
  if (cp == 0x1FB98) return lc::draw1FB98;
  if (cp == 0x1FB99) return lc::draw1FB99;
  if (in(cp, 0x1FB9A, 0x1FB9F)) return lc::draw1FB9A_1FB9F;
  if (in(cp, 0x1FBA0, 0x1FBAE)) return lc::draw1FBA0_1FBAE;
  if (cp == 0x1FBAF) return lc::draw1FBAF;
  if (cp == 0x1FBBD) return lc::draw1FBBD;
  if (cp == 0x1FBBE) return lc::draw1FBBE;
  if (cp == 0x1FBBF) return lc::draw1FBBF;
  if (cp == 0x1FBCE) return lc::draw1FBCE;
  if (cp == 0x1FBCF) return lc::draw1FBCF;
  if (in(cp, 0x1FBD0, 0x1FBDF)) return lc::draw1FBD0_1FBDF;
  if (in(cp, 0x1FBE0, 0x1FBEF)) return lc::draw1FBE0_1FBEF;
  // The null result is what hasCodepoint and renderGlyph take as "not covered".
  return nullptr;
}

Result<Canvas, Error> Face::renderGlyph(Allocator allocator, uint32_t cp,
                                        uint32_t cell_count) const {
  const DrawFn draw = getDrawFn(cp);
  // An uncovered codepoint is a success with an empty canvas, not an error, and it returns before
  // the sizes are looked at.
  if (draw == nullptr) return Canvas{};
  const uint32_t cells = cell_count >= 2 ? cell_count : 1;
  // The product is taken in 64 bits so that an overflow can be seen: 70000 pixels times 70000
  // cells is 4900000000, which 32 bits would wrap to 605032704, a plausible but wrong width.
  const uint64_t wide = uint64_t{metrics.cell_width} * cells;
  if (wide > UINT32_MAX) return Err(Error::OutOfMemory);
  const auto width = static_cast<uint32_t>(wide);
  const uint32_t height = metrics.cell_height;
  auto canvas = Canvas::create(allocator, width, height);
  if (!canvas) return Err(canvas.error());
  // The drawing gets the width of the whole span, while metrics.cell_width still describes a
  // single cell; the two differ when the glyph spans several cells.
  if (auto st = draw(cp, *canvas, width, height, metrics); !st) return Err(st.error());
  // Trimming comes last because it has to see the finished drawing.
  canvas->trim();
  // The canvas sits inside the Result, so without the move the return would ask for a copy of it.
  return std::move(*canvas);
}

}  // namespace nuvix::font::sprite
