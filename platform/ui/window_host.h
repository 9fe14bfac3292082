// The window's host view for one terminal surface: it receives the core renderer's layer,
// lays it out with the window, and composites the layer's newest frame into the window
// with the window's own GL context.
//
// SDL makes the window's context on EGL. When the window's EGL display also takes a
// context of ours, that context becomes the window's and is the share group the core's
// renderer joins: frames are sampled where they lie, after a GPU wait on their fence.
// Otherwise (the window is not on EGL, or its display refuses) the renderer draws on the
// headless display and each frame is read back and uploaded into the window.
//
//   auto host = WindowHostView::create(window, queue);   // window made with SDL_WINDOW_OPENGL
//   ... nuvix surface on host.get() ...
//   host->layout(widthPt, heightPt, scale);
//   host->present();
#pragma once

#include <SDL2/SDL_video.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dispatch/main_queue.h"
#include "platform/gpu/context.h"
#include "platform/gpu/layer.h"
#include "platform/ui/layer_queue.h"
#include "platform/ui/surface_compositor.h"
#include "platform/ui/view.h"
#include "platform/ui/view_compositor.h"
#include "platform/ui/window_put.h"

namespace platform::ui {

class WindowHostView final : public gpu::HostView {
 public:
  enum class Composite : uint8_t { shared, readBack };
  struct Options {
    // False: never share with the window (the read-back road), as where sharing is refused.
    bool shareWithWindow = true;
  };

  // None when SDL makes no GL context for the window or no compositor can be built.
  static std::unique_ptr<WindowHostView> create(SDL_Window* window, dispatch::MainQueue& queue,
                                                Options options);
  ~WindowHostView() override;
  WindowHostView(const WindowHostView&) = delete;
  WindowHostView& operator=(const WindowHostView&) = delete;

  gpu::MainQueue& mainQueue() override { return layerQueue_; }
  void addSublayer(std::shared_ptr<gpu::Layer> layer) override;
  const gpu::Context* shareContext() const override { return share_.get(); }

  Composite composite() const { return composite_; }
  // Called on the main thread after a frame may have reached the layer.
  void setOnFrame(std::function<void()> callback) { layerQueue_.setOnTaskRan(std::move(callback)); }
  // Gives every layer these bounds (points) and scale; a layer added later gets them too.
  void layout(double width, double height, double scale);
  size_t layerCount() const { return layers_.size(); }
  void setGround(Rgb ground) {
    ground_ = ground;
    wholeDamage_ = true;
  }
  // The app's own views, composited over the frame in tree order (none: the frame only).
  void setOverlay(std::shared_ptr<View> root) {
    overlay_ = std::move(root);
    wholeDamage_ = true;
  }
  // The window lost what it showed (an expose): the next present draws and shows all of it.
  void exposed() { wholeDamage_ = true; }
  // The newest frame read back (RGBA, top row first); none without a frame or when it
  // cannot be read.
  std::optional<gpu::Pixels> snapshot();
  // Composites the newest frame and shows it. False when the window's context could not
  // be made current or the frame could not be read back (the window keeps what it showed).
  bool present();

 private:
  WindowHostView(SDL_Window* window, dispatch::MainQueue& queue)
      : window_(window), layerQueue_(queue) {}

  // Where a present draws again: one rectangle, or the frame's and the views' apart.
  struct Damage {
    std::array<gpu::PixelRect, 2> rects{};
    size_t count = 0;
    static Damage of(const gpu::PixelRect& a, const gpu::PixelRect& b);
    uint64_t area() const;
  };
  // Where the window must be drawn again for this present: what the frame and the views
  // changed, or all of it when the window does not keep its pixels across swaps.
  Damage takeDamage(const gpu::SurfaceImage* image, gpu::PixelSize target);
  // Shows the damage by puts; false when the swap has to show it.
  bool putDamage(const Damage& damage, gpu::PixelSize target);

  SDL_Window* window_;
  LayerQueue layerQueue_;
  Composite composite_ = Composite::shared;
  // The window's context: ours (shared) or SDL's (read-back), which SDL then owns.
  SDL_GLContext windowContext_ = nullptr;
  bool sdlOwnsContext_ = false;
  std::unique_ptr<gpu::Context> share_;
  std::unique_ptr<SurfaceCompositor> compositor_;
  std::unique_ptr<ViewCompositor> views_;
  // Puts a small damage on the window instead of swapping all of it (X11, kept pixels).
  std::unique_ptr<WindowPut> put_;
  std::shared_ptr<View> overlay_;
  std::vector<std::shared_ptr<gpu::Layer>> layers_;
  double width_ = 0;
  double height_ = 0;
  double scale_ = 1;
  Rgb ground_;
  gpu::Pixels readBack_;
  bool keepsBackBuffer_ = false;  // the window's surface keeps its pixels across swaps
  bool wholeDamage_ = true;
  gpu::PixelSize lastTarget_;
  gpu::PixelSize lastImage_;
};

}  // namespace platform::ui
