// A host for tests and CI without a window: an EGL surfaceless display on Mesa, the host's
// own context (the share group a renderer joins), a host queue drained by hand, and the
// layer it receives. Frames are read back as RGBA and can be written as PNG.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gpu/context.h"
#include "platform/gpu/layer.h"

namespace platform::gpu {

// The host thread's queue, run by whoever calls `drain()` on the thread that made it.
class ManualQueue final : public MainQueue {
 public:
  ManualQueue() : owner_(std::this_thread::get_id()) {}
  bool isCurrent() const override { return std::this_thread::get_id() == owner_; }
  void post(std::function<void()> work) override;
  // Runs everything posted so far (and what that posts); returns how many ran.
  size_t drain();
  size_t pending() const;

 private:
  std::thread::id owner_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> work_;
};

// An RGBA frame, rows top to bottom.
struct Pixels {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;

  const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(size_t{y} * width + x) * 4]; }
};

class HeadlessView final : public HostView {
 public:
  static Made<std::unique_ptr<HeadlessView>> create();
  HeadlessView(const HeadlessView&) = delete;
  HeadlessView& operator=(const HeadlessView&) = delete;

  const std::shared_ptr<Display>& display() const { return context_->display(); }
  const Context& context() const { return *context_; }
  ManualQueue& queue() { return queue_; }
  MainQueue& mainQueue() override { return queue_; }
  // Keeps the layer and gives it the view's bounds.
  void addSublayer(std::shared_ptr<Layer> layer) override;
  const Context* shareContext() const override { return context_.get(); }
  // The layer added last, or none.
  std::shared_ptr<Layer> layer() const;
  // Lays the view's layers out at these bounds (points), as a window resize would.
  void setBounds(double width, double height);

  // The last layer's current contents read back with the host's context (waiting at most
  // `timeout_ns` for the frame's fence), or an error; no contents gives an empty frame.
  Made<Pixels> readBack(uint64_t timeout_ns = 5'000'000'000) const;

 private:
  explicit HeadlessView(std::unique_ptr<Context> context);

  std::unique_ptr<Context> context_;
  ManualQueue queue_;
  std::vector<std::shared_ptr<Layer>> layers_;
  double width_ = 0;
  double height_ = 0;
};

// Writes `pixels` as an 8-bit RGBA PNG file.
Error writePng(const std::string& path, const Pixels& pixels);

}  // namespace platform::gpu
