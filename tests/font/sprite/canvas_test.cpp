/*
 * Checks the drawing surface of sprites and the face that picks and runs the drawing for a
 * codepoint. A canvas is the glyph box plus padding on all sides; drawing uses cell coordinates,
 * so padding has negative positions or ones past the cell, while data() is indexed from the
 * surface's own corner. trim() then finds the margins around the ink, and bitmap() reports the box
 * they leave and its place against the cell. The face tests cover which codepoints exist, what an
 * unknown one yields and how the cell count widens the box.
 */
#include "font/sprite/canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "font/sprite/face.h"
#include "font/sprite/sprite_check.h"
#include "support/failing_allocator.h"

namespace nuvix::font::sprite {
namespace {

using testing::cellMetrics;
using testing::render;

// Hands the canvas out of the result by move. The check is an EXPECT because ASSERT_TRUE returns
// without a value and would not compile in a function that has to return one.
Canvas blank(uint32_t w, uint32_t h) {
  auto c = Canvas::create(Allocator::heap(), w, h);
  EXPECT_TRUE(c.ok());
  return std::move(*c);
}

// The quarter is rounded down: 10 / 4 = 2 and 20 / 4 = 5, which gives 10 + 2 * 2 = 14 columns and
// 20 + 2 * 5 = 30 rows. The stride has to be a multiple of four because cairo requires that of its
// 8-bit image surfaces.
TEST(SpriteCanvas, PaddingIsAQuarterOfTheGlyphBoxOnEachSide) {
  Canvas c = blank(10, 20);
  EXPECT_EQ(c.width(), 14);
  EXPECT_EQ(c.height(), 30);
  EXPECT_EQ(c.padding_x, 2u);
  EXPECT_EQ(c.padding_y, 5u);
  EXPECT_GE(c.stride(), 14u);
  EXPECT_EQ(c.stride() % 4, 0u);
}

// With both sizes zero the width error must win, which fixes the order of the two checks.
TEST(SpriteCanvas, ZeroSizesAreRefusedWidthFirst) {
  struct Case {
    uint32_t w, h;
    Error error;
  };
  for (const Case& k : {Case{0, 20, Error::InvalidWidth}, Case{10, 0, Error::InvalidHeight},
                        Case{0, 0, Error::InvalidWidth}}) {
    auto c = Canvas::create(Allocator::heap(), k.w, k.h);
    ASSERT_FALSE(c.ok()) << k.w << "x" << k.h;
    EXPECT_EQ(c.error(), k.error) << k.w << "x" << k.h;
  }
}

TEST(SpriteCanvas, AllocationFailureIsOutOfMemoryAndLeavesNothing) {
  nuvix::testing::FailingAllocator alloc(0);
  Face face{cellMetrics(10, 20, 1)};
  auto r = face.renderGlyph(alloc.allocator(), static_cast<uint32_t>(Sprite::underline));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::OutOfMemory);
  EXPECT_EQ(alloc.live(), 0u);
}

TEST(SpriteCanvas, ThePaddedCanvasComesFromTheGivenAllocatorAndGoesBack) {
  nuvix::testing::FailingAllocator alloc;
  {
    Face face{cellMetrics(10, 20, 1)};
    auto r = face.renderGlyph(alloc.allocator(), static_cast<uint32_t>(Sprite::underline_curly));
    ASSERT_TRUE(r.ok());
    // One block is still held after rendering, and it is at least as large as the full padded
    // surface of 14 by 30 bytes. Leaving the inner scope destroys the result, which must bring the
    // live count back to 0.
    EXPECT_EQ(alloc.live(), 1u);
    EXPECT_GE(alloc.lastSize(), 14u * 30u);
  }
  EXPECT_EQ(alloc.live(), 0u);
}

TEST(SpriteCanvas, EachGlyphCostsOneAllocation) {
  // Mirrored, inner-stroked, inverted and clipped drawings need no buffers of their own.
  for (uint32_t cp : {0xE0B3u, 0xE0B7u, 0x25F8u, 0x1FB68u, 0x1FBE8u, 0x2800u + 0xFF}) {
    // A new allocator for each codepoint starts the count afresh. It is declared before the
    // result, so it is destroyed after it and still exists when the buffer is given back.
    nuvix::testing::FailingAllocator alloc;
    Face face{cellMetrics(9, 18, 2)};
    auto r = face.renderGlyph(alloc.allocator(), cp);
    ASSERT_TRUE(r.ok()) << std::hex << cp;
    EXPECT_EQ(alloc.total(), 1u) << std::hex << cp;
  }
}

TEST(SpriteCanvas, WritesOutsideTheSurfaceAreDropped) {
  Canvas c = blank(8, 16);
  // Far larger than the surface, so clipping has to leave all 12 by 24 pixels at 255. It comes
  // first so that a stray 7 written by the calls below would replace a 255 and lower the count.
  c.rect(-100, -100, 100, 100);
  c.pixel(-3, 0, 7);   // one column left of the surface
  c.pixel(0, 20, 7);   // one row below it
  c.rect(5, 5, 5, 9);  // empty
  size_t ink = 0;
  for (int32_t y = 0; y < c.height(); ++y) {
    for (int32_t x = 0; x < c.width(); ++x)
      ink += c.data()[y * c.stride() + x] == 255;
  }
  EXPECT_EQ(ink, size_t(c.width()) * size_t(c.height()));
}

TEST(SpriteCanvas, TrimKeepsTheInkedBoxAndPlacesItAgainstTheCell) {
  Canvas c = blank(10, 20);  // padding 2, 5
  // Rectangles exclude their right and lower ends: columns -1 to 3 and rows 3 to 21, hence a box
  // of 5 by 19.
  c.rect(-1, 3, 4, 22);      // reaches into the left and lower padding
  c.trim();
  const Bitmap b = c.bitmap();
  EXPECT_EQ(b.width, 5u);
  EXPECT_EQ(b.height, 19u);
  EXPECT_EQ(b.offset_x, -1);
  EXPECT_EQ(b.offset_y, 20 - 3);  // from the cell's bottom up to the top row
  for (uint32_t r = 0; r < b.height; ++r) {
    for (uint32_t x = 0; x < b.width; ++x)
      ASSERT_EQ(b.row(r)[x], 255) << r << "," << x;
  }
}

TEST(SpriteCanvas, ABlankCanvasTrimsToNothing) {
  Canvas c = blank(9, 18);
  c.trim();
  EXPECT_TRUE(c.bitmap().empty());
  EXPECT_EQ(c.bitmap().width, 0u);
  EXPECT_EQ(c.bitmap().height, 0u);
  // The margins must add up to exactly the surface size, 26 rows and 13 columns here. If both
  // sides counted the whole blank surface, the sum would be twice that and the size left between
  // them would go below zero.
  EXPECT_EQ(c.trim_top + c.trim_bottom, uint32_t(c.height()));
  EXPECT_EQ(c.trim_left + c.trim_right, uint32_t(c.width()));
}

TEST(SpriteCanvas, ClipToCellKeepsPaddingInkOutOfTheGlyph) {
  Canvas c = blank(10, 20);
  c.rect(-2, -5, 12, 25);  // the whole surface
  // Clipping has to come before trimming, since trim() takes its box from the ink it finds: the
  // cell of 10 by 20 here, instead of the whole 14 by 30 surface.
  c.clipToCell();
  c.trim();
  const Bitmap b = c.bitmap();
  EXPECT_EQ(b.width, 10u);
  EXPECT_EQ(b.height, 20u);
  EXPECT_EQ(b.offset_x, 0);
  EXPECT_EQ(b.offset_y, 20);
}

TEST(SpriteCanvas, FlipTwiceRestoresSurfaceAndMargins) {
  Canvas c = blank(9, 18);
  c.rect(0, 0, 3, 5);
  c.pixel(8, 17, 100);
  // Set by hand to unequal values so that the swap of left and right shows; equal margins would
  // pass even if the flip left them alone.
  c.trim_left = 1;
  c.trim_right = 3;
  // Copies whole rows by stride, padding included, so the comparison at the end covers every byte
  // of the buffer and not just the cell.
  std::vector<uint8_t> before(c.data(), c.data() + c.stride() * c.height());
  c.flipHorizontal();
  EXPECT_EQ(c.at(8, 0), 255);  // columns 0..2 went to 6..8
  EXPECT_EQ(c.at(0, 0), 0);
  // The padding is the same on both sides, so mirroring the surface also mirrors the cell onto
  // itself: column x goes to 8 - x, which takes the pixel at 8 to 0.
  EXPECT_EQ(c.at(0, 17), 100);
  EXPECT_EQ(c.trim_left, 3u);
  EXPECT_EQ(c.trim_right, 1u);
  c.flipHorizontal();
  EXPECT_EQ(0, std::memcmp(before.data(), c.data(), before.size()));
  EXPECT_EQ(c.trim_left, 1u);
  EXPECT_EQ(c.trim_right, 3u);
}

// Each value v becomes 255 - v, so 55 turns into 200. The last two positions are opposite corners
// of the surface, whose padding is 2 by 4.
TEST(SpriteCanvas, InvertCoversThePaddingToo) {
  Canvas c = blank(8, 16);
  c.pixel(0, 0, 255);
  c.pixel(1, 0, 55);
  c.invert();
  EXPECT_EQ(c.at(0, 0), 0);
  EXPECT_EQ(c.at(1, 0), 200);
  EXPECT_EQ(c.at(-2, -4), 255);
  EXPECT_EQ(c.at(9, 19), 255);
}

TEST(SpriteCanvas, TriangleFillsItsAreaAntialiased) {
  Canvas c = blank(10, 20);
  ASSERT_TRUE(c.triangle({0, 0}, {10, 0}, {0, 20}).ok());
  double sum = 0;
  for (int y = -5; y < 25; ++y) {
    for (int x = -2; x < 12; ++x)
      sum += c.at(x, y) / 255.0;
  }
  // The triangle covers half of 10 by 20, which is 100 pixels. Summing over the padding as well
  // means that ink spilled outside the cell would count too; the tolerance allows for rounding
  // partial coverage to 8 bits.
  EXPECT_NEAR(sum, 100.0, 1.0);
  EXPECT_EQ(c.at(0, 0), 255);
  // The slanted side is x / 10 + y / 20 = 1. The nearest corner of this pixel gives 0.9 + 0.95,
  // well beyond it, so not even partial coverage is allowed.
  EXPECT_EQ(c.at(9, 19), 0);
}

TEST(SpriteFace, CodepointsOutsideTheFamiliesHaveNoGlyph) {
  for (uint32_t cp : {0x41u, 0x24FFu, 0x2600u, 0x28FFu + 1, 0xE0C0u, 0x1FBF0u, 0x20000Bu}) {
    EXPECT_FALSE(Face::hasCodepoint(cp)) << std::hex << cp;
    Face face{cellMetrics(10, 20, 1)};
    auto r = face.renderGlyph(Allocator::heap(), cp);
    // An unknown codepoint is not an error: rendering succeeds and yields an empty bitmap with
    // zero offsets, so callers must look at the bitmap and not only at ok().
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->bitmap().empty());
    EXPECT_EQ(r->bitmap().offset_x, 0);
    EXPECT_EQ(r->bitmap().offset_y, 0);
  }
}

