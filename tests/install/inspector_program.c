/* A host of the inspector outside the tree: built against the installed libnuvix with
 * pkg-config's flags only, it creates an app and a headless surface, feeds remote output,
 * opens the surface's inspector, feeds it input and draws it with OpenGL into a
 * framebuffer of its own, which it writes as a PNG (the first argument, if given). Its
 * GL context comes from EGL on Mesa's surfaceless platform, reached with dlopen so that
 * the program links nothing but the core. */
#define _XOPEN_SOURCE 700 /* setenv, mkdtemp */
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <nuvix.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;
/* Counts the failure and carries on, so one run can report several; where a null handle would stop
   the program from going on, main returns by itself. The do/while makes it a single statement,
   which the unbraced if before write_png needs. */
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

enum { kWidth = 1200, kHeight = 800 };

static int inspector_redraws = 0;
/* Counts the requests to redraw the inspector; main checks the count after its frames. */
static bool on_action(nuvix_app_t app, nuvix_target_s target, nuvix_action_s action) {
  (void)app;
  (void)target;
  if (action.tag == NUVIX_ACTION_RENDER_INSPECTOR) ++inspector_redraws;
  return false;
}
/* There is no event loop to wake: main makes its calls in a fixed order and draws its frames
   itself. */
static void on_wakeup(void* userdata) {
  (void)userdata;
}
/* No process sits behind this surface, so whatever the terminal sends back is dropped. */
static void on_pty_input(void* userdata, const uint8_t* bytes, size_t len) {
  (void)userdata;
  (void)bytes;
  (void)len;
}

/* ---- EGL and the few GL calls, looked up at run time ---- */

#define GL_TEXTURE_2D 0x0DE1
#define GL_RGBA 0x1908
#define GL_RGBA8 0x8058
#define GL_UNSIGNED_BYTE 0x1401
#define GL_FRAMEBUFFER 0x8D40
#define GL_COLOR_ATTACHMENT0 0x8CE0
#define GL_COLOR_BUFFER_BIT 0x00004000
#define GL_FRAMEBUFFER_COMPLETE 0x8CD5

/* Null until make_gl_context fills it, so no entry may be called before that. The signatures are
   written by hand with plain C types and the pointers are copied in as bytes, so the compiler
   cannot notice one that differs from OpenGL's. */
static struct {
  void (*GenTextures)(int, unsigned*);
  void (*BindTexture)(unsigned, unsigned);
  void (*TexImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*);
  void (*GenFramebuffers)(int, unsigned*);
  void (*BindFramebuffer)(unsigned, unsigned);
  void (*FramebufferTexture2D)(unsigned, unsigned, unsigned, unsigned, int);
  unsigned (*CheckFramebufferStatus)(unsigned);
  void (*Viewport)(int, int, int, int);
  void (*ClearColor)(float, float, float, float);
  void (*Clear)(unsigned);
  void (*ReadPixels)(int, int, int, int, unsigned, unsigned, void*);
  void (*Finish)(void);
} gl;

/* A current OpenGL 3.3 core context without a surface; false when there is none. */
static bool make_gl_context(void) {
  /* The handle is never closed, because the context and the pointers in gl need the library until
     the program ends. */
  void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_GLOBAL);
  if (egl == NULL) return false;
  /* A function pointer from dlsym's object pointer, without a cast ISO C forbids. */
  __eglMustCastToProperFunctionPointerType (*get_proc)(const char*) = NULL;
  void* symbol = dlsym(egl, "eglGetProcAddress");
  if (symbol == NULL) return false;
  memcpy(&get_proc, &symbol, sizeof get_proc);
/* Declares a local variable with the function's own name. It hides the prototype from egl.h, so
   the calls below go through the pointer and leave no libEGL symbol for the linker. */
#define EGL_FN(type, name) type name = (type)get_proc(#name)
  EGL_FN(PFNEGLGETPLATFORMDISPLAYEXTPROC, eglGetPlatformDisplayEXT);
  EGL_FN(PFNEGLINITIALIZEPROC, eglInitialize);
  EGL_FN(PFNEGLBINDAPIPROC, eglBindAPI);
  EGL_FN(PFNEGLCREATECONTEXTPROC, eglCreateContext);
  EGL_FN(PFNEGLMAKECURRENTPROC, eglMakeCurrent);
