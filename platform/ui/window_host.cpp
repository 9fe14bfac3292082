#include "platform/ui/window_host.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cstring>

namespace platform::ui {
namespace {

// Our context on the window's EGL display, made the window's current context; none when
// the window is not on EGL or the display refuses (SDL's context then stays current).
std::unique_ptr<gpu::Context> windowContextOfOurs(SDL_Window* window) {
  EGLDisplay display = eglGetCurrentDisplay();
  if (display == EGL_NO_DISPLAY) return nullptr;
  // The display belongs to SDL, which terminates it; Display never does.
  auto made = gpu::Context::create(std::make_shared<gpu::Display>(display), nullptr);
  if (!made) return nullptr;
  if (SDL_GL_MakeCurrent(window, made.value->handle()) != 0) return nullptr;
  return std::move(made.value);
}

// Asks that what is drawn into the window's current surface stays there after a swap;
// whether the surface does.
bool keepBackBuffer() {
  EGLDisplay display = eglGetCurrentDisplay();
  EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
  if (display == EGL_NO_DISPLAY || surface == EGL_NO_SURFACE) return false;
  if (eglSurfaceAttrib(display, surface, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED) != EGL_TRUE)
    return false;
  EGLint behavior = 0;
  return eglQuerySurface(display, surface, EGL_SWAP_BEHAVIOR, &behavior) == EGL_TRUE &&
         behavior == EGL_BUFFER_PRESERVED;
}

// Whether the current context draws on Mesa's software rasteriser, whose swap sends every
// pixel of the window to the X server. With a GPU a swap presents the buffer it drew,
// cheaper than reading a damage back.
bool softwareRasteriser() {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return renderer != nullptr &&
         (std::strncmp(renderer, "llvmpipe", 8) == 0 || std::strncmp(renderer, "softpipe", 8) == 0);
}

}  // namespace

std::unique_ptr<WindowHostView> WindowHostView::create(SDL_Window* window,
                                                       dispatch::MainQueue& queue,
                                                       Options options) {
  std::unique_ptr<WindowHostView> view(new WindowHostView(window, queue));
  SDL_GLContext sdlContext = SDL_GL_CreateContext(window);
  if (sdlContext == nullptr) return nullptr;
  std::unique_ptr<gpu::Context> ours =
      options.shareWithWindow ? windowContextOfOurs(window) : nullptr;
  if (ours) {
    SDL_GL_DeleteContext(sdlContext);
    view->windowContext_ = ours->handle();
    view->share_ = std::move(ours);
    view->keepsBackBuffer_ = keepBackBuffer();
    if (view->keepsBackBuffer_ && softwareRasteriser()) view->put_ = WindowPut::create(window);
  } else {
    SDL_GL_MakeCurrent(window, sdlContext);
    view->composite_ = Composite::readBack;
    view->windowContext_ = sdlContext;
    view->sdlOwnsContext_ = true;
    auto headless = gpu::Display::openHeadless();
    if (!headless) return nullptr;
    auto made = gpu::Context::create(std::move(headless.value), nullptr);
    if (!made) return nullptr;
    view->share_ = std::move(made.value);
  }
  view->compositor_ = SurfaceCompositor::create();
  if (!view->compositor_) return nullptr;
  view->views_ = ViewCompositor::create();
  if (!view->views_) return nullptr;
  return view;
}

WindowHostView::~WindowHostView() {
  layerQueue_.setOnTaskRan({});
  if (windowContext_ != nullptr && SDL_GL_MakeCurrent(window_, windowContext_) == 0) {
    compositor_.reset();
    views_.reset();
  }
  SDL_GL_MakeCurrent(window_, nullptr);
  if (sdlOwnsContext_) SDL_GL_DeleteContext(windowContext_);
  // Our window context goes with share_.
}

void WindowHostView::addSublayer(std::shared_ptr<gpu::Layer> layer) {
  layer->setContentsScale(scale_);
  layer->setBounds(width_, height_);
  layers_.push_back(std::move(layer));
  wholeDamage_ = true;
}

void WindowHostView::layout(double width, double height, double scale) {
  width_ = width;
  height_ = height;
  scale_ = scale;
  for (const auto& layer : layers_) {
    layer->setContentsScale(scale);
    layer->setBounds(width, height);
  }
  wholeDamage_ = true;
}

WindowHostView::Damage WindowHostView::takeDamage(const gpu::SurfaceImage* image,
                                                  gpu::PixelSize target) {
  gpu::PixelRect frame = layers_.empty() ? gpu::PixelRect{} : layers_.back()->takeDamage();
  const gpu::PixelSize shown =
      image ? gpu::PixelSize{image->width(), image->height()} : gpu::PixelSize{};
  // The image lies one to one at the window's top left, the ground around it: a change of
  // the frame (a whole one as well) changes the window only where the image lies, and
  // the views beside it (the keyboard) are not drawn again for it.
  frame = frame.clipped(shown);
  if (wholeDamage_ || !keepsBackBuffer_ || target != lastTarget_ || shown != lastImage_)
    frame = gpu::PixelRect::whole();
  wholeDamage_ = false;
  lastTarget_ = target;
  lastImage_ = shown;
  frame = frame.clipped(target);
  const gpu::PixelRect views =
      overlay_ ? views_->damage(*overlay_, target, scale_).clipped(target) : gpu::PixelRect{};
  return Damage::of(frame, views);
}

WindowHostView::Damage WindowHostView::Damage::of(const gpu::PixelRect& a,
                                                  const gpu::PixelRect& b) {
  Damage d;
  // Apart they are drawn and shown each on its own (a cell and a key far below it); when
  // they touch, as one.
  const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                     b.y + b.height <= a.y;
  if (!a.empty() && !b.empty() && apart) {
    d.rects = {a, b};
    d.count = 2;
  } else if (const gpu::PixelRect one = a.united(b); !one.empty()) {
    d.rects[0] = one;
    d.count = 1;
  }
  return d;
}

uint64_t WindowHostView::Damage::area() const {
  uint64_t sum = 0;
  for (size_t i = 0; i < count; ++i)
    sum += uint64_t{rects[i].width} * rects[i].height;
  return sum;
}

bool WindowHostView::present() {
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(window_, &width, &height);
  const gpu::PixelSize target{static_cast<uint32_t>(width > 0 ? width : 0),
                              static_cast<uint32_t>(height > 0 ? height : 0)};
  std::shared_ptr<const gpu::SurfaceImage> image =
      layers_.empty() ? nullptr : layers_.back()->contents();
  if (composite_ == Composite::readBack) {
    readBack_ = {};
    if (image) {
      gpu::Context::Current current(*share_);
      if (!current.ok()) return false;
      readBack_ = {image->width(), image->height(), {}};
      readBack_.rgba.resize(size_t{image->width()} * image->height() * 4);
      if (gpu::readPixels(*image, readBack_.rgba.data(), 1'000'000'000) != gpu::Error::none)
        return false;
    }
  }
  // The core's drawing (and the read-back above) makes other contexts current on this
  // thread behind SDL's back, and SDL skips a make-current it thinks is done: let go
  // first, then take the window's context back, before every composite.
  SDL_GL_MakeCurrent(window_, nullptr);
  if (SDL_GL_MakeCurrent(window_, windowContext_) != 0) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // What the window kept from the last composite stays; only what changed is drawn again.
  const Damage damage = takeDamage(image.get(), target);
  if (composite_ == Composite::shared) {
    for (size_t i = 0; i < damage.count; ++i) {
      compositor_->composite(image.get(), target, ground_, &damage.rects[i]);
      if (overlay_) views_->composite(*overlay_, target, scale_, &damage.rects[i]);
    }
    glDisable(GL_SCISSOR_TEST);
    // The window shows the kept back buffer as it stood: only the damage has to go.
    if (put_ && putDamage(damage, target)) return true;
  } else {
    compositor_->compositePixels(readBack_, target, ground_);
    if (overlay_) views_->composite(*overlay_, target, scale_);
  }
  SDL_GL_SwapWindow(window_);
  return true;
}

bool WindowHostView::putDamage(const Damage& damage, gpu::PixelSize target) {
  // A put reads the damage back and sends it; past half the window the swap sends it all
  // at about that cost.
  if (damage.area() * 2 > uint64_t{target.width} * target.height) return false;
  for (size_t i = 0; i < damage.count; ++i) {
    // What went before this rectangle is on the window already; the swap sends the rest.
    if (!put_->put(damage.rects[i], target)) return false;
  }
  return true;
}

std::optional<gpu::Pixels> WindowHostView::snapshot() {
  std::shared_ptr<const gpu::SurfaceImage> image =
      layers_.empty() ? nullptr : layers_.back()->contents();
  if (!image) return std::nullopt;
  gpu::Pixels pixels{image->width(), image->height(), {}};
  {
    gpu::Context::Current current(*share_);
    if (!current.ok()) return std::nullopt;
    pixels.rgba.resize(size_t{image->width()} * image->height() * 4);
    if (gpu::readPixels(*image, pixels.rgba.data(), 1'000'000'000) != gpu::Error::none)
      return std::nullopt;
  }
  // Reading made another context current behind SDL's back (see present()).
  SDL_GL_MakeCurrent(window_, nullptr);
  return pixels;
}

}  // namespace platform::ui
