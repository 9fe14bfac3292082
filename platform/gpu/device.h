// The GPU device of one renderer: its own context in the host's share group, the largest
// texture it may use, and command buffers whose completion handlers run on a completion
// thread of the device.
//
//   auto device = Device::create(display, &hostContext);
//   Context::Current current(device->context());
//   CommandBuffer commands = device->commandBuffer();
//   ... GL calls drawing a frame ...
//   commands.commit([](CommandStatus s) { ... });    // runs on the completion thread
//   // or: CommandStatus s = commands.commitAndWait();  // on this thread
//
// A command buffer's status is `error` when the driver reported an error while its
// commands were issued, or when its fence did not signal in time (a hung GPU).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/gpu/context.h"
#include "platform/gpu/resources.h"

namespace platform::gpu {

enum class CommandStatus : uint8_t { completed, error };

using CompletionHandler = std::function<void(CommandStatus)>;

class Device;

class CommandBuffer {
 public:
  // Ends the commands issued since the buffer was made and queues `handler` to run on the
  // device's completion thread once the GPU has finished them. `image`, when given, gets
  // the buffer's fence so that the host can wait for it.
  void commit(CompletionHandler handler, SurfaceImage* image = nullptr);
  // Ends the commands and waits for the GPU here (bounded); returns the status.
  CommandStatus commitAndWait(SurfaceImage* image = nullptr);

 private:
  friend class Device;
  explicit CommandBuffer(Device& device) : device_(&device) {}
  // The fence after the buffer's commands, or none when it failed.
  std::shared_ptr<Fence> end(bool& failed, SurfaceImage* image);

  Device* device_;
};

class Device {
 public:
  // How long a completion waits for its fence before calling the frame failed.
  static constexpr uint64_t kFenceTimeoutNs = 5'000'000'000;

  // A function a thread the device starts runs before anything else: the caller's own
  // thread start-up (the core gives its threads an alternate signal stack there).
  using ThreadStart = void (*)();

  // A device drawing with a new context in the share group of `share` (none: a group of
  // its own), whose completion thread runs `thread_start` first (when given).
  static Made<std::unique_ptr<Device>> create(std::shared_ptr<Display> display,
                                              const Context* share,
                                              ThreadStart thread_start = nullptr);
  // Runs every completion still queued, then stops the completion thread.
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  Context& context() { return *context_; }
  const std::shared_ptr<ShareGroup>& shareGroup() const { return share_group_; }
  // GL_MAX_TEXTURE_SIZE of the context.
  uint32_t maxTextureSize() const { return max_texture_size_; }

  // A command buffer for the commands that follow. The device's context must be current.
  CommandBuffer commandBuffer();

  // Test seams. The next `count` committed buffers complete with `error`, as a GPU fault
  // would make them.
  void failNextCommandBuffers(uint32_t count);
  // While held, completions are queued but not run (a GPU that is still busy).
  void holdCompletions(bool hold);
  // Completions queued and not yet run.
  size_t pendingCompletions() const;

 private:
  friend class CommandBuffer;
  struct Pending {
    std::shared_ptr<Fence> fence;  // none: failed before it reached the GPU
    bool failed;
    CompletionHandler handler;
  };

  Device(std::unique_ptr<Context> context, uint32_t max_texture_size, ThreadStart thread_start);
  void enqueue(Pending pending);
  bool takeInjectedFailure();
  void completionMain();

  std::unique_ptr<Context> context_;
  std::shared_ptr<ShareGroup> share_group_;
  uint32_t max_texture_size_;

  mutable std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<Pending> queue_;
  bool hold_ = false;
  bool stop_ = false;
  uint32_t inject_failures_ = 0;
  std::thread completion_thread_;
};

}  // namespace platform::gpu
