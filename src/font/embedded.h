// The built-in fonts, compiled into the library: the faces every collection falls back to
// for its four styles, and a face of symbols.
#pragma once

#include <cstdint>
#include <span>

namespace nuvix::font::embedded {

std::span<const uint8_t> regular();      // JetBrains Mono Regular
std::span<const uint8_t> bold();         // JetBrains Mono Bold
std::span<const uint8_t> italic();       // JetBrains Mono Italic
std::span<const uint8_t> bold_italic();  // JetBrains Mono Bold Italic
std::span<const uint8_t> symbols();      // Symbola

}  // namespace nuvix::font::embedded
