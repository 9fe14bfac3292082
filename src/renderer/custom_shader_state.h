// The per-frame state of the custom shaders: two textures of the target's size that the
// passes write and read in turn, and the buffer of the shaders' uniforms. One per frame
// of the swap chain, so a frame still on the GPU is never written.
#pragma once

#include <memory>

#include "platform/gpu/error.h"
#include "platform/gpu/resources.h"

namespace nuvix::renderer {

class CustomShaderState {
 public:
  // Both textures at 1 by 1 pixel, in the target's `format`. Needs a current context.
  static platform::gpu::Made<std::unique_ptr<CustomShaderState>> create(
      std::shared_ptr<platform::gpu::ShareGroup> group, platform::gpu::PixelFormat format);

  // Two new textures of `width` by `height`; on failure the old ones stay.
  platform::gpu::Error resize(uint32_t width, uint32_t height);

  // The main pass draws into the front texture; each custom pass reads it and writes the
  // back texture (or the frame's target), then the two swap.
  platform::gpu::Target& front() { return *front_; }
  platform::gpu::Target& back() { return *back_; }
  void swap() { std::swap(front_, back_); }
  platform::gpu::Buffer& uniforms() { return *uniforms_; }
  uint32_t width() const { return front_->width(); }
  uint32_t height() const { return front_->height(); }
  platform::gpu::PixelFormat format() const { return front_->format(); }

 private:
  CustomShaderState(std::shared_ptr<platform::gpu::ShareGroup> group,
                    platform::gpu::PixelFormat format)
      : group_(std::move(group)), format_(format) {}
  platform::gpu::Error makeTextures(uint32_t width, uint32_t height,
                                    std::unique_ptr<platform::gpu::Target>& front,
                                    std::unique_ptr<platform::gpu::Target>& back) const;

  std::shared_ptr<platform::gpu::ShareGroup> group_;
  platform::gpu::PixelFormat format_;
  std::unique_ptr<platform::gpu::Target> front_;
  std::unique_ptr<platform::gpu::Target> back_;
  std::unique_ptr<platform::gpu::Buffer> uniforms_;
};

}  // namespace nuvix::renderer
