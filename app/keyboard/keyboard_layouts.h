// The keyboard's two fixed layers as data: letters and symbols, five rows each, top row
// first, keys left to right. No id occurs twice in either layer or in both.
#pragma once

#include <vector>

#include "keyboard/keyboard_model.h"

namespace velmoterm::keyboard {

using KeyRow = std::vector<KeyDefinition>;

struct KeyboardLayouts {
  static std::vector<KeyRow> letterRows();
  static std::vector<KeyRow> symbolRows();
  static std::vector<KeyRow> rowsFor(KeyboardLayer layer) {
    return layer == KeyboardLayer::symbols ? symbolRows() : letterRows();
  }
};

}  // namespace velmoterm::keyboard
