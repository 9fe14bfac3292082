// The per-target builds of the text helpers. Highway compiles this file once per target
// (foreach_target.h re-includes it) into namespaces nuvix::N_SSE4, nuvix::N_AVX2, ...;
// the dispatch tables and the exported functions are compiled once (HWY_ONCE).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "simd/text.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <algorithm>

#include "nuvix.h"
#include "simd/text.h"
#include "simd/utf8.h"
#include "simd/width_rules.h"
#include "simd/width_tables.h"

HWY_BEFORE_NAMESPACE();
namespace nuvix {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Index of the first ESC in in[0, len), or len; len must be at least Lanes(d).
template <class D>
HWY_INLINE size_t FindEscWith(D d, const uint8_t* in, size_t len) {
  const size_t N = hn::Lanes(d);
  const auto esc = hn::Set(d, uint8_t{0x1B});
  size_t i = 0;
  for (; i + N <= len; i += N) {
    const intptr_t hit = hn::FindFirstTrue(d, hn::Eq(hn::LoadU(d, in + i), esc));
    if (hit >= 0) return i + static_cast<size_t>(hit);
  }
  if (i < len) {
    // The last block overlaps bytes already searched, which hold no ESC.
    i = len - N;
    const intptr_t hit = hn::FindFirstTrue(d, hn::Eq(hn::LoadU(d, in + i), esc));
    if (hit >= 0) return i + static_cast<size_t>(hit);
  }
  return len;
}

// Index of the first ESC in in[0, len), or len: whole vectors, 16 bytes at a time for
// shorter input, and one byte at a time below 16.
HWY_INLINE size_t FindEsc(const uint8_t* in, size_t len) {
  const hn::ScalableTag<uint8_t> d;
  if (len >= hn::Lanes(d)) return FindEscWith(d, in, len);
  const hn::CappedTag<uint8_t, 16> d16;
  if (len >= hn::Lanes(d16)) return FindEscWith(d16, in, len);
  for (size_t i = 0; i < len; ++i) {
    if (in[i] == 0x1B) return i;
  }
  return len;
}

// Widens the 16 bytes at `in`, if all are ASCII, to 16 code points at `out`.
HWY_INLINE bool WidenAscii16(const uint8_t* in, uint32_t* out) {
  const hn::CappedTag<uint8_t, 16> d8;
  const hn::RebindToSigned<decltype(d8)> di8;
  const hn::CappedTag<uint32_t, 16> d32;
  const hn::Rebind<uint8_t, decltype(d32)> d8w;
  const size_t N = hn::Lanes(d8);
  const size_t N32 = hn::Lanes(d32);
  for (size_t k = 0; k < 16; k += N) {
    const auto v = hn::BitCast(di8, hn::LoadU(d8, in + k));
    if (!hn::AllFalse(di8, hn::Lt(v, hn::Zero(di8)))) return false;
  }
  for (size_t k = 0; k < 16; k += N32) {
    hn::StoreU(hn::PromoteTo(d32, hn::LoadU(d8w, in + k)), d32, out + k);
  }
  return true;
}

#if HWY_TARGET != HWY_SCALAR
// Decodes the 12 bytes at `in` into 4 code points at `out` if they are four well-formed
// three-byte sequences (CJK text); returns false, writing nothing, otherwise. Reads 16 bytes.
HWY_INLINE bool DecodeThreeByte12(const uint8_t* in, uint32_t* out) {
  const hn::Full128<uint8_t> d8;
  const hn::Full128<uint32_t> d32;
  alignas(16) static constexpr uint8_t kMask[16] = {0xF0, 0xC0, 0xC0, 0xF0, 0xC0, 0xC0, 0xF0, 0xC0,
                                                    0xC0, 0xF0, 0xC0, 0xC0, 0,    0,    0,    0};
  alignas(16) static constexpr uint8_t kWant[16] = {0xE0, 0x80, 0x80, 0xE0, 0x80, 0x80, 0xE0, 0x80,
                                                    0x80, 0xE0, 0x80, 0x80, 0,    0,    0,    0};
  // Each sequence into one 32-bit lane: the lead in bits 16-23, the trails below it.
  alignas(16) static constexpr uint8_t kGather[16] = {2, 1, 0, 0x80, 5,  4,  3, 0x80,
                                                      8, 7, 6, 0x80, 11, 10, 9, 0x80};
  const auto v = hn::LoadU(d8, in);
  if (!hn::AllTrue(d8, hn::Eq(hn::And(v, hn::Load(d8, kMask)), hn::Load(d8, kWant)))) {
    return false;
  }
  const auto x = hn::BitCast(d32, hn::TableLookupBytesOr0(v, hn::Load(d8, kGather)));
  const auto six = hn::Set(d32, 0x3F);
  const auto cp =
      hn::Or(hn::Or(hn::ShiftLeft<12>(hn::And(hn::ShiftRight<16>(x), hn::Set(d32, 0x0F))),
                    hn::ShiftLeft<6>(hn::And(hn::ShiftRight<8>(x), six))),
             hn::And(x, six));
  // Overlong forms (below U+0800) and surrogates are left to the scalar repair.
  const auto bad = hn::Or(hn::Lt(cp, hn::Set(d32, 0x800)),
                          hn::Eq(hn::And(cp, hn::Set(d32, 0xF800)), hn::Set(d32, 0xD800)));
  if (!hn::AllFalse(d32, bad)) return false;
  hn::StoreU(cp, d32, out);
  return true;
}

// Decodes the 16 bytes at `in` (15 when the last is a lead byte) if they are ASCII and
// well-formed two-byte sequences only (Cyrillic, Greek, accented Latin). Returns the bytes
// consumed and stores the code points written in *written; returns 0, writing nothing, for
// any other content.
HWY_INLINE size_t DecodeTwoByte16(const uint8_t* in, uint32_t* out, size_t* written) {
  const hn::Full128<uint8_t> d8;
  const hn::Full64<uint8_t> d8h;
  const hn::Full128<uint16_t> d16;
  const hn::Full64<uint16_t> d16h;
  const hn::Full128<uint32_t> d32;
  alignas(16) static constexpr uint8_t kLastLane[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0, 0, 0, 0xFF};
  const auto v = hn::LoadU(d8, in);
  const auto ascii = hn::Lt(v, hn::Set(d8, uint8_t{0x80}));
  const auto trail = hn::Eq(hn::And(v, hn::Set(d8, uint8_t{0xC0})), hn::Set(d8, uint8_t{0x80}));
  // C2-DF: C0 and C1 would be overlong.
  const auto lead = hn::Lt(hn::Sub(v, hn::Set(d8, uint8_t{0xC2})), hn::Set(d8, uint8_t{0x1E}));
  const auto lead_v = hn::VecFromMask(d8, lead);
  auto trail_v = hn::VecFromMask(d8, trail);
  // Exactly the bytes after a lead are continuations.
  if (!hn::AllTrue(d8, hn::Or(hn::Or(ascii, lead), trail)) ||
      !hn::AllTrue(d8, hn::Eq(hn::ShiftLeftBytes<1>(d8, lead_v), trail_v))) {
    return 0;
  }
  // A lead in the last byte has its continuation beyond: leave it for the next step.
  const bool last_is_lead = in[15] >= 0xC2 && in[15] < 0xE0;
  if (last_is_lead) trail_v = hn::Or(trail_v, hn::Load(d8, kLastLane));
  const auto next = hn::ShiftRightBytes<1>(d8, v);
  const auto none = hn::Set(d16, uint16_t{0xFFFF});  // marks a continuation byte's lane
  size_t n = 0;
  const auto decode_half = [&](auto bytes, auto following, auto leads, auto trails) HWY_ATTR {
    const auto b = hn::PromoteTo(d16, bytes);
    const auto pair = hn::Or(hn::ShiftLeft<6>(hn::And(b, hn::Set(d16, uint16_t{0x1F}))),
                             hn::And(hn::PromoteTo(d16, following), hn::Set(d16, uint16_t{0x3F})));
    auto cp = hn::IfThenElse(hn::Ne(hn::PromoteTo(d16, leads), hn::Zero(d16)), pair, b);
    cp = hn::IfThenElse(hn::Ne(hn::PromoteTo(d16, trails), hn::Zero(d16)), none, cp);
    for (const auto quarter : {hn::LowerHalf(d16h, cp), hn::UpperHalf(d16h, cp)}) {
      const auto c = hn::PromoteTo(d32, quarter);
      n += hn::CompressStore(c, hn::Ne(c, hn::Set(d32, 0xFFFFu)), d32, out + n);
    }
  };
  decode_half(hn::LowerHalf(d8h, v), hn::LowerHalf(d8h, next), hn::LowerHalf(d8h, lead_v),
              hn::LowerHalf(d8h, trail_v));
  decode_half(hn::UpperHalf(d8h, v), hn::UpperHalf(d8h, next), hn::UpperHalf(d8h, lead_v),
              hn::UpperHalf(d8h, trail_v));
  *written = n;
  return last_is_lead ? 15 : 16;
}
#endif

// Decodes the sequences that start in in[i, end) (the last may run past `end`).
HWY_INLINE void DecodeSequences(const uint8_t* in, size_t& i, size_t end, size_t n, uint32_t* out,
                                size_t& o) {
  while (i < end) {
#if HWY_TARGET != HWY_SCALAR
    if ((in[i] & 0xF0) == 0xE0 && n - i >= 16 && DecodeThreeByte12(in + i, out + o)) {
      i += 12;
      o += 4;
      continue;
    }
    if ((in[i] & 0xE0) == 0xC0 && n - i >= 16) {
      size_t written;
      if (const size_t consumed = DecodeTwoByte16(in + i, out + o, &written)) {
        i += consumed;
        o += written;
        continue;
      }
    }
#endif
    i = simd::decodeOne(in, i, n, out + o++);
  }
}

// Decodes the next piece of up to 16 bytes: at once if it is ASCII, else by sequences.
HWY_INLINE void DecodePiece(const uint8_t* in, size_t& i, size_t n, uint32_t* out, size_t& o) {
  if (n - i >= 16 && WidenAscii16(in + i, out + o)) {
    i += 16;
    o += 16;
    return;
  }
  DecodeSequences(in, i, std::min(i + 16, n), n, out, o);
}

// Decodes with the repair of simd/utf8.h in one pass, so invalid input needs no repaired
// copy. Runs of ASCII are widened a whole vector at a time. A vector that holds other
// bytes is taken in pieces of 16 bytes: ASCII pieces are widened at once, runs of
// three-byte sequences decoded four at a time, 16 bytes of ASCII and two-byte sequences
// at once, the rest one sequence at a time.
//
// Every store writes at most as many code points as bytes remain from i, and o <= i, so
// no store ends past the n code points the output holds.
size_t DecodeUTF8(const uint8_t* in, size_t n, uint32_t* out) {
  const hn::ScalableTag<uint8_t> d8;
  const hn::RebindToSigned<decltype(d8)> di8;
  const hn::ScalableTag<uint32_t> d32;
  const hn::Rebind<uint8_t, decltype(d32)> d8q;
  const size_t N = hn::Lanes(d8);
  const size_t N32 = hn::Lanes(d32);

  size_t i = 0;
  size_t o = 0;
  while (i + N <= n) {
    const auto v = hn::BitCast(di8, hn::LoadU(d8, in + i));
    if (hn::AllFalse(di8, hn::Lt(v, hn::Zero(di8)))) {
      for (size_t k = 0; k < N; k += N32) {
        hn::StoreU(hn::PromoteTo(d32, hn::LoadU(d8q, in + i + k)), d32, out + o + k);
      }
      i += N;
      o += N;
      continue;
    }
    const size_t stop = i + N;
    while (i < stop)
      DecodePiece(in, i, n, out, o);
  }
  while (i < n)
    DecodePiece(in, i, n, out, o);
  return o;
}

size_t DecodeUTF8UntilControlSeq(const uint8_t* in, size_t len, uint32_t* out, size_t* out_len) {
  const size_t esc = FindEsc(in, len);
  const size_t consumed = esc < len ? esc : len - simd::partialTailLength(in, len);
  *out_len = DecodeUTF8(in, consumed, out);
  return consumed;
}

// The range tables are sorted, disjoint and zero-padded to whole vectors. A binary search
// over the first bound of each vector-sized block finds the one block that can hold cp
// (the last whose first range starts at or below it); one vector compare of that block's
// ranges answers.
template <typename T>
HWY_INLINE bool InRanges(const T* gte, const T* lte, size_t count, T cp) {
  const hn::ScalableTag<T> d;
  const size_t N = hn::Lanes(d);
  if (count == 0 || gte[0] > cp) return false;
  size_t lo = 0;
  size_t hi = (count + N - 1) / N;
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (gte[mid * N] <= cp) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const auto v = hn::Set(d, cp);
  const size_t i = lo * N;
  const auto outside = hn::Or(hn::Lt(v, hn::Load(d, gte + i)), hn::Gt(v, hn::Load(d, lte + i)));
  return !hn::AllTrue(d, outside);
}

struct VectorSearch {
  static bool wide16(uint16_t cp) {
    return InRanges(simd::eaw_gte16, simd::eaw_lte16, simd::eaw_count16, cp);
  }
  static bool zero16(uint16_t cp) {
    return InRanges(simd::nsm_gte16, simd::nsm_lte16, simd::nsm_count16, cp);
  }
  static bool wide32(uint32_t cp) {
    return InRanges(simd::eaw_gte32, simd::eaw_lte32, simd::eaw_count32, cp);
  }
  static bool zero32(uint32_t cp) {
    return InRanges(simd::nsm_gte32, simd::nsm_lte32, simd::nsm_count32, cp);
  }
};

int8_t CodepointWidth(uint32_t cp) {
  return simd::widthByRules<VectorSearch>(cp);
}

int64_t Target() {
  return HWY_TARGET;
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace nuvix
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace nuvix {

HWY_EXPORT(DecodeUTF8UntilControlSeq);
HWY_EXPORT(DecodeUTF8);
HWY_EXPORT(CodepointWidth);
HWY_EXPORT(Target);

size_t DecodeUTF8UntilControlSeq(const uint8_t* input, size_t len, uint32_t* output,
                                 size_t* output_len) {
  return HWY_DYNAMIC_DISPATCH(DecodeUTF8UntilControlSeq)(input, len, output, output_len);
}

size_t DecodeUTF8(const uint8_t* input, size_t n, uint32_t* output) {
  return HWY_DYNAMIC_DISPATCH(DecodeUTF8)(input, n, output);
}

int8_t CodepointWidth(uint32_t cp) {
  return HWY_DYNAMIC_DISPATCH(CodepointWidth)(cp);
}

int64_t simd::dispatchedTarget() {
  return HWY_DYNAMIC_DISPATCH(Target)();
}

}  // namespace nuvix

extern "C" {

NUVIX_API size_t nuvix_simd_decode_utf8_until_control_seq(const uint8_t* input, size_t len,
                                                          uint32_t* output, size_t* output_len) {
  return nuvix::DecodeUTF8UntilControlSeq(input, len, output, output_len);
}

NUVIX_API int8_t nuvix_simd_codepoint_width(uint32_t cp) {
  return nuvix::CodepointWidth(cp);
}

}  // extern "C"
#endif  // HWY_ONCE
