/* A host outside the tree, built against the installed libnuvix with pkg-config's flags
 * only (tests/install/install_test.sh builds and runs it), that does what nuvix.h allows
 * and a careless host does:
 *
 *   - frees surfaces from inside its callbacks while the app ticks: the surface the
 *     action is about, another one, one from its close callback, and one from another
 *     thread while the host's thread ticks;
 *   - refuses a program's clipboard read, answering the consent question from inside
 *     the question's callback with `confirmed` false;
 *   - feeds remote output and ticks on one thread, through a flood of clipboard writes,
 *     titles, bells and status queries.
 *
 * The sanitizer build runs it under AddressSanitizer: a use after free fails it. */
#define _XOPEN_SOURCE 700
#include <nuvix.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int failures = 0;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

enum { kSurfaces = 4 };

struct host_surface {
  nuvix_surface_t surface;
  /* What the host frees when this surface's bell rings: itself or another one. */
  struct host_surface* free_on_bell;
  bool free_on_close;
};

static nuvix_app_t the_app = NULL;
static void* the_view = NULL;
static atomic_bool woken = false;
static int closes = 0;
static int consent_questions = 0;
static char last_title[256];
static char last_clipboard[256];
static size_t clipboard_writes = 0;

/* Written on the surfaces' I/O threads. */
static char replies[4096];
static atomic_size_t replies_len = 0;

static void on_wakeup(void* userdata) {
  (void)userdata;
  atomic_store(&woken, true);
}

static void free_host_surface(struct host_surface* h) {
  if (h->surface == NULL) return;
  nuvix_surface_set_pty_input_callback(h->surface, NULL);
  nuvix_surface_free(h->surface);
  h->surface = NULL;
}

static struct host_surface* host_of(nuvix_target_s target) {
  if (target.tag != NUVIX_TARGET_SURFACE) return NULL;
  return nuvix_surface_userdata(target.target.surface);
}

static bool on_action(nuvix_app_t app, nuvix_target_s target, nuvix_action_s action) {
  (void)app;
  struct host_surface* h = host_of(target);
  if (action.tag == NUVIX_ACTION_SET_TITLE && action.action.set_title.title != NULL) {
    snprintf(last_title, sizeof last_title, "%s", action.action.set_title.title);
  }
  if (action.tag == NUVIX_ACTION_RING_BELL && h != NULL && h->free_on_bell != NULL)
    free_host_surface(h->free_on_bell);
  return true;
}

static void on_close(void* userdata, bool alive) {
  (void)alive;
  struct host_surface* h = userdata;
  ++closes;
  if (h->free_on_close) free_host_surface(h);
}

static void on_read_clipboard(void* userdata, nuvix_clipboard_e clipboard, void* state) {
  (void)clipboard;
  struct host_surface* h = userdata;
  nuvix_surface_complete_clipboard_request(h->surface, "secret", state, false);
}

/* The user says no, at once. */
static void on_confirm_read_clipboard(void* userdata, const char* text, void* state,
                                      nuvix_clipboard_request_e kind) {
  (void)text;
  (void)kind;
  struct host_surface* h = userdata;
  ++consent_questions;
  if (consent_questions > 3) return; /* asked again and again: stop answering */
  nuvix_surface_complete_clipboard_request(h->surface, "secret", state, false);
}

static void on_write_clipboard(void* userdata, nuvix_clipboard_e clipboard,
                               const nuvix_clipboard_content_s* content, size_t count,
                               bool confirm) {
  (void)userdata;
  (void)clipboard;
  (void)confirm;
  ++clipboard_writes;
  for (size_t i = 0; i < count; ++i) {
    if (content[i].mime != NULL && strcmp(content[i].mime, "text/plain") == 0)
      snprintf(last_clipboard, sizeof last_clipboard, "%s", content[i].data);
  }
}

static void on_pty_input(void* userdata, const uint8_t* bytes, size_t len) {
  (void)userdata;
  const size_t at = atomic_load(&replies_len);
  if (at + len < sizeof replies) {
    memcpy(replies + at, bytes, len);
    atomic_store(&replies_len, at + len);
  }
}

