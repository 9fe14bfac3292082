// The records behind the C interface's app and surface handles.
#pragma once

#include <memory>

#include "app/app.h"
#include "inspector/embedded.h"
#include "nuvix.h"
#include "surface/surface.h"

struct nuvix_app_s {
  std::unique_ptr<nuvix::app::App> app;
};

struct nuvix_surface_s {
  nuvix_app_t app = nullptr;
  // The creation record's userdata: the host may ask for it from the actions that the
  // creation itself sends, before `core` exists.
  void* userdata = nullptr;
  std::unique_ptr<nuvix::surface::Surface> core;
  nuvix_inspector_t inspector = nullptr;  // owned; freed before the surface
};

struct nuvix_inspector_s {
  nuvix_surface_t surface = nullptr;
  std::unique_ptr<nuvix::inspector::Embedded> embedded;
};

namespace nuvix::apprt {

inline nuvix_surface_t handleOf(surface::Surface* s) {
  return static_cast<nuvix_surface_t>(s->rtHandle());
}

// Records the surface as the calling thread's current one for the crash report, for the
// length of a C entry point.
class SurfaceCall {
 public:
  explicit SurfaceCall(const surface::Surface* s);
  ~SurfaceCall();
  SurfaceCall(const SurfaceCall&) = delete;
  SurfaceCall& operator=(const SurfaceCall&) = delete;
};

// Frees the surface's inspector (the core one first); nothing when it has none.
void freeInspector(nuvix_surface_s& surface);

}  // namespace nuvix::apprt
