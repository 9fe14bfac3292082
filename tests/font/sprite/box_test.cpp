/*
 * Checks box-drawing characters by rendering them into cells of several sizes and comparing exact
 * pixels. Junctions are held against whole pictures. For the plain line sets, edges() reads the
 * four borders of a rendered cell while band() works out from size and thickness alone what each
 * border should show, so the expectation does not lean on the renderer. Further tests keep the ink
 * inside the cell and fully on or off, and cover zero thickness and the split of dashes and gaps.
 * Coordinates count from the cell's top left corner, x to the right and y down.
 */
#include "font/sprite/draw/box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "font/sprite/sprite_check.h"

namespace nuvix::font::sprite {
namespace {

using testing::cellMetrics;
using testing::Glyph;
using testing::render;
using testing::rows;

// Cell width, cell height and light line thickness, in pixels. The other styles follow from t: a
// heavy line is 2t thick, and a double line is two lines of t with a gap of t between them.
struct Size {
  uint32_t w, h, t;
};
// Odd and even lengths are mixed with both thicknesses so that centring has to round. Width 9 with
// t = 1 leaves 4 pixels on each side of the line, while width 10 leaves 9, which splits into 4
// before and 5 after.
constexpr Size kSizes[] = {{9, 18, 1}, {10, 20, 1}, {8, 17, 1},
                           {9, 18, 2}, {10, 20, 2}, {8, 17, 2}};

// Whole-cell pictures of junctions, hand-drawn.
struct PictureCase {
  uint32_t cp;
  Size size;
  // One '#' or '.' per pixel, in the same form that Glyph::picture returns, since the two are
  // compared as plain strings.
  std::string picture;
};

// Looks at the middle of the cell, which the edge test further down cannot see: where arms of
// different styles stop, overlap or leave the centre open.
TEST(SpriteBox, JunctionsMatchTheirPictures) {
  const PictureCase cases[] = {
      {0x2500,
       {9, 18, 1},  // ─
       rows({".........", ".........", ".........", ".........", ".........", ".........",
             ".........", ".........", "#########", ".........", ".........", ".........",
             ".........", ".........", ".........", ".........", ".........", "........."})},
      {0x253C,
       {9, 18, 1},  // ┼
       rows({"....#....", "....#....", "....#....", "....#....", "....#....", "....#....",
             "....#....", "....#....", "#########", "....#....", "....#....", "....#....",
             "....#....", "....#....", "....#....", "....#....", "....#....", "....#...."})},
      {0x254B,
       {10, 20, 2},  // ╋: heavy rows 8-11, heavy columns 3-6
       rows({"...####...", "...####...", "...####...", "...####...", "...####...",
             "...####...", "...####...", "...####...", "##########", "##########",
             "##########", "##########", "...####...", "...####...", "...####...",
             "...####...", "...####...", "...####...", "...####...", "...####..."})},
      {0x256C,
       {9, 18, 1},  // ╬: four corner pieces, the centre open
       rows({"...#.#...", "...#.#...", "...#.#...", "...#.#...", "...#.#...", "...#.#...",
             "...#.#...", "####.####", ".........", "####.####", "...#.#...", "...#.#...",
             "...#.#...", "...#.#...", "...#.#...", "...#.#...", "...#.#...", "...#.#..."})},
      {0x2564,
       {9, 18, 1},  // ╤: the light down arm starts at the lower double line
       rows({".........", ".........", ".........", ".........", ".........", ".........",
             ".........", "#########", ".........", "#########", "....#....", "....#....",
             "....#....", "....#....", "....#....", "....#....", "....#....", "....#...."})},
      {0x255F,
       {8, 17, 1},  // ╟: double up and down, light right to the far double line
       rows({"..#.#...", "..#.#...", "..#.#...", "..#.#...", "..#.#...", "..#.#...", "..#.#...",
             "..#.#...", "..#.####", "..#.#...", "..#.#...", "..#.#...", "..#.#...", "..#.#...",
             "..#.#...", "..#.#...", "..#.#..."})},
      {0x2554,
       {8, 17, 1},  // ╔: the inner corner stops at the light band
       rows({"........", "........", "........", "........", "........", "........", "........",
             "..######", "..#.....", "..#.####", "..#.#...", "..#.#...", "..#.#...", "..#.#...",
             "..#.#...", "..#.#...", "..#.#..."})},
      {0x251D,
       {8, 17, 2},  // ┝: light vertical, heavy right from the vertical line on
       rows({"...##...", "...##...", "...##...", "...##...", "...##...", "...##...", "...#####",
             "...#####", "...#####", "...#####", "...##...", "...##...", "...##...", "...##...",
             "...##...", "...##...", "...##..."})},
      {0x2574,
       {8, 17, 1},  // ╴: a light left half up to the centre column
       rows({"........", "........", "........", "........", "........", "........", "........",
             "........", "####....", "........", "........", "........", "........", "........",
             "........", "........", "........"})},
  };
  for (const PictureCase& k : cases) {
    const Glyph g = render(k.cp, cellMetrics(k.size.w, k.size.h, k.size.t));
    EXPECT_EQ(g.picture(0, 0, k.size.w, k.size.h), k.picture) << std::hex << "U+" << k.cp;
    // The picture covers the cell alone, so ink in the padding to its left or right would go
    // unnoticed without this. The left strip ends before column 0 and the right one starts at
    // column w.
    EXPECT_EQ(g.coverage(-10, -10, 0, 40) + g.coverage(int64_t(k.size.w), -10, 30, 40), 0);
  }
}

// Which columns of the top and bottom rows and which rows of the left and right columns
// are inked: what a neighbouring cell's line must meet.
struct Edges {
  // The top and bottom strings run left to right and are w long; the left and right strings run
  // top to bottom and are h long. Corner pixels appear in two strings.
  std::string top, right, bottom, left;
};

// Samples the outermost pixels inside the cell, not the padding, so an arm that stops one pixel
// short of the border shows up as a gap.
Edges edges(const Glyph& g, const Size& s) {
  Edges e;
  for (int64_t x = 0; x < s.w; ++x) {
    e.top += g.at(x, 0) ? '#' : '.';
    e.bottom += g.at(x, s.h - 1) ? '#' : '.';
  }
  for (int64_t y = 0; y < s.h; ++y) {
    e.left += g.at(0, y) ? '#' : '.';
    e.right += g.at(s.w - 1, y) ? '#' : '.';
  }
  return e;
}

// The edge profile a lone arm of a style leaves: its band across the size.
std::string band(char style, uint32_t size, uint32_t t) {
  std::string out(size, '.');
  // First pixel of a centred light line, rounded down: size 18 with t = 1 gives 17 / 2 = 8. The
  // test before the subtraction keeps the unsigned value from wrapping when the line is thicker
  // than the cell.
  const uint32_t light = (size > t ? size - t : 0) / 2;
  // Marks n pixels from the given start and stops at the end of the string, so a band wider than
  // the cell is cut off instead of writing past it.
  auto mark = [&](uint32_t from, uint32_t n) {
    for (uint32_t i = from; i < from + n && i < size; ++i)
      out[i] = '#';
  };
  switch (style) {
    case 'L':
      mark(light, t);
      break;
    case 'H':
      // Centres 2t as one line instead of widening the light one: size 10 with t = 2 gives (10 -
      // 4) / 2 = 3, so pixels 3 to 6.
      mark((size > 2 * t ? size - 2 * t : 0) / 2, 2 * t);
      break;
    case 'D':
      // The two lines lie on either side of where the light line would be, which stays open. Size
      // 9 with t = 1 has light = 4, so pixels 3 and 5 are marked. If there is less than t of room
      // before the light band, the first line starts at 0 and shrinks to that room; no entry of
      // kSizes is that small.
      mark(light >= t ? light - t : 0, light >= t ? t : light);
      mark(light + t, t);
      break;
    default:
      break;
  }
  return out;
}

// Lines join across cells only if both sides ink the same pixels of the shared border. Checking
// each border against a band that depends on nothing but style, size and thickness therefore
// covers every pairing of neighbours without rendering them together. A '-' arm demands a wholly
// blank border.
TEST(SpriteBox, ArmsMeetTheCellEdgesInTheirStylesBand) {
  struct Case {
    uint32_t cp;
    const char* arms;  // up, right, down, left: '-' none, 'L' light, 'H' heavy, 'D' double
  };
  // Every line set of the block, its arms read from the character's Unicode name.
  const Case cases[] = {
      {0x2500, "-L-L"}, {0x2501, "-H-H"}, {0x2502, "L-L-"}, {0x2503, "H-H-"}, {0x250C, "-LL-"},
      {0x250D, "-HL-"}, {0x250E, "-LH-"}, {0x250F, "-HH-"}, {0x2510, "--LL"}, {0x2511, "--LH"},
      {0x2512, "--HL"}, {0x2513, "--HH"}, {0x2514, "LL--"}, {0x2515, "LH--"}, {0x2516, "HL--"},
      {0x2517, "HH--"}, {0x2518, "L--L"}, {0x2519, "L--H"}, {0x251A, "H--L"}, {0x251B, "H--H"},
      {0x251C, "LLL-"}, {0x251D, "LHL-"}, {0x251E, "HLL-"}, {0x251F, "LLH-"}, {0x2520, "HLH-"},
      {0x2521, "HHL-"}, {0x2522, "LHH-"}, {0x2523, "HHH-"}, {0x2524, "L-LL"}, {0x2525, "L-LH"},
      {0x2526, "H-LL"}, {0x2527, "L-HL"}, {0x2528, "H-HL"}, {0x2529, "H-LH"}, {0x252A, "L-HH"},
      {0x252B, "H-HH"}, {0x252C, "-LLL"}, {0x252D, "-LLH"}, {0x252E, "-HLL"}, {0x252F, "-HLH"},
      {0x2530, "-LHL"}, {0x2531, "-LHH"}, {0x2532, "-HHL"}, {0x2533, "-HHH"}, {0x2534, "LL-L"},
      {0x2535, "LL-H"}, {0x2536, "LH-L"}, {0x2537, "LH-H"}, {0x2538, "HL-L"}, {0x2539, "HL-H"},
      {0x253A, "HH-L"}, {0x253B, "HH-H"}, {0x253C, "LLLL"}, {0x253D, "LLLH"}, {0x253E, "LHLL"},
      {0x253F, "LHLH"}, {0x2540, "HLLL"}, {0x2541, "LLHL"}, {0x2542, "HLHL"}, {0x2543, "HLLH"},
      {0x2544, "HHLL"}, {0x2545, "LLHH"}, {0x2546, "LHHL"}, {0x2547, "HHLH"}, {0x2548, "LHHH"},
      {0x2549, "HLHH"}, {0x254A, "HHHL"}, {0x254B, "HHHH"}, {0x2550, "-D-D"}, {0x2551, "D-D-"},
      {0x2552, "-DL-"}, {0x2553, "-LD-"}, {0x2554, "-DD-"}, {0x2555, "--LD"}, {0x2556, "--DL"},
      {0x2557, "--DD"}, {0x2558, "LD--"}, {0x2559, "DL--"}, {0x255A, "DD--"}, {0x255B, "L--D"},
      {0x255C, "D--L"}, {0x255D, "D--D"}, {0x255E, "LDL-"}, {0x255F, "DLD-"}, {0x2560, "DDD-"},
      {0x2561, "L-LD"}, {0x2562, "D-DL"}, {0x2563, "D-DD"}, {0x2564, "-DLD"}, {0x2565, "-LDL"},
      {0x2566, "-DDD"}, {0x2567, "LD-D"}, {0x2568, "DL-L"}, {0x2569, "DD-D"}, {0x256A, "LDLD"},
      {0x256B, "DLDL"}, {0x256C, "DDDD"}, {0x2574, "---L"}, {0x2575, "L---"}, {0x2576, "-L--"},
      {0x2577, "--L-"}, {0x2578, "---H"}, {0x2579, "H---"}, {0x257A, "-H--"}, {0x257B, "--H-"},
      {0x257C, "-H-L"}, {0x257D, "L-H-"}, {0x257E, "-L-H"}, {0x257F, "H-L-"},
  };
  for (const Size& s : kSizes) {
    const Metrics m = cellMetrics(s.w, s.h, s.t);
    for (const Case& k : cases) {
      const Glyph g = render(k.cp, m);
      const Edges e = edges(g, s);
      std::ostringstream id;
      id << std::hex << "U+" << k.cp << std::dec;
      const std::string at = id.str() + " " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                             " t" + std::to_string(s.t);
      // An up or down arm crosses a horizontal border, so its band is taken across the width;
      // right and left arms take theirs across the height. The index follows the order of the arms
      // string: up, right, down, left.
      EXPECT_EQ(e.top, band(k.arms[0], s.w, s.t)) << at << " up";
      EXPECT_EQ(e.right, band(k.arms[1], s.h, s.t)) << at << " right";
      EXPECT_EQ(e.bottom, band(k.arms[2], s.w, s.t)) << at << " down";
      EXPECT_EQ(e.left, band(k.arms[3], s.h, s.t)) << at << " left";
    }
  }
}

// Walks the whole block, dashes included. The assertions inside the loops end the test at the
// first failure, so one bad glyph does not print a message for each of its pixels.
TEST(SpriteBox, EveryLineSetStaysInsideItsCellAndIsOpaque) {
  for (const Size& s : kSizes) {
    const Metrics m = cellMetrics(s.w, s.h, s.t);
    for (uint32_t cp = 0x2500; cp <= 0x257F; ++cp) {
      if (cp >= 0x256D && cp <= 0x2573) continue;  // arcs and diagonals are antialiased
      const Glyph g = render(cp, m);
      ASSERT_FALSE(g.bitmap.empty()) << std::hex << cp;
      EXPECT_GE(g.bitmap.offset_x, 0) << std::hex << cp;
      EXPECT_LE(g.bitmap.offset_x + int64_t(g.bitmap.width), int64_t(s.w)) << std::hex << cp;
      EXPECT_LE(g.bitmap.offset_y, int64_t(s.h)) << std::hex << cp;
      // offset_y is the height of the bitmap's top row above the cell's bottom, so subtracting the
      // bitmap height gives its lower edge, which must not fall below 0. The cast keeps the
      // subtraction signed.
      EXPECT_GE(g.bitmap.offset_y - int64_t(g.bitmap.height), 0) << std::hex << cp;
      for (uint32_t y = 0; y < g.bitmap.height; ++y) {
        for (uint32_t x = 0; x < g.bitmap.width; ++x) {
          const uint8_t a = g.bitmap.row(y)[x];
          ASSERT_TRUE(a == 0 || a == 255) << std::hex << cp;
        }
      }
    }
  }
}

// Covers solid light, heavy and double lines and dashes in both directions, because a zero
// thickness must leave an empty bitmap in each of them and not a minimum line of one pixel.
TEST(SpriteBox, ZeroThicknessDrawsNothing) {
  const Metrics m = cellMetrics(9, 18, 0);
  for (uint32_t cp : {0x2500u, 0x254Bu, 0x256Cu, 0x2504u, 0x250Bu, 0x254Eu}) {
    EXPECT_TRUE(render(cp, m).bitmap.empty()) << std::hex << cp;
  }
}

// The inked columns of one row (or rows of one column) as a string.
std::string line(const Glyph& g, bool horizontal, int64_t at, int64_t n) {
  std::string out;
  for (int64_t i = 0; i < n; ++i)
    out += (horizontal ? g.at(i, at) : g.at(at, i)) ? '#' : '.';
  return out;
}

// Pixels left after the gaps are dealt out from the first dash on: 10 wide with three gaps of 1
// leaves 7, hence 3, 2, 2. Horizontal dashes put half a gap, rounded down, before the first dash
// and the rest after the last, so a gap of 3 becomes 1 and 2 and adds up to 3 again across two
// cells. Vertical dashes start at row 0 and leave the whole gap at the bottom.
TEST(SpriteBox, DashesShareTheLengthAndCentreTheirGaps) {
  struct Case {
    uint32_t cp;
    Size size;
    int64_t at;  // the row (horizontal) or column (vertical) looked at
    const char* dashes;
  };
  const Case cases[] = {
      {0x2504, {20, 20, 1}, 9, ".####...####...###.."},  // ┄: gaps of 3, dashes 4 4 3
      {0x2504, {9, 18, 1}, 8, "##.##.##."},              // gap min(4, 9/6) = 1
      {0x2505, {10, 20, 1}, 9, "###.##.##."},            // ┅: rows 9 and 10
      {0x2505, {10, 20, 1}, 10, "###.##.##."},
      {0x2505, {10, 20, 1}, 11, ".........."},
      {0x2508, {9, 18, 2}, 8, "##.#.#.#."},              // ┈: 4 dashes of 5 pixels
      {0x254C, {10, 20, 2}, 9, ".###..###."},            // ╌: gap t = 2
      {0x2506, {9, 18, 1}, 4, "###...###...###..."},     // ┆: first dash at the top
      {0x2506, {9, 5, 1}, 4, "#####"},                   // too short: one solid line
      {0x254E, {10, 20, 1}, 4, "########..########.."},  // ╎: gap 2t = 2
      {0x250B, {8, 17, 2}, 2, "###..##..##..##.."},      // ┋: heavy columns 2 to 5
      {0x250B, {8, 17, 2}, 5, "###..##..##..##.."},
      {0x250B, {8, 17, 2}, 6, "................."},
  };
  for (const Case& k : cases) {
    const Glyph g = render(k.cp, cellMetrics(k.size.w, k.size.h, k.size.t));
    // Tells along which axis to read the glyph. A codepoint not named here is read as vertical, so
    // a new horizontal case must be added to this list as well as to the table.
    const bool horizontal = k.cp == 0x2504 || k.cp == 0x2505 || k.cp == 0x2508 || k.cp == 0x254C;
    EXPECT_EQ(line(g, horizontal, k.at, horizontal ? k.size.w : k.size.h), k.dashes)
        << std::hex << "U+" << k.cp << std::dec << " " << k.size.w << "x" << k.size.h;
  }
}

}  // namespace
}  // namespace nuvix::font::sprite
