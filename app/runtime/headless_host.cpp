/*
 * Pairs a headless core view with the surface drawn into it and frees both in order.
 */
#include "runtime/headless_host.h"

namespace velmoterm::runtime {

std::shared_ptr<HeadlessSurfaceHost> HeadlessSurfaceHost::create(double scale) {
  void* view = nuvix_headless_view_new();
  if (view == nullptr) return nullptr;
  // The constructor is private, which rules out make_shared; the host takes over the view here.
  return std::shared_ptr<HeadlessSurfaceHost>(new HeadlessSurfaceHost(view, scale));
}

void HeadlessSurfaceHost::freeSurface() {
  if (surface_ == nullptr) return;
  nuvix_surface_t s = surface_;
  surface_ = nullptr;  // callbacks that run from here on find no surface
  nuvix_surface_free(s);
}

HeadlessSurfaceHost::~HeadlessSurfaceHost() {
  freeSurface();
  nuvix_headless_view_free(view_);
}

}  // namespace velmoterm::runtime
