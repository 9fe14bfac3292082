// A surface host without a window: a headless view of the core that frames are drawn
// into and nobody shows. It frees its surface before its view, and both before it goes.
//
//   auto host = HeadlessSurfaceHost::create();
//   host->adopt(runtime->makeSurface(host));
#pragma once

#include <memory>

#include "runtime/surface_provider.h"

namespace velmoterm::runtime {

class HeadlessSurfaceHost final : public NuvixSurfaceProvider {
 public:
  // Null when the core cannot make a headless view.
  static std::shared_ptr<HeadlessSurfaceHost> create(double scale = 1.0);
  ~HeadlessSurfaceHost() override;

  nuvix_surface_t nuvixSurface() const override { return surface_; }
  void* hostView() const override { return view_; }
  std::optional<double> displayScale() const override { return scale_; }
  // Takes ownership of the surface the runtime made for this host (null is ignored).
  void adopt(nuvix_surface_t surface) { surface_ = surface; }
  // Frees the surface now; nuvixSurface() is none afterwards.
  void freeSurface();

 private:
  HeadlessSurfaceHost(void* view, double scale) : view_(view), scale_(scale) {}
  void* view_;
  double scale_;
  nuvix_surface_t surface_ = nullptr;
};

}  // namespace velmoterm::runtime
