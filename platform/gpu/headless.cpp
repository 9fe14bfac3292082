/*
 * Stands in for a windowed host: it owns a surfaceless context and a hand-drained work queue,
 * keeps the layers given to it, and turns the newest layer's frame into bytes or a PNG file. Work
 * posted from other threads waits under a lock until drain() runs it. Reading back takes the
 * layer's contents, makes the host's context current for the copy and leaves the previous one in
 * place afterwards.
 */
#include "platform/gpu/headless.h"

#include <png.h>

namespace platform::gpu {

void ManualQueue::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  work_.push_back(std::move(work));
}

size_t ManualQueue::drain() {
  size_t ran = 0;
  for (;;) {
    // Each item is moved out and run without the lock, so it can post more work. If one queued
    // item posts another, the loop finds that too and returns 2; work that keeps reposting itself
    // would keep the loop going.
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (work_.empty()) return ran;
      work = std::move(work_.front());
      work_.pop_front();
    }
    work();
    ++ran;
  }
}

size_t ManualQueue::pending() const {
  std::lock_guard lock(mutex_);
  return work_.size();
}

Made<std::unique_ptr<HeadlessView>> HeadlessView::create() {
  auto display = Display::openHeadless();
  if (!display) return display.error;
  auto context = Context::create(display.value, nullptr);
  if (!context) return context.error;
  return std::unique_ptr<HeadlessView>(new HeadlessView(std::move(context.value)));
}

HeadlessView::HeadlessView(std::unique_ptr<Context> context) : context_(std::move(context)) {}

void HeadlessView::addSublayer(std::shared_ptr<Layer> layer) {
  // If the view's bounds differ from the layer's, this runs the layer's display callback before
  // the layer joins the list, so layer() still gives the previous one during that draw.
  layer->setBounds(width_, height_);
  layers_.push_back(std::move(layer));
}

std::shared_ptr<Layer> HeadlessView::layer() const {
  return layers_.empty() ? nullptr : layers_.back();
}

void HeadlessView::setBounds(double width, double height) {
  width_ = width;
  height_ = height;
  for (const auto& layer : layers_)
    layer->setBounds(width, height);
}

Made<Pixels> HeadlessView::readBack(uint64_t timeout_ns) const {
  const auto layer = this->layer();
  if (!layer) return Pixels{};
  auto image = layer->contents();
  if (!image) return Pixels{};
  Context::Current current(*context_);
  if (!current.ok()) return Error::NoContext;
  Pixels pixels{image->width(), image->height(), {}};
  // Four bytes a pixel, computed in size_t so that large sides do not wrap at 32 bits: 2 by 3
  // pixels take 24 bytes.
  pixels.rgba.resize(size_t{pixels.width} * pixels.height * 4);
  if (Error e = readPixels(*image, pixels.rgba.data(), timeout_ns); e != Error::none) return e;
  return pixels;
}

Error writePng(const std::string& path, const Pixels& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = pixels.width;
  image.height = pixels.height;
  image.format = PNG_FORMAT_RGBA;
  // libpng trusts the dimensions and reads that many rows, so a buffer of another length must be
  // refused before the call.
  if (pixels.rgba.size() != size_t{pixels.width} * pixels.height * 4) return Error::PngWrite;
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, pixels.rgba.data(),
                                         static_cast<png_int_32>(pixels.width * 4), nullptr);
  png_image_free(&image);
  return ok != 0 ? Error::none : Error::PngWrite;
}

}  // namespace platform::gpu
