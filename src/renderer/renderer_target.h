// What the renderer thread drives when it drives a `Renderer`: every tick updates the
// frame from the surface's terminal (when it was given one) and every render draws the
// renderer's current frame. Inspector redraws go to the host messages when given, else
// they are dropped as if the app mailbox were full.
#pragma once

#include "renderer/frame_update.h"
#include "renderer/renderer.h"
#include "renderer/thread.h"

namespace nuvix::renderer {

class RendererTarget final : public ThreadTarget {
 public:
  // `renderer`, and `update` and `shared` when given, must outlive the thread that drives
  // it. Without them the frame update leaves the cells as they were last set.
  explicit RendererTarget(Renderer& renderer, FrameUpdate* update = nullptr,
                          SharedState* shared = nullptr, HostMessages* host = nullptr)
      : renderer_(renderer), update_(update), shared_(shared), host_(host) {}

  Result<void, DrawError> updateFrame(bool cursor_blink_visible) override {
    if (update_ == nullptr || shared_ == nullptr) return ok();
    if (auto r = update_->updateFrame(renderer_, *shared_, cursor_blink_visible); !r)
      return Err(r.error() == FrameError::OutOfMemory ? DrawError::OutOfMemory
                                                      : DrawError::GpuFailure);
    return ok();
  }
  Result<void, DrawError> drawFrame(bool sync) override { return renderer_.drawFrame(sync); }
  bool hasCustomShaders() const override { return renderer_.hasCustomShaders(); }
  void setFocused(bool focused) override {
    if (update_ != nullptr) update_->setFocused(focused);
  }
  void resize(const Size& size) override { renderer_.resize(size); }
  void setFontGrid(font::SharedGrid* grid) override {
    const font::Metrics& metrics = grid->metrics();
    renderer_.setCellSize(metrics.cell_width, metrics.cell_height);
    if (update_ == nullptr) return;
    update_->setGrid(grid);
    // At once: the draw must never read the atlases of a grid that may be gone.
    renderer_.setAtlases(*grid);
  }
  Result<void, DrawError> changeConfig(const DerivedConfig& config) override {
    renderer_.changeConfig(config);
    if (update_ != nullptr) update_->changeConfig(config);
    if (auto bg = renderer_.prepBackgroundImage(); !bg) {
      if (bg.error() == image::ImageError::OutOfMemory) return Err(DrawError::OutOfMemory);
      return Err(bg.error() == image::ImageError::Overflow ? DrawError::Overflow
                                                           : DrawError::WuffsError);
    }
    return ok();
  }
  bool redrawInspector() override { return host_ != nullptr && host_->redrawInspector(); }
  void setSearchViewportMatches(std::span<const terminal::highlight::Flattened> m) override {
    if (update_ != nullptr) update_->setViewportMatches(m);
  }
  void setSearchSelectedMatch(const terminal::highlight::Flattened* m) override {
    if (update_ == nullptr) return;
    update_->setSelectedMatch(m != nullptr ? std::optional(*m) : std::nullopt);
  }

 private:
  Renderer& renderer_;
  FrameUpdate* update_;
  SharedState* shared_;
  HostMessages* host_;
};

}  // namespace nuvix::renderer
