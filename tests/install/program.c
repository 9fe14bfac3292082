/* A program outside the tree: built against the installed libnuvix with pkg-config's
 * flags only, it reads the configuration through the C interface. */
#include <nuvix.h>
#include <stdio.h>
#include <string.h>

/* CHECK adds to this count instead of aborting, so one run can report several failures; main turns
   a nonzero count into exit status 1. */
static int failures = 0;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

int main(void) {
  nuvix_config_t config = nuvix_config_new();
  CHECK(config != NULL);
  /* CHECK only counts, so a null handle needs its own return before the calls below use it. */
  if (config == NULL) return 1;

  /* The theme comes from the installed share/nuvix/themes. */
  const char* text = "theme = Red Sands\ncursor-style-blink = true\nno-such-key = 1\n";
  nuvix_config_load_string(config, text, strlen(text));
  nuvix_config_finalize(config);
  /* A count of exactly 1 also shows that the theme name and cursor-style-blink raised no
     diagnostic of their own. */
  CHECK(nuvix_config_diagnostics_count(config) == 1);
  CHECK(strcmp(nuvix_config_get_diagnostic(config, 0).message, "no-such-key: unknown field") == 0);

  /* Black differs from the expected 1f 16 12, so a get that leaves the struct untouched fails the
     comparison. */
  nuvix_config_color_s background = {0, 0, 0};
  CHECK(nuvix_config_get(config, &background, "background", strlen("background")));
  CHECK(background.r == 0x1f && background.g == 0x16 && background.b == 0x12);
  bool blink = false;
  CHECK(nuvix_config_get(config, &blink, "cursor-style-blink", strlen("cursor-style-blink")));
  CHECK(blink);
  /* Loading a line with an unknown key must not make that key readable afterwards. */
  CHECK(!nuvix_config_get(config, &blink, "no-such-key", strlen("no-such-key")));

  nuvix_config_free(config);
  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
