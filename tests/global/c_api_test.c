/* The process family of the C interface, compiled as C and used as a host uses it. */
#include <stdio.h>
#include <string.h>

#include "nuvix.h"

static int failures = 0;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

int main(int argc, char** argv) {
  (void)argc;
  /* A product word and configuration arguments, as the host passes them. */
  static char product[] = "velmoterm";
  static char font[] = "--font-size=7";
  static char* args[] = {product, font, NULL};
  CHECK(nuvix_init(2, args) == 0);
  /* A second call does nothing and reports the first outcome. */
  CHECK(nuvix_init(1, argv) == 0);

  nuvix_info_s info = nuvix_info();
  CHECK(info.version != NULL && info.version_len > 0);
  CHECK(info.build_mode <= 3);

  /* Without a catalog the message itself comes back. */
  const char* text = nuvix_translate("Close Window");
  CHECK(text != NULL && strcmp(text, "Close Window") == 0);

  nuvix_string_s none = {NULL, 0, false};
  nuvix_string_free(none);

  if (failures == 0) printf("ok\n");
  return failures == 0 ? 0 : 1;
}
