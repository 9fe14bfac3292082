// The three built-in fonts, compiled into the library: the face every collection falls
// back to for regular and bold text, its italic, and a face of symbols.
#pragma once

#include <cstdint>
#include <span>

namespace nuvix::font::embedded {

std::span<const uint8_t> regular();  // JetBrains Mono Regular
std::span<const uint8_t> italic();   // JetBrains Mono Italic
std::span<const uint8_t> symbols();  // Symbola

}  // namespace nuvix::font::embedded
