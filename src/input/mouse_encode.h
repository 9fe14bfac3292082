// Mouse reports: the bytes of one mouse event (a press, a release, a motion, a wheel
// step) in the event mode and format a program asked for with the DEC private modes
// 9, 1000, 1002, 1003 (events) and 1005, 1006, 1015, 1016 (formats).
//
//   mouse_encode::Options opts{.event_mode = EventMode::normal, .format = Format::sgr, …};
//   auto r = mouse_encode::report(event, opts, mouse.report_cell);
//   if (r && !r->empty()) send(r->view());
//
// The caller decides whether reporting applies at all (the mouse-reporting setting, the
// read-only flag) and converts the pointer position to a viewport cell; this keeps the
// cell of the last report, which drops motion inside the same cell.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "datastruct/result.h"
#include "input/binding.h"

namespace nuvix::input {

// Mouse buttons numbered as the C interface numbers them: 4 to 7 are the wheels.
enum class MouseButton : uint8_t {
  unknown = 0,
  left = 1,
  right = 2,
  middle = 3,
  four = 4,
  five = 5,
  six = 6,
  seven = 7,
  eight = 8,
  nine = 9,
  ten = 10,
};

enum class MouseAction : uint8_t { press, release, motion };

namespace mouse_encode {

// Which events the program wants (DEC modes 9, 1000, 1002, 1003).
enum class EventMode : uint8_t { none = 0, x10 = 1, normal = 2, button = 3, any = 4 };
// How they are encoded (DEC modes 1005, 1006, 1015, 1016; x10 is the default).
enum class Format : uint8_t { x10 = 0, utf8 = 1, sgr = 2, urxvt = 3, sgr_pixels = 4 };

// A viewport cell.
struct Cell {
  uint16_t col = 0;
  uint32_t row = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Event {
  std::optional<MouseButton> button;  // none: motion without a button
  MouseAction action = MouseAction::press;
  Mods mods = 0;
  // The pointer position in surface pixels, and the viewport cell it falls in (clamped
  // to the last column and row).
  double x = 0;
  double y = 0;
  Cell cell;
};

// The terminal and surface state a report depends on.
struct Options {
  EventMode event_mode = EventMode::none;
  Format format = Format::x10;
  // The surface in pixels, and the padding before the grid.
  uint32_t screen_width = 0;
  uint32_t screen_height = 0;
  double padding_left = 0;
  double padding_top = 0;
  // Some button is held (drags outside the surface are still reported).
  bool any_button_pressed = false;
};

enum class Error : uint8_t { Utf8CannotEncodeSurrogateHalf, CodepointTooLarge };
std::string_view errorName(Error e);

// The bytes of one report; empty when the event is not reported.
struct Bytes {
  static constexpr size_t kCapacity = 38;
  std::array<char, kCapacity> data{};
  uint8_t size = 0;

  bool empty() const { return size == 0; }
  std::string_view view() const { return {data.data(), size}; }
};

// The report of `event`, updating `report_cell` to the event's cell for every event
// that passes the mode's filter, the bounds test and the motion de-duplication.
Result<Bytes, Error> report(const Event& event, const Options& opts,
                            std::optional<Cell>& report_cell);

}  // namespace mouse_encode
}  // namespace nuvix::input
