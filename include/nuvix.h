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

#ifdef __cplusplus
}
#endif

#endif /* NUVIX_H */
