#include "font/sprite/face.h"

#include "font/sprite/draw/block.h"
#include "font/sprite/draw/box.h"
#include "font/sprite/draw/braille.h"
#include "font/sprite/draw/branch.h"
#include "font/sprite/draw/geometric_shapes.h"
#include "font/sprite/draw/powerline.h"
#include "font/sprite/draw/special.h"

namespace nuvix::font::sprite {

namespace {

constexpr DrawFn kSpecial[] = {
    draw::special::underline,          draw::special::underline_double,
    draw::special::underline_dotted,   draw::special::underline_dashed,
    draw::special::underline_curly,    draw::special::strikethrough,
    draw::special::overline,           draw::special::cursor_rect,
    draw::special::cursor_hollow_rect, draw::special::cursor_bar,
    draw::special::cursor_underline,
};

namespace pl = draw::powerline;

// U+E0B0 to U+E0BF; the two diagonals serve twice.
constexpr DrawFn kPowerline[16] = {
    pl::drawE0B0, pl::drawE0B1, pl::drawE0B2, pl::drawE0B3, pl::drawE0B4, pl::drawE0B5,
    pl::drawE0B6, pl::drawE0B7, pl::drawE0B8, pl::drawE0B9, pl::drawE0BA, pl::drawE0BB,
    pl::drawE0BC, pl::drawE0BB, pl::drawE0BE, pl::drawE0B9,
};

constexpr bool in(uint32_t cp, uint32_t first, uint32_t last) {
  return cp >= first && cp <= last;
}

}  // namespace

DrawFn Face::getDrawFn(uint32_t cp) {
  if (in(cp, 0x200000, 0x20000A)) return kSpecial[cp - 0x200000];
  if (in(cp, 0x2500, 0x257F)) return draw::box::draw2500_257F;
  if (in(cp, 0x2580, 0x259F)) return draw::block::draw2580_259F;
  if (in(cp, 0x25E2, 0x25E5)) return draw::geometric_shapes::draw25E2_25E5;
  if (in(cp, 0x25F8, 0x25FA)) return draw::geometric_shapes::draw25F8_25FA;
  if (cp == 0x25FF) return draw::geometric_shapes::draw25FF;
  if (in(cp, 0x2800, 0x28FF)) return draw::braille::draw2800_28FF;
  if (in(cp, 0xE0B0, 0xE0BF)) return kPowerline[cp - 0xE0B0];
  if (cp == 0xE0D2) return pl::drawE0D2;
  if (cp == 0xE0D4) return pl::drawE0D4;
  if (in(cp, 0xF5D0, 0xF60D)) return draw::branch::drawF5D0_F60D;
  return nullptr;
}

Result<Canvas, Error> Face::renderGlyph(Allocator allocator, uint32_t cp,
                                        uint32_t cell_count) const {
  const DrawFn draw = getDrawFn(cp);
  if (draw == nullptr) return Canvas{};
  const uint32_t cells = cell_count >= 2 ? cell_count : 1;
  const uint64_t wide = uint64_t{metrics.cell_width} * cells;
  if (wide > UINT32_MAX) return Err(Error::OutOfMemory);
  const auto width = static_cast<uint32_t>(wide);
  const uint32_t height = metrics.cell_height;
  auto canvas = Canvas::create(allocator, width, height);
  if (!canvas) return Err(canvas.error());
  if (auto st = draw(cp, *canvas, width, height, metrics); !st) return Err(st.error());
  canvas->trim();
  return std::move(*canvas);
}

}  // namespace nuvix::font::sprite