#undef EGL_FN
  if (!eglGetPlatformDisplayEXT || !eglInitialize || !eglBindAPI || !eglCreateContext ||
      !eglMakeCurrent)
    return false;
  EGLDisplay display =
      eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return false;
  /* EGL starts out with OpenGL ES as its current API, and eglCreateContext makes a context for
     whichever API is current, so this has to come first. */
  if (!eglBindAPI(EGL_OPENGL_API)) return false;
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               3,
                               EGL_CONTEXT_MINOR_VERSION,
                               3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return false;
  /* Without a surface there is no default framebuffer to draw on, which is why main makes one from
     a texture. */
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return false;
#define GL_FN(field, name)                                        \
  do {                                                            \
    __eglMustCastToProperFunctionPointerType fn = get_proc(name); \
    memcpy(&gl.field, &fn, sizeof gl.field);                      \
  } while (0)
  GL_FN(GenTextures, "glGenTextures");
  GL_FN(BindTexture, "glBindTexture");
  GL_FN(TexImage2D, "glTexImage2D");
  GL_FN(GenFramebuffers, "glGenFramebuffers");
  GL_FN(BindFramebuffer, "glBindFramebuffer");
  GL_FN(FramebufferTexture2D, "glFramebufferTexture2D");
  GL_FN(CheckFramebufferStatus, "glCheckFramebufferStatus");
  GL_FN(Viewport, "glViewport");
  GL_FN(ClearColor, "glClearColor");
  GL_FN(Clear, "glClear");
  GL_FN(ReadPixels, "glReadPixels");
  GL_FN(Finish, "glFinish");
#undef GL_FN
  return gl.GenTextures && gl.ReadPixels && gl.Finish;
}

/* ---- a PNG of stored (uncompressed) deflate blocks ---- */

static uint32_t crc_table[256];
/* Each entry is what eight shift steps make of one byte value. For 0x80, seven plain shifts leave
   1, and the eighth finds the low bit set and gives 0xEDB88320. Must run before crc(). */
static void crc_init(void) {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k)
      c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
}
/* Inverting on entry and on exit lets calls be chained: passing an earlier result as c continues
   that checksum as if the bytes were joined. With n at 0 it returns c unchanged and does not touch
   p. */
static uint32_t crc(uint32_t c, const uint8_t* p, size_t n) {
  c = ~c;
  for (size_t i = 0; i < n; ++i)
    c = crc_table[(c ^ p[i]) & 0xff] ^ (c >> 8);
  return ~c;
}
/* Big-endian, as PNG and the zlib trailer want it: 1200 becomes 00 00 04 B0. */
static void put32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}
/* The length counts the data alone, while the checksum covers type and data but not the length.
   `type` must have four characters; its terminator is not written. `data` may be null when len is
   0, as for IEND. */
