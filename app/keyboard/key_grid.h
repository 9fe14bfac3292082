// The key grid's geometry: the current layer's rows stacked top to bottom at fixed
// heights, each row sharing its width among its keys by their width weights. Pure maths
// on the layouts and the offered width, recomputed at every use (nothing is cached); bad
// widths are clamped, never reported. Points, x right, y down, in the grid's coordinates.
#pragma once

#include <optional>
#include <vector>

#include "keyboard/key_geometry.h"
#include "keyboard/keyboard_layouts.h"
#include "keyboard/keyboard_model.h"

namespace velmoterm::keyboard {

struct KeyGridMetrics {
  static constexpr double keyHeight = 45;        // every row but the last
  static constexpr double bottomRowHeight = 48;  // the last row
  static constexpr double rowSpacing = 8;
  static constexpr double paddingLeft = 4;
  static constexpr double paddingRight = 4;
  static constexpr double paddingTop = 8;
  static constexpr double paddingBottom = 4;
  static constexpr double keySpacing = 7;
  // Left and right of the letters row holding "char-a", so that row sits between the
  // keys of the row above.
  static constexpr double letterRowInset = 16;
  static constexpr double calloutZIndex = 1000;
  static constexpr double dimmedOpacity = 0.35;
  // Layer and shift changes animate with an ease-in-out curve this long (seconds).
  static constexpr double changeAnimationDuration = 0.12;
};

// 0 for a value that is not finite, else the value but never below 0.
double sanitizedWidth(double width);

// The grid's height for `rowCount` rows: every row but the last at keyHeight, the last at
// bottomRowHeight, with the row spacing and the top and bottom padding.
double keyGridHeight(size_t rowCount);

// The width the rows share when the grid is offered `offeredWidth`.
double keyGridContentWidth(double offeredWidth);

// The row's left and right inset in `layer`, decided by its keys (not its index).
double rowInset(const KeyRow& keys, KeyboardLayer layer);

// Points per unit of width weight for a row of `keys` in `availableWidth` with `inset`
// on either side; a row whose weights do not add up to a positive finite sum divides by 1.
double rowUnitWidth(const KeyRow& keys, double availableWidth, double inset);

// One key's width: unit × weight, 0 for a negative weight.
double keyWidth(const KeyDefinition& key, double unitWidth);

// Drawing order: the row showing a callout over all, otherwise each row over those below.
double rowZIndex(int rowIndex, size_t rowCount, std::optional<int> calloutRow);

struct KeyGridKey {
  const KeyDefinition* definition;
  int rowIndex;
  Rect frame;  // in the grid's coordinates
};

struct KeyGridRow {
  int index;
  double top;
  double height;
  double inset;
  double unitWidth;
};

// The whole grid of `rows` laid out for `offeredWidth`: each row's place and each key's
// frame, rows top to bottom and keys left to right. The keys point into `rows`.
struct KeyGridLayout {
  double width = 0;
  double height = 0;
  std::vector<KeyGridRow> rows;
  std::vector<KeyGridKey> keys;
};
KeyGridLayout layoutKeyGrid(const std::vector<KeyRow>& rows, KeyboardLayer layer,
                            double offeredWidth);

// How far the keyboard reaches into the window's bottom safe area: what of the inset lies
// past 26 pt, never negative.
double keyboardBottomLift(double bottomSafeAreaInset);

}  // namespace velmoterm::keyboard
