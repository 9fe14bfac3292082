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

/* Runs the command-line action that nuvix_init found among the process arguments (an
 * argument "+" and the action's name, "--version", "--help" or "-h"), on the calling
 * thread, and ends the process with the action's exit status: 0 for success and for a
 * printed help text, 1 for a failure. Returns to the caller only when there is no
 * action to run. */
NUVIX_API void nuvix_cli_try_action(void);

/* Runs the benchmark named `action` ("codepoint-width", "grapheme-break",
 * "terminal-parser", "terminal-stream", "osc-parser") once on the calling thread, with
 * `options` a string of "--key=value" words (double quotes group a word; "" means all
 * defaults). Neither may be null. True when the benchmark ran to the end without error;
 * the reason of a failure is logged. The time it took is not reported. */
NUVIX_API bool nuvix_benchmark_cli(const char* action, const char* options);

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

/* ---- Key triggers and commands -------------------------------------------------- */

/* nuvix_input_trigger_tag_e: what `key` of a trigger holds. */
typedef enum {
  NUVIX_TRIGGER_PHYSICAL = 0, /* a physical key (the W3C key-code order) */
  NUVIX_TRIGGER_UNICODE = 1,  /* a Unicode code point */
  NUVIX_TRIGGER_CATCH_ALL = 2,
} nuvix_input_trigger_tag_e;

/* nuvix_input_mods_e: modifier bits; only the low 16 bits are used. */
typedef enum {
  NUVIX_MODS_NONE = 0,
  NUVIX_MODS_SHIFT = 1 << 0,
  NUVIX_MODS_CTRL = 1 << 1,
  NUVIX_MODS_ALT = 1 << 2,
  NUVIX_MODS_SUPER = 1 << 3,
  NUVIX_MODS_CAPS = 1 << 4,
  NUVIX_MODS_NUM = 1 << 5,
  NUVIX_MODS_SHIFT_RIGHT = 1 << 6,
  NUVIX_MODS_CTRL_RIGHT = 1 << 7,
  NUVIX_MODS_ALT_RIGHT = 1 << 8,
  NUVIX_MODS_SUPER_RIGHT = 1 << 9,
} nuvix_input_mods_e;

/* A key trigger: tag (nuvix_input_trigger_tag_e), key (a physical key value, or a code
 * point masked to 21 bits), mods (nuvix_input_mods_e). All zero: no trigger. */
typedef struct {
  uint32_t tag;
  uint32_t key;
  uint32_t mods;
} nuvix_input_trigger_s;

/* The trigger bound to the binding action `action` (`len` bytes, "name" or
 * "name:parameter"); all zero when none is bound or the text is no action. */
NUVIX_API nuvix_input_trigger_s nuvix_config_trigger(nuvix_config_t config, const char* action,
                                                     size_t len);

/* One command-palette entry: the action's name, its full text, a title and a
 * description, all NUL-terminated and static. */
typedef struct {
  const char* action_key;
  const char* action;
  const char* title;
  const char* description;
} nuvix_command_s;

/* ---- App -------------------------------------------------------------------------- */

typedef struct nuvix_app_s* nuvix_app_t;
typedef struct nuvix_surface_s* nuvix_surface_t;

/* nuvix_clipboard_e */
typedef enum {
  NUVIX_CLIPBOARD_STANDARD = 0,
  NUVIX_CLIPBOARD_SELECTION = 1,
  NUVIX_CLIPBOARD_PRIMARY = 2,
} nuvix_clipboard_e;

/* nuvix_clipboard_request_e: why the core asks for clipboard text. */
typedef enum {
  NUVIX_CLIPBOARD_REQUEST_PASTE = 0,
  NUVIX_CLIPBOARD_REQUEST_OSC_52_READ = 1,
  NUVIX_CLIPBOARD_REQUEST_OSC_52_WRITE = 2,
} nuvix_clipboard_request_e;

/* One representation of clipboard content: a MIME type and NUL-terminated data. */
typedef struct {
  const char* mime;
  const char* data;
} nuvix_clipboard_content_s;

/* nuvix_target_s: what an action is for. tag 0: the app; tag 1: `target.surface`. */
typedef enum {
  NUVIX_TARGET_APP = 0,
  NUVIX_TARGET_SURFACE = 1,
} nuvix_target_tag_e;

typedef struct {
  uint32_t tag;
  union {
    nuvix_surface_t surface;
  } target;
} nuvix_target_s;

