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

#ifdef __cplusplus
}
#endif

#endif /* NUVIX_H */
