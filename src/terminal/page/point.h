// Points: positions counted in one of the four coordinate spaces of a screen.
#pragma once

#include <cstdint>
#include <string_view>

namespace nuvix::terminal::page {

// active: the last `rows` rows; viewport: the rows shown; screen: every row;
// history: the rows above the active area.
enum class Tag : uint8_t { active = 0, viewport = 1, screen = 2, history = 3 };
constexpr std::string_view enumName(Tag t) {
  switch (t) {
    case Tag::active:
      return "active";
    case Tag::viewport:
      return "viewport";
    case Tag::screen:
      return "screen";
    case Tag::history:
      return "history";
  }
  return "unknown";
}

struct Coordinate {
  uint16_t x = 0;
  uint32_t y = 0;
  friend constexpr bool operator==(const Coordinate&, const Coordinate&) = default;
};

struct Point {
  Tag tag = Tag::active;
  Coordinate coord;

  static constexpr Point active(uint16_t x, uint32_t y) { return {Tag::active, {x, y}}; }
  static constexpr Point viewport(uint16_t x, uint32_t y) { return {Tag::viewport, {x, y}}; }
  static constexpr Point screen(uint16_t x, uint32_t y) { return {Tag::screen, {x, y}}; }
  static constexpr Point history(uint16_t x, uint32_t y) { return {Tag::history, {x, y}}; }
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

}  // namespace nuvix::terminal::page
