// The two names the stream looks up in the terminal model's vocabulary: a mode number
// from CSI h/l/s/r/$p and a pointer-shape name from OSC 22.
//
// The stream only needs to know which wire numbers and names exist; what a mode or a
// shape does belongs to the terminal. The identifiers follow the terminal's encoding:
// a mode is its number in bits 0-14 with bit 15 set for an ANSI mode, a shape is its
// number in the terminal's list of pointer shapes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace nuvix::terminal::stream {

struct Mode {
  uint16_t value = 0;
  constexpr uint16_t number() const { return value & 0x7fff; }
  constexpr bool ansi() const { return (value & 0x8000) != 0; }
  static constexpr Mode make(uint16_t number, bool ansi) {
    return {static_cast<uint16_t>((number & 0x7fff) | (ansi ? 0x8000 : 0))};
  }
  friend constexpr bool operator==(const Mode&, const Mode&) = default;
};

// DEC private mode 66, set by ESC = and reset by ESC >.
inline constexpr Mode kKeypadKeys = Mode::make(66, false);

// The supported mode with that number in the ANSI or DEC private namespace, or none.
std::optional<Mode> modeFromInt(uint16_t number, bool ansi);

struct MouseShape {
  uint32_t value = 0;
  friend constexpr bool operator==(const MouseShape&, const MouseShape&) = default;
};

// The pointer shape with that name (exact, case-sensitive), or none.
std::optional<MouseShape> mouseShapeFromString(std::string_view name);

}  // namespace nuvix::terminal::stream
