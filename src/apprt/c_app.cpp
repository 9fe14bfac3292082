// The app family of the C interface.
#include <new>

#include "apprt/handles.h"
#include "config/c_handle.h"
#include "os/log.h"

using namespace nuvix;

namespace {
constexpr log::Scoped kWindowLog{"embedded_window"};
}

extern "C" {

NUVIX_API nuvix_app_t nuvix_app_new(const nuvix_runtime_config_s* runtime, nuvix_config_t config) {
  // The handle is made before the app because App::create() stores it as what the action callback
  // receives.
  auto* handle = new (std::nothrow) nuvix_app_s;
  // A null argument is reported as OutOfMemory too; deleting a null handle does nothing.
  if (handle == nullptr || runtime == nullptr || config == nullptr) {
    delete handle;
    kWindowLog.err("error initializing app err={}", app::Error::OutOfMemory);
    return nullptr;
  }
  auto made = app::App::create(*runtime, config::fromHandle(config), handle);
  if (!made) {
    delete handle;
    kWindowLog.err("error initializing app err={}", made.error());
    return nullptr;
  }
  handle->app = std::move(*made);
  return handle;
}

// Takes the first surface each time, since removal reorders the list; the loop ends only because
// nuvix_surface_free() takes the surface off it. The handle is deleted last, so it is still valid
// for callbacks made while surfaces go.
NUVIX_API void nuvix_app_free(nuvix_app_t app) {
  if (app == nullptr) return;
  // Every surface still open goes the way a host's free would take it.
  while (!app->app->surfaces().empty())
    nuvix_surface_free(apprt::handleOf(app->app->surfaces()[0]));
  delete app;
}

// Like the other calls below that use `app`, this needs a handle that is not null; only
// nuvix_app_free() accepts null.
NUVIX_API void nuvix_app_tick(nuvix_app_t app) {
  app->app->tick();
}

NUVIX_API void* nuvix_app_userdata(nuvix_app_t app) {
  return app->app->runtime().userdata;
}

NUVIX_API void nuvix_app_set_focus(nuvix_app_t app, bool focused) {
  app->app->setFocus(focused);
}

// Does nothing, but callers of the C interface can still link to it.
NUVIX_API void nuvix_app_keyboard_changed(nuvix_app_t) {}

NUVIX_API void nuvix_app_open_config(nuvix_app_t app) {
  app->app->performAction(surface::Target::app(),
                          surface::HostAction::of(surface::HostAction::Tag::open_config));
}

// The configuration stays the caller's: the app keeps a clone and does not free the one passed in.
NUVIX_API void nuvix_app_update_config(nuvix_app_t app, nuvix_config_t config) {
  app->app->updateConfig(config);
}

NUVIX_API bool nuvix_app_needs_confirm_quit(nuvix_app_t app) {
  return app->app->needsConfirmQuit();
}

NUVIX_API bool nuvix_app_has_global_keybinds(nuvix_app_t app) {
  return app->app->hasGlobalKeybinds();
}

NUVIX_API void nuvix_app_set_color_scheme(nuvix_app_t app, int scheme) {
  app->app->setColorScheme(scheme);
}

NUVIX_API void nuvix_set_window_background_blur(nuvix_app_t, void*) {}

}  // extern "C"