/* nuvix_action_tag_e: every action the core may ask of the host. */
typedef enum {
  NUVIX_ACTION_QUIT = 0,
  NUVIX_ACTION_NEW_WINDOW = 1,
  NUVIX_ACTION_NEW_TAB = 2,
  NUVIX_ACTION_CLOSE_TAB = 3,
  NUVIX_ACTION_NEW_SPLIT = 4,
  NUVIX_ACTION_CLOSE_ALL_WINDOWS = 5,
  NUVIX_ACTION_TOGGLE_MAXIMIZE = 6,
  NUVIX_ACTION_TOGGLE_FULLSCREEN = 7,
  NUVIX_ACTION_TOGGLE_TAB_OVERVIEW = 8,
  NUVIX_ACTION_TOGGLE_WINDOW_DECORATIONS = 9,
  NUVIX_ACTION_TOGGLE_QUICK_TERMINAL = 10,
  NUVIX_ACTION_TOGGLE_COMMAND_PALETTE = 11,
  NUVIX_ACTION_TOGGLE_VISIBILITY = 12,
  NUVIX_ACTION_TOGGLE_BACKGROUND_OPACITY = 13,
  NUVIX_ACTION_MOVE_TAB = 14,
  NUVIX_ACTION_GOTO_TAB = 15,
  NUVIX_ACTION_GOTO_SPLIT = 16,
  NUVIX_ACTION_GOTO_WINDOW = 17,
  NUVIX_ACTION_RESIZE_SPLIT = 18,
  NUVIX_ACTION_EQUALIZE_SPLITS = 19,
  NUVIX_ACTION_TOGGLE_SPLIT_ZOOM = 20,
  NUVIX_ACTION_PRESENT_SURFACE = 21,
  NUVIX_ACTION_SIZE_LIMIT = 22,
  NUVIX_ACTION_RESET_WINDOW_SIZE = 23,
  NUVIX_ACTION_INITIAL_SIZE = 24,
  NUVIX_ACTION_CELL_SIZE = 25,
  NUVIX_ACTION_SCROLLBAR = 26,
  NUVIX_ACTION_RENDER = 27,
  NUVIX_ACTION_INSPECTOR = 28,
  NUVIX_ACTION_SHOW_PLATFORM_INSPECTOR = 29,
  NUVIX_ACTION_RENDER_INSPECTOR = 30,
  NUVIX_ACTION_DESKTOP_NOTIFICATION = 31,
  NUVIX_ACTION_SET_TITLE = 32,
  NUVIX_ACTION_PROMPT_TITLE = 33,
  NUVIX_ACTION_PWD = 34,
  NUVIX_ACTION_MOUSE_SHAPE = 35,
  NUVIX_ACTION_MOUSE_VISIBILITY = 36,
  NUVIX_ACTION_MOUSE_OVER_LINK = 37,
  NUVIX_ACTION_RENDERER_HEALTH = 38,
  NUVIX_ACTION_OPEN_CONFIG = 39,
  NUVIX_ACTION_QUIT_TIMER = 40,
  NUVIX_ACTION_FLOAT_WINDOW = 41,
  NUVIX_ACTION_SECURE_INPUT = 42,
  NUVIX_ACTION_KEY_SEQUENCE = 43,
  NUVIX_ACTION_KEY_TABLE = 44,
  NUVIX_ACTION_COLOR_CHANGE = 45,
  NUVIX_ACTION_RELOAD_CONFIG = 46,
  NUVIX_ACTION_CONFIG_CHANGE = 47,
  NUVIX_ACTION_CLOSE_WINDOW = 48,
  NUVIX_ACTION_RING_BELL = 49,
  NUVIX_ACTION_UNDO = 50,
  NUVIX_ACTION_REDO = 51,
  NUVIX_ACTION_CHECK_FOR_UPDATES = 52,
  NUVIX_ACTION_OPEN_URL = 53,
  NUVIX_ACTION_SHOW_CHILD_EXITED = 54,
  NUVIX_ACTION_PROGRESS_REPORT = 55,
  NUVIX_ACTION_SHOW_ON_SCREEN_KEYBOARD = 56,
  NUVIX_ACTION_COMMAND_FINISHED = 57,
  NUVIX_ACTION_START_SEARCH = 58,
  NUVIX_ACTION_END_SEARCH = 59,
  NUVIX_ACTION_SEARCH_TOTAL = 60,
  NUVIX_ACTION_SEARCH_SELECTED = 61,
  NUVIX_ACTION_READONLY = 62,
} nuvix_action_tag_e;

/* Enumerations passed through from binding parameters and terminal state. */
typedef enum { NUVIX_QUIT_TIMER_START = 0, NUVIX_QUIT_TIMER_STOP = 1 } nuvix_action_quit_timer_e;
typedef enum { NUVIX_MOUSE_VISIBLE = 0, NUVIX_MOUSE_HIDDEN = 1 } nuvix_action_mouse_visibility_e;
typedef enum {
  NUVIX_RENDERER_HEALTHY = 0,
  NUVIX_RENDERER_UNHEALTHY = 1
} nuvix_action_renderer_health_e;
typedef enum {
  NUVIX_SECURE_INPUT_ON = 0,
  NUVIX_SECURE_INPUT_OFF = 1,
  NUVIX_SECURE_INPUT_TOGGLE = 2
} nuvix_action_secure_input_e;
typedef enum {
  NUVIX_FLOAT_WINDOW_ON = 0,
  NUVIX_FLOAT_WINDOW_OFF = 1,
  NUVIX_FLOAT_WINDOW_TOGGLE = 2
} nuvix_action_float_window_e;
typedef enum { NUVIX_READONLY_OFF = 0, NUVIX_READONLY_ON = 1 } nuvix_action_readonly_e;
typedef enum {
  NUVIX_GOTO_TAB_PREVIOUS = -1,
  NUVIX_GOTO_TAB_NEXT = -2,
  NUVIX_GOTO_TAB_LAST = -3
} nuvix_action_goto_tab_e;
typedef enum {
  NUVIX_PROMPT_TITLE_SURFACE = 0,
  NUVIX_PROMPT_TITLE_TAB = 1
} nuvix_action_prompt_title_e;
typedef enum {
  NUVIX_KEY_TABLE_ACTIVATE = 0,
  NUVIX_KEY_TABLE_DEACTIVATE = 1,
  NUVIX_KEY_TABLE_DEACTIVATE_ALL = 2
} nuvix_action_key_table_tag_e;
typedef enum {
  NUVIX_COLOR_KIND_FOREGROUND = -1,
  NUVIX_COLOR_KIND_BACKGROUND = -2,
  NUVIX_COLOR_KIND_CURSOR = -3
} nuvix_action_color_kind_e;
typedef enum {
  NUVIX_OPEN_URL_KIND_UNKNOWN = 0,
  NUVIX_OPEN_URL_KIND_TEXT = 1,
  NUVIX_OPEN_URL_KIND_HTML = 2
} nuvix_action_open_url_kind_e;

