// Terminal modes: the closed set of ANSI and DEC private modes the terminal supports, the
// lookup from a number on the wire, and the packed current/saved/default sets.
//
// One table (NUVIX_TERMINAL_MODES) drives the enum, the positions, the defaults, the
// wire lookup and the names. Row order is the mode's position in the packed sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace nuvix::terminal::ansi {

// X(name, number, ansi, default)
#define NUVIX_TERMINAL_MODES(X)                             \
  X(disable_keyboard, 2, true, false)                       \
  X(insert, 4, true, false)                                 \
  X(send_receive_mode, 12, true, true)                      \
  X(linefeed, 20, true, false)                              \
  X(cursor_keys, 1, false, false)                           \
  X(column_132, 3, false, false)                            \
  X(slow_scroll, 4, false, false)                           \
  X(reverse_colors, 5, false, false)                        \
  X(origin, 6, false, false)                                \
  X(wraparound, 7, false, true)                             \
  X(autorepeat, 8, false, false)                            \
  X(mouse_event_x10, 9, false, false)                       \
  X(cursor_blinking, 12, false, false)                      \
  X(cursor_visible, 25, false, true)                        \
  X(enable_mode_3, 40, false, false)                        \
  X(reverse_wrap, 45, false, false)                         \
  X(alt_screen_legacy, 47, false, false)                    \
  X(keypad_keys, 66, false, false)                          \
  X(enable_left_and_right_margin, 69, false, false)         \
  X(mouse_event_normal, 1000, false, false)                 \
  X(mouse_event_button, 1002, false, false)                 \
  X(mouse_event_any, 1003, false, false)                    \
  X(focus_event, 1004, false, false)                        \
  X(mouse_format_utf8, 1005, false, false)                  \
  X(mouse_format_sgr, 1006, false, false)                   \
  X(mouse_alternate_scroll, 1007, false, true)              \
  X(mouse_format_urxvt, 1015, false, false)                 \
  X(mouse_format_sgr_pixels, 1016, false, false)            \
  X(ignore_keypad_with_numlock, 1035, false, true)          \
  X(alt_esc_prefix, 1036, false, true)                      \
  X(alt_sends_escape, 1039, false, false)                   \
  X(reverse_wrap_extended, 1045, false, false)              \
  X(alt_screen, 1047, false, false)                         \
  X(save_cursor, 1048, false, false)                        \
  X(alt_screen_save_cursor_clear_enter, 1049, false, false) \
  X(bracketed_paste, 2004, false, false)                    \
  X(synchronized_output, 2026, false, false)                \
  X(grapheme_cluster, 2027, false, false)                   \
  X(report_color_scheme, 2031, false, false)                \
  X(in_band_size_reports, 2048, false, false)

inline constexpr uint16_t kAnsiBit = 0x8000;

// A mode: bit 15 set for an ANSI mode, bits 0-14 its number.
enum class Mode : uint16_t {
#define NUVIX_MODE_ENUM(name, number, ansi, def) name = (ansi ? kAnsiBit : 0) | number,
  NUVIX_TERMINAL_MODES(NUVIX_MODE_ENUM)
#undef NUVIX_MODE_ENUM
};

inline constexpr size_t kModeCount = 40;

constexpr uint16_t number(Mode m) {
  return static_cast<uint16_t>(m) & 0x7FFF;
}
constexpr bool isAnsi(Mode m) {
  return (static_cast<uint16_t>(m) & kAnsiBit) != 0;
}

namespace detail {
// Table order, one enumerator per row: the position of each mode.
enum Position : uint8_t {
#define NUVIX_MODE_POSITION(name, number, ansi, def) name,
  NUVIX_TERMINAL_MODES(NUVIX_MODE_POSITION)
#undef NUVIX_MODE_POSITION
      count
};
static_assert(count == kModeCount);
}  // namespace detail

// The mode's bit in the packed sets.
constexpr uint8_t position(Mode m) {
  switch (m) {
#define NUVIX_MODE_CASE(name, number, ansi, def) \
  case Mode::name:                               \
    return detail::name;
    NUVIX_TERMINAL_MODES(NUVIX_MODE_CASE)
#undef NUVIX_MODE_CASE
  }
  return 0;
}

// The mode's name as the logs write it (".name" through enumName).
std::string_view enumName(Mode m);

// An exact lookup by number and kind; none for a number that names no supported mode of
// that kind.
std::optional<Mode> modeFromInt(uint16_t number, bool ansi);

// 40 mode values packed into bits 0-39 (bit n is the mode at position n).
struct ModePacked {
  uint64_t bits = 0;

  constexpr bool get(Mode m) const { return (bits >> position(m)) & 1; }
  constexpr void set(Mode m, bool v) {
    const uint64_t bit = uint64_t{1} << position(m);
    bits = v ? bits | bit : bits & ~bit;
  }
  friend constexpr bool operator==(const ModePacked&, const ModePacked&) = default;
};

// The built-in defaults of the table.
inline constexpr ModePacked kDefaultModes = [] {
  ModePacked p;
#define NUVIX_MODE_DEFAULT(name, number, ansi, def) \
  if (def) p.bits |= uint64_t{1} << detail::name;
  NUVIX_TERMINAL_MODES(NUVIX_MODE_DEFAULT)
#undef NUVIX_MODE_DEFAULT
  return p;
}();
static_assert(kDefaultModes.bits == 0x0032002204ull);

// Current, saved (XTSAVE) and creation-default values of every mode. `set` only records
// the value: side effects are the stream handlers' set-mode entry.
struct ModeState {
  ModePacked values = kDefaultModes;
  ModePacked saved = kDefaultModes;
  ModePacked defaults = kDefaultModes;

  static constexpr ModeState init(ModePacked creation_defaults) {
    return {creation_defaults, kDefaultModes, creation_defaults};
  }

  constexpr bool get(Mode m) const { return values.get(m); }
  constexpr void set(Mode m, bool v) { values.set(m, v); }
  constexpr void save(Mode m) { saved.set(m, values.get(m)); }
  // Copies the saved value back and returns it.
  constexpr bool restore(Mode m) {
    const bool v = saved.get(m);
    values.set(m, v);
    return v;
  }
  // Full reset: current values to the creation defaults, saved to the built-in set.
  constexpr void reset() {
    values = defaults;
    saved = kDefaultModes;
  }
};

}  // namespace nuvix::terminal::ansi
