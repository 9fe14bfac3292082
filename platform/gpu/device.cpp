/*
 * Gives a renderer its own GL context and reports when the GPU has finished each batch of
 * commands. Ending a command buffer collects the GL errors and inserts a fence on the drawing
 * thread; the fence then goes through a locked queue to one completion thread, or is waited for in
 * place. Handlers therefore run one at a time in commit order. The mutex guards the queue and the
 * hold, stop and injected-failure state, and is never held while a handler runs.
 */
#include "platform/gpu/device.h"

#include <pthread.h>

namespace platform::gpu {

Made<std::unique_ptr<Device>> Device::create(std::shared_ptr<Display> display, const Context* share,
                                             ThreadStart thread_start) {
  auto context = Context::create(std::move(display), share);
  if (!context) return context.error;
  GLint max = 0;
  {
    // Current only for the query; the scope puts the caller's context back before the device is
    // built.
    Context::Current current(*context.value);
    if (!current.ok()) return Error::NoContext;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
  }
  // The limit stays 0 if the query wrote nothing, and a device with no usable texture size is
  // refused.
  if (max <= 0) return Error::NoContext;
  return std::unique_ptr<Device>(
      new Device(std::move(context.value), static_cast<uint32_t>(max), thread_start));
}

Device::Device(std::unique_ptr<Context> context, uint32_t max_texture_size,
               ThreadStart thread_start)
    : context_(std::move(context)),
      share_group_(std::make_shared<ShareGroup>()),
      max_texture_size_(max_texture_size) {
  // Started in the body, once the members are initialised, because completionMain uses the lock,
  // the condition and the queue straight away.
  completion_thread_ = std::thread([this, thread_start] {
    if (thread_start != nullptr) thread_start();
    completionMain();
  });
}

Device::~Device() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // A held queue would never satisfy the wait in completionMain, and the join below would block
    // for good.
    hold_ = false;
  }
  cond_.notify_all();
  completion_thread_.join();
  Context::Current current(*context_);
  if (current.ok()) share_group_->collect();
}

CommandBuffer Device::commandBuffer() {
  share_group_->collect();
  // GL can hold several error flags, one returned per call. Emptying them here means that end()
  // blames this buffer only for errors raised after this point.
  while (glGetError() != GL_NO_ERROR) {
  }
  return CommandBuffer(*this);
}

void Device::failNextCommandBuffers(uint32_t count) {
  std::lock_guard lock(mutex_);
  inject_failures_ = count;
}

void Device::holdCompletions(bool hold) {
  {
    std::lock_guard lock(mutex_);
    hold_ = hold;
  }
  cond_.notify_all();
}

size_t Device::pendingCompletions() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool Device::takeInjectedFailure() {
  std::lock_guard lock(mutex_);
  if (inject_failures_ == 0) return false;
  --inject_failures_;
  return true;
}

void Device::enqueue(Pending pending) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(pending));
  }
  cond_.notify_all();
}

void Device::completionMain() {
  pthread_setname_np(pthread_self(), "gpu-completion");
  std::unique_lock lock(mutex_);
  for (;;) {
    // Stopping alone does not end the wait while work is queued: with two entries left, both
    // handlers run before the thread returns.
    cond_.wait(lock, [&] { return (!queue_.empty() && !hold_) || (stop_ && queue_.empty()); });
    if (queue_.empty()) return;  // stopping with nothing left
    Pending pending = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked for the wait and the handler, so that other threads can go on committing and a
    // handler may itself call into the device.
    lock.unlock();
    bool failed = pending.failed || !pending.fence;
    if (pending.fence && pending.fence->wait(kFenceTimeoutNs) != Error::none) failed = true;
    pending.handler(failed ? CommandStatus::error : CommandStatus::completed);
    pending = {};  // drop what the handler captured before taking the lock again
    lock.lock();
  }
}

// CommandBuffer

std::shared_ptr<Fence> CommandBuffer::end(bool& failed, SurfaceImage* image) {
  failed = glGetError() != GL_NO_ERROR;
  while (glGetError() != GL_NO_ERROR) {
  }
  // An injected failure changes only the status; the fence is still inserted and waited for.
  if (device_->takeInjectedFailure()) failed = true;
  auto fence = Fence::insert(device_->context().display()->handle());
  if (!fence) {
    failed = true;
    glFinish();  // without a fence, finish here so that nothing is still drawing later
    return nullptr;
  }
  if (image != nullptr) image->setFence(fence.value);
  return fence.value;
}

void CommandBuffer::commit(CompletionHandler handler, SurfaceImage* image) {
  bool failed = false;
  auto fence = end(failed, image);
  device_->enqueue({std::move(fence), failed, std::move(handler)});
}

CommandStatus CommandBuffer::commitAndWait(SurfaceImage* image) {
  bool failed = false;
  auto fence = end(failed, image);
  // Waits even when an error is already known, so the GPU is normally done with the commands on
  // return.
  if (fence && fence->wait(Device::kFenceTimeoutNs) != Error::none) failed = true;
  return failed || !fence ? CommandStatus::error : CommandStatus::completed;
}

}  // namespace platform::gpu