typedef struct {
  uint32_t min_width, min_height, max_width, max_height;
} nuvix_action_size_limit_s;
typedef struct {
  uint32_t width, height;
} nuvix_action_initial_size_s;
typedef struct {
  uint32_t width, height;
} nuvix_action_cell_size_s;
typedef struct {
  uint64_t total, offset, len;
} nuvix_action_scrollbar_s;
typedef struct {
  const char* title;
  const char* body;
} nuvix_action_desktop_notification_s;
typedef struct {
  const char* title;
} nuvix_action_set_title_s;
typedef struct {
  const char* pwd;
} nuvix_action_pwd_s;
typedef struct {
  const char* url;
  size_t len;
} nuvix_action_mouse_over_link_s;
typedef struct {
  uint16_t amount;
  uint32_t direction;
} nuvix_action_resize_split_s;
typedef struct {
  ptrdiff_t amount;
} nuvix_action_move_tab_s;
typedef struct {
  bool active;
  nuvix_input_trigger_s trigger;
} nuvix_action_key_sequence_s;
typedef struct {
  uint32_t tag; /* nuvix_action_key_table_tag_e */
  union {
    struct {
      const char* name;
      size_t len;
    } activate;
  } value;
} nuvix_action_key_table_s;
typedef struct {
  int32_t kind;
  uint8_t r, g, b;
} nuvix_action_color_change_s;
typedef struct {
  bool soft;
} nuvix_action_reload_config_s;
typedef struct {
  nuvix_config_t config;
} nuvix_action_config_change_s;
typedef struct {
  uint32_t kind;
  const char* url;
  size_t len;
} nuvix_action_open_url_s;
typedef struct {
  uint32_t exit_code;
  uint64_t runtime_ms;
} nuvix_action_show_child_exited_s;
typedef struct {
  uint32_t state;
  int8_t progress;
} nuvix_action_progress_report_s;
typedef struct {
  int16_t exit_code;
  uint64_t duration;
} nuvix_action_command_finished_s;
typedef struct {
  const char* needle;
} nuvix_action_start_search_s;
typedef struct {
  ptrdiff_t total;
} nuvix_action_search_total_s;
typedef struct {
  ptrdiff_t selected;
} nuvix_action_search_selected_s;

/* The payload of an action, by tag. Actions without one have it all zero. Every pointer
 * is valid only during the callback: copy what you keep. */
typedef union {
  uint32_t close_tab_mode;    /* CLOSE_TAB */
  uint32_t new_split;         /* NEW_SPLIT: right 0, down 1, left 2, up 3, auto 4 */
  uint32_t toggle_fullscreen; /* TOGGLE_FULLSCREEN */
  nuvix_action_move_tab_s move_tab;
  int32_t goto_tab;     /* nuvix_action_goto_tab_e or a tab index */
  uint32_t goto_split;  /* previous 0, next 1, up 2, left 3, down 4, right 5 */
  uint32_t goto_window; /* previous 0, next 1 */
  nuvix_action_resize_split_s resize_split;
  nuvix_action_size_limit_s size_limit;
  nuvix_action_initial_size_s initial_size;
  nuvix_action_cell_size_s cell_size;
  nuvix_action_scrollbar_s scrollbar;
  uint32_t inspector; /* toggle 0, show 1, hide 2 */
  nuvix_action_desktop_notification_s desktop_notification;
  nuvix_action_set_title_s set_title;
  uint32_t prompt_title; /* nuvix_action_prompt_title_e */
  nuvix_action_pwd_s pwd;
  uint32_t mouse_shape;      /* the pointer shapes, 0 default, 7 crosshair, 8 text, ... */
  uint32_t mouse_visibility; /* nuvix_action_mouse_visibility_e */
  nuvix_action_mouse_over_link_s mouse_over_link;
  uint32_t renderer_health; /* nuvix_action_renderer_health_e */
  uint32_t quit_timer;      /* nuvix_action_quit_timer_e */
  uint32_t float_window;    /* nuvix_action_float_window_e */
  uint32_t secure_input;    /* nuvix_action_secure_input_e */
  nuvix_action_key_sequence_s key_sequence;
  nuvix_action_key_table_s key_table;
  nuvix_action_color_change_s color_change;
  nuvix_action_reload_config_s reload_config;
  nuvix_action_config_change_s config_change;
  nuvix_action_open_url_s open_url;
  nuvix_action_show_child_exited_s child_exited;
  nuvix_action_progress_report_s progress_report;
  nuvix_action_command_finished_s command_finished;
  nuvix_action_start_search_s start_search;
  nuvix_action_search_total_s search_total;
  nuvix_action_search_selected_s search_selected;
  uint32_t readonly; /* nuvix_action_readonly_e */
  uint64_t _padding[3];
} nuvix_action_u;

