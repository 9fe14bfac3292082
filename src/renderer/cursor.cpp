#include "renderer/cursor.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "os/log.h"

namespace nuvix::renderer {

namespace {

constexpr log::Scoped kLog{"generic_renderer"};

constexpr uint32_t kSpriteCursorRect = 0x200007;
constexpr uint32_t kSpriteCursorHollowRect = 0x200008;
constexpr uint32_t kSpriteCursorBar = 0x200009;
constexpr uint32_t kSpriteCursorUnderline = 0x20000A;
constexpr uint32_t kLockSymbol = 0xF023;

using Tag = config::TerminalColor::Tag;

RGB cursorColor(const CursorConfig& config, const CursorFrame& frame, const OwnColors& own,
                const TerminalColors& colors) {
  if (frame.dynamic_color) return *frame.dynamic_color;
  if (!config.color) return colors.foreground;
  switch (config.color->tag) {
    case Tag::color:
      return config.color->color;
    case Tag::cell_foreground:
      return own.cellForeground();
    case Tag::cell_background:
      return own.cellBackgroundOrDefault();
  }
  return colors.foreground;
}

RGB cursorTextColor(const CursorConfig& config, const OwnColors& own,
                    const TerminalColors& colors) {
  if (!config.text) return colors.background;
  switch (config.text->tag) {
    case Tag::color:
      return config.text->color;
    case Tag::cell_foreground:
      return own.cellForeground();
    case Tag::cell_background:
      return own.cellBackgroundOrDefault();
  }
  return colors.background;
}

// "0x" and the codepoint in upper-case hexadecimal.
std::string_view upperHex(uint32_t v, char (&buf)[16]) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = kDigits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  return {p, size_t(end - p)};
}

void addPreedit(CellBuffers& buffers, font::SharedGrid& grid, GlyphMemo& memo,
                const font::Metrics& metrics, const TerminalColors& colors,
                std::span<const PreeditCodepoint> preedit, const PreeditSpan& span) {
  const uint16_t cols = buffers.size.columns;
  const uint16_t r = span.row;
  font::RenderOptions opts;
  opts.grid_metrics = metrics;
  opts.cell_count = std::nullopt;
  size_t c = span.start;
  for (size_t i = span.cp_offset; i < preedit.size() && c < cols; ++i) {
    const PreeditCodepoint& p = preedit[i];
    const size_t at = c;
    c += p.wide ? 2 : 1;
    auto render = memo.codepoint(grid, p.codepoint, font::Presentation::text, opts);
    if (!render) {
      kLog.warn("error rendering preedit glyph err={}", render.error());
      continue;
    }
    if (!*render) {
      char buf[16];
      kLog.warn("failed to find font for preedit codepoint={}", upperHex(p.codepoint, buf));
      continue;
    }
    const uint32_t fg =
        packRgba(colors.foreground.r, colors.foreground.g, colors.foreground.b, 255);
    buffers.bg_colors[size_t{r} * cols + at] = fg;
    if (p.wide && at + 1 < cols) buffers.bg_colors[size_t{r} * cols + at + 1] = fg;
    try {
      buffers.row(r).push_back(cellText(**render, uint16_t(at), r, colors.background, 255, 0));
    } catch (const std::bad_alloc&) {
      kLog.warn("error building preedit cell, will be invalid x={} y={}, err={}", at, r,
                font::Error::OutOfMemory);
    }
  }
}

}  // namespace

std::string_view enumName(CursorStyle s) {
  switch (s) {
    case CursorStyle::block:
      return "block";
    case CursorStyle::block_hollow:
      return "block_hollow";
    case CursorStyle::bar:
      return "bar";
    case CursorStyle::underline:
      return "underline";
    case CursorStyle::lock:
      return "lock";
  }
  return "unknown";
}

