// The decisions of the vectorised code point width, shared by every build. Only the search
// of the range tables differs between builds: `Search` provides
//   static bool wide16(uint16_t), zero16(uint16_t), wide32(uint32_t), zero32(uint32_t)
// over the tables of width_tables.h.
//
// This width serves the code-point-width benchmark; the terminal's cell widths come from
// the Unicode property table, which answers differently for some code points.
#pragma once

#include <cstdint>

namespace nuvix::simd {

template <class Search>
int8_t widthByRules(uint32_t cp) {
  const auto in = [cp](uint32_t lo, uint32_t hi) { return cp >= lo && cp <= hi; };
  // Latin-1, controls included (callers never ask for controls).
  if (cp < 0x100) return 1;

  if (cp <= 0xFFFF) {
    if (cp == 0x2E3A || in(0x3400, 0x4DBF) || in(0x4E00, 0x9FFF) || in(0xF900, 0xFAFF) ||
        cp == 0x2E3B) {
      return 2;
    }
    // Hangul medial vowels and final consonants, invisible operators, specials.
    if (in(0x1160, 0x11FF) || in(0x2060, 0x206F) || in(0xFFF0, 0xFFF8)) return 0;
    if (cp > 0xFFFB) return 1;
    // Format characters and enclosing marks.
    if (cp == 0x00AD || cp == 0x070F || in(0x0890, 0x0891) || cp == 0x180E || in(0x200B, 0x200F) ||
        in(0x202A, 0x202E) || in(0x2060, 0x2064) || in(0x2066, 0x206F) || cp == 0xFEFF ||
        in(0xFFF9, 0xFFFB) || in(0x0488, 0x0489) || cp == 0x1ABE || in(0x20DD, 0x20E0) ||
        in(0x20E2, 0x20E4) || in(0xA670, 0xA672)) {
      return 0;
    }
    if (cp > 0xFFE6) return 1;
    const auto cp16 = static_cast<uint16_t>(cp);
    if (Search::wide16(cp16)) return 2;
    if (cp > 0xFE2F) return 1;
    if (Search::zero16(cp16)) return 0;
    return 1;
  }

  // Regional indicators and the CJK ideograph planes.
  if (in(0x1F1E6, 0x1F1FF) || in(0x20000, 0x2FFFD) || in(0x30000, 0x3FFFD)) return 2;
  // Tags and variation selectors supplement.
  if (in(0xE0000, 0xE0FFF)) return 0;
  if (cp < 0xE0080) {
    if (cp == 0x110BD || cp == 0x110CD || in(0x13430, 0x1343F) || in(0x1BCA0, 0x1BCA3) ||
        in(0x1D173, 0x1D17A) || cp == 0xE0001 || in(0xE0020, 0xE007F)) {
      return 0;
    }
    // Above the last wide range only the zero-width search can still match.
    if (cp <= 0x323AF && Search::wide32(cp)) return 2;
  }
  if (cp >= 0xE01F0) return 1;
  if (Search::zero32(cp)) return 0;
  return 1;
}

}  // namespace nuvix::simd