typedef struct {
  uint32_t tag; /* nuvix_action_tag_e */
  nuvix_action_u action;
} nuvix_action_s;

typedef void (*nuvix_runtime_wakeup_cb)(void* userdata);
/* Returns whether the host handled the action. */
typedef bool (*nuvix_runtime_action_cb)(nuvix_app_t app, nuvix_target_s target,
                                        nuvix_action_s action);
/* Complete `state` later with nuvix_surface_complete_clipboard_request. */
typedef void (*nuvix_runtime_read_clipboard_cb)(void* surface_userdata, nuvix_clipboard_e clipboard,
                                                void* state);
typedef void (*nuvix_runtime_confirm_read_clipboard_cb)(void* surface_userdata, const char* text,
                                                        void* state,
                                                        nuvix_clipboard_request_e kind);
typedef void (*nuvix_runtime_write_clipboard_cb)(void* surface_userdata,
                                                 nuvix_clipboard_e clipboard,
                                                 const nuvix_clipboard_content_s* content,
                                                 size_t count, bool confirm);
typedef void (*nuvix_runtime_close_surface_cb)(void* surface_userdata, bool process_alive);

/* The host's callbacks, copied into the app by nuvix_app_new. Every callback but
 * `wakeup_cb` runs on the thread that called into the core (the host's); `wakeup_cb`
 * may run on any thread and should only schedule nuvix_app_tick on the host's thread.
 * `close_surface_cb` may be null. */
typedef struct {
  void* userdata;
  bool supports_selection_clipboard;
  nuvix_runtime_wakeup_cb wakeup_cb;
  nuvix_runtime_action_cb action_cb;
  nuvix_runtime_read_clipboard_cb read_clipboard_cb;
  nuvix_runtime_confirm_read_clipboard_cb confirm_read_clipboard_cb;
  nuvix_runtime_write_clipboard_cb write_clipboard_cb;
  nuvix_runtime_close_surface_cb close_surface_cb;
} nuvix_runtime_config_s;

/* nuvix_color_scheme_e */
typedef enum { NUVIX_COLOR_SCHEME_LIGHT = 0, NUVIX_COLOR_SCHEME_DARK = 1 } nuvix_color_scheme_e;

/* A new app with the host's callbacks and a copy of `config` (the caller keeps its own);
 * null on failure (logged). */
NUVIX_API nuvix_app_t nuvix_app_new(const nuvix_runtime_config_s* runtime, nuvix_config_t config);
/* Frees every surface still open, then the app. */
NUVIX_API void nuvix_app_free(nuvix_app_t app);
/* Handles everything queued for the host: call it on the host's thread after wakeup_cb. */
NUVIX_API void nuvix_app_tick(nuvix_app_t app);
NUVIX_API void* nuvix_app_userdata(nuvix_app_t app);
NUVIX_API void nuvix_app_set_focus(nuvix_app_t app, bool focused);
NUVIX_API void nuvix_app_keyboard_changed(nuvix_app_t app);
NUVIX_API void nuvix_app_open_config(nuvix_app_t app);
/* Applies `config` to every surface and announces it; the caller keeps `config`. */
NUVIX_API void nuvix_app_update_config(nuvix_app_t app, nuvix_config_t config);
NUVIX_API bool nuvix_app_needs_confirm_quit(nuvix_app_t app);
NUVIX_API bool nuvix_app_has_global_keybinds(nuvix_app_t app);
/* 0 light, 1 dark (nuvix_color_scheme_e). */
NUVIX_API void nuvix_app_set_color_scheme(nuvix_app_t app, int scheme);

/* ---- Surfaces ----------------------------------------------------------------------- */

/* nuvix_platform_e: what `platform` of a surface configuration points to. On Linux both
 * values take a host view, a `platform::gpu::HostView` (platform/gpu/layer.h) that
 * receives the surface's layer; a host without a window makes one with
 * nuvix_headless_view_new. Every other value, 0 included, is refused. */
typedef enum {
  NUVIX_PLATFORM_INVALID = 0,
  NUVIX_PLATFORM_MACOS = 1,
  NUVIX_PLATFORM_HOST_VIEW = 2,
} nuvix_platform_e;

typedef struct {
  const char* key;
  const char* value;
} nuvix_env_var_s;

/* A surface's creation record; start from nuvix_surface_config_new. The strings need
 * to stay valid only during nuvix_surface_new.
 *
 * On this platform the surface starts no process: the remote side runs the command.
 * `command` and `wait_after_command` only keep the surface open after the host reports
 * the end of its command; `env_vars` has no meaning here (there is no local child to
 * give an environment) and is ignored. `initial_input` (and the configured `input`) is
 * written to the remote side through the pty-input callback when the surface's I/O
 * thread starts: install the callback before the first tick after nuvix_surface_new. */
