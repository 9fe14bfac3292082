// The property byte of a code point: how many cells it takes, how it joins its neighbours into
// a grapheme cluster, and whether an emoji variation selector after it may change its look.
//
// The bytes live in a three-stage table generated from Unicode 16.0 data by
// tools/unicode/generate.mjs (props_table.cpp): stage 1 maps bits 8-20 of the code point to a
// 256-entry block of stage 2, stage 2 maps the low 8 bits to an index into stage 3, the distinct
// property bytes. A lookup is three dependent reads and no branch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nuvix::unicode {

// Grapheme boundary classes as stored in bits 2-5 of the property byte.
enum class GraphemeBoundaryClass : uint8_t {
  other = 0,  // everything else, CR, LF and all controls included
  L = 1,      // Hangul leading consonants
  V = 2,      // Hangul vowels and the other GCB=V code points
  T = 3,      // Hangul trailing consonants
  LV = 4,     // precomposed LV syllables
  LVT = 5,    // precomposed LVT syllables
  prepend = 6,
  extend = 7,  // GCB=Extend less the five emoji modifiers
  zwj = 8,     // U+200D
  spacing_mark = 9,
  regional_indicator = 10,          // U+1F1E6 to U+1F1FF
  extended_pictographic = 11,       // Extended_Pictographic and not Emoji_Modifier_Base
  extended_pictographic_base = 12,  // Extended_Pictographic and Emoji_Modifier_Base
  emoji_modifier = 13,              // U+1F3FB to U+1F3FF
};

// One byte: width in bits 0-1 (0, 1 or 2 cells), grapheme boundary class in bits 2-5, base of
// an emoji variation sequence in bit 6; bit 7 is always 0.
struct Properties {
  uint8_t raw = 0;

  constexpr uint8_t width() const { return raw & 0x3; }
  constexpr GraphemeBoundaryClass graphemeBoundary() const {
    return static_cast<GraphemeBoundaryClass>((raw >> 2) & 0xF);
  }
  constexpr bool emojiVsBase() const { return (raw >> 6) & 1; }

  friend constexpr bool operator==(const Properties&, const Properties&) = default;
};

namespace props {

extern const uint16_t kStage1[8192];
extern const uint16_t kStage2[];
extern const uint8_t kStage3[];
extern const std::size_t kStage2Size;  // entries: 256 per distinct block
extern const std::size_t kStage3Size;  // distinct property bytes

}  // namespace props

// The properties of a code point. Every value of U+0000 to U+10FFFF is covered, and 21-bit
// values past it read as width 1, class other. The stage-1 index is masked to 13 bits, so any
// 32-bit value reads inside the table (as the value of its low 21 bits).
inline Properties properties(uint32_t cp) {
  const uint16_t block = props::kStage1[(cp >> 8) & 0x1FFF];
  return Properties{props::kStage3[props::kStage2[block + (cp & 0xFF)]]};
}

}  // namespace nuvix::unicode
