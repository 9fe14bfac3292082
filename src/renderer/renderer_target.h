// What the renderer thread drives when it drives a `Renderer`: every render draws the
// renderer's current frame. The terminal snapshot is not taken here yet, so the frame
// update leaves the cells as they were last set, and inspector redraws are dropped as if
// the app mailbox were full.
#pragma once

#include "renderer/renderer.h"
#include "renderer/thread.h"

namespace nuvix::renderer {

class RendererTarget final : public ThreadTarget {
 public:
  // `renderer` must outlive the thread that drives it.
  explicit RendererTarget(Renderer& renderer) : renderer_(renderer) {}

  Result<void, DrawError> updateFrame(bool) override { return ok(); }
  Result<void, DrawError> drawFrame(bool sync) override { return renderer_.drawFrame(sync); }
  bool hasCustomShaders() const override { return false; }
  void setFocused(bool) override {}
  void resize(const Size& size) override { renderer_.resize(size); }
  Result<void, DrawError> changeConfig(const DerivedConfig& config) override {
    renderer_.changeConfig(config);
    return ok();
  }
  bool redrawInspector() override { return false; }

 private:
  Renderer& renderer_;
};

}  // namespace nuvix::renderer