TEST(SpriteFace, RangesStartAndEndWhereTheFamiliesDo) {
  const uint32_t inside[] = {0x2500,  0x257F,  0x2580,  0x259F,  0x25E2,   0x25E5,  0x25F8,
                             0x25FA,  0x25FF,  0x2800,  0x28FF,  0xE0B0,   0xE0BF,  0xE0D2,
                             0xE0D4,  0xF5D0,  0xF60D,  0x1CC1B, 0x1CC1E,  0x1CC21, 0x1CC3F,
                             0x1CD00, 0x1CDE5, 0x1CE00, 0x1CE01, 0x1CE0B,  0x1CE0C, 0x1CE16,
                             0x1CE19, 0x1CE51, 0x1CEAF, 0x1FB00, 0x1FBAF,  0x1FBBD, 0x1FBBF,
                             0x1FBCE, 0x1FBCF, 0x1FBD0, 0x1FBEF, 0x200000, 0x20000A};
  // Mostly the direct neighbours of the entries above, including holes within a block such as
  // 0xE0D3, so a range that is one too long at either end fails here.
  const uint32_t outside[] = {
      0x24FF,  0x25A0,  0x25E1,  0x25E6,  0x25F7,  0x25FB,  0x25FE,   0x2600,   0x27FF,  0x2900,
      0xE0AF,  0xE0C0,  0xE0D1,  0xE0D3,  0xE0D5,  0xF5CF,  0xF60E,   0x1CC1A,  0x1CC1F, 0x1CC20,
      0x1CC40, 0x1CCFF, 0x1CDE6, 0x1CE02, 0x1CE0A, 0x1CE0D, 0x1CE15,  0x1CE1A,  0x1CE50, 0x1CEB0,
      0x1FAFF, 0x1FBB0, 0x1FBBC, 0x1FBC0, 0x1FBCD, 0x1FBF0, 0x1FFFFF, 0x20000B, 0x20000F};
  for (uint32_t cp : inside)
    EXPECT_TRUE(Face::hasCodepoint(cp)) << std::hex << cp;
  for (uint32_t cp : outside)
    EXPECT_FALSE(Face::hasCodepoint(cp)) << std::hex << cp;
  // The two powerline diagonals serve twice.
  EXPECT_EQ(Face::getDrawFn(0xE0BD), Face::getDrawFn(0xE0BB));
  EXPECT_EQ(Face::getDrawFn(0xE0BF), Face::getDrawFn(0xE0B9));
}

TEST(SpriteFace, CellCountWidensTheGlyphBoxFromTwoCellsOn) {
  struct Case {
    uint32_t cells, width;
  };
  const Metrics m = cellMetrics(10, 20, 1);
  for (const Case& k : {Case{0, 10}, Case{1, 10}, Case{2, 20}, Case{3, 30}}) {
    // This sprite fills its whole glyph box, so the bitmap width shows the box width directly. A
    // count of 0 is treated like 1, and the height stays that of one cell.
    auto g = render(static_cast<uint32_t>(Sprite::cursor_rect), m, k.cells);
    EXPECT_EQ(g.bitmap.width, k.width) << k.cells;
    EXPECT_EQ(g.bitmap.height, 20u) << k.cells;
  }
}

}  // namespace
}  // namespace nuvix::font::sprite
