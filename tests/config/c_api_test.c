/* The configuration's C interface, compiled as C. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nuvix.h"

static int failures = 0;
/* Counts a failure and carries on, so one run reports several. The do/while wrapper makes it a
   single statement that takes a semicolon. The condition is evaluated once, which matters because
   many of the conditions below are calls that also write a value. */
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

/* Measures the key with strlen, so it suits terminated names; the checks on key length call
   nuvix_config_get directly. */
static bool get(nuvix_config_t c, void* out, const char* key) {
  return nuvix_config_get(c, out, key, strlen(key));
}

int main(void) {
  nuvix_config_t c = nuvix_config_new();
  CHECK(c != NULL);

  /* Defaults. */
  nuvix_config_color_s bg;
  CHECK(nuvix_config_get(c, &bg, "background", 10));
  CHECK(bg.r == 0x28 && bg.g == 0x2c && bg.b == 0x34);
  /* The length decides where the key ends: nine bytes spell "backgroun", and a prefix of a key
     does not match. */
  CHECK(!nuvix_config_get(c, &bg, "background", 9));
  CHECK(!get(c, &bg, "Background"));

  unsigned char buf[800];
  memset(buf, 0xAA, sizeof buf);
  CHECK(get(c, buf, "palette"));
  /* The palette is 256 entries of 3 bytes, 768 in total. Byte 768 is the first one past it and has
     to keep the fill pattern. */
  CHECK(buf[768] == 0xAA);
  CHECK(buf[0] == 0x1d && buf[1] == 0x1f && buf[2] == 0x21); /* default entry 0 */

  bool b = true;
  /* An optional key without a value is refused, whereas an unset string such as title is served as
     a null pointer. Starting s at "x" shows that the null was really written. */
  CHECK(!get(c, &b, "cursor-style-blink"));
  const char* s = "x";
  CHECK(get(c, &s, "title"));
  CHECK(s == NULL);
  uint64_t ms = 0;
  CHECK(get(c, &ms, "undo-timeout"));
  CHECK(ms == 5000);
  CHECK(!get(c, buf, "selection-background"));
  CHECK(!get(c, buf, "bold-color"));
  CHECK(!get(c, buf, "font-family"));
  CHECK(!get(c, buf, "window-padding-x"));
  CHECK(!get(c, buf, "term"));
  CHECK(!get(c, buf, "gtk-quick-terminal-namespace"));
  /* The palette read above left its bytes in buf, so a known pattern is needed again before
     checking that an unknown key writes nothing. */
  memset(buf, 0x55, sizeof buf);
  CHECK(!get(c, buf, "no-such-key"));
  CHECK(buf[0] == 0x55);
  CHECK(!nuvix_config_get(c, buf, "", 0));

  /* Loaded values. */
  const char* text =
      "cursor-style-blink = true\n"
      "window-theme = nuvix\n"
      "background-blur = macos-glass-clear\n"
      "quick-terminal-size = 25%\n"
      "selection-background = #ffffff\n"
      "font-thicken-strength = 7\n"
      "bell-features = audio,no-attention,no-title\n"
      "window-position-x = -3\n"
      "macos-icon-screen-color = #010203,#040506\n"
      "title = \n"
      "class = abc\n"
      "no-such-key = 1\n";
  nuvix_config_load_string(c, text, strlen(text));
  /* The unknown key is recorded as a diagnostic while the other lines still take effect. Asking
     for an index past the end yields an empty message, not a failure. */
  CHECK(nuvix_config_diagnostics_count(c) == 1);
  CHECK(strcmp(nuvix_config_get_diagnostic(c, 0).message, "no-such-key: unknown field") == 0);
  CHECK(strcmp(nuvix_config_get_diagnostic(c, 1).message, "") == 0);

  CHECK(get(c, &b, "cursor-style-blink"));
  CHECK(b);
  CHECK(get(c, &s, "window-theme"));
  CHECK(strcmp(s, "nuvix") == 0);
  int16_t blur = 0;
  CHECK(get(c, &blur, "background-blur"));
  /* The named glass style comes out as a negative number, so the value has to be read as a signed
     16-bit integer. */
  CHECK(blur == -2);
  nuvix_config_quick_terminal_size_s q;
  CHECK(get(c, &q, "quick-terminal-size"));
  /* With one size given, the secondary part has tag 0 and a zero value; tag 1 marks a percentage. */
  CHECK(q.primary.tag == 1 && q.primary.value.percentage == 25.0f);
  CHECK(q.secondary.tag == 0 && q.secondary.value.pixels == 0);
  uint32_t u = 0;
  CHECK(get(c, &u, "font-thicken-strength"));
  CHECK(u == 7);
  CHECK(get(c, &u, "bell-features"));
  /* The flags start from the defaults, attention and title (binary 1100). The two "no-" words
     clear those bits and audio sets binary 10, which leaves 2. */
  CHECK(u == 2); /* audio only */
  int16_t x = 0;
  CHECK(get(c, &x, "window-position-x"));
  CHECK(x == -3);
  nuvix_config_color_list_s list;
  CHECK(get(c, &list, "macos-icon-screen-color"));
  CHECK(list.len == 2 && list.colors[1].b == 6);
  CHECK(get(c, &s, "class"));
  CHECK(strcmp(s, "abc") == 0);
  CHECK(get(c, &s, "title"));
  CHECK(s == NULL);
  CHECK(!get(c, buf, "selection-background"));

  /* The theme through finalisation (resources from NUVIX_RESOURCES_DIR). */
  const char* theme = "theme = Red Sands\n";
  /* A second load adds to the same configuration: the values and the diagnostic from the first
     text are still there afterwards. The theme's colours are checked after finalisation, and the
     diagnostic count staying at 1 shows that the theme was found. */
  nuvix_config_load_string(c, theme, strlen(theme));
  nuvix_config_finalize(c);
  CHECK(nuvix_config_diagnostics_count(c) == 1);
  CHECK(get(c, &bg, "background"));
  CHECK(bg.r == 0x1f && bg.g == 0x16 && bg.b == 0x12);
  CHECK(get(c, &b, "cursor-style-blink"));
  CHECK(get(c, &s, "auto-update-channel"));
  CHECK(strcmp(s, "tip") == 0);

  nuvix_config_t copy = nuvix_config_clone(c);
  CHECK(copy != NULL);
  /* The source is freed before the copy is read, so the strings have to be fetched again from the
     copy and may not point into the source. */
  nuvix_config_free(c);
  CHECK(get(copy, &s, "class"));
  CHECK(strcmp(s, "abc") == 0);
  CHECK(get(copy, &bg, "background"));
  CHECK(bg.r == 0x1f);
  CHECK(nuvix_config_diagnostics_count(copy) == 1);
  nuvix_config_free(copy);
  nuvix_config_free(NULL);

  nuvix_string_s path = nuvix_config_open_path();
  /* The returned path belongs to the caller and goes back through nuvix_string_free; sentinel
     reports that the text is terminated. */
  CHECK(path.ptr != NULL && path.sentinel);
  nuvix_string_free(path);

  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
