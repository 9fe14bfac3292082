// The arguments of control functions, named once for the stream that parses them and the
// terminal that carries them out. Their numbers are the parameters of the sequences.
#pragma once

#include <cstdint>
#include <string_view>

namespace nuvix::terminal::ansi {

// ED: CSI J (scrollback is 3; 22 clears the screen into the scrollback).
enum class EraseDisplayMode : uint8_t {
  below = 0,
  above = 1,
  complete = 2,
  scrollback = 3,
  scroll_complete = 22,
};
// EL: CSI K.
enum class EraseLineMode : uint8_t { right = 0, left = 1, complete = 2 };

// What protects the cells the cursor writes: nothing (EPA, DECSCA 0 and 2), SPA, or
// DECSCA 1.
enum class ProtectedMode : uint8_t { off = 0, iso = 1, dec = 2 };

// DECSCUSR: 0 is the default shape (a steady block for the terminal itself; the live
// handler restores the configured shape instead).
enum class CursorStyle : uint8_t {
  default_ = 0,
  blinking_block = 1,
  steady_block = 2,
  blinking_underline = 3,
  steady_underline = 4,
  blinking_bar = 5,
  steady_bar = 6,
};

// DECSASD: where output goes.
enum class StatusDisplay : uint8_t { main = 0, status_line = 1 };

std::string_view enumName(EraseDisplayMode v);
std::string_view enumName(EraseLineMode v);
std::string_view enumName(ProtectedMode v);
std::string_view enumName(StatusDisplay v);

}  // namespace nuvix::terminal::ansi
