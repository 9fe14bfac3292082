// The swap chain: three frames, each with its own buffers and target, so
// that the CPU fills one frame while the GPU still reads the others. A draw takes a frame
// (waiting while all three are in flight); the frame's completion gives it back.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/gpu/resources.h"
#include "renderer/atlas_damage.h"

namespace nuvix::renderer {

// A counting semaphore that can say how many threads wait on it (for tests of the frame
// pacing) and wait with a bound.
class FrameSemaphore {
 public:
  explicit FrameSemaphore(uint32_t count) : count_(count) {}
  void acquire();
  // False when `timeout` passed without a free frame.
  bool tryAcquireFor(std::chrono::nanoseconds timeout);
  void release();
  uint32_t available() const;
  uint32_t waiters() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cond_;
  uint32_t count_;
  uint32_t waiters_ = 0;
};

// The glyph atlases as textures, one pair for every frame: an upload is ordered after the
// draws of frames still in flight that read them (the driver waits for those or copies),
// and the frames keep no copy each.
struct AtlasTextures {
  std::unique_ptr<platform::gpu::Texture> grayscale;
  std::unique_ptr<platform::gpu::Texture> color;
  // What the textures lack of the grid's atlases; whole until first uploaded.
  AtlasDamage grayscale_damage = AtlasDamage::whole();
  AtlasDamage color_damage = AtlasDamage::whole();
};

struct Frame {
  std::unique_ptr<platform::gpu::Buffer> uniforms;
  // Per vertex, four copies of each record (the corners of its quad).
  std::unique_ptr<platform::gpu::Buffer> cells_text;       // CellText instances
  std::unique_ptr<platform::gpu::Buffer> cells_bg;         // one RGBA texel per cell
  std::unique_ptr<platform::gpu::Buffer> bg_runs;          // CellBgRun instances, opaque
  std::unique_ptr<platform::gpu::Buffer> bg_runs_blended;  // and translucent
  std::unique_ptr<platform::gpu::Target> target;
  std::unique_ptr<platform::gpu::Buffer> bg_image;  // BgImageInstance
  uint64_t bg_image_version = 0;                    // of the record last uploaded
  // One buffer per image drawn (an ImageInstance each), reused from frame to frame.
  std::vector<std::unique_ptr<platform::gpu::Buffer>> images;
};

class SwapChain {
 public:
  static constexpr uint32_t kFrames = 3;
  // How long teardown waits for frames still on the GPU.
  static constexpr std::chrono::seconds kTeardownWait{5};

  // Builds the three frames; the device's context must be current.
  static platform::gpu::Error init(SwapChain& chain,
                                   std::shared_ptr<platform::gpu::ShareGroup> group,
                                   platform::gpu::PixelFormat target_format);

  // Waits for a free frame and advances to it (the first frame used is index 1).
  Frame& next();
  // Gives back a frame taken by `next()` whose draw failed.
  void releaseFrame() { semaphore_->release(); }
  // The semaphore, shared with completions that may outlive a timed-out teardown.
  const std::shared_ptr<FrameSemaphore>& semaphore() const { return semaphore_; }
  uint32_t index() const { return index_; }
  std::array<Frame, kFrames>& frames() { return frames_; }
  const std::array<Frame, kFrames>& frames() const { return frames_; }
  // The index list of the frames' quads (it only ever grows, so frames in flight may
  // share it).
  platform::gpu::QuadIndices& quadIndices() { return quad_indices_; }
  AtlasTextures& atlases() { return atlases_; }
  bool defunct() const { return defunct_; }

  // Waits (bounded) for every frame to come back, then frees them. The device's context
  // must be current. Returns false if frames were still in flight when the wait ran out:
  // their GL objects are released anyway (the driver keeps them until the GPU is done)
  // and their completions touch only the shared semaphore.
  bool deinit();

 private:
  std::array<Frame, kFrames> frames_;
  platform::gpu::QuadIndices quad_indices_;
  AtlasTextures atlases_;
  std::shared_ptr<FrameSemaphore> semaphore_ = std::make_shared<FrameSemaphore>(kFrames);
  uint32_t index_ = 0;
  bool defunct_ = false;
};

}  // namespace nuvix::renderer
