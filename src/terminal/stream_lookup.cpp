/*
 * Answers whether a mode number or a pointer-shape name is known by scanning small constant
 * tables. Both lookups return an empty optional for anything not listed, and neither keeps state,
 * so they can be called from any thread in any order. A mode's result carries its namespace in the
 * value, while a shape's result is just the number beside its name.
 */
#include "terminal/stream_lookup.h"

#include <array>

namespace nuvix::terminal::stream {
namespace {

// The terminal's 40 switchable modes: four ANSI and 36 DEC private ones.
constexpr uint16_t kAnsiModes[] = {2, 4, 12, 20};
constexpr uint16_t kDecModes[] = {1,    3,    4,    5,    6,    7,    8,    9,    12,
                                  25,   40,   45,   47,   66,   69,   1000, 1002, 1003,
                                  1004, 1005, 1006, 1007, 1015, 1016, 1035, 1036, 1039,
                                  1045, 1047, 1048, 1049, 2004, 2026, 2027, 2031, 2048};
// Catches an entry lost or added by accident when the tables are edited.
static_assert(std::size(kAnsiModes) + std::size(kDecModes) == 40);

struct ShapeName {
  std::string_view name;
  uint32_t value;
};
// Several names may share one number, but a name must appear once, as the first hit wins. Similar
// names can differ: "hand" is 3 and "hand1" is 15.
constexpr ShapeName kShapes[] = {
    {"default", 0},
    {"left_ptr", 0},
    {"context-menu", 1},
    {"help", 2},
    {"question_arrow", 2},
    {"pointer", 3},
    {"hand", 3},
    {"progress", 4},
    {"left_ptr_watch", 4},
    {"wait", 5},
    {"watch", 5},
    {"cell", 6},
    {"crosshair", 7},
    {"cross", 7},
    {"text", 8},
    {"xterm", 8},
    {"vertical-text", 9},
    {"alias", 10},
    {"dnd-link", 10},
    {"copy", 11},
    {"dnd-copy", 11},
    {"move", 12},
    {"dnd-move", 12},
    {"no-drop", 13},
    {"dnd-no-drop", 13},
    {"not-allowed", 14},
    {"crossed_circle", 14},
    {"grab", 15},
    {"hand1", 15},
    {"grabbing", 16},
    {"all-scroll", 17},
    {"fleur", 17},
    {"col-resize", 18},
    {"row-resize", 19},
    {"n-resize", 20},
    {"top_side", 20},
    {"e-resize", 21},
    {"right_side", 21},
    {"s-resize", 22},
    {"bottom_side", 22},
    {"w-resize", 23},
    {"left_side", 23},
    {"ne-resize", 24},
    {"top_right_corner", 24},
    {"nw-resize", 25},
    {"top_left_corner", 25},
    {"se-resize", 26},
    {"bottom_right_corner", 26},
    {"sw-resize", 27},
    {"bottom_left_corner", 27},
    {"ew-resize", 28},
    {"ns-resize", 29},
    {"nesw-resize", 30},
    {"nwse-resize", 31},
    {"zoom-in", 32},
    {"zoom-out", 33},
};
static_assert(std::size(kShapes) == 56);

}  // namespace

// The namespace matters because some numbers are in both tables: 4 gives 0x8004 as an ANSI mode
// and 0x0004 as a DEC one.
std::optional<Mode> modeFromInt(uint16_t number, bool ansi) {
  if (ansi) {
    for (uint16_t n : kAnsiModes)
      if (n == number) return Mode::make(number, true);
  } else {
    for (uint16_t n : kDecModes)
      if (n == number) return Mode::make(number, false);
  }
  return std::nullopt;
}

std::optional<MouseShape> mouseShapeFromString(std::string_view name) {
  // The shortest names have 4 characters and the longest, "bottom_right_corner", has 19. Adding a
  // name outside that range means widening this test.
  if (name.size() < 4 || name.size() > 19) return std::nullopt;
  for (const ShapeName& s : kShapes)
    if (s.name == name) return MouseShape{s.value};
  return std::nullopt;
}

}  // namespace nuvix::terminal::stream
