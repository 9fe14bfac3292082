/*
 * Pins down the letter and symbol layouts that KeyboardLayouts returns. Row sizes and widths come
 * first, then the uniqueness of ids across both layers, then the keys with a special action at
 * exact positions, and last the character keys, which follow one rule for id, width and style. The
 * position table and the character strings complete each other, so moving or adding a key usually
 * means changing more than one table. The tests share no state; each fetches the rows itself.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "keyboard/keyboard_layouts.h"

namespace velmoterm::keyboard {
namespace {

using Kind = KeyAction::Kind;
using Style = KeyDefinition::KeyStyle;

// The start value is 0.0 because std::accumulate takes the type of its running sum from it. With
// an int 0 the sum would be cut after each key: 1.8 and 1.25 would add up to 2, not 3.05.
double weightOf(const KeyRow& row) {
  return std::accumulate(row.begin(), row.end(), 0.0,
                         [](double s, const KeyDefinition& k) { return s + k.widthWeight; });
}

struct LayerShape {
  const char* name;
  std::vector<KeyRow> rows;
  // One entry per row, top to bottom. The loop reads indexes 0 to 4, so this list and the weights
  // both need five.
  std::vector<size_t> counts;
  std::vector<double> weights;
};

TEST(KeyboardLayoutsTest, RowsHaveTheirKeyCountsAndWidthWeights) {
  const LayerShape layers[] = {
      {"letters", KeyboardLayouts::letterRows(), {8, 10, 9, 9, 5}, {8, 10, 9, 10, 9.35}},
      {"symbols", KeyboardLayouts::symbolRows(), {10, 7, 7, 7, 5}, {10, 7, 7, 7, 9.35}},
  };
  for (const LayerShape& layer : layers) {
    SCOPED_TRACE(layer.name);
    // Fatal on failure, because the code below indexes the rows up to 4.
    ASSERT_EQ(layer.rows.size(), 5u);
    for (size_t r = 0; r < 5; ++r) {
      EXPECT_EQ(layer.rows[r].size(), layer.counts[r]) << "row " << r;
      // Adding 1.8, 1.25, 3.5, 1 and 1.8 can leave a rounding error, so the sum has a tolerance;
      // the single weights below are compared exactly.
      EXPECT_NEAR(weightOf(layer.rows[r]), layer.weights[r], 1e-12) << "row " << r;
    }
    std::vector<double> bottom;
    for (const KeyDefinition& k : layer.rows[4])
      bottom.push_back(k.widthWeight);
    // The row sum alone would still match if two keys of different width changed places.
    EXPECT_EQ(bottom, (std::vector<double>{1.8, 1.25, 3.5, 1, 1.8}));
  }
}

TEST(KeyboardLayoutsTest, NoIdOccursTwiceInEitherLayerOrInBoth) {
  std::set<std::string> ids;
  size_t keys = 0;
  for (const auto& rows : {KeyboardLayouts::letterRows(), KeyboardLayouts::symbolRows()})
    for (const KeyRow& row : rows)
      for (const KeyDefinition& k : row) {
        ids.insert(k.id);
        ++keys;
      }
  // 41 letter keys and 36 symbol keys. With the total fixed, one id used twice would leave 76 in
  // the set.
  EXPECT_EQ(keys, 77u);
  EXPECT_EQ(ids.size(), 77u);
}

struct Position {
  KeyboardLayer layer;
  // Row and index count from zero: row 4, index 2 is the third key of the bottom row, the space
  // bar.
  size_t row;
  size_t index;
};

TEST(KeyboardLayoutsTest, NamedKeysStandWhereTheyBelong) {
  const std::pair<Position, KeyDefinition> named[] = {
      {{KeyboardLayer::letters, 0, 0}, {"key-esc", Kind::escape, "esc", 1, Style::modifier}},
      {{KeyboardLayer::letters, 0, 1}, {"key-ctrl", Kind::ctrl, "ctrl", 1, Style::modifier}},
      {{KeyboardLayer::letters, 0, 2}, {"key-tab", Kind::tab, "tab", 1, Style::modifier}},
      {{KeyboardLayer::letters, 0, 3}, {"key-alt", Kind::alt, "alt", 1, Style::modifier}},
      {{KeyboardLayer::letters, 0, 4},
       {"key-dpad", Kind::directionPad, "dpad", 1, Style::modifier}},
      {{KeyboardLayer::letters, 3, 0}, {"key-\u21E7", Kind::shift, "\u21E7", 1.5, Style::modifier}},
      {{KeyboardLayer::letters, 3, 8},
       {"key-\u232B", Kind::backspace, "\u232B", 1.5, Style::modifier}},
      {{KeyboardLayer::letters, 4, 0}, {"key-#+=", Kind::symbolLayer, "#+=", 1.8, Style::modifier}},
      {{KeyboardLayer::letters, 4, 1},
       {"key-dictation", Kind::dictation, "dictation", 1.25, Style::modifier}},
      {{KeyboardLayer::letters, 4, 2}, {"space", Kind::space, "space", 3.5, Style::space}},
      {{KeyboardLayer::letters, 4, 4}, {"key-\u21B5", Kind::enter, "\u21B5", 1.8, Style::action}},
      {{KeyboardLayer::symbols, 3, 6},
       {"key-backspace-sym-r4", Kind::backspace, "\u232B", 1, Style::modifier}},
      {{KeyboardLayer::symbols, 4, 0},
       {"key-abc-r5", Kind::symbolLayer, "abc", 1.8, Style::modifier}},
      {{KeyboardLayer::symbols, 4, 1},
       {"key-dictation-sym", Kind::dictation, "dictation", 1.25, Style::modifier}},
      {{KeyboardLayer::symbols, 4, 2}, {"space-sym", Kind::space, "space", 3.5, Style::space}},
      {{KeyboardLayer::symbols, 4, 4},
       {"key-enter-sym", Kind::enter, "\u21B5", 1.8, Style::action}},
  };
  for (const auto& [where, key] : named) {
    SCOPED_TRACE(key.id);
    const auto rows = KeyboardLayouts::rowsFor(where.layer);
    // Stops before a row that is too short is read past its end.
    ASSERT_LT(where.index, rows[where.row].size());
    EXPECT_EQ(rows[where.row][where.index], key);
  }
}

TEST(KeyboardLayoutsTest, EveryOtherKeyTypesItsOwnLabel) {
  // The character keys of each row, left to right, with the named keys left out.
  const std::pair<KeyboardLayer, std::vector<std::string>> layers[] = {
      {KeyboardLayer::letters, {"-~/", "qwertyuiop", "asdfghjkl", "zxcvbnm", "."}},
      {KeyboardLayer::symbols, {"1234567890", "!?@#$^&", "*(),_=|", "[]{}\\'", "\""}},
  };
  for (const auto& [layer, strings] : layers) {
    const auto rows = KeyboardLayouts::rowsFor(layer);
    for (size_t r = 0; r < rows.size(); ++r) {
      std::string typed;
      for (const KeyDefinition& k : rows[r]) {
        // Keys with any other action are covered by the position table above.
        if (k.action.kind() != Kind::character) continue;
        SCOPED_TRACE(k.id);
        EXPECT_EQ(k.id, "char-" + k.label);
        EXPECT_EQ(k.action, KeyAction::character(k.label));
        EXPECT_EQ(k.action.text(), k.label);
        EXPECT_EQ(k.widthWeight, 1);
        EXPECT_EQ(k.style, Style::character);
        // Joining the labels checks number and order at once: the top letter row skips its five
        // special keys and leaves "-~/".
        typed += k.label;
      }
      EXPECT_EQ(typed, strings[r]) << "row " << r;
    }
  }
}

TEST(KeyboardLayoutsTest, EveryCallReturnsTheSameRows) {
  // Compares the rows by value, key by key, so two calls may return separate objects.
  EXPECT_EQ(KeyboardLayouts::letterRows(), KeyboardLayouts::letterRows());
  EXPECT_EQ(KeyboardLayouts::symbolRows(), KeyboardLayouts::symbolRows());
  EXPECT_EQ(KeyboardLayouts::rowsFor(KeyboardLayer::letters), KeyboardLayouts::letterRows());
}

}  // namespace
}  // namespace velmoterm::keyboard
