// The renderer's side of the custom shaders: their pipelines, the per-frame state and
// uniforms, and the passes that run after the main pass.
#include <chrono>

#include "os/log.h"
#include "renderer/renderer.h"
#include "renderer/shader_source.h"

namespace nuvix::renderer {

namespace gpu = platform::gpu;

namespace {

constexpr log::Scoped kLog{"metal"};

}  // namespace

void Renderer::buildCustomPipelines() {
  shaders_.post.clear();
  custom_paths_ = config_.custom_shaders;
  custom_stamps_ = custom_shader::stamps(custom_paths_);
  const std::vector<std::string> sources = custom_shader::loadAll(custom_paths_);
  static constexpr std::pair<const char*, GLint> kSamplers[] = {{"iChannel0", 0}};
  const std::string vertex = shader_source::program(shader_source::full_screen_vertex, {});
  for (const std::string& source : sources) {
    gpu::PipelineDescriptor d{vertex, source, {}, 0, false, kSamplers, "Globals"};
    std::string info;
    auto pipeline = gpu::Pipeline::create(d, &info);
    if (!pipeline) {
      // The frames are drawn as if no custom shader were configured.
      kLog.warn("error initializing postprocess shaders err={}", pipeline.error);
      kLog.warn("metal error={}", log::Escaped{info, 512});
      shaders_.post.clear();
      break;
    }
    shaders_.post.push_back(std::move(pipeline.value));
  }
  has_custom_shaders_.store(!shaders_.post.empty(), std::memory_order_relaxed);
}

std::optional<custom_shader::Cursor> Renderer::customCursor() const {
  // The block cursor is drawn before the text (the first list), the other shapes after
  // it (the last list).
  const auto& lists = cells_.text_lists;
  const CellText* glyph = nullptr;
  for (const auto* list :
       {lists.empty() ? nullptr : &lists.front(), lists.size() < 2 ? nullptr : &lists.back()}) {
    if (list != nullptr && !list->empty()) {
      glyph = &list->front();
      break;
    }
  }
  if (glyph == nullptr) return std::nullopt;
  const float cw = static_cast<float>(cell_width_);
  const float ch = static_cast<float>(cell_height_);
  custom_shader::Cursor c;
  c.rect[0] = static_cast<float>(padding_.left) + glyph->grid_pos[0] * cw + glyph->bearings[0];
  c.rect[1] = static_cast<float>(padding_.top) + glyph->grid_pos[1] * ch + ch - glyph->bearings[1] +
              static_cast<float>(glyph->glyph_size[1]);
  c.rect[2] = static_cast<float>(glyph->glyph_size[0]);
  c.rect[3] = static_cast<float>(glyph->glyph_size[1]);
  std::copy(glyph->color, glyph->color + 4, c.color);
  return c;
}

Result<CustomShaderState*, DrawError> Renderer::prepareCustomShaders() {
  std::unique_ptr<CustomShaderState>& state = custom_states_[swap_chain_.index()];
  if (shaders_.post.empty()) {
    state.reset();
    return static_cast<CustomShaderState*>(nullptr);
  }
  if (!state || state->format() != targetFormat()) {
    state.reset();
    auto made = CustomShaderState::create(device_->shareGroup(), targetFormat());
    if (!made) return Err(fromGpu(made.error));
    state = std::move(made.value);
  }
  if (state->width() != screen_.width || state->height() != screen_.height) {
    if (gpu::Error e = state->resize(screen_.width, screen_.height); e != gpu::Error::none)
      return Err(fromGpu(e));
  }
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  custom_shader::updateUniforms(custom_uniforms_, custom_clock_,
                                std::chrono::duration_cast<std::chrono::nanoseconds>(now),
                                screen_.width, screen_.height, customCursor());
  return state.get();
}

Result<void, DrawError> Renderer::drawCustomShaders(CustomShaderState& state,
                                                    const gpu::Target& target) {
  if (gpu::Error e = state.uniforms().upload(&custom_uniforms_, sizeof(custom_uniforms_));
      e != gpu::Error::none)
    return Err(fromGpu(e));
  static constexpr std::array<float, 4> kClear = {0, 0, 0, 0};
  for (size_t i = 0; i < shaders_.post.size(); ++i) {
    const bool last = i + 1 == shaders_.post.size();
    {
      gpu::RenderPass pass(last ? target : state.back(), &kClear);
      gpu::Step step;
      step.pipeline = shaders_.post[i].get();
      step.uniforms = &state.uniforms();
      step.images[0] = state.front().image().get();
      step.vertex_count = 3;
      step.instance_count = 1;
      pass.step(step);
    }
    state.swap();
  }
  return ok();
}

}  // namespace nuvix::renderer
