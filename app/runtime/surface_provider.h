// An object that hosts one core surface (the terminal view). The runtime creates the
// surface for it; the core's per-surface callbacks find it again through a weak handle.
// The provider frees its surface before it goes away (and with it the handle).
#pragma once

#include <optional>

#include "nuvix.h"

namespace velmoterm::runtime {

class NuvixSurfaceProvider {
 public:
  virtual ~NuvixSurfaceProvider();
  NuvixSurfaceProvider() = default;
  NuvixSurfaceProvider(const NuvixSurfaceProvider&) = delete;
  NuvixSurfaceProvider& operator=(const NuvixSurfaceProvider&) = delete;

  // The surface it hosts; none before it has one or after it freed it. Main thread.
  virtual nuvix_surface_t nuvixSurface() const = 0;
  // The host view the core draws into (a platform::gpu::HostView, or a headless view).
  virtual void* hostView() const = 0;
  // Pixels per point of the screen it is shown on, when known.
  virtual std::optional<double> displayScale() const { return std::nullopt; }

  // The userdata of its surface (set by the runtime).
  void* surfaceHandle() const { return handle_; }
  void setSurfaceHandle(void* handle);

 private:
  void* handle_ = nullptr;
};

}  // namespace velmoterm::runtime
