/*
 * Runs the owner's callback after each posted task, unless the queue has gone.
 */
#include "platform/ui/layer_queue.h"

namespace platform::ui {

void LayerQueue::post(std::function<void()> work) {
  queue_.post([callback = std::weak_ptr(onTaskRan_), work = std::move(work)] {
    work();
    if (auto c = callback.lock(); c && *c) (*c)();
  });
}

}  // namespace platform::ui
