// The escape sequence bytes the formatter's VT form is made of.
#pragma once

#include <string_view>

namespace nuvix::terminal::format {

inline constexpr std::string_view kEsc = "\x1b";
inline constexpr std::string_view kSt = "\x1b\\";

}  // namespace nuvix::terminal::format
