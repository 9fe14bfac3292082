/* A remote flood through a host that follows nuvix.h, built against the installed
 * libnuvix with pkg-config's flags only (bench/host_flood/run.sh builds and runs it).
 *
 * A feeding thread writes 64 KiB chunks of remote output into one headless surface:
 * bells, window titles, status queries (each answered through the pty-input callback)
 * and OSC 52 clipboard writes. The main thread ticks the app whenever it was woken.
 * Printed: the time for the whole flood, the throughput, the longest single write, the
 * peak resident memory, and what the host saw.
 *
 *   host_flood [MEGABYTES]        (default 100)
 */
#define _XOPEN_SOURCE 700
#include <nuvix.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

enum { kChunk = 64 * 1024 };

static atomic_bool woken = false;
static atomic_bool feeding_done = false;
static atomic_size_t reply_bytes = 0;
static size_t bells = 0, titles = 0, clipboard_writes = 0;
static uint64_t longest_write_ns = 0;
static size_t chunks_fed = 0;

static uint64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

static void on_wakeup(void* userdata) {
  (void)userdata;
  atomic_store(&woken, true);
}

static bool on_action(nuvix_app_t app, nuvix_target_s target, nuvix_action_s action) {
  (void)app;
  (void)target;
  if (action.tag == NUVIX_ACTION_RING_BELL) ++bells;
  if (action.tag == NUVIX_ACTION_SET_TITLE) ++titles;
  return true;
}

static void on_write_clipboard(void* userdata, nuvix_clipboard_e clipboard,
                               const nuvix_clipboard_content_s* content, size_t count,
                               bool confirm) {
  (void)userdata;
  (void)clipboard;
  (void)content;
  (void)count;
  (void)confirm;
  ++clipboard_writes;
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

/* The callback copies nothing it does not need: it counts, as a host handing the bytes
 * to a socket buffer would return at once. */
static void on_pty_input(void* userdata, const uint8_t* bytes, size_t len) {
  (void)userdata;
  (void)bytes;
  atomic_fetch_add(&reply_bytes, len);
}

/* One 64 KiB chunk of the flood: repeated units of a bell, a title, four status queries
 * and a clipboard write of 512 base64 bytes, padded with text to the chunk's size. */
static void build_chunk(char* chunk, size_t* queries) {
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  char payload[513];
  for (int i = 0; i < 512; ++i)
    payload[i] = kBase64[i % 64];
  payload[512] = 0;
  size_t at = 0;
  int unit = 0;
  *queries = 0;
  for (;;) {
    char piece[1024];
    const int n = snprintf(piece, sizeof piece,
                           "\a\x1b]2;flood title %d\a\x1b[5n\x1b[5n\x1b[5n\x1b[5n\x1b]52;c;%s\a",
                           unit++, payload);
    if (at + (size_t)n > kChunk) break;
    memcpy(chunk + at, piece, (size_t)n);
    at += (size_t)n;
    *queries += 4;
  }
  while (at < kChunk)
    chunk[at++] = 'x';
}

struct feeder {
  nuvix_surface_t surface;
  const char* chunk;
  size_t chunks;
};

static void* feed_thread(void* arg) {
  struct feeder* f = arg;
  for (size_t i = 0; i < f->chunks; ++i) {
    const uint64_t start = now_ns();
    nuvix_surface_write_pty_output(f->surface, (const uint8_t*)f->chunk, kChunk);
    const uint64_t took = now_ns() - start;
    if (took > longest_write_ns) longest_write_ns = took;
    chunks_fed = i + 1;
  }
  atomic_store(&feeding_done, true);
  on_wakeup(NULL);
  return NULL;
}

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? (size_t)strtoul(argv[1], NULL, 10) : 100;
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  char* args[] = {"host_flood", NULL};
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

  static char chunk[kChunk];
  size_t queries_per_chunk = 0;
  build_chunk(chunk, &queries_per_chunk);
  struct feeder f = {surface, chunk, megabytes * 1024 * 1024 / kChunk};

  const uint64_t start = now_ns();
  pthread_t thread;
  if (pthread_create(&thread, NULL, feed_thread, &f) != 0) return 1;
  const struct timespec step = {0, 200000};
  while (!atomic_load(&feeding_done)) {
    if (atomic_exchange(&woken, false))
      nuvix_app_tick(app);
    else
      nanosleep(&step, NULL);
  }
  pthread_join(thread, NULL);
  nuvix_app_tick(app);
  const uint64_t fed_ns = now_ns() - start;
  /* The replies still on their way reach the callback. */
  const size_t expected_replies = f.chunks * queries_per_chunk * 4;
  for (int i = 0; i < 10000 && atomic_load(&reply_bytes) < expected_replies; ++i)
    nanosleep(&step, NULL);
  const uint64_t total_ns = now_ns() - start;

  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const double seconds = (double)total_ns / 1e9;
  printf("flood: %zu MiB in %zu writes of 64 KiB\n", (size_t)(f.chunks * kChunk >> 20), f.chunks);
  printf("time: %.2f s fed, %.2f s with every reply (%.1f MiB/s)\n", (double)fed_ns / 1e9, seconds,
         (double)(f.chunks * kChunk) / (1 << 20) / seconds);
  printf("longest write: %.3f s\n", (double)longest_write_ns / 1e9);
  printf("peak memory: %.1f MiB\n", (double)usage.ru_maxrss / 1024.0);
  printf("host saw: %zu bells, %zu titles, %zu clipboard writes, %zu of %zu reply bytes\n", bells,
         titles, clipboard_writes, (size_t)atomic_load(&reply_bytes), expected_replies);

  nuvix_surface_set_pty_input_callback(surface, NULL);
  nuvix_surface_free(surface);
  nuvix_app_free(app);
  nuvix_headless_view_free(view);
  nuvix_config_free(config);
  return 0;
}
