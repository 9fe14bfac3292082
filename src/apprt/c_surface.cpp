// The surface family of the C interface: creation, size, state, remote output and
// read-back.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "apprt/handles.h"
#include "config/c_handle.h"
#include "config/clone.h"
#include "crash/thread_state.h"
#include "os/alt_stack.h"
#include "os/log.h"
#include "platform/gpu/headless.h"

using namespace nuvix;

namespace nuvix::apprt {

namespace {

// Builds surfaces for the host, forwards its calls to their cores and takes them down again.
// Creation checks the platform record, clones the app's configuration, overlays the record's
// settings, builds the core and enters it in the app's list; a failure on the way restores the
// app's state and gives the host a null handle. Many later calls wrap the core call in a
// SurfaceCall, so that a crash report can name the surface in use. Split requests do not go to the
// core but to the host, as actions of the app aimed at the surface. Freeing runs under the app's
// surfaces lock and needs a fixed order: inspector, list entry, core, record.
constexpr log::Scoped kWindowLog{"embedded_window"};

// Matches the callback type that the crash code takes, so `s` must point to a surface::Surface.
// The result is filled by position: screen, cell, then padding as top, bottom, left, right.
crash::sentry::SurfaceSize crashSize(const void* s) {
  const renderer::Size& z = static_cast<const surface::Surface*>(s)->size();
  return {z.screen_width, z.screen_height,  z.cell_width,   z.cell_height,
          z.padding.top,  z.padding.bottom, z.padding.left, z.padding.right};
}

// Covers the errno values a bad path typically gives; others, such as EMFILE, are logged as
// error.Unexpected.
std::string_view openErrorName(int e) {
  switch (e) {
    case ENOENT:
      return "error.FileNotFound";
    case EACCES:
      return "error.AccessDenied";
    case ENAMETOOLONG:
      return "error.NameTooLong";
    case ENOTDIR:
      return "error.NotDir";
    case ELOOP:
      return "error.SymLinkLoop";
    default:
      return "error.Unexpected";
  }
}

// Whether `dir` names a directory that can be opened; each problem is a warning.
bool usableWorkingDirectory(const char* dir) {
  // The limit leaves room for a closing NUL in 1024 bytes: a path of 1023 bytes goes on to open,
  // one of 1024 is refused here.
  if (std::strlen(dir) >= 1024) {
    kWindowLog.warn("error opening requested working directory dir={} err=error.NameTooLong",
                    log::Escaped{dir});
    return false;
  }
  const int fd = ::open(dir, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    kWindowLog.warn("error opening requested working directory dir={} err={}", log::Escaped{dir},
                    openErrorName(errno));
    return false;
  }
  struct stat st {};
  const bool stat_ok = ::fstat(fd, &st) == 0;
  // Saved before the close, which may overwrite errno and so spoil the reason in the warning
  // below.
  const int stat_errno = errno;
  ::close(fd);
  if (!stat_ok) {
    kWindowLog.warn("failed to stat requested working directory dir={} err={}", log::Escaped{dir},
                    openErrorName(stat_errno));
    return false;
  }
  // A regular file also opens read-only without error, so the type has to be checked separately.
  if (!S_ISDIR(st.st_mode)) {
    kWindowLog.warn("requested working directory is not a directory dir={}", log::Escaped{dir});
    return false;
  }
  return true;
}

// Runs before the app is touched, so a bad record needs no undoing. Just two platform tags are
// accepted, and a null view is reported under the name that belongs to the tag.
Result<void, surface::Error> checkPlatform(const nuvix_surface_config_s& c) {
  if (c.platform_tag != NUVIX_PLATFORM_MACOS && c.platform_tag != NUVIX_PLATFORM_HOST_VIEW)
    return Err(surface::Error::InvalidEnumTag);
  if (c.platform == nullptr)
    return Err(c.platform_tag == NUVIX_PLATFORM_MACOS ? surface::Error::NSViewMustBeSet
                                                      : surface::Error::UIViewMustBeSet);
  return ok();
}

}  // namespace

// The crash code gets a function for the size instead of the numbers, so the size is read when it
// asks and not on every call.
SurfaceCall::SurfaceCall(const surface::Surface* s) {
  crash::sentry::setThreadState({s, &crashSize, crash::sentry::ThreadType::main});
}
// Clears the state rather than restoring an earlier one: if two of these nest on a thread, the end
// of the inner one also ends the outer record.
SurfaceCall::~SurfaceCall() {
  crash::sentry::clearThreadState();
}

// Creation after the record is checked: the surface joins the app, gets its own copy of
// the configuration changed by the record, and is built. Failures undo in reverse.
Result<void, surface::Error> createSurface(nuvix_surface_s& s, const nuvix_surface_config_s& c) {
  app::App& app = *s.app->app;
  // Stopped before the slow part, as the app may have no surface in its list until the creation is
  // done.
  app.performAction(surface::Target::app(),
                    surface::HostAction::quitTimer(surface::HostAction::QuitTimer::stop));
  // Leaving the app as it was: a list that is still empty starts the quit timer again.
  const auto undo = [&] { app.deleteSurface(nullptr); };

  auto copy = config::clone(app.config(), Allocator::heap());
  if (!copy) {
    undo();
    return Err(surface::Error::OutOfMemory);
  }
  config::Config& config = *copy;
  // Releases the clone on each way out from here, success included. It is declared after `copy`,
  // so it runs while the clone still exists.
  struct Release {
    config::Config& c;
    ~Release() { c.deinit(); }
  } release{config};

  // Declared at function scope so that the text outlives the creation, in case the configuration
  // only refers to it.
  std::string inherited;
  if (app.config().window_inherit_working_directory && app.focusedSurface() != nullptr) {
    inherited = app.focusedSurface()->workingDirectory();
    if (!inherited.empty()) config.working_directory = inherited;
  }
  // Comes after the inherited directory and so wins over it. An unusable path is only warned
  // about, and the inherited or configured directory stays in force. The tests for null and empty
  // must precede the check, which measures the string.
  if (c.working_directory != nullptr && c.working_directory[0] != 0 &&
      usableWorkingDirectory(c.working_directory))
    config.working_directory = std::string_view(c.working_directory);
  // A command runs on the remote side here; what stays of it is that the surface waits.
  // There is no local child, so `env_vars` has nothing to give an environment to.
  if (c.command != nullptr && c.command[0] != 0) config.wait_after_command = true;
  // The record can only switch waiting on; false leaves the configured value as it is.
  if (c.wait_after_command) config.wait_after_command = true;

  // These point into the app, which therefore has to outlive the surface.
  surface::Surface::Services services{
      &app, &app.gridSet(), &app.runtime(), &app.notifications(), app.clock, &app.hostThread()};
  surface::Surface::Options options;
  // handleOf casts this pointer back to the C handle, so it must be the record itself.
  options.rt_handle = &s;
  options.userdata = c.userdata;
  options.view = static_cast<platform::gpu::HostView*>(c.platform);
  options.content_scale = static_cast<float>(c.scale_factor);
  options.first = app.first();
  options.conditional = app.conditionalState();
  // Copied into a string of its own, so the options do not depend on the host's buffer.
  if (c.initial_input != nullptr) options.initial_input = std::string(c.initial_input);

  // The host actions of the creation already name the surface by its handle.
  auto made = surface::Surface::create(std::move(services), config, options);
  if (!made) {
    undo();
    return Err(made.error());
  }
  // The handle owns the core, while the list is given a plain pointer, so the core must leave the
  // list before it is destroyed.
  s.core = std::move(*made);
  app.addSurface(s.core.get());
  // Only a surface that was built uses up the "first" mark; after a failed creation the next
  // attempt still counts as the first.
  app.clearFirst();
  // Zero means no request and keeps the configured size. Otherwise only the points are replaced,
  // and the other fields of the current size are kept.
  if (c.font_size != 0) {
    font::RequestedSize size = s.core->fontSize();
    size.points = c.font_size;
    if (auto r = s.core->setFontSize(size); !r) {
      // By now the surface is in the list, so `undo` would not be enough: the entry is removed
      // while the pointer is valid, then the core is destroyed.
      app.deleteSurface(s.core.get());
      s.core.reset();
      return Err(r.error());
    }
  }
  return ok();
}

// A split action with the direction the host passed, read as its number (any value may
// arrive, not only the enumerators).
template <class E>
void splitAction(nuvix_surface_t surface, surface::HostAction::Tag tag, const E* direction) {
  // The copy moves exactly four bytes, so an enum of another size has to stop the build.
  static_assert(sizeof(E) == sizeof(uint32_t));
  uint32_t value = 0;
  std::memcpy(&value, direction, sizeof value);
  surface->app->app->performAction(surface::Target::ofSurface(surface->core.get()),
                                   surface::HostAction::withValue(tag, value));
}

}  // namespace nuvix::apprt

