/*
 * Expands the mode table into two switches, one from mode to name and one from wire number to
 * mode, so a new table row reaches both.
 */
#include "terminal/ansi/modes.h"

namespace nuvix::terminal::ansi {

std::string_view enumName(Mode m) {
  // The one name that is not a C++ identifier.
  if (m == Mode::column_132) return "132_column";
  switch (m) {
#define NUVIX_MODE_NAME(name, number, ansi, def) \
  case Mode::name:                               \
    return #name;
    NUVIX_TERMINAL_MODES(NUVIX_MODE_NAME)
#undef NUVIX_MODE_NAME
  }
  return "unknown";
}

std::optional<Mode> modeFromInt(uint16_t n, bool ansi) {
  // Bit 15 marks ANSI modes, so a number carrying it is refused; otherwise a DEC lookup of 0x8004
  // would match insert.
  if (n & kAnsiBit) return std::nullopt;
  const auto id = static_cast<Mode>(ansi ? (kAnsiBit | n) : n);
  switch (id) {
#define NUVIX_MODE_LOOKUP(name, number, is_ansi, def) \
  case Mode::name:                                    \
    return Mode::name;
    NUVIX_TERMINAL_MODES(NUVIX_MODE_LOOKUP)
#undef NUVIX_MODE_LOOKUP
  }
  return std::nullopt;
}

}  // namespace nuvix::terminal::ansi
