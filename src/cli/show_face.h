// What +show-face reads and writes beside the font lookup itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuvix::cli {

// A codepoint given as decimal, 0x, 0o or 0b digits (a "+" may lead, "_" may separate
// digits), at most 0x1FFFFF; "-" only before zero. Nothing for anything else.
std::optional<uint64_t> parseCodepoint(std::string_view text);

// "U+41 « A": the codepoint in at least two upper-case digits and the character itself,
// a control character as an escape ("\x0a", "\u{85}") and a surrogate or a value past
// U+10FFFF as U+FFFD.
std::string codepointLabel(uint32_t cp);

}  // namespace nuvix::cli