extern "C" {

NUVIX_API void* nuvix_headless_view_new(void) {
  auto view = platform::gpu::HeadlessView::create();
  if (!view) return nullptr;
  // Ownership passes to the host, which returns the view through nuvix_headless_view_free.
  return view.value.release();
}

NUVIX_API void nuvix_headless_view_free(void* view) {
  delete static_cast<platform::gpu::HeadlessView*>(view);
}

// A record with nothing set: null pointers, a zero font size that createSurface reads as "keep the
// configured one", and a scale of 1. The host still has to fill in the platform tag and view,
// since checkPlatform rejects a null view.
NUVIX_API nuvix_surface_config_s nuvix_surface_config_new(void) {
  nuvix_surface_config_s c;
  std::memset(&c, 0, sizeof c);
  c.scale_factor = 1.0;
  return c;
}

NUVIX_API nuvix_surface_t nuvix_surface_new(nuvix_app_t app, const nuvix_surface_config_s* config) {
  constexpr log::Scoped kWindowLog{"embedded_window"};
  auto* s = new (std::nothrow) nuvix_surface_s;
  if (s == nullptr) {
    kWindowLog.err("error initializing surface err={}", surface::Error::OutOfMemory);
    return nullptr;
  }
  // Both fields are set before the creation, because createSurface reads the app and sends host
  // actions that already carry this handle.
  s->app = app;
  s->userdata = config->userdata;
  Result<void, surface::Error> r = apprt::checkPlatform(*config);
  if (r) r = apprt::createSurface(*s, *config);
  if (!r) {
    kWindowLog.err("error initializing surface err={}", r.error());
    // No core is left in the record at this point: a failed creation either never stored one or
    // has reset it.
    delete s;
    return nullptr;
  }
  return s;
}

NUVIX_API void nuvix_surface_free(nuvix_surface_t surface) {
  if (surface == nullptr) return;
  // Fetched first, since the surface record is gone before the lock on the app is released.
  app::App& app = *surface->app->app;
  std::lock_guard lock(app.surfacesLock());
  // The inspector needs the core to detach from, so it goes before the core is given away.
  apprt::freeInspector(*surface);
  // The list entry is found by the core's address, so it is removed before the next line moves the
  // core out of the record.
  app.deleteSurface(surface->core.get());
  app.destroySurface(std::move(surface->core));
  delete surface;
}

NUVIX_API void* nuvix_surface_userdata(nuvix_surface_t surface) {
  return surface->userdata;
}

NUVIX_API nuvix_app_t nuvix_surface_app(nuvix_surface_t surface) {
  return surface->app;
}

// Carries over the font size alone, and only if the configuration allows it. The working directory
// is not in this record: createSurface takes it from the app's focused surface.
NUVIX_API nuvix_surface_config_s nuvix_surface_inherited_config(nuvix_surface_t surface) {
  nuvix_surface_config_s c = nuvix_surface_config_new();
  if (surface->app->app->config().window_inherit_font_size)
    c.font_size = surface->core->fontSize().points;
  return c;
}

NUVIX_API void nuvix_surface_update_config(nuvix_surface_t surface, nuvix_config_t config) {
  // An error is only logged, so the host cannot tell from the call whether the configuration was
  // taken over.
  if (auto r = surface->core->updateConfig(config::fromHandle(config), config); !r) {
    constexpr log::Scoped kWindowLog{"embedded_window"};
    kWindowLog.err("error updating config err={}", r.error());
  }
}

NUVIX_API void nuvix_surface_set_size(nuvix_surface_t surface, uint32_t width, uint32_t height) {
  apprt::SurfaceCall call(surface->core.get());
  surface->core->setSize(width, height);
}

NUVIX_API nuvix_surface_size_s nuvix_surface_size(nuvix_surface_t surface) {
  return surface->core->cSize();
}

NUVIX_API void nuvix_surface_set_content_scale(nuvix_surface_t surface, double x, double y) {
  apprt::SurfaceCall call(surface->core.get());
  surface->core->setContentScale(x, y);
}

NUVIX_API void nuvix_surface_set_focus(nuvix_surface_t surface, bool focused) {
  apprt::SurfaceCall call(surface->core.get());
  // Compared before setFocus, which changes the value it is compared with.
  const bool changed = focused != surface->core->focused();
  surface->core->setFocus(focused);
  // Only a real gain of focus is told to the app. On a loss this call leaves the app's focused
  // surface alone, and createSurface can still inherit a directory from it.
  if (changed && focused) surface->app->app->setFocusedSurface(surface->core.get());
}

NUVIX_API void nuvix_surface_set_occlusion(nuvix_surface_t surface, bool visible) {
  apprt::SurfaceCall call(surface->core.get());
  surface->core->setOcclusion(visible);
}

NUVIX_API void nuvix_surface_set_power_mode(nuvix_surface_t surface, uint32_t mode) {
  surface->core->setPowerMode(mode);
}

NUVIX_API void nuvix_surface_set_color_scheme(nuvix_surface_t surface,
                                              nuvix_color_scheme_e scheme) {
  apprt::SurfaceCall call(surface->core.get());
  // Read as the number the host passed: any value may arrive, not only the enumerators.
  uint32_t value = 0;
  static_assert(sizeof scheme == sizeof value);
  std::memcpy(&value, &scheme, sizeof value);
  surface->core->setColorScheme(value);
}

NUVIX_API void nuvix_surface_refresh(nuvix_surface_t surface) {
  apprt::SurfaceCall call(surface->core.get());
  surface->core->refresh();
}

NUVIX_API void nuvix_surface_draw(nuvix_surface_t surface) {
  surface->core->draw();
}

NUVIX_API void nuvix_surface_set_display_id(nuvix_surface_t surface, uint32_t display_id) {
  surface->core->setDisplayId(display_id);
}

NUVIX_API bool nuvix_surface_needs_confirm_quit(nuvix_surface_t surface) {
  return surface->core->needsConfirmQuit();
}

NUVIX_API bool nuvix_surface_process_exited(nuvix_surface_t surface) {
  return surface->core->childExited();
}

NUVIX_API void nuvix_surface_write_pty_output(nuvix_surface_t surface, const uint8_t* bytes,
                                              size_t len) {
  // The host's feeding thread may never make another call into the core: it gets its
  // alternate signal stack here, for a crash report of a stack overflow on it.
  os::ensureAltStack();
  surface->core->writePtyOutput({bytes, len});
}

NUVIX_API void nuvix_surface_set_pty_input_callback(nuvix_surface_t surface,
                                                    nuvix_pty_input_cb callback) {
  surface->core->setPtyInputCallback(callback);
}

NUVIX_API void nuvix_surface_complete_clipboard_request(nuvix_surface_t surface, const char* text,
                                                        void* state, bool confirmed) {
  surface->core->completeClipboardRequest(text, state, confirmed);
}

NUVIX_API void nuvix_surface_text(nuvix_surface_t surface, const char* text, size_t len) {
  apprt::SurfaceCall call(surface->core.get());
  // With a null text the length is ignored and the paste is empty.
  surface->core->pasteText(text != nullptr ? std::string_view(text, len) : std::string_view());
}

NUVIX_API bool nuvix_surface_has_selection(nuvix_surface_t surface) {
  return surface->core->hasSelection();
}

NUVIX_API bool nuvix_surface_read_selection(nuvix_surface_t surface, nuvix_text_s* text) {
  return surface->core->readSelection(text);
}

NUVIX_API bool nuvix_surface_read_text(nuvix_surface_t surface, nuvix_selection_s selection,
                                       nuvix_text_s* text) {
  return surface->core->readText(selection, text);
}

NUVIX_API void nuvix_surface_free_text(nuvix_surface_t, nuvix_text_s* text) {
  if (text == nullptr || text->text == nullptr) return;
  // The heap wants the size of the allocation, which includes the closing NUL: a text of 5 bytes
  // is freed as 6. The record keeps its old pointer, so it must not be passed here twice.
  Allocator::heap().free(const_cast<char*>(text->text), text->text_len + 1);
}

NUVIX_API bool nuvix_surface_prepend_scrollback(nuvix_surface_t surface, const uint8_t* bytes,
                                                size_t len) {
  return surface->core->prependScrollback({bytes, len});
}

NUVIX_API size_t nuvix_surface_scrollback_offset(nuvix_surface_t surface) {
  return surface->core->scrollbackOffset();
}

NUVIX_API bool nuvix_surface_bracketed_paste_enabled(nuvix_surface_t surface) {
  return surface->core->bracketedPasteEnabled();
}

NUVIX_API void nuvix_surface_preedit(nuvix_surface_t surface, const char* bytes, size_t len) {
  apprt::SurfaceCall call(surface->core.get());
  surface->core->setPreedit({reinterpret_cast<const uint8_t*>(bytes), len});
}

NUVIX_API bool nuvix_surface_quicklook_word(nuvix_surface_t surface, nuvix_text_s* text) {
  return surface->core->quicklookWord(text);
}

// Returns a new Fontconfig pattern that the caller owns and releases with FcPatternDestroy, or
// null when there is no font or memory runs out.
NUVIX_API void* nuvix_surface_quicklook_font(nuvix_surface_t surface) {
  const std::optional<surface::Surface::QuicklookFont> font = surface->core->quicklookFont();
  if (!font) return nullptr;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  const auto text = [](const std::string& s) {
    return reinterpret_cast<const FcChar8*>(s.c_str());
  };
  // Fontconfig copies the strings it is given, so the pattern stays valid after `font` goes out of
  // scope. An empty style is left out instead of being added as an empty name.
  if (!FcPatternAddString(pattern, FC_FAMILY, text(font->family)) ||
      (!font->style.empty() && !FcPatternAddString(pattern, FC_STYLE, text(font->style))) ||
      !FcPatternAddDouble(pattern, FC_SIZE, font->points)) {
    FcPatternDestroy(pattern);
    return nullptr;
  }
  return pattern;
}

NUVIX_API void nuvix_surface_ime_point(nuvix_surface_t surface, double* x, double* y, double* width,
                                       double* height) {
  const surface::Surface::ImeRect r = surface->core->imePoint();
  // Each output is optional; the host passes null for the ones it does not want.
  if (x != nullptr) *x = r.x;
  if (y != nullptr) *y = r.y;
  if (width != nullptr) *width = r.width;
  if (height != nullptr) *height = r.height;
}

NUVIX_API void nuvix_surface_request_close(nuvix_surface_t surface) {
  app::App::Running running(*surface->app->app);  // the close callback may free it
  // Must stay the last use of `surface`, as the record may be gone when this returns.
  surface->core->close();
}

NUVIX_API void nuvix_surface_split(nuvix_surface_t surface,
                                   nuvix_action_split_direction_e direction) {
  apprt::splitAction(surface, surface::HostAction::Tag::new_split, &direction);
}

NUVIX_API void nuvix_surface_split_focus(nuvix_surface_t surface,
                                         nuvix_action_goto_split_e direction) {
  apprt::splitAction(surface, surface::HostAction::Tag::goto_split, &direction);
}

NUVIX_API void nuvix_surface_split_resize(nuvix_surface_t surface,
                                          nuvix_action_resize_split_direction_e direction,
                                          uint16_t amount) {
  // A resize carries an amount besides the direction, so it cannot go through splitAction; the
  // direction is read as bytes for the same reason as there.
  uint32_t value = 0;
  std::memcpy(&value, &direction, sizeof value);
  surface->app->app->performAction(surface::Target::ofSurface(surface->core.get()),
                                   surface::HostAction::resizeSplit(amount, value));
}

NUVIX_API void nuvix_surface_split_equalize(nuvix_surface_t surface) {
  surface->app->app->performAction(
      surface::Target::ofSurface(surface->core.get()),
      surface::HostAction::of(surface::HostAction::Tag::equalize_splits));
}
}  // extern "C"
