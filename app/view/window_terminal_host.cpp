/*
 * Ties the terminal view to an SDL window by passing layout, snapshots and compositing to one
 * owned host view. The factory yields an object only once that view exists, so the other methods
 * use it unchecked. Present requests collapse into a single flag, which one present then serves.
 */
#include "view/window_terminal_host.h"

#include <SDL2/SDL.h>

#include "runtime/velmo_log.h"

namespace velmoterm::view {

using platform::log::pub;
using platform::ui::WindowHostView;
using runtime::VelmoLog;

std::unique_ptr<WindowTerminalHost> WindowTerminalHost::create(SDL_Window* window,
                                                               platform::dispatch::MainQueue& queue,
                                                               WindowHostView::Options options) {
  std::unique_ptr<WindowHostView> view = WindowHostView::create(window, queue, options);
  if (!view) {
    VelmoLog::app.error("window GL context unavailable: {}", pub(SDL_GetError()));
    return nullptr;
  }
  if (view->composite() == WindowHostView::Composite::shared)
    VelmoLog::app.info("window composites terminal frames from the shared context");
  else
    VelmoLog::app.info(
        "window cannot share the terminal's frames; each frame is read back and uploaded");
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<WindowTerminalHost>(new WindowTerminalHost(window, std::move(view)));
}

// Only the widths count; both heights land in `unused`. Sizes are queried on each call, so nothing
// cached can go stale.
double WindowTerminalHost::screenScale() const {
  int points = 0;
  int unused = 0;
  int pixels = 0;
  SDL_GetWindowSize(window_, &points, &unused);
  SDL_GL_GetDrawableSize(window_, &pixels, &unused);
  return windowScale(points, pixels);
}

SizePoints WindowTerminalHost::windowSize() const {
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  return {static_cast<double>(width), static_cast<double>(height)};
}

void WindowTerminalHost::layoutLayers(SizePoints size, double scale) {
  view_->layout(size.width, size.height, scale);
}

// Null when the host view yields no pixels, so callers must check.
std::shared_ptr<platform::ui::View> WindowTerminalHost::snapshotView(platform::ui::Rect frame) {
  std::optional<platform::gpu::Pixels> pixels = view_->snapshot();
  if (!pixels) return nullptr;
  return platform::ui::makeImageView(*pixels, screenScale(), frame);
}

bool WindowTerminalHost::presentIfRequested() {
  if (!presentRequested_) return false;
  // Cleared before presenting: a request made during present() then survives and is returned as
  // true.
  presentRequested_ = false;
  present();
  return presentRequested_;
}

void WindowTerminalHost::present() {
  // present() on the view runs first, so compositing is still attempted after a logged failure.
  if (view_->present() || didLogPresentFailure_) return;
  didLogPresentFailure_ = true;
  VelmoLog::app.error("window composite failed: {}", pub(SDL_GetError()));
}

}  // namespace velmoterm::view