typedef struct {
  uint32_t platform_tag; /* nuvix_platform_e */
  void* platform;        /* the host view */
  void* userdata;        /* handed back in every per-surface callback */
  double scale_factor;   /* pixels per point */
  float font_size;       /* points; 0 keeps the configured size; any other value is drawn
                            at most 255 points, and NaN or one below 0 as 12 */
  const char* working_directory;
  const char* command;
  const nuvix_env_var_s* env_vars;
  size_t env_var_count;
  const char* initial_input;
  bool wait_after_command;
} nuvix_surface_config_s;

/* A surface's grid and sizes in pixels. */
typedef struct {
  uint16_t columns;
  uint16_t rows;
  uint32_t width_px;
  uint32_t height_px;
  uint32_t cell_width_px;
  uint32_t cell_height_px;
} nuvix_surface_size_s;

/* Text read back from a surface, in points from its top-left corner. `text` is owned by
 * the core until nuvix_surface_free_text. */
typedef struct {
  double start_x;
  double start_y;
  double end_x;
  double end_y;
  uint32_t offset_start;
  uint32_t offset_len;
  const char* text;
  size_t text_len;
} nuvix_text_s;

/* nuvix_point_tag_e and nuvix_point_coord_e */
typedef enum {
  NUVIX_POINT_ACTIVE = 0,
  NUVIX_POINT_VIEWPORT = 1,
  NUVIX_POINT_SCREEN = 2,
  NUVIX_POINT_SURFACE_HISTORY = 3,
} nuvix_point_tag_e;
typedef enum {
  NUVIX_POINT_COORD_EXACT = 0,
  NUVIX_POINT_COORD_TOP_LEFT = 1,
  NUVIX_POINT_COORD_BOTTOM_RIGHT = 2,
} nuvix_point_coord_e;

typedef struct {
  uint32_t tag;   /* nuvix_point_tag_e */
  uint32_t coord; /* nuvix_point_coord_e */
  uint32_t x;
  uint32_t y;
} nuvix_point_s;

typedef struct {
  nuvix_point_s top_left;
  nuvix_point_s bottom_right;
  bool rectangle;
} nuvix_selection_s;

/* Receives every byte the surface sends to the remote side, on the surface's I/O
 * thread; the bytes are valid only during the call.
 *
 * A slow callback: while it runs, nothing else leaves this surface for the remote side,
 * and once 64 writes wait behind it, nuvix_surface_write_pty_output of output that asks
 * for replies (a status query) and the host's own writes (keys, pastes) wait for it too.
 * The callback should copy the bytes into the host's own buffer (or a non-blocking
 * socket) and return. It must never wait for the host's main thread, for
 * nuvix_app_tick, or call a nuvix_surface_ function of this surface. */
typedef void (*nuvix_pty_input_cb)(void* userdata, const uint8_t* bytes, size_t len);

/* A headless host view for hosts without a window (tests, CI): frames are drawn into
 * images nobody shows. Free it after every surface drawing into it. */
NUVIX_API void* nuvix_headless_view_new(void);
NUVIX_API void nuvix_headless_view_free(void* view);

NUVIX_API nuvix_surface_config_s nuvix_surface_config_new(void);
/* Null on failure (logged). When it returns, the surface's threads run. */
NUVIX_API nuvix_surface_t nuvix_surface_new(nuvix_app_t app, const nuvix_surface_config_s* config);
/* Any thread, also from inside the host's callbacks (the action, close and clipboard
 * callbacks): the handle is invalid on return and no callback names it again. A free on
 * another thread while nuvix_app_tick runs waits for the tick to end, so a callback of
 * the tick must not wait for such a free. */
NUVIX_API void nuvix_surface_free(nuvix_surface_t surface);
NUVIX_API void* nuvix_surface_userdata(nuvix_surface_t surface);
NUVIX_API nuvix_app_t nuvix_surface_app(nuvix_surface_t surface);
NUVIX_API nuvix_surface_config_s nuvix_surface_inherited_config(nuvix_surface_t surface);
NUVIX_API void nuvix_surface_update_config(nuvix_surface_t surface, nuvix_config_t config);

/* The view's size in pixels, its content scale, and the grid that results. The grid
 * has at most 1000 columns and 500 rows: a larger view is drawn with that grid in its
 * top-left part, and nuvix_surface_size reports the part the grid fills. */
/* nuvix_surface_size reports the new size as soon as nuvix_surface_set_size returns, and
 * remote output written after it returns (nuvix_surface_write_pty_output, on any thread)
 * lands in the new grid: such a write first gives the terminal the new size, and size
 * queries (CSI 18 t, DSR 6) answer with it. Without output, the surface's I/O thread
 * applies a burst of resizes 25 ms after the first. The in-band size report (mode 2048)
 * is sent once the new grid holds, ahead of the replies to the output that follows. */
NUVIX_API void nuvix_surface_set_size(nuvix_surface_t surface, uint32_t width, uint32_t height);
NUVIX_API nuvix_surface_size_s nuvix_surface_size(nuvix_surface_t surface);
NUVIX_API void nuvix_surface_set_content_scale(nuvix_surface_t surface, double x, double y);

