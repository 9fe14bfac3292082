// The inspector family of the C interface: creation and freeing, size and scale, input,
// and the OpenGL frame.
#include <new>

#include "apprt/handles.h"
#include "inspector/inspector.h"
#include "os/log.h"

using namespace nuvix;

namespace nuvix::apprt {

namespace {

// Gives the host one inspector per surface, made of a host-facing record with an embedded side and
// a core inspector attached to the surface. Input and render calls reach the core through the
// record's surface pointer, so the surface has to outlive the handle. Input asks for a redraw
// through the app and then goes to the embedded side, while size and scale are passed on without
// that request. Rendering joins both halves: the embedded side gets the framebuffer together with
// the core inspector.
constexpr log::Scoped kWindowLog{"embedded_window"};

// Input first asks the host to redraw the inspector.
void requestRedraw(nuvix_inspector_t inspector) {
  nuvix_surface_t s = inspector->surface;
  s->app->app->performAction(surface::Target::ofSurface(s->core.get()),
                             surface::HostAction::of(surface::HostAction::Tag::render_inspector));
}

// Null when the core inspector could not be created, since nuvix_surface_inspector hands out a
// handle even then.
inspector::Inspector* coreOf(nuvix_inspector_t inspector) {
  return static_cast<inspector::Inspector*>(inspector->surface->core->inspector());
}

}  // namespace

void freeInspector(nuvix_surface_s& s) {
  if (s.inspector == nullptr) return;
  // The core inspector is detached while the embedded side still exists. A surface without a core
  // has nothing to detach.
  if (s.core) s.core->detachInspector();
  // Destroying the embedded side shuts its back end down and destroys its context.
  delete s.inspector;
  // With the pointer cleared, a second free does nothing and nuvix_surface_inspector can build a
  // new record.
  s.inspector = nullptr;
}

}  // namespace nuvix::apprt

extern "C" {

NUVIX_API nuvix_inspector_t nuvix_surface_inspector(nuvix_surface_t surface) {
  if (surface == nullptr || !surface->core) return nullptr;
  // Repeated calls get the same handle until it is freed.
  if (surface->inspector != nullptr) return surface->inspector;
  auto* record = new (std::nothrow) nuvix_inspector_s;
  if (record == nullptr) {
    apprt::kWindowLog.err("error initializing inspector err={}",
                          inspector::EmbeddedError::OutOfMemory);
    return nullptr;
  }
  // Nothing is attached to the surface yet, so on failure only the record needs deleting.
  auto embedded = inspector::Embedded::create();
  if (!embedded) {
    apprt::kWindowLog.err("error initializing inspector err={}", embedded.error());
    delete record;
    return nullptr;
  }
  // The back pointer is borrowed; requestRedraw and coreOf depend on it.
  record->surface = surface;
  record->embedded = std::move(*embedded);
  // An inspector the core already has is kept. A failure to create one is only logged, and the
  // handle is returned all the same.
  if (surface->core->inspector() == nullptr) {
    auto core = inspector::Inspector::create(*surface->core);
    if (core)
      surface->core->attachInspector(std::move(*core));
    else
      apprt::kWindowLog.err("failed to activate inspector err={}", core.error());
  }
  surface->inspector = record;
  return record;
}

// Takes the surface, not the inspector; inspector handles obtained from it earlier dangle
// afterwards.
NUVIX_API void nuvix_inspector_free(nuvix_surface_t surface) {
  if (surface == nullptr) return;
  apprt::freeInspector(*surface);
}

NUVIX_API bool nuvix_inspector_gl_init(nuvix_inspector_t inspector) {
  if (inspector == nullptr) return false;
  return inspector->embedded->glInit();
}

NUVIX_API void nuvix_inspector_gl_shutdown(nuvix_inspector_t inspector) {
  if (inspector == nullptr) return;
  inspector->embedded->glShutdown();
}

NUVIX_API void nuvix_inspector_gl_render(nuvix_inspector_t inspector, uint32_t framebuffer) {
  if (inspector == nullptr) return;
  (void)inspector->embedded->glRender(framebuffer, apprt::coreOf(inspector));
}

NUVIX_API void nuvix_inspector_set_size(nuvix_inspector_t inspector, uint32_t width,
                                        uint32_t height) {
  if (inspector == nullptr) return;
  inspector->embedded->setSize(width, height);
}

NUVIX_API void nuvix_inspector_set_content_scale(nuvix_inspector_t inspector, double scale) {
  if (inspector == nullptr) return;
  inspector->embedded->setContentScale(scale);
}

NUVIX_API void nuvix_inspector_mouse_button(nuvix_inspector_t inspector,
                                            nuvix_input_mouse_state_e state,
                                            nuvix_input_mouse_button_e button) {
  if (inspector == nullptr) return;
  apprt::requestRedraw(inspector);
  inspector->embedded->mouseButton(static_cast<uint32_t>(state), static_cast<uint32_t>(button));
}

NUVIX_API void nuvix_inspector_mouse_pos(nuvix_inspector_t inspector, double x, double y) {
  if (inspector == nullptr) return;
  apprt::requestRedraw(inspector);
  inspector->embedded->mousePos(x, y);
}

NUVIX_API void nuvix_inspector_mouse_scroll(nuvix_inspector_t inspector, double x, double y) {
  if (inspector == nullptr) return;
  apprt::requestRedraw(inspector);
  inspector->embedded->mouseScroll(x, y);
}

NUVIX_API void nuvix_inspector_key(nuvix_inspector_t inspector, uint32_t action, uint32_t key,
                                   uint32_t mods) {
  if (inspector == nullptr) return;
  apprt::requestRedraw(inspector);
  inspector->embedded->key(action, key, mods);
}

NUVIX_API void nuvix_inspector_text(nuvix_inspector_t inspector, const char* text) {
  if (inspector == nullptr) return;
  apprt::requestRedraw(inspector);
  inspector->embedded->text(text);
}

NUVIX_API void nuvix_inspector_set_focus(nuvix_inspector_t inspector, bool focused) {
  if (inspector == nullptr) return;
  apprt::requestRedraw(inspector);
  inspector->embedded->setFocus(focused);
}
}  // extern "C"
