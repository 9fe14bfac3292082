// The host-thread queue a renderer's layer posts finished frames to, on the app's main
// queue. After each posted task it tells its owner that the layer's contents may have
// changed, so that the window composites the new frame.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "platform/dispatch/main_queue.h"
#include "platform/gpu/layer.h"

namespace platform::ui {

class LayerQueue final : public gpu::MainQueue {
 public:
  // Made on the main thread, the thread that drains `queue`.
  explicit LayerQueue(dispatch::MainQueue& queue)
      : queue_(queue), owner_(std::this_thread::get_id()) {}
  bool isCurrent() const override { return std::this_thread::get_id() == owner_; }
  void post(std::function<void()> work) override;
  // Called on the main thread after every task posted here ran (none: nothing is called).
  void setOnTaskRan(std::function<void()> callback) { *onTaskRan_ = std::move(callback); }

 private:
  dispatch::MainQueue& queue_;
  std::thread::id owner_;
  // Held weakly by the tasks: one that runs after this queue went calls nothing.
  std::shared_ptr<std::function<void()>> onTaskRan_ = std::make_shared<std::function<void()>>();
};

}  // namespace platform::ui
