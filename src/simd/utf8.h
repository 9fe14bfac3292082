// Scalar UTF-8 pieces shared by every build of the decoder: the repairing decode of one
// sequence and the measure of an unfinished trailing sequence.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nuvix::simd {

inline constexpr uint32_t kReplacement = 0xFFFD;

constexpr bool isTrail(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// Decodes the sequence that starts at in[i] (i < n), stores one code point in *cp and
// returns the position after it.
//
// Invalid input is repaired the way utfcpp's replace_invalid repairs it, so that decoding
// in one pass equals "replace every invalid sequence with U+FFFD, then decode":
// - a byte that cannot start a sequence (a stray continuation byte 0x80-0xBF, or
//   0xF8-0xFF) is one U+FFFD on its own;
// - a lead byte (0xC0-0xF7) whose sequence is cut short (a non-continuation byte or the
//   end of input comes first), overlong, a surrogate or above U+10FFFF becomes one
//   U+FFFD together with every continuation byte that directly follows the lead, however
//   many there are.
// The result never holds more code points than the input has bytes.
inline size_t decodeOne(const uint8_t* in, size_t i, size_t n, uint32_t* cp) {
  const uint8_t b = in[i];
  if (b < 0x80) {
    *cp = b;
    return i + 1;
  }
  const size_t left = n - i;
  // Well-formed two-, three- and four-byte sequences first: the common case.
  if (b >= 0xC2 && b < 0xE0) {
    if (left >= 2 && isTrail(in[i + 1])) {
      *cp = (uint32_t{b} & 0x1F) << 6 | (in[i + 1] & 0x3Fu);
      return i + 2;
    }
  } else if (b >= 0xE0 && b < 0xF0) {
    if (left >= 3 && isTrail(in[i + 1]) && isTrail(in[i + 2])) {
      const uint32_t c =
          (uint32_t{b} & 0x0F) << 12 | (in[i + 1] & 0x3Fu) << 6 | (in[i + 2] & 0x3Fu);
      if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
        *cp = c;
        return i + 3;
      }
    }
  } else if (b >= 0xF0 && b < 0xF5) {
    if (left >= 4 && isTrail(in[i + 1]) && isTrail(in[i + 2]) && isTrail(in[i + 3])) {
      const uint32_t c = (uint32_t{b} & 0x07) << 18 | (in[i + 1] & 0x3Fu) << 12 |
                         (in[i + 2] & 0x3Fu) << 6 | (in[i + 3] & 0x3Fu);
      if (c >= 0x10000 && c <= 0x10FFFF) {
        *cp = c;
        return i + 4;
      }
    }
  }
  *cp = kReplacement;
  // A byte that cannot lead a sequence stands alone; a lead takes its continuations along.
  if (b < 0xC0 || b >= 0xF8) return i + 1;
  size_t j = i + 1;
  while (j < n && isTrail(in[j]))
    ++j;
  return j;
}

// The number of bytes at the end of in[0, n) that may be the start of an unfinished
// sequence, to be left for the next call: a last byte of 0xC0 or more is one such byte;
// otherwise a second-to-last byte of 0xE0 or more makes two; otherwise a third-to-last
// byte of 0xF0 or more makes three. The bytes after that lead are not looked at.
constexpr size_t partialTailLength(const uint8_t* in, size_t n) {
  if (n >= 1 && in[n - 1] >= 0xC0) return 1;
  if (n >= 2 && in[n - 2] >= 0xE0) return 2;
  if (n >= 3 && in[n - 3] >= 0xF0) return 3;
  return 0;
}

}  // namespace nuvix::simd