static void chunk(FILE* f, const char* type, const uint8_t* data, uint32_t len) {
  uint8_t head[8];
  put32(head, len);
  memcpy(head + 4, type, 4);
  fwrite(head, 1, 8, f);
  if (len > 0) fwrite(data, 1, len, f);
  uint8_t tail[4];
  put32(tail, crc(crc((uint32_t)0, head + 4, 4), data, len));
  fwrite(tail, 1, 4, f);
}
/* `rgba` rows top to bottom. */
static bool write_png(const char* path, const uint8_t* rgba, uint32_t w, uint32_t h) {
  crc_init();
  /* Each row has one filter byte before its pixels: for 1200 x 800 that is 800 * 4801 = 3840800
     bytes. */
  const size_t raw_len = (size_t)h * (1 + (size_t)w * 4);
  uint8_t* raw = malloc(raw_len);
  /* A stored block holds at most 65535 bytes, its length field being 16 bits wide, so this rounds
     up: 3840800 bytes need 59 blocks. The buffer adds 2 bytes of zlib header, 5 for each block's
     header and 4 for the checksum. */
  const size_t blocks = (raw_len + 65534) / 65535;
  uint8_t* z = malloc(2 + raw_len + blocks * 5 + 4);
  if (raw == NULL || z == NULL) return false;
  for (uint32_t y = 0; y < h; ++y) {
    /* Filter type 0: the row's bytes stand as they are. */
    raw[(size_t)y * (1 + w * 4)] = 0;
    memcpy(raw + (size_t)y * (1 + w * 4) + 1, rgba + (size_t)y * w * 4, (size_t)w * 4);
  }
  size_t n = 0;
  /* The zlib header. Its two bytes read as one big-endian number must be a multiple of 31, and
     0x7801 is 31 * 991, so neither can be changed alone. */
  z[n++] = 0x78;
  z[n++] = 0x01;
  uint32_t a = 1, b = 0;
  for (size_t at = 0; at < raw_len;) {
    const size_t len = raw_len - at < 65535 ? raw_len - at : 65535;
    /* The low bit marks the last block, and the zero type bits mean stored. The length and then
       its complement follow low byte first, the opposite of put32. */
    z[n++] = at + len == raw_len ? 1 : 0;
    z[n++] = (uint8_t)len;
    z[n++] = (uint8_t)(len >> 8);
    z[n++] = (uint8_t)~len;
    z[n++] = (uint8_t)(~len >> 8);
    memcpy(z + n, raw + at, len);
    /* Adler-32 runs over the uncompressed bytes, filter bytes included, and not over the block
       headers. Reducing at every step keeps both sums below 65521, so they fit in 16 bits each
       when joined below. */
    for (size_t i = 0; i < len; ++i) {
      a = (a + raw[at + i]) % 65521;
      b = (b + a) % 65521;
    }
    n += len;
    at += len;
  }
  put32(z + n, (b << 16) | a);
  n += 4;
  FILE* f = fopen(path, "wb");
  if (f == NULL) return false;
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  fwrite(signature, 1, 8, f);
  /* The three bytes not set below stay 0: the standard compression and filter methods, and no
     interlacing. */
  uint8_t ihdr[13] = {0};
  put32(ihdr, w);
  put32(ihdr + 4, h);
  ihdr[8] = 8; /* bit depth */
  ihdr[9] = 6; /* RGBA */
  chunk(f, "IHDR", ihdr, 13);
  chunk(f, "IDAT", z, (uint32_t)n);
  chunk(f, "IEND", NULL, 0);
  const bool ok = fclose(f) == 0;
  free(raw);
  free(z);
  return ok;
}

/* Fonts from one known folder only, so that the grid is the same on every machine. */
static void use_known_fonts(void) {
  /* An array rather than a pointer to a literal, because mkdtemp writes the final name into it. If
     a step fails the function just returns, and the fonts are then those of the machine's own
     configuration. */
  char dir[] = "/tmp/nuvix-inspector-program-XXXXXX";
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
  /* Fontconfig reads this variable when it loads its configuration, so main calls this function
     before nuvix_init. */
  setenv("FONTCONFIG_FILE", path, 1);
}

