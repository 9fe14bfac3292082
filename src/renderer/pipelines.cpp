// The built-in pipelines: how each is built for the configuration's blending, and their
// building the first time a frame draws with them.
#include <algorithm>
#include <cstddef>
#include <iterator>

#include "os/log.h"
#include "renderer/renderer.h"
#include "renderer/shader_source.h"

namespace nuvix::renderer {

namespace gpu = platform::gpu;

namespace {

constexpr log::Scoped kLog{"metal"};

using A = gpu::VertexAttribute;

constexpr A kTextAttributes[] = {
    {0, 2, A::Type::u32, offsetof(CellText, glyph_pos)},
    {1, 2, A::Type::u32, offsetof(CellText, glyph_size)},
    {2, 2, A::Type::i16, offsetof(CellText, bearings)},
    {3, 2, A::Type::u16, offsetof(CellText, grid_pos)},
    {4, 4, A::Type::u8, offsetof(CellText, color)},
    {5, 1, A::Type::u8, offsetof(CellText, atlas)},
    {6, 1, A::Type::u8, offsetof(CellText, bools)},
};
constexpr A kImageAttributes[] = {
    {0, 2, A::Type::f32, offsetof(ImageInstance, grid_pos)},
    {1, 2, A::Type::f32, offsetof(ImageInstance, cell_offset)},
    {2, 4, A::Type::f32, offsetof(ImageInstance, source_rect)},
    {3, 2, A::Type::f32, offsetof(ImageInstance, dest_size)},
};
constexpr A kBgRunAttributes[] = {
    {0, 2, A::Type::u16, offsetof(CellBgRun, grid_pos)},
    {1, 1, A::Type::u16, offsetof(CellBgRun, cells)},
    {2, 4, A::Type::u8, offsetof(CellBgRun, color)},
};
constexpr A kBgImageAttributes[] = {
    {0, 1, A::Type::f32, offsetof(BgImageInstance, opacity)},
    {1, 1, A::Type::u8, offsetof(BgImageInstance, info)},
};
constexpr std::pair<const char*, GLint> kSamplers[] = {
    {"textureGrayscale", 0}, {"textureColor", 1}, {"image", 0}, {"bg_colors", 2}};

struct Build {
  std::string_view vertex;
  std::string_view fragment;
  std::span<const A> attributes;
  uint32_t stride;
  bool blending;
  bool color_glyphs = true;
};

// By Program.
const Build kBuilds[kPrograms] = {
    {shader_source::cell_bg_vertex, shader_source::cell_bg_fragment, kBgRunAttributes,
     sizeof(CellBgRun), true},
    {shader_source::cell_bg_vertex, shader_source::cell_bg_fragment, kBgRunAttributes,
     sizeof(CellBgRun), false},
    {shader_source::cell_text_vertex, shader_source::cell_text_fragment, kTextAttributes,
     sizeof(CellText), true, false},
    {shader_source::cell_text_vertex, shader_source::cell_text_fragment, kTextAttributes,
     sizeof(CellText), true},
    {shader_source::image_vertex, shader_source::image_fragment, kImageAttributes,
     sizeof(ImageInstance), true},
    {shader_source::bg_image_vertex, shader_source::bg_image_fragment, kBgImageAttributes,
     sizeof(BgImageInstance), true},
};

}  // namespace

std::string_view programName(Program p) {
  switch (p) {
    case Program::cell_bg:
      return "cell_bg";
    case Program::cell_bg_opaque:
      return "cell_bg_opaque";
    case Program::cell_text:
      return "cell_text";
    case Program::cell_text_color:
      return "cell_text_color";
    case Program::image:
      return "image";
    case Program::bg_image:
      return "bg_image";
  }
  return "unknown";
}

Result<void, DrawError> Renderer::initShaders() {
  shaders_ = {};
  if (auto built = buildPipeline(Program::cell_text); !built) return built;
  buildCustomPipelines();
  return ok();
}

Result<void, DrawError> Renderer::buildPipeline(Program p) {
  const Build& b = kBuilds[static_cast<size_t>(p)];
  const shader_source::Variant variant{config_.alpha_blending != AlphaBlending::native,
                                       config_.alpha_blending == AlphaBlending::linear_corrected,
                                       b.color_glyphs};
  const std::string vertex = shader_source::program(b.vertex, variant);
  const std::string fragment = shader_source::program(b.fragment, variant);
  gpu::PipelineDescriptor d{vertex,     fragment,  b.attributes, b.stride,
                            b.blending, kSamplers, "Uniforms"};
  std::string info;
  auto pipeline = gpu::Pipeline::create(d, &info);
  if (!pipeline) {
    kLog.err("pipeline build failed program={} err={} metal error={}", programName(p),
             gpu::errorName(pipeline.error), log::Escaped{info, 512});
    return Err(fromGpu(pipeline.error));
  }
  shaders_.built[static_cast<size_t>(p)] = std::move(pipeline.value);
  return ok();
}

const gpu::Pipeline* Renderer::pipeline(Program p) {
  const auto unbuilt = [this](Program q) {
    const size_t i = static_cast<size_t>(q);
    return !shaders_.built[i] && !shaders_.failed[i];
  };
  // A failure is for good (until the shaders are made again): the frames go on without
  // what it draws, and log it once.
  const auto build = [this](Program q) {
    if (buildPipeline(q)) return;
    shaders_.failed[static_cast<size_t>(q)] = true;
    kLog.warn("frames are drawn without program={}", programName(q));
  };
  // What frames past a plain shell's draw with: cells of a colour and colour glyphs. The
  // first of the two that a frame needs builds both: every build makes the driver's
  // compiler state again (some 6 MB on llvmpipe, released after it), and the second's
  // first use tends to come late, when the session holds the most memory.
  static constexpr Program kTogether[] = {Program::cell_bg_opaque, Program::cell_text_color};
  const size_t i = static_cast<size_t>(p);
  if (unbuilt(p)) {
    build(p);
    if (std::find(std::begin(kTogether), std::end(kTogether), p) != std::end(kTogether))
      for (Program other : kTogether)
        if (unbuilt(other)) build(other);
  }
  return shaders_.built[i].get();
}

}  // namespace nuvix::renderer
