/*
 * Holds the newest frame shown to the host and works out the pixel size the next one should have.
 * Bounds and scale flow to the renderer through the size queries and the display callback; images
 * and damage flow back, with late frames filtered by sequence number. Two locks split the state:
 * one for the bounds, scale, contents and damage, the other for the callback, which is called with
 * only its own lock held by the layer.
 */
#include "platform/gpu/layer.h"

#include <algorithm>
#include <utility>

namespace platform::gpu {

namespace {

uint32_t truncated(double v) {
  // Written as a negation so that NaN gives 0 as well; converting NaN or an out-of-range double to
  // an integer is undefined.
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(v);
}

}  // namespace

PixelRect PixelRect::united(const PixelRect& other) const {
  if (other.empty()) return *this;
  if (empty()) return other;
  // Edges are summed in 64 bits because an origin plus a width of UINT32_MAX would wrap.
  // {10,0,5,5} with {0,0,4,4} has right edge 15 and bottom edge 5, giving {0,0,15,5}.
  const uint64_t right = std::max(uint64_t{x} + width, uint64_t{other.x} + other.width);
  const uint64_t bottom = std::max(uint64_t{y} + height, uint64_t{other.y} + other.height);
  const uint32_t left = std::min(x, other.x);
  const uint32_t top = std::min(y, other.y);
  return {left, top, static_cast<uint32_t>(std::min<uint64_t>(right - left, UINT32_MAX)),
          static_cast<uint32_t>(std::min<uint64_t>(bottom - top, UINT32_MAX))};
}

PixelRect PixelRect::clipped(PixelSize size) const {
  const uint64_t right = std::min(uint64_t{x} + width, uint64_t{size.width});
  const uint64_t bottom = std::min(uint64_t{y} + height, uint64_t{size.height});
  // Tested before the subtractions, which would wrap for a rectangle beyond the size. Clipping
  // {90,0,20,10} to 100 by 50 gives {90,0,10,10}.
  if (empty() || x >= right || y >= bottom) return {};
  return {x, y, static_cast<uint32_t>(right - x), static_cast<uint32_t>(bottom - y)};
}

void Layer::setBounds(double width, double height) {
  {
    std::lock_guard lock(mutex_);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
  }
  // Called after the lock is released, since the callback's draw reads the bounds through the same
  // non-recursive mutex.
  display();
}

void Layer::setContentsScale(double scale) {
  std::lock_guard lock(mutex_);
  scale_ = scale;
}

std::shared_ptr<const SurfaceImage> Layer::contents() const {
  std::lock_guard lock(mutex_);
  return contents_;
}

PixelSize Layer::pixelSize() const {
  std::lock_guard lock(mutex_);
  return {truncated(width_ * scale_), truncated(height_ * scale_)};
}

PixelSize Layer::drawableSize(uint32_t max) const {
  const PixelSize p = pixelSize();
  return {std::min(p.width, max), std::min(p.height, max)};
}

void Layer::setContents(std::shared_ptr<const SurfaceImage> image, uint64_t sequence,
                        PixelRect damage) {
  std::lock_guard lock(mutex_);
  damage_ = damage_.united(damage);
  // With contents numbered 7, frame 6 is dropped and another 7 is taken. A 0 is stored too, so any
  // number passes next time.
  if (sequence != 0 && sequence < contents_sequence_) return;
  contents_ = std::move(image);
  contents_sequence_ = sequence;
}

bool Layer::presentIfCurrent(std::shared_ptr<const SurfaceImage> image, uint32_t max,
                             uint64_t sequence, PixelRect damage) {
  if (!image) return false;
  const PixelSize want = drawableSize(max);  // takes the lock itself
  std::lock_guard lock(mutex_);
  damage_ = damage_.united(damage);
  if (image->width() != want.width || image->height() != want.height) return false;
  if (sequence != 0 && sequence < contents_sequence_) return false;
  contents_ = std::move(image);
  contents_sequence_ = sequence;
  return true;
}

PixelRect Layer::takeDamage() {
  std::lock_guard lock(mutex_);
  return std::exchange(damage_, PixelRect{});
}

void Layer::setDisplayCallback(DisplayCallback callback, void* context) {
  // display() holds this lock throughout the callback, so clearing it waits for a running draw to
  // end; the callback must not call this itself.
  std::lock_guard lock(display_mutex_);
  display_cb_ = callback;
  display_ctx_ = context;
}

void Layer::display() {
  std::lock_guard lock(display_mutex_);
  if (display_cb_ != nullptr) display_cb_(display_ctx_);
}

}  // namespace platform::gpu
