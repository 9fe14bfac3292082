// The scalar reference of the text helpers: plain, obviously correct code whose results
// define what every vectorised build must return. Tests, fuzzers and benchmarks compare
// against it; the terminal itself calls the dispatching functions of simd/text.h and
// simd/base64.h. The reference may allocate; the real paths do not.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nuvix::simd::reference {

// As nuvix::DecodeUTF8UntilControlSeq: a byte-by-byte ESC search, then DecodeUTF8.
size_t DecodeUTF8UntilControlSeq(const uint8_t* input, size_t len, uint32_t* output,
                                 size_t* output_len);

// Valid text is decoded as it is; otherwise utfcpp's replace_invalid turns every invalid or
// unfinished sequence into one U+FFFD in a copy, and the copy is decoded.
size_t DecodeUTF8(const uint8_t* input, size_t n, uint32_t* output);

// As nuvix::CodepointWidth, with a binary search of the range tables.
int8_t CodepointWidth(uint32_t cp);

// As simd::base64Decode, following the forgiving-base64 steps literally: drop the white
// space, check the length and the padding, then decode four characters at a time.
ptrdiff_t Base64Decode(const uint8_t* input, size_t len, uint8_t* output);

}  // namespace nuvix::simd::reference
