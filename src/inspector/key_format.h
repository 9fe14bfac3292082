// The texts of the Keyboard window: a key event's label, its pty bytes and its text as
// code points, each written into a fixed buffer. A text that does not fit yields none.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "surface/inspector_link.h"

namespace nuvix::inspector::key {

// "Press: Ctrl+Alt+key_c" (with " (composing)" while composing).
std::optional<std::string_view> label(const surface::InspectorKeyEvent& e, std::span<char> buf);
// ESC as "ESC ", 0x21-0x7E as themselves, anything else as "0x<hex> ".
std::optional<std::string_view> ptyText(std::string_view bytes, std::span<char> buf);
// "U+61 " per code point; "(invalid utf-8)" for text that is not UTF-8.
std::optional<std::string_view> utf8Text(std::string_view text, std::span<char> buf);

}  // namespace nuvix::inspector::key
