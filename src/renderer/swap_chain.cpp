/*
 * Hands out the renderer's frames in rotation, with a counting semaphore that makes the caller
 * wait while all of them are in use. init() fills the frames and the shared atlas textures, next()
 * takes a permit and steps to the following frame, and a release on the semaphore returns the
 * permit. deinit() collects the permits back within a time limit before it frees the GPU objects.
 */
#include "renderer/swap_chain.h"

#include "renderer/shader_types.h"

namespace nuvix::renderer {

namespace gpu = platform::gpu;

void FrameSemaphore::acquire() {
  std::unique_lock lock(mutex_);
  ++waiters_;
  // The predicate covers spurious wakeups and a permit released before the wait began. The wait
  // drops the mutex, so waiters() sees this thread only while it is really blocked.
  cond_.wait(lock, [&] { return count_ > 0; });
  --waiters_;
  --count_;
}

bool FrameSemaphore::tryAcquireFor(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mutex_);
  ++waiters_;
  // The predicate is tested even with a zero timeout, so a permit that is already free is still
  // taken.
  const bool got = cond_.wait_for(lock, timeout, [&] { return count_ > 0; });
  --waiters_;
  if (got) --count_;
  return got;
}

void FrameSemaphore::release() {
  {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  cond_.notify_one();
}

uint32_t FrameSemaphore::available() const {
  std::lock_guard lock(mutex_);
  return count_;
}

uint32_t FrameSemaphore::waiters() const {
  std::lock_guard lock(mutex_);
  return waiters_;
}

gpu::Error SwapChain::init(SwapChain& chain, std::shared_ptr<gpu::ShareGroup> group,
                           gpu::PixelFormat target_format) {
  for (Frame& f : chain.frames_) {
    auto uniforms = gpu::Buffer::create(gpu::Buffer::Use::uniforms, sizeof(Uniforms));
    auto text = gpu::Buffer::create(gpu::Buffer::Use::vertices, sizeof(CellText));
    auto bg = gpu::Buffer::create(gpu::Buffer::Use::texels, 4);
    auto bg_runs = gpu::Buffer::create(gpu::Buffer::Use::vertices, sizeof(CellBgRun));
    auto bg_runs_blended = gpu::Buffer::create(gpu::Buffer::Use::vertices, sizeof(CellBgRun));
    auto bg_image = gpu::Buffer::create(gpu::Buffer::Use::vertices, sizeof(BgImageInstance));
    // Errors are checked before anything is moved into the frame, so a failure leaves this frame
    // untouched, though earlier ones are already filled.
    for (gpu::Error e : {uniforms.error, text.error, bg.error, bg_runs.error, bg_runs_blended.error,
                         bg_image.error})
      if (e != gpu::Error::none) return e;
    auto target = gpu::Target::create(group, target_format, 1, 1, 0);
    if (!target) return target.error;
    f.uniforms = std::move(uniforms.value);
    f.cells_text = std::move(text.value);
    f.cells_bg = std::move(bg.value);
    f.bg_runs = std::move(bg_runs.value);
    f.bg_runs_blended = std::move(bg_runs_blended.value);
    f.target = std::move(target.value);
    f.bg_image = std::move(bg_image.value);
  }
  auto grayscale = gpu::Texture::create(gpu::PixelFormat::r8, 1, 1);
  auto color = gpu::Texture::create(gpu::PixelFormat::bgra8_srgb, 1, 1);
  if (!grayscale) return grayscale.error;
  if (!color) return color.error;
  chain.atlases_.grayscale = std::move(grayscale.value);
  chain.atlases_.color = std::move(color.value);
  return gpu::Error::none;
}

Frame& SwapChain::next() {
  semaphore_->acquire();
  // The semaphore counts free frames without saying which they are, so this rotation (1, 2, 0,
  // 1...) relies on frames coming back in the order they were taken.
  index_ = (index_ + 1) % kFrames;
  return frames_[index_];
}

bool SwapChain::deinit() {
  // A repeated call returns true, whatever the first one reported.
  if (defunct_) return true;
  defunct_ = true;
  // One deadline covers all the permits: if the first takes 2 seconds, the others share the
  // remaining 3. The permits are kept, so next() finds none afterwards.
  const auto deadline = std::chrono::steady_clock::now() + kTeardownWait;
  bool all_back = true;
  for (uint32_t i = 0; i < kFrames && all_back; ++i) {
    const auto left = deadline - std::chrono::steady_clock::now();
    all_back = semaphore_->tryAcquireFor(std::max(left, std::chrono::nanoseconds(0)));
  }
  for (Frame& f : frames_)
    f = Frame{};
  quad_indices_.reset();
  atlases_ = AtlasTextures{};
  return all_back;
}

}  // namespace nuvix::renderer