NUVIX_API void nuvix_surface_set_focus(nuvix_surface_t surface, bool focused);
NUVIX_API void nuvix_surface_set_occlusion(nuvix_surface_t surface, bool visible);
/* 0 normal, 1 low power. */
NUVIX_API void nuvix_surface_set_power_mode(nuvix_surface_t surface, uint32_t mode);
NUVIX_API void nuvix_surface_set_color_scheme(nuvix_surface_t surface, nuvix_color_scheme_e scheme);
NUVIX_API void nuvix_surface_refresh(nuvix_surface_t surface);
/* Draws one frame now, on the calling thread. */
NUVIX_API void nuvix_surface_draw(nuvix_surface_t surface);
NUVIX_API void nuvix_surface_set_display_id(nuvix_surface_t surface, uint32_t display_id);
NUVIX_API bool nuvix_surface_needs_confirm_quit(nuvix_surface_t surface);
NUVIX_API bool nuvix_surface_process_exited(nuvix_surface_t surface);
/* Does nothing on this platform. */
NUVIX_API void nuvix_set_window_background_blur(nuvix_app_t app, void* window);

/* The 87 command-palette entries: static, never freed. */
NUVIX_API void nuvix_surface_commands(nuvix_surface_t surface, nuvix_command_s** commands,
                                      size_t* count);

/* Remote output: bytes received from the remote side, applied to the surface's terminal.
 * Replies go to the pty-input callback.
 *
 * Threads: feed one surface from one thread at a time, preferably not from the thread
 * that calls nuvix_app_tick. What the output asks of the host (titles, bells, clipboard
 * writes, notifications, ...) waits for the host's tick in a queue of 64 events, and the
 * host is woken once per call. Events that only matter by their last value fold into a
 * pending one of their kind: bells, the title, the working directory, each clipboard's
 * content (not across a clipboard read), the pointer shape and the progress report, so
 * floods of those never fill the queue. When other events fill it, this call waits
 * until the host's thread has ticked; on the host's own thread (a host that feeds and
 * ticks on one thread) it does not wait but drops the event with a warning. The
 * replies to the remote side (status queries) of one call leave together, through
 * the I/O thread and the pty-input callback, see above. */
NUVIX_API void nuvix_surface_write_pty_output(nuvix_surface_t surface, const uint8_t* bytes,
                                              size_t len);
/* Installs (or with null removes) the receiver of the bytes for the remote side. Install
 * it before output starts and remove it before freeing the surface. */
NUVIX_API void nuvix_surface_set_pty_input_callback(nuvix_surface_t surface,
                                                    nuvix_pty_input_cb callback);

/* Completes a clipboard request, on the host's thread, at once or later.
 *
 * Consent and refusal: the host completes each request that read_clipboard_cb gave it
 * with the clipboard's NUL-terminated text (null counts as empty) and `confirmed` false,
 * unless it holds the user's consent already. When the transfer needs consent (a paste
 * the paste protection judges unsafe, a program's OSC 52 read under `clipboard-read =
 * ask`) the core calls confirm_read_clipboard_cb with the text and the same `state`,
 * once, and the request waits for the host's one answer: this call again, with
 * `confirmed` true and the text to deliver it, or with `confirmed` false (or an empty
 * text) to refuse. A refusal ends the request: a paste pastes nothing and the program's
 * read is answered with empty contents. The core never asks twice for one request; the
 * answer may come from inside confirm_read_clipboard_cb. After its last completion (or
 * the surface's free) `state` is invalid. */
NUVIX_API void nuvix_surface_complete_clipboard_request(nuvix_surface_t surface, const char* text,
                                                        void* state, bool confirmed);

/* Pastes text the host already holds (as a paste, without the unsafe-paste test). */
NUVIX_API void nuvix_surface_text(nuvix_surface_t surface, const char* text, size_t len);

NUVIX_API bool nuvix_surface_has_selection(nuvix_surface_t surface);
/* Fills `text` from the selection; false (and `text` untouched) without one. */
NUVIX_API bool nuvix_surface_read_selection(nuvix_surface_t surface, nuvix_text_s* text);
NUVIX_API bool nuvix_surface_read_text(nuvix_surface_t surface, nuvix_selection_s selection,
                                       nuvix_text_s* text);
NUVIX_API void nuvix_surface_free_text(nuvix_surface_t surface, nuvix_text_s* text);
/* Renders `bytes` as terminal output and inserts the rows before the history of the
 * primary screen; false (and nothing inserted) on failure. */
NUVIX_API bool nuvix_surface_prepend_scrollback(nuvix_surface_t surface, const uint8_t* bytes,
                                                size_t len);
/* The row of the viewport's top counted from the first history row. */
NUVIX_API size_t nuvix_surface_scrollback_offset(nuvix_surface_t surface);
NUVIX_API bool nuvix_surface_bracketed_paste_enabled(nuvix_surface_t surface);
/* Sets the input method's composition (UTF-8), or clears it with length 0. */
NUVIX_API void nuvix_surface_preedit(nuvix_surface_t surface, const char* bytes, size_t len);
/* Where the input method's candidate window goes, in points from the surface's top-left
 * corner: the point below the middle of the cursor cell, one cell high, as wide as the
 * composition (none: 0) but not past the grid's right edge. */
NUVIX_API void nuvix_surface_ime_point(nuvix_surface_t surface, double* x, double* y, double* width,
                                       double* height);
/* The word under the last pointer position, filled like nuvix_surface_read_selection;
 * false (and `text` untouched) when the pointer is outside or on no word. */
