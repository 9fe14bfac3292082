// The vectorised text helpers. Each function exists in one build per processor target
// that Highway compiles (nuvix::N_AVX3::DecodeUTF8UntilControlSeq,
// nuvix::N_AVX2::DecodeUTF8UntilControlSeq, ...); the functions here dispatch to the best
// build the processor supports, chosen on the first call. Their results equal those of
// the scalar reference in simd/reference.h on every target.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nuvix {

// Decodes UTF-8 up to the first ESC (0x1B) into `output`, which must have room for `len`
// code points. Returns the bytes consumed and stores the code points written in
// *output_len. Without an ESC, an unfinished trailing sequence is left unconsumed; with
// one, the bytes before it are decoded as they are. Invalid sequences become U+FFFD.
size_t DecodeUTF8UntilControlSeq(const uint8_t* input, size_t len, uint32_t* output,
                                 size_t* output_len);

// Decodes all n bytes into `output` (room for n code points), each invalid or unfinished
// sequence as one U+FFFD. Returns the number of code points written (at most n).
size_t DecodeUTF8(const uint8_t* input, size_t n, uint32_t* output);

// The number of cells the code point takes: 0, 1 or 2 (see simd/width_rules.h).
int8_t CodepointWidth(uint32_t cp);

namespace simd {

// The Highway target (HWY_AVX2, HWY_SSE4, ...) whose build the dispatching functions above
// use, choosing it first if no call has chosen one yet.
int64_t dispatchedTarget();

}  // namespace simd
}  // namespace nuvix
