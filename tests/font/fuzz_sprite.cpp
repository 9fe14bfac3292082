// Renders sprite glyphs with arbitrary metrics: any cell size up to 256 × 256, any
// thicknesses and positions, one or more cells. Nothing may crash, write outside its
// canvas or fail for a reason other than a zero-sized canvas, and the trimmed bitmap must
// lie inside the canvas.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "font/sprite/face.h"

namespace {

using namespace nuvix::font::sprite;

void check(bool cond) {
  if (!cond) std::abort();
}

// The codepoints of the face, in order, so that fuzz input picks among them.
uint32_t pick(uint32_t n) {
  static constexpr uint32_t kRanges[][2] = {
      {0x2500, 0x259F},     {0x25E2, 0x25E5},   {0x25F8, 0x25FA},   {0x25FF, 0x25FF},
      {0x2800, 0x28FF},     {0xE0B0, 0xE0BF},   {0xE0D2, 0xE0D2},   {0xE0D4, 0xE0D4},
      {0xF5D0, 0xF60D},     {0x1CC1B, 0x1CC1E}, {0x1CC21, 0x1CC3F}, {0x1CD00, 0x1CDE5},
      {0x1CE00, 0x1CE01},   {0x1CE0B, 0x1CE0C}, {0x1CE16, 0x1CE19}, {0x1CE51, 0x1CEAF},
      {0x1FB00, 0x1FBAF},   {0x1FBBD, 0x1FBBF}, {0x1FBCE, 0x1FBCF}, {0x1FBD0, 0x1FBEF},
      {0x200000, 0x20000A},
  };
  uint32_t total = 0;
  for (const auto& r : kRanges)
    total += r[1] - r[0] + 1;
  n %= total;
  for (const auto& r : kRanges) {
    if (n <= r[1] - r[0]) return r[0] + n;
    n -= r[1] - r[0] + 1;
  }
  return 0x2500;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t b[16] = {};
  std::memcpy(b, data, size < sizeof b ? size : sizeof b);
  Metrics m;
  m.cell_width = b[0];
  m.cell_height = b[1];
  m.underline_position = b[2];
  m.underline_thickness = b[3] % 64;
  m.strikethrough_position = b[4];
  m.strikethrough_thickness = b[5] % 64;
  m.overline_position = static_cast<int8_t>(b[6]) * 4;
  m.overline_thickness = b[7] % 64;
  m.box_thickness = b[8] % 64;
  m.cursor_thickness = b[9] % 64;
  const uint32_t cells = b[10] % 4;
  const uint32_t cp = pick(uint32_t{b[11]} | uint32_t{b[12]} << 8);

  const Face face{m};
  check(Face::hasCodepoint(cp));
  auto r = face.renderGlyph(nuvix::Allocator::heap(), cp, cells);
  if (!r) {
    check(r.error() == Error::InvalidWidth || r.error() == Error::InvalidHeight);
    return 0;
  }
  const Bitmap bm = r->bitmap();
  if (bm.empty()) return 0;
  check(bm.offset_x >= -int64_t(r->padding_x));
  check(int64_t(bm.offset_x) + bm.width <= int64_t(r->width()) - r->padding_x);
  check(bm.offset_y <= int64_t(m.cell_height) + r->padding_y);
  check(int64_t(bm.offset_y) - bm.height >= -int64_t(r->padding_y));
  volatile uint32_t sum = 0;
  for (uint32_t y = 0; y < bm.height; ++y) {
    for (uint32_t x = 0; x < bm.width; ++x)
      sum = sum + bm.row(y)[x];
  }
  return 0;
}
