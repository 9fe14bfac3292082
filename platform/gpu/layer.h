// The layer a renderer hands to its host view: the newest finished frame (a surface
// image) with the view's bounds and scale, and the host thread's queue.
//
// The host sets bounds and scale and composites `contents()` (after waiting on its
// fence); the renderer reads the pixel size it should draw at and sets new contents, on
// the host thread only (through `mainQueue()` from other threads). When the bounds change
// the layer calls its display callback, which draws a frame at the new size at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/gpu/resources.h"

namespace platform::gpu {

class Context;

// The host thread's queue of work.
class MainQueue {
 public:
  virtual ~MainQueue() = default;
  // Whether the calling thread is the host thread.
  virtual bool isCurrent() const = 0;
  // Runs `work` on the host thread later.
  virtual void post(std::function<void()> work) = 0;
};

struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// A rectangle of pixels, its origin at the top left; `whole()` stands for every pixel of
// any image, an empty one for none.
struct PixelRect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;

  static constexpr PixelRect whole() { return {0, 0, UINT32_MAX, UINT32_MAX}; }
  bool empty() const { return width == 0 || height == 0; }
  // The smallest rectangle holding both.
  PixelRect united(const PixelRect& other) const;
  // The part of this rectangle inside `size` pixels from the origin.
  PixelRect clipped(PixelSize size) const;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

class Layer {
 public:
  using DisplayCallback = void (*)(void* context);

  explicit Layer(MainQueue& main_queue) : main_queue_(&main_queue) {}
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  MainQueue& mainQueue() const { return *main_queue_; }

  // Host side. Bounds are in points; a change runs the display callback (on this thread).
  void setBounds(double width, double height);
  void setContentsScale(double scale);
  std::shared_ptr<const SurfaceImage> contents() const;

  // The bounds times the scale, each truncated.
  PixelSize pixelSize() const;
  // The size a frame for this layer is drawn at: `pixelSize()` with each side capped at
  // `max` (the largest texture). The host scales such a frame up to the bounds.
  PixelSize drawableSize(uint32_t max) const;

  // Renderer side, on the host thread. `sequence` numbers the frames in the order they
  // were drawn: a frame older than the contents (an asynchronous frame completing after
  // a newer synchronous one) is not shown. 0 always replaces. `damage` is where the image
  // differs from the frame drawn before it; it is added to the layer's damage whether the
  // image is taken or not.
  void setContents(std::shared_ptr<const SurfaceImage> image, uint64_t sequence = 0,
                   PixelRect damage = PixelRect::whole());
  // Makes `image` the contents if it still matches the layer's drawable size (frames
  // finished after a resize are dropped; the next frame at the new size replaces them)
  // and is newer than the contents. Returns whether it was taken.
  bool presentIfCurrent(std::shared_ptr<const SurfaceImage> image, uint32_t max,
                        uint64_t sequence = 0, PixelRect damage = PixelRect::whole());
  // Host side: where the contents may differ from what they were at the last call (the
  // whole image at the first), and none from then on until new contents come.
  PixelRect takeDamage();

  // Installed by the renderer thread, cleared at renderer teardown so that a layer the
  // host keeps never calls into a freed renderer.
  void setDisplayCallback(DisplayCallback callback, void* context);
  // Runs the display callback, if any.
  void display();

 private:
  MainQueue* main_queue_;
  mutable std::mutex mutex_;
  double width_ = 0;
  double height_ = 0;
  double scale_ = 1;
  std::shared_ptr<const SurfaceImage> contents_;
  uint64_t contents_sequence_ = 0;
  PixelRect damage_ = PixelRect::whole();
  // The display callback has a lock of its own: it draws, and the draw reads the bounds.
  std::mutex display_mutex_;
  DisplayCallback display_cb_ = nullptr;
  void* display_ctx_ = nullptr;
};

// The host's view, which receives the layer a renderer makes for it and lays it out
// (bounds) from then on.
class HostView {
 public:
  virtual ~HostView() = default;
  virtual MainQueue& mainQueue() = 0;
  virtual void addSublayer(std::shared_ptr<Layer> layer) = 0;
  // The host's context, whose share group a renderer drawing for this view joins so that
  // the host can composite its images; none: the renderer shares with nobody.
  virtual const Context* shareContext() const { return nullptr; }
};

}  // namespace platform::gpu