static void sleep_ms(long ms) {
  const struct timespec t = {0, ms * 1000000L};
  nanosleep(&t, NULL);
}

/* Ticks on this thread until `done` holds, for at most ten seconds. */
static bool tick_until(bool (*done)(void)) {
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    if (atomic_exchange(&woken, false)) nuvix_app_tick(the_app);
    else
      sleep_ms(1);
  }
  return done();
}

struct feed_job {
  nuvix_surface_t surface;
  const char* text;
};

static void* feed_thread(void* arg) {
  struct feed_job* job = arg;
  nuvix_surface_write_pty_output(job->surface, (const uint8_t*)job->text, strlen(job->text));
  return NULL;
}

/* Feeds from a thread of its own, as nuvix.h asks, and waits for the feed to end. */
static void feed(nuvix_surface_t surface, const char* text) {
  struct feed_job job = {surface, text};
  pthread_t thread;
  if (pthread_create(&thread, NULL, feed_thread, &job) != 0) {
    ++failures;
    return;
  }
  pthread_join(thread, NULL);
}

static void new_surface(struct host_surface* h) {
  nuvix_surface_config_s sc = nuvix_surface_config_new();
  sc.platform_tag = NUVIX_PLATFORM_HOST_VIEW;
  sc.platform = the_view;
  sc.userdata = h;
  h->surface = nuvix_surface_new(the_app, &sc);
  CHECK(h->surface != NULL);
  if (h->surface != NULL) nuvix_surface_set_pty_input_callback(h->surface, on_pty_input);
}

static struct host_surface hosts[kSurfaces];
static bool all_freed(void) {
  for (int i = 0; i < kSurfaces; ++i)
    if (hosts[i].surface != NULL) return false;
  return true;
}

/* A bell makes the host free a surface from its action callback, in the middle of a
 * tick with more events of the same surface (titles) and of others still queued. */
static void free_from_callbacks(void) {
  memset(hosts, 0, sizeof hosts);
  for (int i = 0; i < kSurfaces; ++i)
    new_surface(&hosts[i]);
  hosts[0].free_on_bell = &hosts[0]; /* itself */
  hosts[1].free_on_bell = &hosts[2]; /* another one, ticked after it */
  hosts[3].free_on_close = true;
  feed(hosts[2].surface, "\x1b]2;two\a\x1b]2;three\a");
  feed(hosts[0].surface, "\x1b]2;zero\a\a\x1b]2;after the bell\a\a");
  feed(hosts[1].surface, "\a\x1b]2;one\a");
  nuvix_app_tick(the_app);
  CHECK(hosts[0].surface == NULL);
  CHECK(hosts[2].surface == NULL);
  CHECK(hosts[1].surface != NULL);
  /* The close callback frees its surface. */
  nuvix_surface_request_close(hosts[3].surface);
  CHECK(closes == 1);
  CHECK(hosts[3].surface == NULL);
  nuvix_app_tick(the_app);
}

struct free_job {
  struct host_surface* h;
  atomic_bool done;
};

static void* free_thread(void* arg) {
  struct free_job* job = arg;
  free_host_surface(job->h);
  atomic_store(&job->done, true);
  return NULL;
}

static struct free_job* the_free_job = NULL;
static bool free_job_done(void) {
  return atomic_load(&the_free_job->done);
}

/* Another thread frees the surface while this one keeps ticking its events. */
static void free_from_another_thread(void) {
  struct host_surface* h = &hosts[1];
  char flood[4096] = "";
  for (int i = 0; i < 100; ++i)
    strcat(flood, "\x1b]2;t\a\a");
  feed(h->surface, flood);
  struct free_job job = {h, false};
  the_free_job = &job;
  pthread_t thread;
  if (pthread_create(&thread, NULL, free_thread, &job) != 0) {
    ++failures;
    return;
  }
  for (int i = 0; i < 200; ++i)
    nuvix_app_tick(the_app);
  CHECK(tick_until(free_job_done));
  pthread_join(thread, NULL);
  CHECK(all_freed());
}

