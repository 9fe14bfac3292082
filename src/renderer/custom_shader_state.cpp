#include "renderer/custom_shader_state.h"

#include "renderer/custom_shader.h"

namespace nuvix::renderer {

namespace gpu = platform::gpu;

gpu::Made<std::unique_ptr<CustomShaderState>> CustomShaderState::create(
    std::shared_ptr<gpu::ShareGroup> group, gpu::PixelFormat format) {
  std::unique_ptr<CustomShaderState> state(new CustomShaderState(std::move(group), format));
  if (gpu::Error e = state->makeTextures(1, 1, state->front_, state->back_); e != gpu::Error::none)
    return e;
  auto uniforms = gpu::Buffer::create(gpu::Buffer::Use::uniforms, sizeof(custom_shader::Uniforms));
  if (!uniforms) return uniforms.error;
  state->uniforms_ = std::move(uniforms.value);
  return state;
}

gpu::Error CustomShaderState::resize(uint32_t width, uint32_t height) {
  std::unique_ptr<gpu::Target> front;
  std::unique_ptr<gpu::Target> back;
  if (gpu::Error e = makeTextures(width, height, front, back); e != gpu::Error::none) return e;
  front_ = std::move(front);
  back_ = std::move(back);
  return gpu::Error::none;
}

gpu::Error CustomShaderState::makeTextures(uint32_t width, uint32_t height,
                                           std::unique_ptr<gpu::Target>& front,
                                           std::unique_ptr<gpu::Target>& back) const {
  for (auto* out : {&front, &back}) {
    auto made = gpu::Target::create(group_, format_, width, height, 0);
    if (!made) return made.error;
    if (gpu::Error e = gpu::sampleLinear(*made.value->image()); e != gpu::Error::none) return e;
    *out = std::move(made.value);
  }
  return gpu::Error::none;
}

}  // namespace nuvix::renderer