NUVIX_API bool nuvix_surface_quicklook_word(nuvix_surface_t surface, nuvix_text_s* text);
/* The surface's regular font for a lookup panel: a new fontconfig pattern (FcPattern*)
 * with its family, style and size in points, which the caller frees with
 * FcPatternDestroy; null when the surface has no regular face. */
NUVIX_API void* nuvix_surface_quicklook_font(nuvix_surface_t surface);

/* ---- Mouse ------------------------------------------------------------------------ */

/* nuvix_input_mouse_state_e */
typedef enum { NUVIX_MOUSE_RELEASE = 0, NUVIX_MOUSE_PRESS = 1 } nuvix_input_mouse_state_e;
/* nuvix_input_mouse_button_e: 4 to 7 are the wheel steps (up, down, right, left). */
typedef enum {
  NUVIX_MOUSE_UNKNOWN = 0,
  NUVIX_MOUSE_LEFT = 1,
  NUVIX_MOUSE_RIGHT = 2,
  NUVIX_MOUSE_MIDDLE = 3,
  NUVIX_MOUSE_FOUR = 4,
  NUVIX_MOUSE_FIVE = 5,
  NUVIX_MOUSE_SIX = 6,
  NUVIX_MOUSE_SEVEN = 7,
  NUVIX_MOUSE_EIGHT = 8,
  NUVIX_MOUSE_NINE = 9,
  NUVIX_MOUSE_TEN = 10,
} nuvix_input_mouse_button_e;
/* nuvix_input_mouse_pressure_e */
typedef enum {
  NUVIX_MOUSE_PRESSURE_NONE = 0,
  NUVIX_MOUSE_PRESSURE_NORMAL = 1,
  NUVIX_MOUSE_PRESSURE_DEEP = 2,
} nuvix_input_mouse_pressure_e;
/* Scroll modifiers: bit 0 set when the deltas are pixel amounts (a trackpad). */
typedef int nuvix_input_scroll_mods_t;

/* A button press or release at the last position; true when the core consumed it. */
NUVIX_API bool nuvix_surface_mouse_button(nuvix_surface_t surface, nuvix_input_mouse_state_e state,
                                          nuvix_input_mouse_button_e button,
                                          nuvix_input_mods_e mods);
/* The pointer moved to (x, y), in points from the surface's top-left corner. */
NUVIX_API void nuvix_surface_mouse_pos(nuvix_surface_t surface, double x, double y,
                                       nuvix_input_mods_e mods);
NUVIX_API void nuvix_surface_mouse_scroll(nuvix_surface_t surface, double x, double y,
                                          nuvix_input_scroll_mods_t mods);
NUVIX_API void nuvix_surface_mouse_pressure(nuvix_surface_t surface, uint32_t stage,
                                            double pressure);
/* Whether the program asked for mouse events. */
NUVIX_API bool nuvix_surface_mouse_captured(nuvix_surface_t surface);
NUVIX_API bool nuvix_surface_is_alternate_screen(nuvix_surface_t surface);

/* Asks the host to close the surface (close_surface_cb). */
NUVIX_API void nuvix_surface_request_close(nuvix_surface_t surface);

/* nuvix_action_split_direction_e, nuvix_action_goto_split_e, nuvix_action_resize_split_direction_e
 */
typedef enum {
  NUVIX_SPLIT_DIRECTION_RIGHT = 0,
  NUVIX_SPLIT_DIRECTION_DOWN = 1,
  NUVIX_SPLIT_DIRECTION_LEFT = 2,
  NUVIX_SPLIT_DIRECTION_UP = 3,
  NUVIX_SPLIT_DIRECTION_AUTO = 4,
} nuvix_action_split_direction_e;
typedef enum {
  NUVIX_GOTO_SPLIT_PREVIOUS = 0,
  NUVIX_GOTO_SPLIT_NEXT = 1,
  NUVIX_GOTO_SPLIT_UP = 2,
  NUVIX_GOTO_SPLIT_LEFT = 3,
  NUVIX_GOTO_SPLIT_DOWN = 4,
  NUVIX_GOTO_SPLIT_RIGHT = 5,
} nuvix_action_goto_split_e;
typedef enum {
  NUVIX_RESIZE_SPLIT_UP = 0,
  NUVIX_RESIZE_SPLIT_DOWN = 1,
  NUVIX_RESIZE_SPLIT_LEFT = 2,
  NUVIX_RESIZE_SPLIT_RIGHT = 3,
} nuvix_action_resize_split_direction_e;

/* Thin calls that only ask the host for a split action; its answer is ignored. */
NUVIX_API void nuvix_surface_split(nuvix_surface_t surface,
                                   nuvix_action_split_direction_e direction);
NUVIX_API void nuvix_surface_split_focus(nuvix_surface_t surface,
                                         nuvix_action_goto_split_e direction);
NUVIX_API void nuvix_surface_split_resize(nuvix_surface_t surface,
                                          nuvix_action_resize_split_direction_e direction,
                                          uint16_t amount);
NUVIX_API void nuvix_surface_split_equalize(nuvix_surface_t surface);

/* ---- Keys ------------------------------------------------------------------------- */

/* nuvix_input_action_e */
typedef enum {
  NUVIX_ACTION_RELEASE = 0,
  NUVIX_ACTION_PRESS = 1,
  NUVIX_ACTION_REPEAT = 2,
} nuvix_input_action_e;

