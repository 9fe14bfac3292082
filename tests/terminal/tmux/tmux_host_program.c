/* A host outside the tree, built against the installed libnuvix with pkg-config's flags
 * only, between a real tmux in control mode and a surface: it starts
 * `tmux -L <unique socket> -f /dev/null -CC new-session` on a pseudo-terminal, writes
 * everything tmux prints into the surface and everything the surface sends back
 * (the viewer's tmux commands) to tmux. A second, ordinary tmux client on the same
 * socket splits, resizes, renames and kills windows and panes; after each step the
 * viewer's log lines must name the windows and panes, at the sizes, that tmux lists,
 * tmux must have answered every command the viewer sent without %error, and the
 * string terminator at the end must end control mode. Each step prints the viewer's
 * window list beside tmux's own listing. */
#define _XOPEN_SOURCE 700 /* posix_openpt, setenv, popen, mkdtemp */
#include <errno.h>
#include <fcntl.h>
#include <nuvix.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int failures = 0;
static FILE* out = NULL; /* the program's own stderr; fd 2 holds the core's log */
#define CHECK(cond)                                                         \
  do {                                                                      \
    if (!(cond)) {                                                          \
      fprintf(out, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                           \
    }                                                                       \
  } while (0)

static char socket_name[64];
static char log_path[128];
static int master = -1;
static nuvix_app_t the_app = NULL;
static nuvix_surface_t the_surface = NULL;

/* What tmux printed, as the feeding thread saw it. */
static pthread_mutex_t seen_lock = PTHREAD_MUTEX_INITIALIZER;
static char* seen = NULL;
static size_t seen_len = 0;
static atomic_bool tmux_done = false;
/* Command lines the viewer sent. */
static atomic_size_t commands_sent = 0;

static void on_wakeup(void* userdata) {
  (void)userdata;
}
static bool on_action(nuvix_app_t app, nuvix_target_s target, nuvix_action_s action) {
  (void)app;
  (void)target;
  (void)action;
  return false;
}

/* The surface's pty input goes to tmux, on the surface's I/O thread. */
static void on_pty_input(void* userdata, const uint8_t* bytes, size_t len) {
  (void)userdata;
  for (size_t i = 0; i < len; ++i)
    if (bytes[i] == '\n') atomic_fetch_add(&commands_sent, 1);
  while (len > 0) {
    const ssize_t n = write(master, bytes, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    len -= (size_t)n;
  }
}

/* Everything tmux prints goes into the surface, from this thread only. */
static void* feed_thread(void* arg) {
  (void)arg;
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pthread_mutex_lock(&seen_lock);
    char* grown = realloc(seen, seen_len + (size_t)n + 1);
    if (grown != NULL) {
      seen = grown;
      memcpy(seen + seen_len, buf, (size_t)n);
      seen_len += (size_t)n;
      seen[seen_len] = '\0';
    }
    pthread_mutex_unlock(&seen_lock);
    nuvix_surface_write_pty_output(the_surface, buf, (size_t)n);
  }
  atomic_store(&tmux_done, true);
  return NULL;
}

/* Output of a tmux command of the second client, or NULL when it fails. The caller
 * frees it. */
static char* run_tmux(const char* args) {
  char command[512];
  snprintf(command, sizeof command, "tmux -L %s %s 2>&1", socket_name, args);
  FILE* p = popen(command, "r");
  if (p == NULL) return NULL;
  size_t cap = 4096, len = 0;
  char* text = malloc(cap);
  size_t n;
  while (text != NULL && (n = fread(text + len, 1, cap - len - 1, p)) > 0) {
    len += n;
    if (cap - len < 2) {
      char* grown = realloc(text, cap * 2);
      if (grown == NULL) break;
      text = grown;
      cap *= 2;
    }
  }
  if (text != NULL) text[len] = '\0';
  if (pclose(p) != 0) {
    free(text);
    return NULL;
  }
  return text;
}

/* The whole log so far. The caller frees it. */
static char* read_log(void) {
  FILE* f = fopen(log_path, "r");
  if (f == NULL) return NULL;
  fseek(f, 0, SEEK_END);
  const long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* text = malloc((size_t)size + 1);
  if (text != NULL) {
    const size_t n = fread(text, 1, (size_t)size, f);
    text[n] = '\0';
  }
  fclose(f);
  return text;
}

/* The last window list the viewer logged, as lines "@<window> <width>x<height>" and
 * " %<pane> <width>x<height>", into `listing`. False when there is none or it was cut. */
static const char kWindowsLine[] =
    "info(io_handler): tmux viewer action=terminal.tmux.viewer.Viewer.Action{ .windows = { ";
static bool viewer_listing(char* listing, size_t size) {
  char* log = read_log();
  if (log == NULL) return false;
  const char* line = NULL;
  for (const char* at = log; (at = strstr(at, kWindowsLine)) != NULL; at += 1)
    line = at + strlen(kWindowsLine);
  bool good = line != NULL;
  size_t len = 0;
  listing[0] = '\0';
  if (good) {
    const char* end = strchr(line, '\n');
    if (end == NULL || (end - line >= 4 && strncmp(end - 4, " } }", 4) != 0)) good = false;
    const char* p = line;
    while (good && p < end) {
      unsigned long long id, w, h, x, y, pane;
      int used = 0;
      if (sscanf(p, ".{ .id = %llu, .width = %llu, .height = %llu,%n", &id, &w, &h, &used) == 3 &&
          used > 0) {
        len += (size_t)snprintf(listing + len, size - len, "@%llu %llux%llu\n", id, w, h);
        p += used;
        continue;
      }
      if (sscanf(p,
                 ".{ .width = %llu, .height = %llu, .x = %llu, .y = %llu, .content = .{ "
                 ".pane = %llu }%n",
                 &w, &h, &x, &y, &pane, &used) == 5 &&
          used > 0) {
        len += (size_t)snprintf(listing + len, size - len, " %%%llu %llux%llu\n", pane, w, h);
        p += used;
        continue;
      }
      if (strncmp(p, ".layout_arena = .{ ... }", 24) == 0) {
        p += 24;
        continue;
      }
      if (strncmp(p, ".{ ... }", 8) == 0) good = false; /* a pane too deep to be shown */
      ++p;
    }
  }
  free(log);
  return good;
}

/* tmux's own listing of the same form. */
static bool tmux_listing(char* listing, size_t size) {
  char* windows = run_tmux("list-windows -F '#{window_id} #{window_width}x#{window_height}'");
  char* panes = run_tmux("list-panes -a -F '#{window_id} #{pane_id} #{pane_width}x#{pane_height}'");
  bool good = windows != NULL && panes != NULL;
  size_t len = 0;
  listing[0] = '\0';
  for (char* w = good ? strtok(windows, "\n") : NULL; w != NULL; w = strtok(NULL, "\n")) {
    char wid[32];
    if (sscanf(w, "%31s", wid) != 1) continue;
    len += (size_t)snprintf(listing + len, size - len, "%s\n", w);
    for (const char* p = panes; *p != '\0';) {
      const char* eol = strchr(p, '\n');
      const size_t n = eol ? (size_t)(eol - p) : strlen(p);
      char pwid[32], pane[32], dims[32];
      char line[128];
      snprintf(line, sizeof line, "%.*s", (int)n, p);
      if (sscanf(line, "%31s %31s %31s", pwid, pane, dims) == 3 && strcmp(pwid, wid) == 0)
        len += (size_t)snprintf(listing + len, size - len, " %s %s\n", pane, dims);
      p += n + (eol ? 1 : 0);
    }
  }
  free(windows);
  free(panes);
  return good;
}

static void tick_for(long ms) {
  const struct timespec step = {0, 10000000};
  for (long i = 0; i < ms / 10; ++i) {
    nuvix_app_tick(the_app);
    nanosleep(&step, NULL);
  }
}

/* Counts the lines of tmux's output that begin with `word`. */
static size_t count_lines(const char* word) {
  size_t n = 0;
  pthread_mutex_lock(&seen_lock);
  for (const char* p = seen; p != NULL && *p != '\0';) {
    if (strncmp(p, word, strlen(word)) == 0) ++n;
    p = strchr(p, '\n');
    if (p != NULL) ++p;
  }
  pthread_mutex_unlock(&seen_lock);
  return n;
}

/* Waits up to ten seconds until every command the viewer sent has been answered and
 * its window list is tmux's; prints both. */
static void expect_mirror(const char* step) {
  char mine[4096], theirs[4096];
  bool same = false;
  for (int i = 0; i < 100 && !same; ++i) {
    tick_for(100);
    /* tmux's first block answers the command that started control mode. */
    const size_t answered = count_lines("%end ") + count_lines("%error ");
    const bool logged = viewer_listing(mine, sizeof mine);
    const bool listed = tmux_listing(theirs, sizeof theirs);
    same = answered == atomic_load(&commands_sent) + 1 && logged && listed &&
           strcmp(mine, theirs) == 0;
  }
  fprintf(out, "== %s\n-- tmux lists:\n%s-- the viewer logged:\n%s", step, theirs, mine);
  CHECK(same);
  if (!same) fprintf(out, "^ differs after: %s\n", step);
}

static void other(const char* args) {
  char* text = run_tmux(args);
  if (text == NULL) fprintf(out, "tmux %s failed\n", args);
  CHECK(text != NULL);
  free(text);
}

/* Fonts from one known folder only, as tests/install/surface_program.c has them: the
 * system's whole font configuration is neither read nor kept. */
static void use_known_fonts(void) {
  char dir[] = "/tmp/nuvix-tmux-host-fonts-XXXXXX";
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

static pid_t start_tmux(void) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const char* slave_name = ptsname(master);
  if (slave_name == NULL) return -1;
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  const int slave = open(slave_name, O_RDWR);
  if (slave < 0) _exit(127);
  dup2(slave, 0);
  dup2(slave, 1);
  dup2(slave, 2);
  if (slave > 2) close(slave);
  setenv("TERM", "xterm-256color", 1);
  execlp("tmux", "tmux", "-L", socket_name, "-f", "/dev/null", "-CC", "new-session", "-x", "80",
         "-y", "24", "printf 'first pane\\n'; exec sleep 1000", (char*)NULL);
  _exit(127);
}

int main(void) {
  out = fdopen(dup(2), "w");
  if (out == NULL) return 1;
  setvbuf(out, NULL, _IONBF, 0);
  snprintf(socket_name, sizeof socket_name, "nuvix-host-%ld", (long)getpid());
  snprintf(log_path, sizeof log_path, "/tmp/nuvix-tmux-host-%ld.log", (long)getpid());
  /* The core logs to standard error, which goes to a file this program reads. */
  const int log_fd = open(log_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (log_fd < 0 || dup2(log_fd, 2) < 0) return 1;
  close(log_fd);
  setenv("NUVIX_LOG", "stderr", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  use_known_fonts();
  signal(SIGPIPE, SIG_IGN);

  char* argv[] = {"tmux_host_program", NULL};
  CHECK(nuvix_init(1, argv) == 0);
  nuvix_config_t config = nuvix_config_new();
  if (config == NULL) return 1;
  nuvix_config_finalize(config);
  nuvix_runtime_config_s runtime;
  memset(&runtime, 0, sizeof runtime);
  runtime.wakeup_cb = on_wakeup;
  runtime.action_cb = on_action;
  the_app = nuvix_app_new(&runtime, config);
  if (the_app == NULL) return 1;
  void* view = nuvix_headless_view_new();
  nuvix_surface_config_s sc = nuvix_surface_config_new();
  sc.platform_tag = NUVIX_PLATFORM_HOST_VIEW;
  sc.platform = view;
  the_surface = nuvix_surface_new(the_app, &sc);
  if (the_surface == NULL) return 1;
  nuvix_surface_set_pty_input_callback(the_surface, on_pty_input);

  const pid_t tmux = start_tmux();
  CHECK(tmux > 0);
  if (tmux <= 0) return 1;
  pthread_t feeder;
  CHECK(pthread_create(&feeder, NULL, feed_thread, NULL) == 0);

  expect_mirror("start-up");
  char* client = run_tmux("list-clients -F '#{client_name}'");
  CHECK(client != NULL);
  if (client != NULL) client[strcspn(client, "\n")] = '\0';

  /* Each step leaves a session whose window list fits the viewer's log line. */
  other("split-window -h -t @0 \"printf 'second pane\\n'; exec sleep 1000\"");
  expect_mirror("split-window -h");
  other("resize-pane -t %1 -x 30");
  expect_mirror("resize-pane -x 30");
  other("split-window -h -t %1 \"exec sleep 1000\"");
  expect_mirror("split-window -h, a third pane");
  other("kill-pane -t %1");
  expect_mirror("kill-pane");
  other("kill-pane -t %2");
  expect_mirror("kill-pane, the last split");
  other("new-window -d \"printf 'window two\\n'; exec sleep 1000\"");
  expect_mirror("new-window");
  other("rename-window -t @1 renamed");
  expect_mirror("rename-window");
  char refresh[256];
  snprintf(refresh, sizeof refresh, "refresh-client -t '%s' -C 100x30", client ? client : "");
  other(refresh);
  expect_mirror("refresh-client -C 100x30");
  other("kill-window -t @0");
  expect_mirror("kill-window");
  other("split-window -v -t @1 \"exec sleep 1000\"");
  expect_mirror("split-window -v");
  free(client);

  /* The server goes; the string terminator ends control mode and the viewer. */
  other("kill-server");
  for (int i = 0; i < 1000 && !atomic_load(&tmux_done); ++i)
    tick_for(10);
  int status = 0;
  waitpid(tmux, &status, 0);
  pthread_join(feeder, NULL);
  tick_for(50);

  CHECK(atomic_load(&commands_sent) > 0);
  CHECK(count_lines("%error") == 0);
  char* log = read_log();
  CHECK(log != NULL);
  if (log != NULL) {
    CHECK(strstr(log, "tmux control mode error=") == NULL);
    CHECK(strstr(log, "becoming defunct") == NULL);
    CHECK(strstr(log, "tmux control mode is not enabled") == NULL);
    const char* exit_line =
        "info(io_handler): tmux control mode event "
        "cmd=terminal.tmux.control.Notification{ .exit = void }";
    CHECK(strstr(log, exit_line) != NULL);
    if (failures != 0) fprintf(out, "-- the core's log:\n%s", log);
    free(log);
  }
  free(seen);

  nuvix_surface_set_pty_input_callback(the_surface, NULL);
  nuvix_surface_free(the_surface);
  nuvix_app_free(the_app);
  nuvix_headless_view_free(view);
  nuvix_config_free(config);
  unlink(log_path);
  close(master);
  /* What a sanitizer reports at exit goes to the program's own standard error. */
  dup2(fileno(out), 2);
  if (failures != 0) fprintf(out, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
