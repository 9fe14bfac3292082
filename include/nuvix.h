/*
 * nuvix.h: the C interface of the Nuvix terminal core.
 *
 * Functions are prefixed nuvix_, records end in _s, enumerations in _e, unions in _u
 * and opaque handles in _t. Nothing here throws; failures are return values.
 */
#ifndef NUVIX_H
#define NUVIX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define NUVIX_API __attribute__((visibility("default")))
#else
#define NUVIX_API
#endif

/* ---- SIMD text helpers ---------------------------------------------------------- */

/* Decodes UTF-8 from `input` up to the first ESC (0x1B) into code points. Returns the
 * number of input bytes consumed and stores the number of code points written in
 * `*output_len`. Without an ESC, an unfinished trailing sequence is left unconsumed
 * for the caller to pass again with more input. `output` must have room for `len`
 * code points. Invalid sequences become U+FFFD. */
NUVIX_API size_t nuvix_simd_decode_utf8_until_control_seq(const uint8_t* input, size_t len,
                                                          uint32_t* output, size_t* output_len);

/* An upper bound of the size that nuvix_simd_base64_decode writes for these `len` bytes of
 * base64 text; size the output with it. Never more than `len`. */
NUVIX_API size_t nuvix_simd_base64_max_length(const uint8_t* input, size_t len);

/* Decodes base64 text (alphabet A-Z a-z 0-9 + /, optional '=' padding, ASCII white space
 * ignored) into `output`. Returns the number of bytes written, or -1 if the text is not
 * valid base64. `output` may be `input` itself (decoding in place). */
NUVIX_API ptrdiff_t nuvix_simd_base64_decode(const uint8_t* input, size_t len, uint8_t* output);

/* The number of terminal cells the code point takes: 0, 1 or 2. */
NUVIX_API int8_t nuvix_simd_codepoint_width(uint32_t cp);

#ifdef __cplusplus
}
#endif

#endif /* NUVIX_H */
