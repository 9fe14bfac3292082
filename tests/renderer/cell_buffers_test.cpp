/*
 * Checks how a grid of packed cell colours is cut into horizontal background runs, and how those
 * runs are then divided by opacity. Each table entry fills a CellBuffers with a size and a colour
 * list in row order, and backgroundRuns turns it into runs that are compared one by one. The
 * second test hands that output on to splitOpaqueRuns, which keeps the opaque runs in its first
 * argument and puts the others in its second.
 */
#include "renderer/cell_buffers.h"

#include <gtest/gtest.h>

#include <vector>

namespace nuvix::renderer {
namespace {

struct ExpectedBgRun {
  uint16_t x, y, cells;
  uint32_t color;
};

TEST(BackgroundRuns, EqualNeighboursOfARowAreOneRunAndTransparentCellsNone) {
  // The value named clear has 200 in its red channel and alpha 0, so it is not a zero word. That
  // it gives no run shows that the alpha decides, not the whole value.
  const uint32_t red = packRgba(200, 0, 0, 255), half_red = packRgba(200, 0, 0, 128);
  const uint32_t blue = packRgba(0, 0, 200, 255), clear = packRgba(200, 0, 0, 0);
  struct Case {
    const char* name;
    uint16_t cols, rows;
    std::vector<uint32_t> bg;
    std::vector<ExpectedBgRun> runs;
  };
  const Case cases[] = {
      {"all transparent", 3, 2, {0, 0, 0, clear, 0, 0}, {}},
      {"a whole row", 3, 1, {red, red, red}, {{0, 0, 3, red}}},
      {"a row ends a run", 2, 2, {red, red, red, red}, {{0, 0, 2, red}, {0, 1, 2, red}}},
      {"around transparent cells", 5, 1, {red, 0, 0, red, red}, {{0, 0, 1, red}, {3, 0, 2, red}}},
      {"another opacity is another run",
       3,
       1,
       {red, half_red, half_red},
       {{0, 0, 1, red}, {1, 0, 2, half_red}}},
      {"colours in turn",
       4,
       1,
       {red, blue, red, blue},
       {{0, 0, 1, red}, {1, 0, 1, blue}, {2, 0, 1, red}, {3, 0, 1, blue}}},
      {"no columns", 0, 3, {}, {}},
  };
  for (const Case& c : cases) {
    CellBuffers cells;
    cells.size = {c.cols, c.rows};
    cells.bg_colors = c.bg;
    std::vector<CellBgRun> got{CellBgRun{}};  // replaced, not appended to
    backgroundRuns(cells, got);
    // Stops the test on a wrong count, since the loop below indexes c.runs by the position in got
    // and could read past its end.
    ASSERT_EQ(got.size(), c.runs.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      const ExpectedBgRun& want = c.runs[i];
      EXPECT_EQ(got[i].grid_pos[0], want.x) << c.name << " run " << i;
      EXPECT_EQ(got[i].grid_pos[1], want.y) << c.name << " run " << i;
      EXPECT_EQ(got[i].cells, want.cells) << c.name << " run " << i;
      const uint32_t color =
          packRgba(got[i].color[0], got[i].color[1], got[i].color[2], got[i].color[3]);
      EXPECT_EQ(color, want.color) << c.name << " run " << i;
    }
  }
}

TEST(SplitOpaqueRuns, TranslucentRunsMoveToTheirOwnListAndBothKeepTheirOrder) {
  const uint32_t red = packRgba(200, 0, 0, 255), half_red = packRgba(200, 0, 0, 128);
  // Alpha 254 is the value just under opaque, so faint_blue pins the limit: 255 stays, 254 moves.
  const uint32_t blue = packRgba(0, 0, 200, 255), faint_blue = packRgba(0, 0, 200, 254);
  auto colorOf = [](const CellBgRun& r) {
    return packRgba(r.color[0], r.color[1], r.color[2], r.color[3]);
  };
  struct Case {
    const char* name;
    std::vector<uint32_t> bg;  // one row
    // Columns of the expected runs. Neighbours in these rows differ in colour, so each run is one
    // cell wide and its column is also its index in bg, which the colour checks below rely on.
    std::vector<uint16_t> opaque_x, blended_x;
  };
  const Case cases[] = {
      {"none", {0, 0, 0}, {}, {}},
      {"all opaque", {red, blue, red}, {0, 1, 2}, {}},
      {"all translucent", {half_red, faint_blue}, {}, {0, 1}},
      {"in turn", {red, half_red, blue, faint_blue, red}, {0, 2, 4}, {1, 3}},
  };
  for (const Case& c : cases) {
    CellBuffers cells;
    cells.size = {uint16_t(c.bg.size()), 1};
    cells.bg_colors = c.bg;
    std::vector<CellBgRun> runs, blended{CellBgRun{}};  // replaced, not appended to
    backgroundRuns(cells, runs);
    splitOpaqueRuns(runs, blended);
    ASSERT_EQ(runs.size(), c.opaque_x.size()) << c.name;
    ASSERT_EQ(blended.size(), c.blended_x.size()) << c.name;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].grid_pos[0], c.opaque_x[i]) << c.name;
      EXPECT_EQ(colorOf(runs[i]), c.bg[c.opaque_x[i]]) << c.name;
    }
    for (size_t i = 0; i < blended.size(); ++i) {
      EXPECT_EQ(blended[i].grid_pos[0], c.blended_x[i]) << c.name;
      EXPECT_EQ(colorOf(blended[i]), c.bg[c.blended_x[i]]) << c.name;
    }
  }
}

}  // namespace
}  // namespace nuvix::renderer
