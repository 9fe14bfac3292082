/*
 * Checks the arithmetic that turns rows of weighted keys into frames. The offered width loses 4 pt
 * of padding on each side, then the row's insets and the 7 pt gaps; what remains is divided by the
 * sum of the weights to give a unit width, and a key is its weight times that unit. Row tops and
 * heights do not depend on the width. Separate tests cover unusable widths and weights, the
 * drawing order of rows and the lift above the bottom safe area.
 */
#include "keyboard/key_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velmoterm::keyboard {
namespace {

// The expected widths are rounded to three or four decimals, as 32.6667 for 294 / 9, so exact
// comparison would fail.
constexpr double kTolerance = 0.001;

// Keeps the order of grid.keys, which the tests below read as left to right.
std::vector<KeyGridKey> keysOfRow(const KeyGridLayout& grid, int row) {
  std::vector<KeyGridKey> keys;
  for (const KeyGridKey& k : grid.keys)
    if (k.rowIndex == row) keys.push_back(k);
  return keys;
}

// Tops start at 8 and step by 53, a 45 pt row and an 8 pt gap. The last row starts at 8 + 4 * 53 =
// 220 and is 48 pt tall; with 4 pt below it the grid ends at 272. Equal heights keep the keyboard
// from jumping when the layer changes.
TEST(KeyGridTest, BothLayersAreTheSameHeightWithRowsAtFixedTops) {
  for (KeyboardLayer layer : {KeyboardLayer::letters, KeyboardLayer::symbols}) {
    const std::vector<KeyRow> rows = KeyboardLayouts::rowsFor(layer);
    const KeyGridLayout grid = layoutKeyGrid(rows, layer, 390);
    EXPECT_DOUBLE_EQ(grid.height, 272);
    ASSERT_EQ(grid.rows.size(), 5u);
    const double tops[] = {8, 61, 114, 167, 220};
    const double heights[] = {45, 45, 45, 45, 48};
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_DOUBLE_EQ(grid.rows[i].top, tops[i]) << i;
      EXPECT_DOUBLE_EQ(grid.rows[i].height, heights[i]) << i;
      for (const KeyGridKey& k : keysOfRow(grid, static_cast<int>(i))) {
        EXPECT_DOUBLE_EQ(k.frame.y, tops[i]) << k.definition->id;
        EXPECT_DOUBLE_EQ(k.frame.height, heights[i]) << k.definition->id;
      }
    }
    EXPECT_DOUBLE_EQ(grid.rows[4].top + grid.rows[4].height + 4, grid.height);
  }
}

