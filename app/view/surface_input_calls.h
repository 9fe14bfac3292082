// The core calls the touch controllers make on the surface, replaceable in tests (which
// record them and pass them on to the real core).
#pragma once

#include "nuvix.h"

namespace velmoterm::view {

struct SurfaceInputCalls {
  void (*mousePos)(nuvix_surface_t, double, double, nuvix_input_mods_e) = nuvix_surface_mouse_pos;
  bool (*mouseButton)(nuvix_surface_t, nuvix_input_mouse_state_e, nuvix_input_mouse_button_e,
                      nuvix_input_mods_e) = nuvix_surface_mouse_button;
  bool (*mouseCaptured)(nuvix_surface_t) = nuvix_surface_mouse_captured;
  bool (*isAlternateScreen)(nuvix_surface_t) = nuvix_surface_is_alternate_screen;
  bool (*hasSelection)(nuvix_surface_t) = nuvix_surface_has_selection;
  bool (*readSelection)(nuvix_surface_t, nuvix_text_s*) = nuvix_surface_read_selection;
  void (*freeText)(nuvix_surface_t, nuvix_text_s*) = nuvix_surface_free_text;
  bool (*bindingAction)(nuvix_surface_t, const char*, size_t) = nuvix_surface_binding_action;
  nuvix_surface_size_s (*size)(nuvix_surface_t) = nuvix_surface_size;
};

}  // namespace velmoterm::view
