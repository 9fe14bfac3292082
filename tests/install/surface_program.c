/* A host outside the tree: built against the installed libnuvix with pkg-config's flags
 * only, it creates an app and a headless surface, feeds remote output, receives the
 * answer to a query, reads the screen back, resizes and frees everything. As nuvix.h
 * asks, remote output is fed from a thread of its own while the main thread ticks. */
#define _XOPEN_SOURCE 700 /* setenv, mkdtemp */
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

static int wakeups = 0;
static int cell_sizes = 0;
static int quit_timer_starts = 0;
/* Written on the surface's I/O thread, read here once the length shows it. */
static char replies[256];
static atomic_size_t replies_len = 0;

static void on_wakeup(void* userdata) {
  (void)userdata;
  ++wakeups;
}

static bool on_action(nuvix_app_t app, nuvix_target_s target, nuvix_action_s action) {
  (void)app;
  (void)target;
  if (action.tag == NUVIX_ACTION_CELL_SIZE) ++cell_sizes;
  if (action.tag == NUVIX_ACTION_QUIT_TIMER && action.action.quit_timer == NUVIX_QUIT_TIMER_START)
    ++quit_timer_starts;
  return false;
}

static void on_pty_input(void* userdata, const uint8_t* bytes, size_t len) {
  (void)userdata;
  const size_t at = atomic_load(&replies_len);
  if (at + len < sizeof replies) {
    memcpy(replies + at, bytes, len);
    atomic_store(&replies_len, at + len);
  }
}

/* Waits up to ten seconds for the replies to hold `n` bytes. */
static bool wait_for_replies(size_t n) {
  const struct timespec step = {0, 1000000};
  for (int i = 0; i < 10000 && atomic_load(&replies_len) < n; ++i)
    nanosleep(&step, NULL);
  return atomic_load(&replies_len) >= n;
}

static nuvix_app_t the_app = NULL;

struct feed_job {
  nuvix_surface_t surface;
  const char* text;
  atomic_bool done;
};

static void* feed_thread(void* arg) {
  struct feed_job* job = arg;
  nuvix_surface_write_pty_output(job->surface, (const uint8_t*)job->text, strlen(job->text));
  atomic_store(&job->done, true);
  return NULL;
}

/* Feeds on the feeding thread; the main thread ticks meanwhile. */
static void feed(nuvix_surface_t surface, const char* text) {
  struct feed_job job = {surface, text, false};
  pthread_t thread;
  if (pthread_create(&thread, NULL, feed_thread, &job) != 0) {
    CHECK(!"the feeding thread starts");
    return;
  }
  const struct timespec step = {0, 1000000};
  while (!atomic_load(&job.done)) {
    nuvix_app_tick(the_app);
    nanosleep(&step, NULL);
  }
  pthread_join(thread, NULL);
  nuvix_app_tick(the_app);
}

/* Fonts from one known folder only, so that the grid is the same on every machine. */
static void use_known_fonts(void) {
  char dir[] = "/tmp/nuvix-surface-program-XXXXXX";
  if (mkdtemp(dir) == NULL) return;
  static char path[sizeof dir + 16];
  snprintf(path, sizeof path, "%s/fonts.conf", dir);
  FILE* f = fopen(path, "w");
  if (f == NULL) return;
  fprintf(f,
          "<?xml version=\"1.0\"?>\n<fontconfig>\n"
          "  <dir>/usr/share/fonts/truetype/jetbrains-mono</dir>\n"
          "  <cachedir>%s</cachedir>\n</fontconfig>\n",
          dir);
  fclose(f);
  setenv("FONTCONFIG_FILE", path, 1);
}

