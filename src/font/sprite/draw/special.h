// Text decorations and cursor shapes, asked for through the private codepoints 0x200000 to
// 0x20000A. All draw into the glyph box (width × height), so a decoration under a wide
// character covers every cell of it.
#pragma once

#include "font/sprite/draw/common.h"

namespace nuvix::font::sprite::draw::special {

Status underline(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status underline_double(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                        const Metrics& m);
Status underline_dotted(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                        const Metrics& m);
Status underline_dashed(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                        const Metrics& m);
Status underline_curly(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                       const Metrics& m);
Status strikethrough(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                     const Metrics& m);
Status overline(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status cursor_rect(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status cursor_hollow_rect(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                          const Metrics& m);
Status cursor_bar(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height, const Metrics& m);
Status cursor_underline(uint32_t cp, Canvas& canvas, uint32_t width, uint32_t height,
                        const Metrics& m);

}  // namespace nuvix::font::sprite::draw::special
