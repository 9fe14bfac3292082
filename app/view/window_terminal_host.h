// The terminal view's host in the app's window: the window's host view, its scale and
// its layout, and the compositing of each new frame into the window.
#pragma once

#include <memory>

#include "platform/ui/window_host.h"
#include "view/terminal_view.h"

namespace velmoterm::view {

class WindowTerminalHost final : public TerminalViewHost {
 public:
  // None when the window gets no GL context (logged). Logs once which road frames take.
  static std::unique_ptr<WindowTerminalHost> create(SDL_Window* window,
                                                    platform::dispatch::MainQueue& queue,
                                                    platform::ui::WindowHostView::Options options);

  void* hostView() override { return view_.get(); }
  double screenScale() const override;
  bool isAttachedToWindow() const override { return true; }
  void layoutLayers(SizePoints size, double scale) override;
  size_t layerCount() const override { return view_->layerCount(); }
  std::shared_ptr<platform::ui::View> snapshotView(platform::ui::Rect frame) override;

  platform::ui::WindowHostView& window() { return *view_; }
  // The window's size in points.
  SizePoints windowSize() const;
  // Composites the newest frame; the first failure is logged.
  void present();
  // Frames and view changes ask for a present; the main loop presents once after each
  // turn that asked, so a frame and the views that changed with it show in one present.
  void requestPresent() { presentRequested_ = true; }
  // True when another present was asked for meanwhile (by what the present drew).
  bool presentIfRequested();

 private:
  WindowTerminalHost(SDL_Window* window, std::unique_ptr<platform::ui::WindowHostView> view)
      : window_(window), view_(std::move(view)) {}

  SDL_Window* window_;
  std::unique_ptr<platform::ui::WindowHostView> view_;
  bool didLogPresentFailure_ = false;
  bool presentRequested_ = false;
};

}  // namespace velmoterm::view