PreeditSpan preeditSpan(std::span<const PreeditCodepoint> preedit, uint16_t x, uint16_t y,
                        uint16_t cols) {
  const int64_t room = int64_t{cols} - x;
  int64_t width = 0;
  size_t offset = 0;
  for (size_t i = preedit.size(); i > 0; --i) {
    width += preedit[i - 1].wide ? 2 : 1;
    if (width > room) {
      offset = i - 1;
      break;
    }
  }
  const int64_t end0 = int64_t{x} + width;
  const int64_t last = int64_t{cols} - 1;
  const int64_t shift = end0 >= last ? end0 - last : 0;
  PreeditSpan span;
  span.row = y;
  span.cp_offset = offset;
  span.start = static_cast<uint16_t>(std::max<int64_t>(0, x - shift));
  span.end = static_cast<uint16_t>(std::clamp<int64_t>(end0 - shift, 0, 0xFFFF));
  return span;
}

void addCursorAndPreedit(CellBuffers& buffers, CursorUniforms& uniforms, font::SharedGrid& grid,
                         GlyphMemo& memo, const font::Metrics& metrics,
                         const CursorConfig& cursor_config, const CellColorConfig& color_config,
                         const TerminalColors& colors, const CursorFrame& frame,
                         const std::optional<PreeditSpan>& span) {
  buffers.blockCursor().clear();
  buffers.otherCursor().clear();
  uniforms = CursorUniforms{};
  if (!frame.cursor) return;
  const CursorCell& cur = *frame.cursor;
  if (frame.preedit) {
    if (span) addPreedit(buffers, grid, memo, metrics, colors, *frame.preedit, *span);
    return;
  }
  if (!frame.style) return;
  const CursorStyle style = *frame.style;

  const OwnColors own = ownColors(color_config, colors, cur.cell, cur.style);
  const RGB color = cursorColor(cursor_config, frame, own, colors);
  using Wide = terminal::page::Cell::Wide;
  const bool cell_wide = cur.cell.wide() == Wide::wide;
  uint16_t column = cur.x;
  uint8_t width = 1;
  if (cur.wide_tail) {
    column = cur.x > 0 ? uint16_t(cur.x - 1) : 0;
    width = 2;
  } else if (cell_wide) {
    width = 2;
  }
  const uint8_t alpha =
      frame.focused
          ? static_cast<uint8_t>(std::ceil(std::clamp(cursor_config.opacity, 0.0, 1.0) * 255))
          : 255;

  font::RenderOptions opts;
  opts.grid_metrics = metrics;
  opts.cell_count = width;
  opts.constraint_width = 1;
  std::optional<font::SharedGrid::Render> render;
  if (style == CursorStyle::lock) {
    auto r = memo.codepoint(grid, kLockSymbol, font::Presentation::text, opts);
    if (!r) {
      kLog.warn("error rendering cursor glyph err={}", r.error());
    } else if (!*r) {
      kLog.warn("failed to find lock symbol for cursor codepoint=0xF023");
    } else {
      render = **r;
    }
  } else {
    const uint32_t sprite = style == CursorStyle::block          ? kSpriteCursorRect
                            : style == CursorStyle::block_hollow ? kSpriteCursorHollowRect
                            : style == CursorStyle::bar          ? kSpriteCursorBar
                                                                 : kSpriteCursorUnderline;
    auto r =
        memo.render(grid, font::Collection::Index(font::Collection::Index::kSprite), sprite, opts);
    if (!r) {
      kLog.warn("error rendering cursor glyph err={}", r.error());
    } else {
      render = *r;
    }
  }
  if (render) {
    auto& list = style == CursorStyle::block ? buffers.blockCursor() : buffers.otherCursor();
    // Both lists keep room for their one entry, so this never allocates.
    list.push_back(cellText(*render, column, cur.y, color, alpha, CellText::kIsCursorGlyph));
  }
  if (style == CursorStyle::block) {
    uniforms.pos[0] = cur.wide_tail ? column : cur.x;
    uniforms.pos[1] = cur.y;
    uniforms.wide = cell_wide || cur.wide_tail;
    const RGB text = cursorTextColor(cursor_config, own, colors);
    uniforms.color[0] = text.r;
    uniforms.color[1] = text.g;
    uniforms.color[2] = text.b;
    uniforms.color[3] = 255;
  }
}

}  // namespace nuvix::renderer