int main(void) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  use_known_fonts();
  char* argv[] = {"surface_program", NULL};
  CHECK(nuvix_init(1, argv) == 0);

  nuvix_config_t config = nuvix_config_new();
  CHECK(config != NULL);
  if (config == NULL) return 1;
  nuvix_config_finalize(config);

  nuvix_runtime_config_s runtime;
  memset(&runtime, 0, sizeof runtime);
  runtime.wakeup_cb = on_wakeup;
  runtime.action_cb = on_action;
  nuvix_app_t app = nuvix_app_new(&runtime, config);
  CHECK(app != NULL);
  if (app == NULL) return 1;
  the_app = app;

  void* view = nuvix_headless_view_new();
  CHECK(view != NULL);
  nuvix_surface_config_s sc = nuvix_surface_config_new();
  CHECK(sc.scale_factor == 1.0);
  sc.platform_tag = NUVIX_PLATFORM_HOST_VIEW;
  sc.platform = view;
  nuvix_surface_t surface = nuvix_surface_new(app, &sc);
  CHECK(surface != NULL);
  if (surface == NULL) return 1;
  CHECK(cell_sizes == 1);
  nuvix_surface_set_pty_input_callback(surface, on_pty_input);

  /* A refused platform tag fails creation and changes nothing. */
  nuvix_surface_config_s bad = sc;
  bad.platform_tag = 0;
  CHECK(nuvix_surface_new(app, &bad) == NULL);

  /* A flood of bells and titles in one write. */
  static char flood[4096];
  size_t at = 0;
  for (int i = 0; i < 65; ++i)
    flood[at++] = '\a';
  for (int i = 0; i < 70; ++i)
    at += (size_t)snprintf(flood + at, sizeof flood - at, "\x1b]2;t%d\a", i);
  feed(surface, flood);

  feed(surface, "\x1b[2J\x1b[Hhello\r\n\x1b[1mbold\x1b[0m world");
  CHECK(!nuvix_surface_has_selection(surface));
  CHECK(nuvix_surface_binding_action(surface, "select_all", strlen("select_all")));
  nuvix_text_s text;
  memset(&text, 0, sizeof text);
  CHECK(nuvix_surface_read_selection(surface, &text));
  CHECK(text.text != NULL && strcmp(text.text, "hello\nbold world") == 0);
  CHECK(text.text_len == strlen("hello\nbold world"));
  CHECK(text.offset_start == 0);
  nuvix_surface_free_text(surface, &text);

  nuvix_surface_size_s size = nuvix_surface_size(surface);
  CHECK(size.width_px == 800 && size.height_px == 600);
  CHECK(size.cell_width_px > 0 && size.cell_height_px > 0);

  /* A query the remote program sends is answered through the pty-input callback: the
   * text area in cells. */
  char expected[64];
  snprintf(expected, sizeof expected, "\x1b[8;%u;%ut", (unsigned)size.rows, (unsigned)size.columns);
  feed(surface, "\x1b[18t");
  CHECK(wait_for_replies(strlen(expected)));
  CHECK(atomic_load(&replies_len) == strlen(expected) &&
        memcmp(replies, expected, strlen(expected)) == 0);
  /* Primary device attributes: a VT220 with colour and clipboard access. */
  const char da1[] = "\x1b[?62;22;52c";
  feed(surface, "\x1b[c");
  CHECK(wait_for_replies(strlen(expected) + strlen(da1)));
  CHECK(atomic_load(&replies_len) == strlen(expected) + strlen(da1) &&
        memcmp(replies + strlen(expected), da1, strlen(da1)) == 0);
  nuvix_surface_set_size(surface, 1200, 900);
  nuvix_surface_size_s bigger = nuvix_surface_size(surface);
  CHECK(bigger.width_px == 1200 && bigger.height_px == 900);
  CHECK(bigger.columns > size.columns && bigger.rows > size.rows);

  /* Commands and triggers. */
  nuvix_command_s* commands = NULL;
  size_t count = 0;
  nuvix_surface_commands(surface, &commands, &count);
  CHECK(count == 87 && commands != NULL && strcmp(commands[0].action_key, "prompt_tab_title") == 0);
  nuvix_input_trigger_s none = nuvix_config_trigger(config, "no_such_action", 14);
  CHECK(none.tag == 0 && none.key == 0 && none.mods == 0);

  nuvix_surface_set_focus(surface, false);
  nuvix_surface_set_occlusion(surface, true);
  nuvix_surface_refresh(surface);
  nuvix_surface_draw(surface);
  nuvix_app_tick(app);

  /* Nothing else went to the remote side. */
  CHECK(atomic_load(&replies_len) == strlen(expected) + strlen(da1));

  nuvix_surface_set_pty_input_callback(surface, NULL);
  nuvix_surface_free(surface);
  CHECK(quit_timer_starts == 1);
  nuvix_app_free(app);
  nuvix_headless_view_free(view);
  nuvix_config_free(config);
  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