int main(int argc, char** argv) {
  /* The last argument keeps a value the caller has already set, so a run can still choose hardware
     drawing. It must be set before Mesa is loaded in make_gl_context. */
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  use_known_fonts();
  char* init_argv[] = {"inspector_program", NULL};
  CHECK(nuvix_init(1, init_argv) == 0);
  nuvix_config_t config = nuvix_config_new();
  nuvix_config_finalize(config);
  nuvix_runtime_config_s runtime;
  /* Leaves every field that is not assigned below at zero. */
  memset(&runtime, 0, sizeof runtime);
  runtime.wakeup_cb = on_wakeup;
  runtime.action_cb = on_action;
  nuvix_app_t app = nuvix_app_new(&runtime, config);
  CHECK(app != NULL);
  if (app == NULL) return 1;
  void* view = nuvix_headless_view_new();
  CHECK(view != NULL);
  nuvix_surface_config_s sc = nuvix_surface_config_new();
  sc.platform_tag = NUVIX_PLATFORM_HOST_VIEW;
  sc.platform = view;
  nuvix_surface_t surface = nuvix_surface_new(app, &sc);
  CHECK(surface != NULL);
  if (surface == NULL) return 1;
  nuvix_surface_set_pty_input_callback(surface, on_pty_input);
  nuvix_surface_set_size(surface, 800, 480);

  /* Written before the inspector exists, whereas the output in `after` arrives with it open, so
     the program covers both. */
  static const char before[] = "\x1b]2;host program\x07plain \x1b[1;35mmagenta\x1b[0m\r\n";
  nuvix_surface_write_pty_output(surface, (const uint8_t*)before, strlen(before));

  nuvix_inspector_t inspector = nuvix_surface_inspector(surface);
  CHECK(inspector != NULL);
  /* Asking again must give the same inspector, not a second one. */
  CHECK(nuvix_surface_inspector(surface) == inspector);
  static const char after[] =
      "\x1b[?1049h\x1b[H\x1b[2Jin the alternate screen\x1b]7;file:///tmp\x07\x1b[3;10r\x1b(0";
  nuvix_surface_write_pty_output(surface, (const uint8_t*)after, strlen(after));

  /* Everything from here to the shutdown of the inspector's GL side needs this context to be
     current. */
  CHECK(make_gl_context());
  unsigned texture = 0, fbo = 0;
  gl.GenTextures(1, &texture);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
  gl.GenFramebuffers(1, &fbo);
  gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  CHECK(gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);

  CHECK(nuvix_inspector_gl_init(inspector));
  nuvix_inspector_set_size(inspector, kWidth, kHeight);
  nuvix_inspector_set_content_scale(inspector, 1.0);
  nuvix_inspector_set_focus(inspector, true);
  /* The Terminal IO tab (the fourth) gets a click, and Down selects the newest event. */
  for (int frame = 0; frame < 4; ++frame) {
    /* Frame 0 is drawn without input so that the tabs are laid out before the click. Frame 1
       switches tabs, frame 2 clicks into the window now showing and presses Down, and frame 3
       draws the settled result that is read back. */
    if (frame == 1) {
      nuvix_inspector_mouse_pos(inspector, 360, 20);
      nuvix_inspector_mouse_button(inspector, NUVIX_MOUSE_PRESS, NUVIX_MOUSE_LEFT);
      nuvix_inspector_mouse_button(inspector, NUVIX_MOUSE_RELEASE, NUVIX_MOUSE_LEFT);
    }
    if (frame == 2) {
      nuvix_inspector_mouse_pos(inspector, 400, 700);
      nuvix_inspector_mouse_button(inspector, NUVIX_MOUSE_PRESS, NUVIX_MOUSE_LEFT);
      nuvix_inspector_mouse_button(inspector, NUVIX_MOUSE_RELEASE, NUVIX_MOUSE_LEFT);
      nuvix_inspector_key(inspector, NUVIX_ACTION_PRESS, 75 /* arrow_down */, 0);
      nuvix_inspector_key(inspector, NUVIX_ACTION_RELEASE, 75, 0);
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.Viewport(0, 0, kWidth, kHeight);
    gl.ClearColor(0.05f, 0.05f, 0.08f, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    /* Unbound again before the render, so the inspector has to draw into the framebuffer it is
       passed and not into whatever happens to be bound. */
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    nuvix_inspector_gl_render(inspector, fbo);
  }
  CHECK(inspector_redraws > 0);

  uint8_t* pixels = malloc((size_t)kWidth * kHeight * 4);
  uint8_t* rows = malloc((size_t)kWidth * kHeight * 4);
  gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.ReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows);
  gl.Finish();
  size_t painted = 0;
  for (int y = 0; y < kHeight; ++y) {
    /* OpenGL returns the bottom row first and write_png wants the top one first, so row 0 is taken
       from row 799. */
    memcpy(pixels + (size_t)y * kWidth * 4, rows + (size_t)(kHeight - 1 - y) * kWidth * 4,
           (size_t)kWidth * 4);
  }
  /* The clear colour comes to about 13 in red and green, well under 40, so untouched background is
     not counted. The check below asks for 20000 of the 960000 pixels, about two percent. */
  for (size_t i = 0; i < (size_t)kWidth * kHeight; ++i)
    if (pixels[i * 4] > 40 || pixels[i * 4 + 1] > 40) ++painted;
  CHECK(painted > 20000);
  /* The argument wins over the environment variable; an empty string from either means that no
     file is written. */
  const char* png = argc > 1 ? argv[1] : getenv("NUVIX_INSPECTOR_PNG");
  if (png != NULL && png[0] != 0) CHECK(write_png(png, pixels, kWidth, kHeight));
  free(pixels);
  free(rows);

  /* Done while the context is still current and before the inspector itself is freed. */
  nuvix_inspector_gl_shutdown(inspector);
  nuvix_inspector_free(surface);
  /* The second call finds the inspector already freed and has to be harmless. */
  nuvix_inspector_free(surface);
  /* The surface goes before the view and the app it was created with, and the app before its
     config. */
  nuvix_surface_free(surface);
  nuvix_headless_view_free(view);
  nuvix_app_free(app);
  nuvix_config_free(config);
  if (failures == 0) printf("inspector program: ok (%zu pixels drawn)\n", painted);
  return failures == 0 ? 0 : 1;
}
