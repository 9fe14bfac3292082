/*
 * nuvix.h: the C interface of the Nuvix terminal core.
 *
 * Functions are prefixed nuvix_, records end in _s, enumerations in _e, unions in _u
 * and opaque handles in _t. Nothing here throws; failures are return values.
 */
#ifndef NUVIX_H
#define NUVIX_H

#include <stdbool.h>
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

/* ---- Process ---------------------------------------------------------------------- */

/* Starts the core. Call once per process, on the host's thread, before any other core
 * call. `argv` holds `argc` NUL-terminated arguments (the first the program's name) and
 * must stay valid for the life of the process: the configuration's argument loading
 * reads it later. Returns 0 on success and 1 on failure (logged); after a failure the
 * core must not be used. A later call does nothing and returns the first call's result. */
NUVIX_API int nuvix_init(size_t argc, char** argv);

/* build_mode: 0 Debug, 1 ReleaseSafe, 2 ReleaseFast, 3 ReleaseSmall. `version` is the
 * core's version text, `version_len` bytes, not NUL-terminated. */
typedef struct {
  uint32_t build_mode;
  const char* version;
  size_t version_len;
} nuvix_info_s;

NUVIX_API nuvix_info_s nuvix_info(void);

/* The translation of `msgid` in the core's message catalog, or `msgid` itself when there
 * is none. The text is the catalog's (or the caller's); do not free it. */
NUVIX_API const char* nuvix_translate(const char* msgid);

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

/* ---- Configuration -------------------------------------------------------------- */


/* A configuration record: create, load, finalise, read, free. */
typedef struct nuvix_config_s* nuvix_config_t;

typedef struct {
  uint8_t r;
  uint8_t g;
  uint8_t b;
} nuvix_config_color_s;

typedef struct {
  nuvix_config_color_s colors[256];
} nuvix_config_palette_s;

/* tag: 0 unset, 1 percentage (value.percentage), 2 pixels (value.pixels). */
typedef struct {
  uint32_t tag;
  union {
    float percentage;
    uint32_t pixels;
  } value;
} nuvix_config_quick_terminal_size_one_s;

typedef struct {
  nuvix_config_quick_terminal_size_one_s primary;
  nuvix_config_quick_terminal_size_one_s secondary;
} nuvix_config_quick_terminal_size_s;

typedef struct {
  const nuvix_config_color_s* colors;
  size_t len;
} nuvix_config_color_list_s;

/* A formatted diagnostic, owned by the configuration. */
typedef struct {
  const char* message;
} nuvix_diagnostic_s;

/* A string the core allocated for the host; free it with nuvix_string_free. */
typedef struct {
  const char* ptr;
  size_t len;
  bool sentinel;
} nuvix_string_s;

NUVIX_API void nuvix_string_free(nuvix_string_s string);

NUVIX_API nuvix_config_t nuvix_config_new(void);
NUVIX_API void nuvix_config_free(nuvix_config_t config);
NUVIX_API nuvix_config_t nuvix_config_clone(nuvix_config_t config);
NUVIX_API void nuvix_config_load_cli_args(nuvix_config_t config);
NUVIX_API void nuvix_config_load_string(nuvix_config_t config, const char* text, size_t len);
NUVIX_API void nuvix_config_load_default_files(nuvix_config_t config);
NUVIX_API void nuvix_config_load_recursive_files(nuvix_config_t config);
NUVIX_API void nuvix_config_finalize(nuvix_config_t config);
NUVIX_API uint32_t nuvix_config_diagnostics_count(nuvix_config_t config);
NUVIX_API nuvix_diagnostic_s nuvix_config_get_diagnostic(nuvix_config_t config, uint32_t index);
NUVIX_API nuvix_string_s nuvix_config_open_path(void);
/* Writes the value of `key` (not NUL-terminated, `len` bytes) in its C form to `out`;
 * false for an unknown key, a key that is never served, or an unset optional value. */
NUVIX_API bool nuvix_config_get(nuvix_config_t config, void* out, const char* key, size_t len);

#ifdef __cplusplus
}
#endif

#endif /* NUVIX_H */
