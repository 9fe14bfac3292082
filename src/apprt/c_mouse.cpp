// The mouse family of the C interface: buttons, position, scroll and pressure, and the
// two queries the host decides taps with.
#include <cstring>

#include "apprt/handles.h"
#include "os/log.h"

using namespace nuvix;

namespace {

constexpr log::Scoped kWindowLog{"embedded_window"};

// A C enum read as the number the host passed: any value may arrive. The value is read
// through its address as bytes, never loaded as the enum type (a value outside the
// enumerators is undefined as an enum, and the surface checks the number).
template <class E>
uint32_t raw(const E* value) {
  static_assert(sizeof(E) == sizeof(uint32_t));
  uint32_t out = 0;
  std::memcpy(&out, value, sizeof out);
  return out;
}

}  // namespace

extern "C" {

NUVIX_API bool nuvix_surface_mouse_button(nuvix_surface_t surface, nuvix_input_mouse_state_e state,
                                          nuvix_input_mouse_button_e button,
                                          nuvix_input_mods_e mods) {
  apprt::SurfaceCall call(surface->core.get());
  auto r = surface->core->mouseButtonCallback(raw(&state), raw(&button),
                                              static_cast<input::Mods>(raw(&mods)));
  if (!r) {
    kWindowLog.err("error in mouse button callback err={}", r.error());
    return false;
  }
  return *r;
}

NUVIX_API void nuvix_surface_mouse_pos(nuvix_surface_t surface, double x, double y,
                                       nuvix_input_mods_e mods) {
  apprt::SurfaceCall call(surface->core.get());
  if (auto r = surface->core->mousePos(x, y, static_cast<input::Mods>(raw(&mods))); !r)
    kWindowLog.err("error in cursor pos callback err={}", r.error());
}

NUVIX_API void nuvix_surface_mouse_scroll(nuvix_surface_t surface, double x, double y,
                                          nuvix_input_scroll_mods_t mods) {
  apprt::SurfaceCall call(surface->core.get());
  if (auto r = surface->core->mouseScroll(x, y, (mods & 1) != 0); !r)
    kWindowLog.err("error in scroll callback err={}", r.error());
}

NUVIX_API void nuvix_surface_mouse_pressure(nuvix_surface_t surface, uint32_t stage, double) {
  apprt::SurfaceCall call(surface->core.get());
  if (auto r = surface->core->mousePressure(stage); !r)
    kWindowLog.err("error in mouse pressure callback err={}", r.error());
}

NUVIX_API bool nuvix_surface_mouse_captured(nuvix_surface_t surface) {
  return surface->core->mouseCaptured();
}

NUVIX_API bool nuvix_surface_is_alternate_screen(nuvix_surface_t surface) {
  return surface->core->isAlternateScreen();
}

}  // extern "C"
