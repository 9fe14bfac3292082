/*
 * Turns rows of weighted keys and an offered width into frames. layoutKeyGrid() walks the rows
 * downward and, for each, takes the inset, then the width of one weight unit, then the key widths,
 * placing keys from left to right. The smaller functions hold one rule each and keep no state;
 * widths that are negative or not finite come out as 0.
 */
#include "keyboard/key_grid.h"

#include <algorithm>
#include <cmath>

namespace velmoterm::keyboard {

using M = KeyGridMetrics;

double sanitizedWidth(double width) {
  if (!std::isfinite(width)) return 0;
  return std::max(width, 0.0);
}

double keyGridHeight(size_t rowCount) {
  if (rowCount == 0) return M::paddingTop + M::paddingBottom;
  // Counts both the gaps and the rows above the last. Four rows give 3 × 45 + 48 + 3 × 8 + 8 + 4 =
  // 219. The return above keeps `rowCount - 1` from wrapping at 0.
  const double gaps = static_cast<double>(rowCount - 1);
  return gaps * M::keyHeight + M::bottomRowHeight + gaps * M::rowSpacing + M::paddingTop +
         M::paddingBottom;
}

double keyGridContentWidth(double offeredWidth) {
  return sanitizedWidth(offeredWidth - (M::paddingLeft + M::paddingRight));
}

double rowInset(const KeyRow& keys, KeyboardLayer layer) {
  if (layer != KeyboardLayer::letters) return 0;
  const bool holdsA = std::any_of(keys.begin(), keys.end(),
                                  [](const KeyDefinition& k) { return k.id == "char-a"; });
  return holdsA ? M::letterRowInset : 0;
}

namespace {

double gapsWidth(const KeyRow& keys) {
  // An empty row needs its own case, since size() - 1 is unsigned and would wrap.
  return keys.empty() ? 0 : static_cast<double>(keys.size() - 1) * M::keySpacing;
}

}  // namespace

double rowUnitWidth(const KeyRow& keys, double availableWidth, double inset) {
  double total = 0;
  for (const KeyDefinition& key : keys)
    total += key.widthWeight;
  const double divisor = (total > 0 && std::isfinite(total)) ? total : 1;
  // Gaps and insets come off before the weights share the rest: ten keys of weight 1 in 382 pt
  // leave 382 - 63 = 319, so 31.9 each.
  const double usable =
      std::max(std::max(availableWidth, 0.0) - gapsWidth(keys) - 2 * std::max(inset, 0.0), 0.0);
  // A NaN usable width (a NaN offered width slipped through) gives 0 as well.
  const double unit = usable / divisor;
  return unit > 0 ? unit : 0;
}

double keyWidth(const KeyDefinition& key, double unitWidth) {
  const double width = unitWidth * std::max(key.widthWeight, 0.0);
  // The comparison is false for NaN, which therefore becomes 0 as well.
  return width > 0 ? width : 0;
}

double rowZIndex(int rowIndex, size_t rowCount, std::optional<int> calloutRow) {
  // A callout reaches up over the row above, which otherwise draws on top, so its row has to be
  // lifted over all. Without one, four rows get 4, 3, 2, 1.
  if (calloutRow && *calloutRow == rowIndex) return M::calloutZIndex;
  return static_cast<double>(rowCount) - static_cast<double>(rowIndex);
}

KeyGridLayout layoutKeyGrid(const std::vector<KeyRow>& rows, KeyboardLayer layer,
                            double offeredWidth) {
  KeyGridLayout grid;
  grid.width = sanitizedWidth(offeredWidth);
  grid.height = keyGridHeight(rows.size());
  const double content = keyGridContentWidth(offeredWidth);
  double top = M::paddingTop;
  for (size_t i = 0; i < rows.size(); ++i) {
    const KeyRow& keys = rows[i];
    const int index = static_cast<int>(i);
    const double height = i + 1 == rows.size() ? M::bottomRowHeight : M::keyHeight;
    const double inset = rowInset(keys, layer);
    const double unit = rowUnitWidth(keys, content, inset);
    grid.rows.push_back({index, top, height, inset, unit});
    // The row's keys and gaps are centred in the content width; they fill it exactly
    // unless the row is too narrow for its gaps and insets.
    double rowWidth = gapsWidth(keys) + 2 * inset;
    for (const KeyDefinition& key : keys)
      rowWidth += keyWidth(key, unit);
    // Normally the centring term is 0. Ten keys offered 50 pt have 63 pt of gaps in 42 pt of
    // content, so x starts at 4 - 10.5 = -6.5 and the row overhangs evenly.
    double x = M::paddingLeft + (content - rowWidth) / 2 + inset;
    for (const KeyDefinition& key : keys) {
      const double width = keyWidth(key, unit);
      // Stores a pointer into `rows`, so the layout must not outlive those rows or be used after
      // they change.
      grid.keys.push_back({&key, index, {x, top, width, height}});
      x += width + M::keySpacing;
    }
    top += height + M::rowSpacing;
  }
  return grid;
}

double keyboardBottomLift(double bottomSafeAreaInset) {
  // An inset of 34 gives 8; one of 20 gives -6, returned as 0.
  const double lift = bottomSafeAreaInset - 26;
  return lift > 0 ? lift : 0;
}

}  // namespace velmoterm::keyboard