/* The default `clipboard-read = ask`: the host refuses the question synchronously, and the
 * program's read ends with empty contents after one question. */
static void refuse_clipboard_read(void) {
  struct host_surface* h = &hosts[0];
  memset(h, 0, sizeof *h);
  new_surface(h);
  atomic_store(&replies_len, 0);
  feed(h->surface, "\x1b]52;c;?\a");
  for (int i = 0; i < 100 && consent_questions == 0; ++i) {
    nuvix_app_tick(the_app);
    sleep_ms(1);
  }
  CHECK(consent_questions == 1);
  const char* empty = "\x1b]52;c;\x1b\\";
  for (int i = 0; i < 5000 && atomic_load(&replies_len) < strlen(empty); ++i)
    sleep_ms(1);
  CHECK(atomic_load(&replies_len) == strlen(empty) && memcmp(replies, empty, strlen(empty)) == 0);
  /* Another read is a new request with a question of its own. */
  feed(h->surface, "\x1b]52;c;?\a");
  for (int i = 0; i < 100 && consent_questions == 1; ++i) {
    nuvix_app_tick(the_app);
    sleep_ms(1);
  }
  CHECK(consent_questions == 2);
  free_host_surface(h);
}

/* One thread feeds and ticks: the flood's events never need the tick to make room, the
 * last title and clipboard content arrive, and every status query is answered. */
static void one_thread_flood(void) {
  struct host_surface* h = &hosts[0];
  memset(h, 0, sizeof *h);
  new_surface(h);
  atomic_store(&replies_len, 0);
  enum { kUnits = 500 };
  static char flood[kUnits * 64 + 1];
  size_t at = 0;
  for (int i = 0; i < kUnits; ++i) {
    /* base64 of a six-digit number is eight characters */
    char digits[7];
    snprintf(digits, sizeof digits, "%06d", i);
    static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char b64[9];
    for (int g = 0; g < 2; ++g) {
      const unsigned v = ((unsigned)(unsigned char)digits[3 * g] << 16) |
                         ((unsigned)(unsigned char)digits[3 * g + 1] << 8) |
                         (unsigned char)digits[3 * g + 2];
      b64[4 * g] = kB64[(v >> 18) & 63];
      b64[4 * g + 1] = kB64[(v >> 12) & 63];
      b64[4 * g + 2] = kB64[(v >> 6) & 63];
      b64[4 * g + 3] = kB64[v & 63];
    }
    b64[8] = 0;
    at += (size_t)snprintf(flood + at, sizeof flood - at, "\a\x1b]2;title %d\a\x1b[5n\x1b]52;c;%s\a",
                           i, b64);
  }
  nuvix_surface_write_pty_output(h->surface, (const uint8_t*)flood, at);
  nuvix_app_tick(the_app);
  CHECK(strcmp(last_title, "title 499") == 0);
  CHECK(strcmp(last_clipboard, "000499") == 0);
  CHECK(clipboard_writes >= 1 && clipboard_writes < kUnits);
  const size_t expected = kUnits * strlen("\x1b[0n");
  for (int i = 0; i < 5000 && atomic_load(&replies_len) < expected; ++i)
    sleep_ms(1);
  CHECK(atomic_load(&replies_len) == expected);
  free_host_surface(h);
}

int main(void) {
  char* args[] = {"host_program", NULL};
  CHECK(nuvix_init(1, args) == 0);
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
  runtime.close_surface_cb = on_close;
  the_app = nuvix_app_new(&runtime, config);
  CHECK(the_app != NULL);
  the_view = nuvix_headless_view_new();
  CHECK(the_view != NULL);
  if (the_app == NULL || the_view == NULL) return 1;

  free_from_callbacks();
  free_from_another_thread();
  refuse_clipboard_read();
  one_thread_flood();

  nuvix_app_free(the_app);
  nuvix_headless_view_free(the_view);
  nuvix_config_free(config);
  if (failures != 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  printf("host program: every check passed\n");
  return 0;
}
