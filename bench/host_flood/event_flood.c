/* A remote flood of small events through a host of the installed libnuvix, built with
 * pkg-config's flags only (`bench/host_flood/run.sh event_flood` builds and runs it).
 *
 * Each unit of about 40 bytes holds four events: a bell, a window title, a status query
 * (DSR 5, answered through the pty-input callback) and an OSC 52 clipboard write, each
 * title and clipboard content different. A feeding thread writes 64 KiB chunks while the
 * main thread ticks the app whenever it was woken; with `one-thread` the main thread
 * feeds and ticks in turns. Printed: the throughput over the CPU time of the process and
 * over the wall-clock time, and whether the host saw the last title, the last clipboard
 * content and every answer.
 *
 *   event_flood [MEGABYTES [one-thread]]        (default 100)
 */
#define _XOPEN_SOURCE 700
#include <nuvix.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kChunk = 64 * 1024 };

static atomic_bool woken = false;
static atomic_bool feeding_done = false;
static atomic_size_t reply_bytes = 0;
static char last_title[256];
static char last_clipboard[256];
static size_t titles = 0, clipboard_writes = 0;

static uint64_t clock_ns(clockid_t id) {
  struct timespec t;
  clock_gettime(id, &t);
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

static void on_wakeup(void* userdata) {
  (void)userdata;
  atomic_store(&woken, true);
}

static bool on_action(nuvix_app_t app, nuvix_target_s target, nuvix_action_s action) {
  (void)app;
  (void)target;
  if (action.tag == NUVIX_ACTION_SET_TITLE && action.action.set_title.title != NULL) {
    ++titles;
    snprintf(last_title, sizeof last_title, "%s", action.action.set_title.title);
  }
  return true;
}

static void on_write_clipboard(void* userdata, nuvix_clipboard_e clipboard,
                               const nuvix_clipboard_content_s* content, size_t count,
                               bool confirm) {
  (void)userdata;
  (void)clipboard;
  (void)confirm;
  ++clipboard_writes;
  if (count > 0 && content[0].data != NULL)
    snprintf(last_clipboard, sizeof last_clipboard, "%s", content[0].data);
}

static void on_read_clipboard(void* userdata, nuvix_clipboard_e clipboard, void* state) {
  (void)userdata;
  (void)clipboard;
  (void)state;
}

static void on_confirm_read_clipboard(void* userdata, const char* text, void* state,
                                      nuvix_clipboard_request_e kind) {
  (void)userdata;
  (void)text;
  (void)state;
  (void)kind;
}

static void on_pty_input(void* userdata, const uint8_t* bytes, size_t len) {
  (void)userdata;
  (void)bytes;
  atomic_fetch_add(&reply_bytes, len);
}

static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* base64 of the six digits of `n`. */
static void digits_b64(unsigned n, char out[9]) {
  char digits[7];
  snprintf(digits, sizeof digits, "%06u", n % 1000000u);
  for (int g = 0; g < 2; ++g) {
    const unsigned v = ((unsigned)(unsigned char)digits[3 * g] << 16) |
                       ((unsigned)(unsigned char)digits[3 * g + 1] << 8) |
                       (unsigned char)digits[3 * g + 2];
    out[4 * g] = kB64[(v >> 18) & 63];
    out[4 * g + 1] = kB64[(v >> 12) & 63];
    out[4 * g + 2] = kB64[(v >> 6) & 63];
    out[4 * g + 3] = kB64[v & 63];
  }
  out[8] = 0;
}

/* Fills one chunk with units numbered from `*unit` on; returns the queries in it and
 * leaves the last unit's number in `*last`. */
static size_t build_chunk(char* chunk, unsigned* unit, unsigned* last) {
  size_t at = 0, queries = 0;
  for (;;) {
    char b64[9];
    digits_b64(*unit, b64);
    char piece[128];
    const int n =
        snprintf(piece, sizeof piece, "\a\x1b]2;t%u\a\x1b[5n\x1b]52;c;%s\a", *unit % 1000000u, b64);
    if (at + (size_t)n > kChunk) break;
    memcpy(chunk + at, piece, (size_t)n);
    at += (size_t)n;
    *last = *unit;
    ++*unit;
    ++queries;
  }
  while (at < kChunk)
    chunk[at++] = 'x';
  return queries;
}

struct feeder {
  nuvix_surface_t surface;
  char (*chunks)[kChunk];
  size_t count;
  size_t rounds;
};

static void* feed_thread(void* arg) {
  struct feeder* f = arg;
  for (size_t i = 0; i < f->rounds; ++i)
    nuvix_surface_write_pty_output(f->surface, (const uint8_t*)f->chunks[i % f->count], kChunk);
  atomic_store(&feeding_done, true);
  on_wakeup(NULL);
  return NULL;
}

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? (size_t)strtoul(argv[1], NULL, 10) : 100;
  const int one_thread = argc > 2 && strcmp(argv[2], "one-thread") == 0;
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  char* args[] = {"event_flood", NULL};
  if (nuvix_init(1, args) != 0) return 1;

  nuvix_config_t config = nuvix_config_new();
  const char* text = "clipboard-write = allow\n";
  nuvix_config_load_string(config, text, strlen(text));
  nuvix_config_finalize(config);
  nuvix_runtime_config_s runtime;
  memset(&runtime, 0, sizeof runtime);
  runtime.wakeup_cb = on_wakeup;
  runtime.action_cb = on_action;
  runtime.read_clipboard_cb = on_read_clipboard;
  runtime.confirm_read_clipboard_cb = on_confirm_read_clipboard;
  runtime.write_clipboard_cb = on_write_clipboard;
  nuvix_app_t app = nuvix_app_new(&runtime, config);
  if (app == NULL) return 1;
  void* view = nuvix_headless_view_new();
  nuvix_surface_config_s sc = nuvix_surface_config_new();
  sc.platform_tag = NUVIX_PLATFORM_HOST_VIEW;
  sc.platform = view;
  nuvix_surface_t surface = nuvix_surface_new(app, &sc);
  if (surface == NULL) return 1;
  nuvix_surface_set_pty_input_callback(surface, on_pty_input);
  nuvix_app_tick(app);

  /* 64 different chunks, fed in turns; the last one fed decides the expected values. */
  enum { kChunks = 64 };
  static char chunks[kChunks][kChunk];
  size_t queries[kChunks];
  unsigned lasts[kChunks];
  unsigned unit = 0;
  for (int i = 0; i < kChunks; ++i)
    queries[i] = build_chunk(chunks[i], &unit, &lasts[i]);
  struct feeder f = {surface, chunks, kChunks, megabytes * 1024 * 1024 / kChunk};
  size_t expected_queries = 0;
  for (size_t i = 0; i < f.rounds; ++i)
    expected_queries += queries[i % kChunks];
  const unsigned last = lasts[(f.rounds - 1) % kChunks];

  const uint64_t start = clock_ns(CLOCK_MONOTONIC);
  const uint64_t cpu_start = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
  const struct timespec step = {0, 200000};
  if (one_thread) {
    for (size_t i = 0; i < f.rounds; ++i) {
      nuvix_surface_write_pty_output(surface, (const uint8_t*)chunks[i % kChunks], kChunk);
      if (atomic_exchange(&woken, false)) nuvix_app_tick(app);
    }
  } else {
    pthread_t thread;
    if (pthread_create(&thread, NULL, feed_thread, &f) != 0) return 1;
    while (!atomic_load(&feeding_done)) {
      if (atomic_exchange(&woken, false))
        nuvix_app_tick(app);
      else
        nanosleep(&step, NULL);
    }
    pthread_join(thread, NULL);
  }
  nuvix_app_tick(app);
  const size_t expected_replies = expected_queries * strlen("\x1b[0n");
  for (int i = 0; i < 50000 && atomic_load(&reply_bytes) < expected_replies; ++i)
    nanosleep(&step, NULL);
  const uint64_t wall_ns = clock_ns(CLOCK_MONOTONIC) - start;
  const uint64_t cpu_ns = clock_ns(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;

  const double mib = (double)(f.rounds * kChunk) / (1 << 20);
  char want_title[32], want_clip[16];
  snprintf(want_title, sizeof want_title, "t%u", last % 1000000u);
  snprintf(want_clip, sizeof want_clip, "%06u", last % 1000000u);
  printf("event flood (%s): %.0f MiB, %zu units of four events\n",
         one_thread ? "one thread" : "feeding thread", mib, expected_queries);
  printf("cpu: %.2f s (%.1f MiB/s of CPU time); wall: %.2f s (%.1f MiB/s)\n", (double)cpu_ns / 1e9,
         mib / ((double)cpu_ns / 1e9), (double)wall_ns / 1e9, mib / ((double)wall_ns / 1e9));
  printf("host saw: %zu titles (last %s: %s), %zu clipboard writes (last %s: %s), %zu of %zu reply bytes\n",
         titles, last_title, strcmp(last_title, want_title) == 0 ? "right" : "WRONG",
         clipboard_writes, last_clipboard, strcmp(last_clipboard, want_clip) == 0 ? "right" : "WRONG",
         (size_t)atomic_load(&reply_bytes), expected_replies);

  nuvix_surface_set_pty_input_callback(surface, NULL);
  nuvix_surface_free(surface);
  nuvix_app_free(app);
  nuvix_headless_view_free(view);
  nuvix_config_free(config);
  return 0;
}
