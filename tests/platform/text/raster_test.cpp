#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/text/font.h"
#include "platform/text/shape.h"

namespace platform::text {
namespace {

Font open(const char* path, double px = 16) {
  Font f;
  EXPECT_EQ(Font::fromFile(path, 0, px, f), Error::none) << path;
  return f;
}

// The box of inked pixels of a coverage bitmap: {left, top, right, bottom}, ends excluded.
std::vector<uint32_t> inkBox(const std::vector<uint8_t>& px, uint32_t w, uint32_t h) {
  uint32_t l = w, t = h, r = 0, b = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (px[y * w + x] > 64) {
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x + 1), b = std::max(b, y + 1);
      }
  return {l, t, r, b};
}

TEST(Rasterize, AnOutlineFillsItsPlacedAndScaledBox) {
  const Font f = open(TEST_FONT_MONO, 20);
  const uint32_t g = f.glyphForCodepoint('H');
  const Rect box = f.boundingRect(std::span<const uint32_t>(&g, 1));
  RasterRequest r;
  r.glyph = g;
  r.bounds = box;
  r.width = 40;
  r.height = 40;
  r.dx = 5;
  r.dy = 10;
  r.scale_x = 2;  // twice as wide, as tall as it is
  std::vector<uint8_t> px(40 * 40, 0);
  ASSERT_EQ(f.rasterize(r, px.data()), Error::none);
  const auto ink = inkBox(px, 40, 40);
  // x from 5 to 5 + 2 × width; y from 10 up (rows counted from the top).
  EXPECT_NEAR(double(ink[0]), 5, 1);
  EXPECT_NEAR(double(ink[2]), 5 + 2 * box.width, 1);
  EXPECT_NEAR(double(ink[3]), 40 - 10, 1);
  EXPECT_NEAR(double(ink[1]), 40 - 10 - box.height, 1);
}

TEST(Rasterize, AColourBitmapGlyphIsResampledPremultiplied) {
  const Font f = open(TEST_FONT_EMOJI, 32);
  const uint32_t g = f.glyphForCodepoint(0x1F600);
  ASSERT_NE(g, 0u);
  const Rect box = f.boundingRect(std::span<const uint32_t>(&g, 1));
  RasterRequest r;
  r.glyph = g;
  r.bounds = box;
  r.color = true;
  r.width = 24;
  r.height = 24;
  r.scale_x = 24 / box.width;
  r.scale_y = 24 / box.height;
  std::vector<uint8_t> px(24 * 24 * 4, 0);
  ASSERT_EQ(f.rasterize(r, px.data()), Error::none);
  uint32_t opaque = 0;
  for (size_t i = 0; i < px.size(); i += 4) {
    ASSERT_LE(px[i], px[i + 3]);
    ASSERT_LE(px[i + 1], px[i + 3]);
    ASSERT_LE(px[i + 2], px[i + 3]);
    opaque += px[i + 3] == 255;
  }
  EXPECT_GT(opaque, 24u * 24u / 3);  // the face's disc fills much of the box
}

TEST(Shape, ClustersAreUtf16IndicesInVisualOrder) {
  const Font f = open(TEST_FONT_MONO, 16);
  ShapingFont sf;
  ASSERT_EQ(ShapingFont::create(f, sf), Error::none);
  // a, U+1F600 (two units, not in this font), b.
  const uint16_t text[] = {'a', 0xD83D, 0xDE00, 'b'};
  std::vector<ShapedGlyph> out;
  ASSERT_EQ(sf.shape(text, {}, out), Error::none);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].cluster, 0u);
  EXPECT_EQ(out[1].cluster, 1u);
  EXPECT_EQ(out[2].cluster, 3u);
  EXPECT_EQ(out[1].glyph, 0u);  // no glyph for the emoji in this font
  EXPECT_NEAR(out[0].x_advance, f.advance(f.glyphForCodepoint('a')), 1.0 / 64);
}

}  // namespace
}  // namespace platform::text
