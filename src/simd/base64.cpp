// base64 decoding. The runs of alphabet characters are decoded a vector at a time by the
// per-target builds below (nuvix::N_AVX2::DecodeBase64Blocks, ...); white space, the
// padding, the end of the text and every error are handled by the scalar code after them.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "simd/base64.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <array>
#include <cstring>

#include "nuvix.h"
#include "simd/base64.h"

HWY_BEFORE_NAMESPACE();
namespace nuvix {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Decodes whole vectors of characters from the start of in[0, len) while every character
// is in the alphabet, three bytes per four characters. Returns the characters consumed (a
// multiple of the vector size; always 0 on the scalar target). Each vector's
// bytes are written at or before the input it was loaded from, so `out` may be `in`.
#if HWY_TARGET == HWY_SCALAR
size_t DecodeBase64Blocks(const uint8_t*, size_t, uint8_t*) {
  return 0;
}
#else
size_t DecodeBase64Blocks(const uint8_t* in, size_t len, uint8_t* out) {
  const hn::ScalableTag<uint8_t> d8;
  const hn::Repartition<uint32_t, decltype(d8)> d32;
  const size_t N = hn::Lanes(d8);
  // Validation by nibbles: a character is outside the alphabet exactly when the masks of
  // its high and its low nibble share a bit. High nibbles 2, 3, 4|6 and 5|7 each have a
  // bit, the others one bit that every low nibble has:
  //   2: only low B ('+') and F ('/') valid   3: 0-9   4, 6: 1-F   5, 7: 0-A
  alignas(16) static constexpr uint8_t kHigh[16] = {16, 16, 1,  2,  4,  8,  4,  8,
                                                    16, 16, 16, 16, 16, 16, 16, 16};
  alignas(16) static constexpr uint8_t kLow[16] = {
      16 | 1 | 4,     16 | 1,         16 | 1,         16 | 1,    16 | 1,     16 | 1,
      16 | 1,         16 | 1,         16 | 1,         16 | 1,    16 | 1 | 2, 16 | 2 | 8,
      16 | 1 | 2 | 8, 16 | 1 | 2 | 8, 16 | 1 | 2 | 8, 16 | 2 | 8};
  // The value is the character plus an offset chosen by its high nibble; '/' borrows slot 1
  // (its high nibble minus one) to differ from '+'.
  constexpr uint8_t kUpper = static_cast<uint8_t>(0 - 'A');
  constexpr uint8_t kLower = static_cast<uint8_t>(26 - 'a');
  alignas(16) static constexpr uint8_t kOffset[16] = {
      0, 63 - '/', 62 - '+', 52 - '0', kUpper, kUpper, kLower, kLower, 0, 0, 0, 0, 0, 0, 0, 0};
  // The three bytes of each group of four, most significant first, packed to the front of
  // every 16-byte block.
  alignas(16) static constexpr uint8_t kPack[16] = {2, 1,  0,  6,  5, 4, 10, 9,
                                                    8, 14, 13, 12, 0, 0, 0,  0};
  const auto high_masks = hn::LoadDup128(d8, kHigh);
  const auto low_masks = hn::LoadDup128(d8, kLow);
  const auto offsets = hn::LoadDup128(d8, kOffset);
  const auto pack = hn::LoadDup128(d8, kPack);
  const auto nibble = hn::Set(d8, uint8_t{0x0F});
  const auto six = hn::Set(d32, 0x3F);
  size_t i = 0;
  size_t o = 0;
  for (; N <= len - i; i += N) {
    const auto c = hn::LoadU(d8, in + i);
    const auto hi = hn::And(hn::ShiftRight<4>(c), nibble);
    const auto lo = hn::And(c, nibble);
    const auto clash =
        hn::And(hn::TableLookupBytes(high_masks, hi), hn::TableLookupBytes(low_masks, lo));
    if (!hn::AllTrue(d8, hn::Eq(clash, hn::Zero(d8)))) break;
    // Eq gives all ones (minus one) for '/'.
    const auto slot =
        hn::And(hn::Add(hi, hn::VecFromMask(d8, hn::Eq(c, hn::Set(d8, uint8_t{'/'})))), nibble);
    const auto offset = hn::TableLookupBytes(offsets, slot);
    const auto x = hn::BitCast(d32, hn::Add(c, offset));
    // Four values a, b, c, d (a in the lowest byte) become a<<18 | b<<12 | c<<6 | d.
    const auto bits = hn::Or(
        hn::Or(hn::ShiftLeft<18>(hn::And(x, six)),
               hn::ShiftLeft<12>(hn::And(hn::ShiftRight<8>(x), six))),
        hn::Or(hn::ShiftLeft<6>(hn::And(hn::ShiftRight<16>(x), six)), hn::ShiftRight<24>(x)));
    alignas(HWY_MAX_BYTES) uint8_t packed[HWY_MAX_BYTES];
    hn::Store(hn::TableLookupBytes(hn::BitCast(d8, bits), pack), d8, packed);
    for (size_t k = 0; k < N; k += 16, o += 12)
      std::memcpy(out + o, packed + k, 12);
  }
  return i;
}
#endif

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace nuvix
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace nuvix {
HWY_EXPORT(DecodeBase64Blocks);
}  // namespace nuvix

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
      const size_t vectors = HWY_DYNAMIC_DISPATCH(DecodeBase64Blocks)(in + i, end - i, out + o);
      i += vectors;
      o += vectors / 4 * 3;
      // Then whole groups of four alphabet characters, two at a time when there is room.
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
#endif  // HWY_ONCE