// The last row has the 48 pt height whatever its index. One row gives 8 + 48 + 4 = 60, two give 8
// + 53 + 48 + 4 = 113.
TEST(KeyGridTest, HeightCountsTheLastRowByIndex) {
  const struct {
    size_t rows;
    double height;
  } cases[] = {{1, 60}, {2, 113}, {5, 272}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(keyGridHeight(c.rows), c.height) << c.rows;
}

// A grid offered 390 pt: 382 pt of content width shared by each row.
TEST(KeyGridTest, KeyWidthsOfA390PointGrid) {
  // In the inset letters row, 382 - 2 * 16 leaves 350 pt; eight gaps take 56, and the remaining
  // 294 pt over nine keys of weight 1 give 32.6667.
  const struct {
    KeyboardLayer layer;
    int row;
    double inset;
    double unit;
    std::vector<std::pair<std::string, double>> widths;  // key id → width, where not the unit
  } cases[] = {
      {KeyboardLayer::letters, 0, 0, 41.625, {}},
      {KeyboardLayer::letters, 1, 0, 31.9, {}},
      {KeyboardLayer::letters, 2, 16, 32.6667, {}},
      {KeyboardLayer::letters, 3, 0, 32.6, {{"key-\u21E7", 48.9}}},
      {KeyboardLayer::letters, 4, 0, 37.8610, {{"space", 132.5134}}},
      {KeyboardLayer::symbols, 0, 0, 31.9, {}},
      {KeyboardLayer::symbols, 1, 0, 48.5714, {}},
      {KeyboardLayer::symbols, 2, 0, 48.5714, {}},
      {KeyboardLayer::symbols, 3, 0, 48.5714, {}},
      {KeyboardLayer::symbols, 4, 0, 37.8610, {{"space-sym", 132.5134}}},
  };
  for (const auto& c : cases) {
    const std::vector<KeyRow> rows = KeyboardLayouts::rowsFor(c.layer);
    const KeyGridLayout grid = layoutKeyGrid(rows, c.layer, 390);
    const std::string where =
        std::string(c.layer == KeyboardLayer::letters ? "letters " : "symbols ") +
        std::to_string(c.row);
    EXPECT_NEAR(grid.rows[c.row].unitWidth, c.unit, kTolerance) << where;
    EXPECT_DOUBLE_EQ(grid.rows[c.row].inset, c.inset) << where;
    const std::vector<KeyGridKey> keys = keysOfRow(grid, c.row);
    ASSERT_FALSE(keys.empty());
    for (const KeyGridKey& k : keys) {
      // This compares the width with the key's own weight, so a wrong weight would pass. The
      // widths listed in the case catch that for the keys named there.
      EXPECT_NEAR(k.frame.width, c.unit * k.definition->widthWeight, kTolerance)
          << where << " " << k.definition->id;
      for (const auto& [id, width] : c.widths) {
        if (k.definition->id == id) {
          EXPECT_NEAR(k.frame.width, width, kTolerance) << where;
        }
      }
    }
    // Keys, 7 pt gaps and the insets fill the 382 pt between the 4 pt paddings exactly.
    EXPECT_NEAR(keys.front().frame.x, 4 + c.inset, kTolerance) << where;
    EXPECT_NEAR(keys.back().frame.x + keys.back().frame.width, 386 - c.inset, kTolerance) << where;
    for (size_t i = 1; i < keys.size(); ++i)
      EXPECT_NEAR(keys[i].frame.x - (keys[i - 1].frame.x + keys[i - 1].frame.width), 7, kTolerance)
          << where << " " << keys[i].definition->id;
  }
}

TEST(KeyGridTest, BottomRowWeightsGiveTheirWidths) {
  const std::vector<KeyRow> rows = KeyboardLayouts::letterRows();
  const KeyGridLayout grid = layoutKeyGrid(rows, KeyboardLayer::letters, 390);
  const std::vector<KeyGridKey> keys = keysOfRow(grid, 4);
  // Five keys leave 382 - 4 * 7 = 354 pt. The weights 1.8, 1.25, 3.5, 1 and 1.8 add up to 9.35, so
  // the unit is 37.861 and space gets 3.5 * 37.861 = 132.513.
  const double expected[] = {68.150, 47.326, 132.513, 37.861, 68.150};
  ASSERT_EQ(keys.size(), std::size(expected));
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_NEAR(keys[i].frame.width, expected[i], 0.001) << keys[i].definition->id;
}

TEST(KeyGridTest, UnusableWidthsGiveZeroWidthKeys) {
  // 7.9 is just below the 8 pt that the two paddings need, so no content width is left.
  const double widths[] = {std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           7.9,
                           0,
                           -50};
  for (double offered : widths) {
    for (KeyboardLayer layer : {KeyboardLayer::letters, KeyboardLayer::symbols}) {
      const std::vector<KeyRow> rows = KeyboardLayouts::rowsFor(layer);
      const KeyGridLayout grid = layoutKeyGrid(rows, layer, offered);
      EXPECT_DOUBLE_EQ(grid.height, 272);
      for (const KeyGridKey& k : grid.keys) {
        EXPECT_EQ(k.frame.width, 0) << offered << " " << k.definition->id;
        // An infinite or NaN offer must not spread into the key positions, even though each key is
        // empty.
        EXPECT_TRUE(std::isfinite(k.frame.x)) << offered << " " << k.definition->id;
      }
    }
  }
}

// Builds a key for the width and inset functions, where the weight and the id are what vary; the
// other fields are fillers.
KeyDefinition weighted(std::string id, double weight) {
  return KeyDefinition{.id = std::move(id),
                       .action = KeyAction::character("x"),
                       .label = "x",
                       .widthWeight = weight,
                       .style = KeyDefinition::KeyStyle::character};
}

TEST(KeyGridTest, RowUnitWidthDividesByOneWhenTheWeightsDoNotSumToAPositiveNumber) {
  const double inf = std::numeric_limits<double>::infinity();
  // With two keys, 107 - 7 leaves 100 pt, so dividing by one gives 100 and a weight sum of 4 gives
  // 25. In the case with insets, 38 - 7 - 32 is -1, which is raised to 0. An empty row has no
  // gaps, so it keeps its full 50 pt; counting keys minus one would wrongly add 7.
  const struct {
    const char* name;
    KeyRow keys;
    double available;
    double inset;
    double unit;
  } cases[] = {
      {"sum 0", {weighted("a", 1), weighted("b", -1)}, 107, 0, 100},
      {"negative sum", {weighted("a", -2), weighted("b", 1)}, 107, 0, 100},
      {"infinite sum", {weighted("a", inf), weighted("b", 1)}, 107, 0, 100},
      {"NaN sum", {weighted("a", std::nan("")), weighted("b", 1)}, 107, 0, 100},
      {"positive sum", {weighted("a", 1), weighted("b", 3)}, 107, 0, 25},
      {"gaps and insets past the width", {weighted("a", 1), weighted("b", 1)}, 38, 16, 0},
      {"negative inset counts as none", {weighted("a", 1)}, 50, -10, 50},
      {"no keys", {}, 50, 0, 50},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(rowUnitWidth(c.keys, c.available, c.inset), c.unit, 1e-9) << c.name;
}

// A negative weight would otherwise give a frame of negative width.
TEST(KeyGridTest, NegativeWeightGivesAZeroWidthKey) {
  EXPECT_EQ(keyWidth(weighted("a", -1), 30), 0);
  EXPECT_DOUBLE_EQ(keyWidth(weighted("a", 1.5), 30), 45);
}

TEST(KeyGridTest, OnlyTheLettersRowHoldingAIsInset) {
  for (KeyboardLayer layer : {KeyboardLayer::letters, KeyboardLayer::symbols}) {
    const std::vector<KeyRow> rows = KeyboardLayouts::rowsFor(layer);
    for (size_t i = 0; i < rows.size(); ++i) {
      // Index 2 is where the letters layer has its A; the direct calls after the loop show that
      // the key id and the layer decide, not the index.
      const bool inset = layer == KeyboardLayer::letters && i == 2;
      EXPECT_DOUBLE_EQ(rowInset(rows[i], layer), inset ? 16 : 0) << i;
    }
  }
  // Decided by the key, not by the row's place.
  EXPECT_DOUBLE_EQ(rowInset({weighted("char-a", 1)}, KeyboardLayer::letters), 16);
  EXPECT_DOUBLE_EQ(rowInset({weighted("char-a", 1)}, KeyboardLayer::symbols), 0);
}

// Rows normally count down from the top, so an upper row is drawn over a lower one. A callout
// rises above its key into the rows above, which would cover it, so its row gets 1000. An index
// that matches no row, such as 7, changes nothing.
TEST(KeyGridTest, CalloutRowIsDrawnOverTheOthers) {
  const struct {
    std::optional<int> callout;
    std::vector<double> zIndices;
  } cases[] = {
      {std::nullopt, {5, 4, 3, 2, 1}}, {2, {5, 4, 1000, 2, 1}}, {0, {1000, 4, 3, 2, 1}},
      {4, {5, 4, 3, 2, 1000}},         {7, {5, 4, 3, 2, 1}},
  };
  for (const auto& c : cases)
    for (int i = 0; i < 5; ++i)
      EXPECT_DOUBLE_EQ(rowZIndex(i, 5, c.callout), c.zIndices[i])
          << i << " callout " << c.callout.value_or(-1);
}

// The lift is the inset less 26, so 34 gives 8, and it does not go below 0. NaN also gives 0,
// which keeps it out of the layout.
TEST(KeyGridTest, BottomLiftIsTheSafeAreaPast26Points) {
  const struct {
    double inset;
    double lift;
  } cases[] = {{34, 8}, {26, 0}, {20, 0}, {0, 0}, {-5, 0}, {std::nan(""), 0}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(keyboardBottomLift(c.inset), c.lift) << c.inset;
}

}  // namespace
}  // namespace velmoterm::keyboard