/* A key event from the host: action (nuvix_input_action_e), mods and the mods the text
 * translation used up (nuvix_input_mods_e), the native key code (the macOS virtual key
 * codes), the text the key produced (NUL-terminated UTF-8, or null), the character of
 * the key without modifiers (0 for none) and whether an input method is composing. Read
 * during the call only. */
typedef struct {
  uint32_t action;
  uint32_t mods;
  uint32_t consumed_mods;
  uint32_t keycode;
  const char* text;
  uint32_t unshifted_codepoint;
  bool composing;
} nuvix_input_key_s;

/* A key for the surface: bindings are matched, else the key is encoded and sent to the
 * remote side. True when the key was consumed (or closed the surface). */
NUVIX_API bool nuvix_surface_key(nuvix_surface_t surface, nuvix_input_key_s event);
/* Whether the key would hit a binding; performs nothing. */
NUVIX_API bool nuvix_surface_key_is_binding(nuvix_surface_t surface, nuvix_input_key_s event);
/* The modifiers to translate the key's text with (`macos-option-as-alt`). */
NUVIX_API uint32_t nuvix_surface_key_translation_mods(nuvix_surface_t surface, uint32_t mods);
/* A key at app level: only app-scoped and global bindings. True when one was performed. */
NUVIX_API bool nuvix_app_key(nuvix_app_t app, nuvix_input_key_s event);
NUVIX_API bool nuvix_app_key_is_binding(nuvix_app_t app, nuvix_input_key_s event);

/* Performs a binding action given as text ("name" or "name:parameter"). */
NUVIX_API bool nuvix_surface_binding_action(nuvix_surface_t surface, const char* action,
                                            size_t len);

/* ---- Inspector ---------------------------------------------------------------------- */

/* The terminal inspector of a surface: developer windows over its state (screen, modes,
 * recorded keys and escape sequences, a picked cell, the surface's geometry), drawn with
 * OpenGL into a framebuffer the host supplies. At most one per surface; a second call
 * returns the same handle. Null when it cannot be created. Every function accepts a
 * null handle and then does nothing. The functions belong to the host thread that draws
 * the inspector.
 *
 * Order: nuvix_surface_inspector; nuvix_inspector_gl_init with the host's GL context
 * current (again after a context change); size, scale and input calls as they come;
 * nuvix_inspector_gl_render per frame; nuvix_inspector_gl_shutdown (GL context current)
 * and nuvix_inspector_free when the view goes. nuvix_surface_free frees the inspector
 * too (with the GL context current when the back end is still up). */
typedef struct nuvix_inspector_s* nuvix_inspector_t;

NUVIX_API nuvix_inspector_t nuvix_surface_inspector(nuvix_surface_t surface);
/* Frees the surface's inspector; nothing when it has none. */
NUVIX_API void nuvix_inspector_free(nuvix_surface_t surface);
/* Starts (or restarts) the OpenGL 3.3 back end in the GL context current on the calling
 * thread; false when it does not start. */
NUVIX_API bool nuvix_inspector_gl_init(nuvix_inspector_t inspector);
/* Shuts the back end down, when it is up, in the current GL context. */
NUVIX_API void nuvix_inspector_gl_shutdown(nuvix_inspector_t inspector);
/* Builds one inspector frame and draws it into the GL framebuffer `framebuffer` (0: the
 * default one) over its contents, in a viewport of the size set last; the binding of
 * the draw framebuffer is restored afterwards. Without a started back end it only
 * builds the frame. */
NUVIX_API void nuvix_inspector_gl_render(nuvix_inspector_t inspector, uint32_t framebuffer);
/* The view's size in pixels. */
NUVIX_API void nuvix_inspector_set_size(nuvix_inspector_t inspector, uint32_t width,
                                        uint32_t height);
/* Scales the interface's spacing and the pointer positions that follow. */
NUVIX_API void nuvix_inspector_set_content_scale(nuvix_inspector_t inspector, double scale);
/* Input. Each call first asks the host to redraw (NUVIX_ACTION_RENDER_INSPECTOR for the
 * surface, through the action callback on the calling thread). Buttons: left, right and
 * middle only. Key: action (nuvix_input_action_e), the physical key as the core numbers
 * it (0 unidentified … 175 paste) and mods (nuvix_input_mods_e). Text: NUL-terminated
 * UTF-8. */
NUVIX_API void nuvix_inspector_mouse_button(nuvix_inspector_t inspector,
                                            nuvix_input_mouse_state_e state,
                                            nuvix_input_mouse_button_e button);
NUVIX_API void nuvix_inspector_mouse_pos(nuvix_inspector_t inspector, double x, double y);
NUVIX_API void nuvix_inspector_mouse_scroll(nuvix_inspector_t inspector, double x, double y);
NUVIX_API void nuvix_inspector_key(nuvix_inspector_t inspector, uint32_t action, uint32_t key,
                                   uint32_t mods);
NUVIX_API void nuvix_inspector_text(nuvix_inspector_t inspector, const char* text);
NUVIX_API void nuvix_inspector_set_focus(nuvix_inspector_t inspector, bool focused);

#ifdef __cplusplus
}
#endif

#endif /* NUVIX_H */
