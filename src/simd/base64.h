// base64 decoding for payloads such as kitty graphics data.
//
// Accepted texts follow the forgiving-base64 decoding of the WHATWG Infra standard, which is
// what base64_to_binary of simdutf does with its default options:
// - the standard alphabet A-Z a-z 0-9 + /; any other byte (including '-', '_' and every
//   byte of 0x80 or more) is an error;
// - ASCII white space (space, \t, \n, \f, \r) is ignored wherever it appears;
// - padding is optional; when present it is one or two '=' after the last data character,
//   followed by nothing but white space, and the data characters plus the '=' must be a
//   multiple of four ("YQ==" and "YQ" are fine, "YQ=" and "YWJj=" are errors);
// - a single data character left over after the last full group of four is an error;
// - the unused low bits of a final partial group ("YR" has four of them set) are ignored,
//   not an error: the forgiving decoding discards them (the strict check is an option of
//   simdutf that its default leaves off).
#pragma once

#include <cstddef>
#include <cstdint>

namespace nuvix::simd {

// An upper bound of the decoded size of in[0, len), for sizing the output. One or two
// trailing '=' are not counted; of the remaining L bytes a full group of four gives three
// bytes and a partial group of r bytes gives r - 1 (none for r = 1):
// L / 4 * 3 + max(L % 4 - 1, 0). White space counts as data here, so texts with white space
// decode to less. Never more than len.
size_t base64MaxLength(const uint8_t* in, size_t len);

// Decodes in[0, len) into `out`, which must hold base64MaxLength(in, len) bytes. Returns
// the number of bytes written, or -1 if the text is not valid (the output then holds
// unspecified bytes). `out` may be `in` itself: every byte is written at or before the
// position of the input it came from.
ptrdiff_t base64Decode(const uint8_t* in, size_t len, uint8_t* out);

}  // namespace nuvix::simd
