// The sprite face: the glyphs the core draws itself instead of taking them from a font.
//
// It covers box drawing and block elements, a few geometric shapes, braille, powerline
// separators, branch symbols, the symbols for legacy computing and part of their
// supplement (shapes that must meet seamlessly across neighbouring cells), and the private
// codepoints 0x200000 to 0x20000A through which the renderer asks for underlines,
// strikethrough, overline and the cursor shapes. The glyph index of a sprite glyph is its
// codepoint.
#pragma once

#include <cstdint>

#include "datastruct/allocator.h"
#include "datastruct/result.h"
#include "font/sprite/canvas.h"
#include "font/sprite/draw/common.h"
#include "font/sprite/error.h"
#include "font/sprite/metrics.h"

namespace nuvix::font::sprite {

// The private codepoints of the decorations and cursors.
enum class Sprite : uint32_t {
  underline = 0x200000,
  underline_double = 0x200001,
  underline_dotted = 0x200002,
  underline_dashed = 0x200003,
  underline_curly = 0x200004,
  strikethrough = 0x200005,
  overline = 0x200006,
  cursor_rect = 0x200007,
  cursor_hollow_rect = 0x200008,
  cursor_bar = 0x200009,
  cursor_underline = 0x20000A,
};

// The face index the font grid reserves for the sprite face.
inline constexpr uint16_t kFaceIndex = 0xFFF8;

struct Face {
  Metrics metrics;

  // The drawing of a codepoint, or nullptr when the face has none.
  static DrawFn getDrawFn(uint32_t cp);
  // Whether the face has a glyph for the codepoint.
  static bool hasCodepoint(uint32_t cp) { return getDrawFn(cp) != nullptr; }

  // Draws a codepoint on a fresh canvas and trims it; the canvas's bitmap() is what goes
  // into the atlas. A glyph spans `cell_count` cells (0 and 1 both mean one). A codepoint
  // without a drawing gives an empty canvas. Errors: InvalidWidth and InvalidHeight for a
  // zero-sized canvas, OutOfMemory, and whatever the drawing reports.
  Result<Canvas, Error> renderGlyph(Allocator allocator, uint32_t cp,
                                    uint32_t cell_count = 1) const;
};

}  // namespace nuvix::font::sprite
