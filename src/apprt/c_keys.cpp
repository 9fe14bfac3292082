// The key family of the C interface: host key events for a surface or the app, binding
// queries, the translation modifiers, and binding actions given as text.
#include <cstring>
#include <string>

#include "apprt/handles.h"
#include "input/key.h"
#include "os/log.h"

using namespace nuvix;

namespace nuvix::apprt {

namespace {

// Turns host key records into core key events and hands them to a surface or to the app, either to
// be handled or only to be tested for a binding. The calls that can run a binding on a surface
// hold an App::Running and a SurfaceCall while they work. Errors of these calls do not cross the C
// interface: they are logged and come back as false.
constexpr log::Scoped kWindowLog{"embedded_window"};

// The host's event as the core handles it; the text is borrowed for the call.
input::KeyEvent keyEventOf(const nuvix_input_key_s& e) {
  input::KeyEvent k;
  switch (e.action) {
    case NUVIX_ACTION_RELEASE:
      k.action = input::KeyEvent::Action::release;
      break;
    case NUVIX_ACTION_REPEAT:
      k.action = input::KeyEvent::Action::repeat;
      break;
    // Any other number counts as a press, so the core never sees an action outside the three.
    default:
      k.action = input::KeyEvent::Action::press;
      break;
  }
  k.key = input::key::fromNative(e.keycode);
  k.text = e.text != nullptr ? std::string_view(e.text) : std::string_view{};
  // Values that fit in 21 bits are kept, so 0x61 stays 0x61, while 0x200000 and above become 0.
  k.unshifted_codepoint = e.unshifted_codepoint < 0x200000 ? e.unshifted_codepoint : 0;
  k.mods = static_cast<input::Mods>(e.mods);
  k.consumed_mods = static_cast<input::Mods>(e.consumed_mods);
  k.composing = e.composing;
  return k;
}

}  // namespace

}  // namespace nuvix::apprt

extern "C" {

NUVIX_API bool nuvix_surface_key(nuvix_surface_t surface, nuvix_input_key_s event) {
  app::App::Running running(*surface->app->app);  // a bound close may free the surface
  // Locals are destroyed in reverse order, so the crash record of the surface is cleared while
  // `running` still holds.
  apprt::SurfaceCall call(surface->core.get());
  auto r = surface->core->keyCallback(apprt::keyEventOf(event));
  if (!r) {
    apprt::kWindowLog.warn("error processing key event err={}", r.error());
    return false;
  }
  return *r != surface::Surface::InputEffect::ignored;
}

NUVIX_API bool nuvix_surface_key_is_binding(nuvix_surface_t surface, nuvix_input_key_s event) {
  return surface->core->keyIsBinding(apprt::keyEventOf(event));
}

NUVIX_API uint32_t nuvix_surface_key_translation_mods(nuvix_surface_t surface, uint32_t mods) {
  return surface->core->keyTranslationMods(static_cast<input::Mods>(mods));
}

NUVIX_API bool nuvix_app_key(nuvix_app_t app, nuvix_input_key_s event) {
  return app->app->keyEvent(apprt::keyEventOf(event));
}

NUVIX_API bool nuvix_app_key_is_binding(nuvix_app_t app, nuvix_input_key_s event) {
  return app->app->keyIsBinding(apprt::keyEventOf(event));
}

NUVIX_API bool nuvix_surface_binding_action(nuvix_surface_t surface, const char* action,
                                            size_t len) {
  app::App::Running running(*surface->app->app);
  apprt::SurfaceCall call(surface->core.get());
  // The length bounds the text, so it needs no closing NUL.
  const std::string_view text(action, len);
  auto parsed = input::Binding::Action::parse(text);
  if (!parsed) {
    apprt::kWindowLog.err("error parsing binding action action={} err={}", log::Escaped{text},
                          parsed.error());
    return false;
  }
  auto r = surface->core->performBindingAction(*parsed);
  if (!r) {
    // The log shows the action as it was parsed, not the host's own spelling.
    const std::string formatted = parsed->toString();
    apprt::kWindowLog.err("error performing binding action action={} err={}",
                          log::Escaped{formatted}, r.error());
    return false;
  }
  // False can therefore mean an unreadable text, a failed action or the action's own answer.
  return *r;
}

}  // extern "C"
