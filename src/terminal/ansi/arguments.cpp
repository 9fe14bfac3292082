/*
 * Turns control-function arguments into fixed names held in static storage, so the returned views
 * stay valid.
 */
#include "terminal/ansi/arguments.h"

#include <cstddef>

namespace nuvix::terminal::ansi {

// A switch rather than a table, as the values jump from 3 to 22.
std::string_view enumName(EraseDisplayMode v) {
  switch (v) {
    case EraseDisplayMode::below:
      return "below";
    case EraseDisplayMode::above:
      return "above";
    case EraseDisplayMode::complete:
      return "complete";
    case EraseDisplayMode::scrollback:
      return "scrollback";
    case EraseDisplayMode::scroll_complete:
      return "scroll_complete";
  }
  return "?";
}
std::string_view enumName(EraseLineMode v) {
  static constexpr std::string_view kNames[] = {"right", "left", "complete"};
  // Indexes by the enumerator's number without a bounds check, so names must follow the enum's
  // order.
  return kNames[static_cast<size_t>(v)];
}
std::string_view enumName(ProtectedMode v) {
  static constexpr std::string_view kNames[] = {"off", "iso", "dec"};
  return kNames[static_cast<size_t>(v)];
}
std::string_view enumName(StatusDisplay v) {
  return v == StatusDisplay::main ? "main" : "status_line";
}

}  // namespace nuvix::terminal::ansi
