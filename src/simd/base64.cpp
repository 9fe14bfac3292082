#include "simd/base64.h"

#include <array>

#include "nuvix.h"

namespace nuvix::simd {
namespace {

constexpr uint8_t kSpace = 0x40;    // ignored white space
constexpr uint8_t kInvalid = 0x80;  // anything else outside the alphabet, '=' included

constexpr bool isSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

constexpr std::array<uint8_t, 256> makeValues() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t)
    v = kInvalid;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (uint8_t i = 0; i < 64; ++i)
    t[static_cast<uint8_t>(alphabet[i])] = i;
  for (int c = 0; c < 256; ++c) {
    if (isSpace(static_cast<uint8_t>(c))) t[c] = kSpace;
  }
  return t;
}

constexpr std::array<uint8_t, 256> kValues = makeValues();

// The value of a character shifted into its place in a group of four, or kGroupError for a
// character that is not in the alphabet (white space included), so that one OR of four
// lookups yields either the 24 bits of a group or a set error bit.
constexpr uint32_t kGroupError = 1u << 24;

constexpr std::array<uint32_t, 256> makeShifted(int shift) {
  std::array<uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = kValues[c] < 64 ? uint32_t{kValues[c]} << shift : kGroupError;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kShift18 = makeShifted(18);
constexpr std::array<uint32_t, 256> kShift12 = makeShifted(12);
constexpr std::array<uint32_t, 256> kShift6 = makeShifted(6);
constexpr std::array<uint32_t, 256> kShift0 = makeShifted(0);

inline void put3(uint8_t* out, uint32_t bits) {
  out[0] = static_cast<uint8_t>(bits >> 16);
  out[1] = static_cast<uint8_t>(bits >> 8);
  out[2] = static_cast<uint8_t>(bits);
}

}  // namespace

size_t base64MaxLength(const uint8_t* in, size_t len) {
  size_t padding = 0;
  if (len > 0 && in[len - 1] == '=') {
    padding = 1;
    if (len > 1 && in[len - 2] == '=') padding = 2;
  }
  const size_t data = len - padding;
  const size_t rest = data % 4;
  return data / 4 * 3 + (rest > 1 ? rest - 1 : 0);
}

ptrdiff_t base64Decode(const uint8_t* in, size_t len, uint8_t* out) {
  // Find the padding: up to two '=' at the end, white space around them allowed.
  size_t end = len;
  while (end > 0 && isSpace(in[end - 1]))
    --end;
  size_t padding = 0;
  while (padding < 2 && end > 0 && in[end - 1] == '=') {
    ++padding;
    --end;
    while (end > 0 && isSpace(in[end - 1]))
      --end;
  }

  size_t i = 0;
  size_t o = 0;
  uint32_t bits = 0;
  int pending = 0;  // data characters of the current group
  while (i < end) {
    if (pending == 0) {
      // Whole groups of four alphabet characters, two at a time when there is room.
      while (end - i >= 8) {
        const uint32_t a =
            kShift18[in[i]] | kShift12[in[i + 1]] | kShift6[in[i + 2]] | kShift0[in[i + 3]];
        const uint32_t b =
            kShift18[in[i + 4]] | kShift12[in[i + 5]] | kShift6[in[i + 6]] | kShift0[in[i + 7]];
        if ((a | b) & kGroupError) break;
        put3(out + o, a);
        put3(out + o + 3, b);
        i += 8;
        o += 6;
      }
      while (end - i >= 4) {
        const uint32_t a =
            kShift18[in[i]] | kShift12[in[i + 1]] | kShift6[in[i + 2]] | kShift0[in[i + 3]];
        if (a & kGroupError) break;
        put3(out + o, a);
        i += 4;
        o += 3;
      }
      if (i == end) break;
    }
    const uint8_t v = kValues[in[i++]];
    if (v == kSpace) continue;
    if (v == kInvalid) return -1;
    bits = (bits << 6) | v;
    if (++pending == 4) {
      put3(out + o, bits);
      o += 3;
      bits = 0;
      pending = 0;
    }
  }

  if (pending == 1) return -1;
  if (padding > 0 && pending + padding != 4) return -1;
  if (pending == 2) {
    out[o++] = static_cast<uint8_t>(bits >> 4);
  } else if (pending == 3) {
    out[o++] = static_cast<uint8_t>(bits >> 10);
    out[o++] = static_cast<uint8_t>(bits >> 2);
  }
  return static_cast<ptrdiff_t>(o);
}

}  // namespace nuvix::simd

extern "C" {

NUVIX_API size_t nuvix_simd_base64_max_length(const uint8_t* input, size_t len) {
  return nuvix::simd::base64MaxLength(input, len);
}

NUVIX_API ptrdiff_t nuvix_simd_base64_decode(const uint8_t* input, size_t len, uint8_t* output) {
  return nuvix::simd::base64Decode(input, len, output);
}

}  // extern "C"
